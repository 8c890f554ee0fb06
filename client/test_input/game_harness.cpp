// The client's side of a scripted run: the tick's samples for the record,
// the checks, and how the run ends when it cannot be judged in the ordinary
// way (connection lost, timed exit).
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/core/game_struct.hpp"
#include "client/util/exit_process.hpp"
#include "client/test_input/sim_clock.hpp"
#include "client/test_input/state_dump.hpp"
#include "client/test_input/test_events.hpp"
#include "client/test_input/test_output.hpp"
#include "game/float_text.hpp"

namespace client::game_struct {
namespace {

// Turns the rig's yaw angles from radians into the degrees the pose records hold: a yaw of pi/2 is
// recorded as 90.
constexpr float DEG_PER_RAD = 180.0f / std::numbers::pi_v<float>;

}  // namespace

// Feeds one tick's samples to the scripted player through record_event, then writes the local
// player's stance and ammo. Without a scripted player it does nothing, so an ordinary game can
// call it too.
void Game::report_tick_to_harness() {
    if (!test_player) return;
    TestInputPlayer& h = *test_player;
    const game::PlayerState& s = player.state;
    // Speed is horizontal only: a velocity of (3, -10, 4) is recorded as 5, so falling or jumping
    // does not add to it.
    record_event(h, test_event::SpeedSample{std::hypot(s.velocity.x, s.velocity.z)});
    record_event(h, test_event::PositionSample{glm::vec3(s.position)});
    // A hidden bot's pose records, with their lines, have no reader unless
    // its checks look at the other players or the state dump reads them.
    const bool poses_read = !unseen_window || h.reads_remote_poses || test_input::simulated_elapsed();
    if (character_manager && poses_read) {
        // Sorting the ids fixes the order of the pose records, whatever order the player map is
        // walked in.
        std::vector<PlayerId> ids;
        for (const auto& [id, _] : remote_players) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        // Read once before the loop, so all poses of this tick carry the same time.
        const quarn::Instant now = services.clock->now();
        for (const PlayerId id : ids) {
            const auto rig = character_manager->characters.find(id);
            // A remote player may have no character yet; it is skipped for this tick and gets no
            // pose record.
            if (rig == character_manager->characters.end()) continue;
            const auto& r = rig->second;
            // Both yaws are converted to degrees, while aim_pitch is passed on in the unit the rig
            // holds it in.
            record_event(h, test_event::PoseObserved{id, glm::vec3(remote_players.at(id).position),
                                                     r.body_yaw * DEG_PER_RAD, r.aim_pitch, r.aim_yaw * DEG_PER_RAD,
                                                     r.is_crouching, r.current_animation, now});
        }
    }
    record_event(h, test_event::ReconcileSnapCount{reconcile_snap_count});
    record_event(h, test_event::ReconcileCorrection{reconcile_max_correction_m});
    h.write_tick_state(s.is_crouching, s.is_grounded, player.weapons.current_weapon().ammo);
}

// Writes a block of state lines when state_dump_second_due gives a second to dump; on other calls
// it returns before building any text.
void Game::dump_state_each_second() {
    if (!test_player) return;
    const std::optional<std::int64_t> second = test_input::state_dump_second_due();
    if (!second) return;
    test_input::StateDumpLines lines(*second, game_tick);
    const game::PlayerState& s = player.state;
    const auto vec = [](auto v) {
        return fmt::format("[{},{},{}]", game::debug_f32(v.x), game::debug_f32(v.y), game::debug_f32(v.z));
    };
    lines.add("game_state", fmt::format("{}", int(game_state)));
    lines.add("game_phase", fmt::format("{}", int(game_phase)));
    lines.add("step", fmt::format("{}/{}", test_player->frame_index, test_player->ticks_in_frame));
    lines.add("position", vec(s.position));
    lines.add("velocity", vec(s.velocity));
    lines.add("look", fmt::format("{},{}", game::debug_f32(s.yaw), game::debug_f32(s.pitch)));
    lines.add("health", fmt::format("{},{}", game::debug_f32(s.health.get()), s.is_alive));
    lines.add("money", fmt::format("{}", test_player->money_current));
    // Sorted by id so that the remote lines of two dumps can be compared line by line.
    std::vector<PlayerId> ids;
    for (const auto& [id, _] : remote_players) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const PlayerId id : ids) {
        const NetworkPlayer& p = remote_players.at(id);
        // A peer with no money entry is printed as $0, the same as a peer known to have none.
        const auto money = peer_money.find(id);
        lines.add(fmt::format("remote{}", id.value),
                  fmt::format("{} {} {},{} ${}", vec(p.position), vec(p.velocity), game::debug_f32(p.health),
                              p.is_alive, money == peer_money.end() ? 0 : money->second));
    }
    lines.add_harness(*test_player);
    test_input::append_state_dump(lines.text());
}

// With no scripted player the verdict is a failure, not a pass, so a run that loaded nothing
// cannot count as a success.
TestVerdict Game::check_test_assertions() {
    if (!test_player) return test_verdict::Failed{"No scenario loaded"};
    return test_player->check_assertions();
}

void Game::print_test_verdict(const TestVerdict& verdict) const {
    const std::string name = test_player && test_player->scenario ? test_player->scenario->name : "unknown";
    test_input::print_line("");
    if (const auto* failed = std::get_if<test_verdict::Failed>(&verdict))
        test_input::print_line(fmt::format("[TEST] {} FAILED: {}", name, failed->message));
    else
        test_input::print_line(fmt::format("[TEST] {} PASSED", name));
}

// The disconnect message is sent first, since nothing can be sent once the process has ended. An
// exit handler in services, when set, takes the place of the real process exit.
void Game::end_test_process(int status) {
    if (network) network->send(messages::ClientMessage::Disconnect{});
    if (services.exit)
        services.exit(status);
    else
        client::exit_process(status);
}

// Returns true once it has ended the run. Bot-driven runs are left alone, as is a run that still
// has its network object.
bool Game::end_scripted_run_if_connection_lost() {
    if (!test_player || test_player->bot_brain || network) return false;
    // Refused at sign-on (a ban) or dropped later: a scripted run has no one
    // to take it back from the menus.
    const bool in_menus = game_state == GameState::MainMenu || game_state == GameState::SettingsMenu ||
                          game_state == GameState::CrosshairEditor || game_state == GameState::ServerBrowser;
    // A run that never connected is ended only from a menu state; in other states it may still be
    // on its way in. Once connected has been set, losing the network ends the run in any state.
    if (!test_player->connected && !in_menus) return false;
    const TestInputPlayer& h = *test_player;
    // The step is capped for the message: index 13 in a 12-step scenario prints as step 12 of 12.
    test_input::print_line(fmt::format("[TEST] connection lost at step {} of {}", std::min(h.frame_index, h.step_count()),
                                       h.step_count()));
    const TestVerdict verdict = check_test_assertions();
    print_test_verdict(verdict);
    // The verdict sets the exit status only if all steps were played. A run cut short exits with
    // EXIT_CONNECTION_LOST, even when the checks printed above it passed.
    end_test_process(h.steps_done() ? exit_code(verdict) : EXIT_CONNECTION_LOST);
    return true;
}

// Only works out the status for a timed exit and leaves the exiting to the caller. A scripted run
// with steps left is not checked at all and gives EXIT_UNJUDGED; a bot-driven run is judged
// whenever the time is up. Without a scripted player the status is 0.
int Game::exit_after_status() {
    if (!test_player) return 0;
    const TestInputPlayer& h = *test_player;
    if (!h.bot_brain && !h.steps_done()) {
        test_input::print_line(fmt::format("[TEST] --exit-after reached before a verdict, at step {} of {}",
                                           h.frame_index, h.step_count()));
        return EXIT_UNJUDGED;
    }
    const TestVerdict verdict = check_test_assertions();
    print_test_verdict(verdict);
    return exit_code(verdict);
}

}  // namespace client::game_struct
