// One fixed 1/192 s step of the local player, laid out in the order of its
// steps: the tick's input from one source, the requests its changes make,
// the freezes, and then movement, fire, the prediction record, hazards and
// the input window.
#include <algorithm>
#include <cmath>

#include <fmt/ranges.h>

#include "client/core/game_struct.hpp"
#include "client/input/game_input.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"
#include "game/input_trace.hpp"
#include "game/weapon/buy_codes.hpp"
#include "game/scene_util.hpp"

namespace client::game_struct {

namespace {

// Advances the local player by one tick. run_single_physics_tick takes a PlayerInput from a
// person, a bot or a script, and the freezes edit that copy before anything acts on it, so
// movement, fire, the prediction record and the input window all work from the same frozen input.
// Key handling compares the tick's values with last_ members, so these helpers must run on each
// tick to keep the stored values current. Shots and scripted commands are left in pending members
// by one step and picked up by a later one, which makes the order of the calls part of the
// behaviour.
constexpr std::string_view LOG_GAME_TICK_LOOP = "client::game_tick_loop";

// The weapon slot of a number key; other numbers choose none.
std::optional<WeaponSlot> slot_of_number(std::uint8_t number) {
    switch (number) {
        case 1: return WeaponSlot::Primary;
        case 2: return WeaponSlot::Pistol;
        case 3: return WeaponSlot::Knife;
        case 4: return WeaponSlot::Bomb;
        case 5: return WeaponSlot::Flashbang;
        case 6: return WeaponSlot::Smoke;
        case 7: return WeaponSlot::HE;
        case 8: return WeaponSlot::Molotov;
        default: return std::nullopt;
    }
}

std::string_view phase_name(GamePhase phase) {
    switch (phase) {
        case GamePhase::Warmup: return "Warmup";
        case GamePhase::BuyPhase: return "BuyPhase";
        case GamePhase::Playing: return "Playing";
        case GamePhase::RoundEnd: return "RoundEnd";
        case GamePhase::MatchEnd: return "MatchEnd";
    }
    // Reached only by a value outside the named phases, as the switch has no default.
    return "?";
}

// Both tests are needed: the slot says what is selected, and the utility list says whether a bomb
// is really carried.
bool holds_bomb(const game::weapon::WeaponInventory& weapons) {
    return weapons.current_slot == WeaponSlot::Bomb &&
           std::any_of(weapons.utility.begin(), weapons.utility.end(),
                       [](const auto& w) { return w.type() == WeaponType::Bomb; });
}

// A press that began this tick against the last tick's value.
bool pressed(bool now, bool& last) {
    // Stores the value on each call, so it must run once per tick even when the result is not
    // wanted. Up, down, down, up, down gives an edge on the second and fifth tick.
    const bool edge = now && !last;
    last = now;
    return edge;
}

// A new value of an optional request, against the last tick's.
std::optional<std::uint8_t> changed(const std::optional<std::uint8_t>& now, std::optional<std::uint8_t>& last) {
    // A value that is held fires once; to repeat it, the request must first go empty or change.
    // The sequence 3, 3, none, 3 gives two edges.
    std::optional<std::uint8_t> edge;
    if (now && now != last) edge = now;
    last = now;
    return edge;
}

}  // namespace

// graph may be null. The wall impact, landing and kill zone steps are then skipped, and the other
// steps receive the null and must cope with it.
void Game::run_single_physics_tick(const quarn::Graph* graph) {
    // 1-3: the pose before movement, the buy menu outside its window, the counters.
    prev_player_position = player.state.position;
    // Taken with the position before anything moves, because alive_camera_pose blends from the
    // previous position to the current one.
    prev_yaw = player.state.yaw;
    prev_pitch = player.state.pitch;
    // A scripted scenario may keep the menu open in any phase.
    if ((game_phase == GamePhase::Playing || game_phase == GamePhase::RoundEnd) && !config.test_scenario)
        buy_menu_open = false;
    game_tick += 1;
    if (fire_suppress_frames > 0) fire_suppress_frames -= 1;

    // 4-8: navigation and the bot goal (bots only), the tick input, the harness.
    build_navigation_once(graph);
    update_bot_goal();
    report_tick_to_harness();
    PlayerInput tick_input = produce_tick_input(graph);
    // Some steps read the member input directly, so a bot's or script's input is copied there too.
    // The freezes below change tick_input alone.
    if (test_player) input = tick_input;

    // 9: the scripted report and kick vote live for this tick only.
    if (auto report = std::exchange(pending_scripted_report, std::nullopt)) {
        // The exchange has already emptied the slot, so the report goes out once. A script fills
        // it inside produce_tick_input just above, which puts the sending in the same tick.
        const auto [target, reason] = *report;
        send_player_report(target, reason);
        quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Reported {} for {}", game::player_id::debug_string(target),
                         reason == ReportReason::Cheating ? "Cheating" : "Toxic");
    }
    if (auto target = std::exchange(pending_scripted_kick_vote, std::nullopt)) {
        toggle_kick_vote(*target);
        quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Vote-kicked {}", game::player_id::debug_string(*target));
    }

    // 10-11: the freezes.
    if (game_phase == GamePhase::BuyPhase && spectator_mode == SpectatorMode::None) {
        // Mouse motion and the buy fields are left alone, so the player can still look around and
        // shop.
        tick_input.forward = tick_input.backward = tick_input.left = tick_input.right = false;
        tick_input.jump = tick_input.crouch = tick_input.walk = tick_input.fire = false;
    }
    // Comes after the buy freeze: with fire already cleared there, this returns at once.
    apply_plant_defuse_freeze(tick_input, graph);

    // 12-13: release latches, the velocity before movement.
    if (fire_release_required && !tick_input.fire) {
        // Judged on the frozen input, so a buy phase counts as letting go of the trigger even if
        // the button is physically down.
        fire_release_required = false;
        quarn::log::info(LOG_GAME_TICK_LOOP, "Fire released, can shoot again");
    }
    if (rmb_release_required && !tick_input.secondary_fire) rmb_release_required = false;
    // Has to be read here; after run_movement_step the velocity would already be this tick's
    // result.
    pre_collision_velocity = player.state.velocity;
    // The fire gate reads these two keys from input, and run_fire_steps lends it only the mouse
    // buttons.
    input.drop_key = tick_input.drop_key;
    input.use_key = tick_input.use_key;

    // 14-18: edges, slots, buying, zoom.
    apply_tick_key_edges(tick_input);
    // Placed ahead of zoom and fire, which both look at the weapon in hand, so a switch already
    // counts for them in this tick.
    apply_slot_selection(tick_input);
    apply_buy_inputs(tick_input);
    apply_zoom_input(tick_input);
    if (test_player && is_zoomed != test_player->is_zoomed) {
        record_event(*test_player, test_event::ZoomChanged{is_zoomed});
    }

    // 19-22: grenades and the bomb, movement, fire, the spectator camera and
    // this tick's prediction record.
    run_grenade_and_bomb_actions(tick_input, graph);
    // The result is needed twice: by the prediction record, and near the end of the tick for the
    // fall damage.
    const MovementStep step = run_movement_step(tick_input, graph);
    // Fire follows movement, so the eye in the shot request matches the position this tick ends
    // its movement with.
    run_fire_steps(tick_input, graph);
    if (spectator_mode == SpectatorMode::FreeRoam) update_free_roam_camera(tick_input);
    if (observer && director_auto) run_spectator_director();
    record_predicted_tick(tick_input, step);

    // 23-26: reloads, hazards, plant and defuse requests.
    run_reload_steps();
    if (graph) apply_wall_impact();
    log_tick_debug_line(tick_input);
    run_plant_defuse_requests(tick_input, graph);
    if (graph) apply_landing_and_kill_zone(step.fall_damage, *graph);

    // 27-28: the input window, the tick clock.
    send_input_window(tick_input);
    advance_tick_clock();
}

// Without a harness the input is a person's; with one, a bot brain takes precedence over the
// script. Each source uses up state of its own, so this may run only once per tick.
PlayerInput Game::produce_tick_input(const quarn::Graph* graph) {
    if (!test_player) return human_tick_input();
    if (test_player->bot_brain) {
        PlayerInput produced = bot_tick_input(graph);
        test_player->current_tick += 1;
        // A bot announces itself ready and agrees to a short start during warmup. The two flags
        // keep the reliable messages from being sent again on every tick.
        if (game_phase == GamePhase::Warmup && network) {
            if (!is_ready) {
                network->send_reliable(messages::ClientMessage::SetReady{true});
                is_ready = true;
            }
            if (!is_short_consent) {
                network->send_reliable(messages::ClientMessage::ShortStartConsent{true});
                is_short_consent = true;
            }
        }
        return produced;
    }
    return scripted_tick_input();
}

// Builds the input from held keys, latched presses, mouse motion and one wheel pulse, and uses up
// the last three.
PlayerInput Game::human_tick_input() {
    // With the console open the held keys and the mouse motion are ignored.
    PlayerInput out = console_open ? PlayerInput{} : input;
    // The latch keeps presses that began and ended between two ticks. For a quick tap on jump
    // input.jump is already false again, but the latch is true, so the jump lasts one tick.
    out.forward |= input_press_latch.forward;
    out.backward |= input_press_latch.backward;
    out.left |= input_press_latch.left;
    out.right |= input_press_latch.right;
    out.jump |= input_press_latch.jump;
    out.crouch |= input_press_latch.crouch;
    out.walk |= input_press_latch.walk;
    out.fire |= input_press_latch.fire;
    out.secondary_fire |= input_press_latch.secondary_fire;
    input_press_latch = {};
    // Opposite keys do not cancel; the one pressed last wins. If left is held and right is added,
    // left is dropped, and it works again once right is released.
    if (out.left && out.right) {
        if (socd_lr_last == HeldBind::Right)
            out.left = false;
        else
            out.right = false;
    }
    if (out.forward && out.backward) {
        if (socd_fb_last == HeldBind::Backward)
            out.forward = false;
        else
            out.backward = false;
    }
    if (game::input_trace_enabled() && std::tuple(out.left, out.right) != input_trace_last_lr) {
        quarn::log::info(LOG_GAME_TICK_LOOP, "INPUT_TRACE SAMPLE tick={} L={} R={}", game_tick + 1, out.left, out.right);
        input_trace_last_lr = {out.left, out.right};
    }
    // Already copied into out. Left in place, the same motion would turn the player again on the
    // next tick, and the camera pose would add it on top.
    input.mouse_delta = glm::vec2(0.0f);
    if (!wheel_pulse_queue.empty()) {
        // One pulse per tick, since a press and its release applied together would cancel out
        // before any edge test saw them. The pulse changes out only, so it does not linger in
        // input as a held key.
        auto [bind, is_pressed] = wheel_pulse_queue.front();
        wheel_pulse_queue.pop_front();
        (void)game_input::apply_held_player_input_bind(settings, bind, is_pressed, out);
    }
    return out;
}

// Plays the scenario frame by frame. frame_index is the current frame and ticks_in_frame how many
// of its ticks have run; past the end the input is empty.
PlayerInput Game::scripted_tick_input() {
    TestInputPlayer& harness = *test_player;
    if (harness.steps_done()) return {};
    const auto& frames = harness.scenario->frames;
    const test_input::InputFrame& frame = frames[harness.frame_index];
    // Waiting advances the harness clock but not ticks_in_frame, so the frame still gets its full
    // length once the phase arrives. The test is made on each tick, so a frame whose phase ends
    // midway pauses.
    if ((frame.wait_for_buy_phase && game_phase != GamePhase::BuyPhase) ||
        (frame.wait_for_playing_phase && game_phase != GamePhase::Playing)) {
        harness.current_tick += 1;
        return {};
    }
    const bool first_tick = harness.ticks_in_frame == 0;
    if (first_tick) harness.on_step_start();
    if (first_tick && frame.screenshot) {
        harness.request_screenshot = true;
        harness.screenshot_label = frame.screenshot;
    }
    harness.ticks_in_frame += 1;
    harness.current_tick += 1;
    // A duration of 3 counts 1, 2, 3 and moves on during the third tick. A duration of 0 still
    // plays for one tick.
    if (harness.ticks_in_frame >= frame.duration_ticks) {
        harness.frame_index += 1;
        harness.ticks_in_frame = 0;
    }
    // The frame may go when the cursor moves on; keep what the tick needs.
    const test_input::InputFrame current = frame;
    if (first_tick) run_scripted_frame_commands(current);
    return current.input;
}

// Local state such as team and readiness changes even when there is no network. A report or kick
// vote is only stored here, and run_single_physics_tick sends it later in the same tick.
void Game::run_scripted_frame_commands(const test_input::InputFrame& frame) {
    if (frame.team_switch) {
        const Team team = *frame.team_switch;
        if (network) network->send(messages::ClientMessage::ChangeTeam{team});
        local_team = team;
        if (test_player) record_event(*test_player, test_event::LocalTeamChanged{team});
        quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Team switch to {}", game::player::name(team));
    }
    // The remote player with the lowest id.
    auto first_enemy = [&]() -> std::optional<PlayerId> {
        // Taking the lowest id makes the target independent of the order in which remote_players
        // is walked.
        std::optional<PlayerId> lowest;
        for (const auto& [id, _] : remote_players)
            if (!lowest || id < *lowest) lowest = id;
        return lowest;
    };
    if (frame.report_first_enemy) {
        if (auto target = first_enemy())
            pending_scripted_report = std::tuple(*target, *frame.report_first_enemy);
        else
            quarn::log::warn(LOG_GAME_TICK_LOOP, "[TEST] report_first_enemy: no remote players visible");
    }
    if (frame.kick_vote_first_enemy) {
        if (auto target = first_enemy())
            pending_scripted_kick_vote = *target;
        else
            quarn::log::warn(LOG_GAME_TICK_LOOP, "[TEST] kick_vote_first_enemy: no remote players visible");
    }
    if (frame.set_ready) {
        if (network) network->send_reliable(messages::ClientMessage::SetReady{*frame.set_ready});
        is_ready = *frame.set_ready;
        quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Ready: {}", *frame.set_ready);
    }
    if (frame.set_short_consent) {
        if (network) network->send_reliable(messages::ClientMessage::ShortStartConsent{*frame.set_short_consent});
        is_short_consent = *frame.set_short_consent;
        quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Short-match consent: {}", *frame.set_short_consent);
    }
    if (frame.chat) {
        const auto& [text, team_only] = *frame.chat;
        if (network) network->send_reliable(messages::ClientMessage::Chat{text, team_only});
        quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Chat sent (team_only={}): {}", team_only, text);
    }
}

// Holds the player still and crouched while fire is down and a plant or defuse is possible. It
// edits the tick's input in place and must run before movement. Without a graph even the defuse
// case is skipped.
void Game::apply_plant_defuse_freeze(PlayerInput& tick_input, const quarn::Graph* graph) {
    if (!graph || !tick_input.fire) return;
    const game::PlayerState& s = player.state;
    const bool bomb_in_hand = holds_bomb(player.weapons);
    bool freeze = false;
    if (bomb_in_hand) {
        if (local_team != Team::Spectator) {
            // Swapping sides inverts the answer: Red goes for the blue zone at first, and Blue
            // does so once the sides are swapped.
            const bool attacks_blue = (local_team == Team::Red) != sides_swapped;
            const PoolHandle<Node> zone = attacks_blue ? bomb_zone_blue_collider : bomb_zone_red_collider;
            // The ray starts 1.9 above the feet and runs 2.4 down, so it reaches 0.5 below them
            // and still finds a zone while the player is slightly off the ground.
            const game::WorldPos from{s.position.x, s.position.y + (1.8f + 0.1f), s.position.z};
            freeze = game::scene_util::raycast_scene_hits_collider(*graph, from, game::WorldVec{0.0f, -1.0f, 0.0f},
                                                                   2.4f, zone.transmute<quarn::Collider>());
        }
    } else if (bomb_state.planted && bomb_state.planted_by_team != local_team) {
        const glm::vec3 to_bomb = glm::vec3(bomb_state.position) - glm::vec3(s.position);
        // Distance is measured in three dimensions, so a bomb one floor up or down is normally out
        // of reach.
        if (glm::length(to_bomb) < 1.5f) {
            const glm::vec2 flat(to_bomb.x, to_bomb.z);
            const float flat_sq = glm::dot(flat, flat);
            const glm::vec2 facing(std::sin(s.yaw), std::cos(s.yaw));
            // A positive dot product means the bomb lies in the half plane ahead: at yaw 0, facing
            // +z, an offset of (1, 0.5) gives 0.5 and counts. A bomb directly underfoot has no
            // direction and counts as faced.
            freeze = flat_sq < 1e-6f || glm::dot(flat, facing) > 0.0f;
        }
    }
    if (!freeze) return;
    tick_input.walk = tick_input.forward = tick_input.backward = false;
    tick_input.left = tick_input.right = tick_input.jump = false;
    tick_input.crouch = true;
    // Clearing the keys alone would let the player slide on. The vertical velocity stays, so a
    // fall continues.
    player.state.velocity.x = 0.0f;
    player.state.velocity.z = 0.0f;
}

// For a person this only records the key values. For a harness it also turns each change into the
// edge calls for drop, use and reload. The last_ values are written after the comparison, or no
// change would ever be seen.
void Game::apply_tick_key_edges(const PlayerInput& tick_input) {
    if (!test_player) {
        player.weapons.offhand_held = offhand_modifier_held;
        last_drop_key_input = tick_input.drop_key;
        last_use_key_input = tick_input.use_key;
        last_reload_key_input = tick_input.reload;
    } else {
        offhand_modifier_held = tick_input.offhand_modifier;
        player.weapons.offhand_held = tick_input.offhand_modifier;
        if (tick_input.drop_key != last_drop_key_input) on_drop_key_edge(tick_input.drop_key);
        last_drop_key_input = tick_input.drop_key;
        if (tick_input.use_key != last_use_key_input) {
            // Pickup happens when the key is released, not when it is pressed, because a mouse
            // click in between may turn the press into a chord. The press clears the flag for the
            // new hold.
            if (tick_input.use_key) {
                use_chord_clicked = false;
            } else if (!use_chord_clicked && pickup_target && player.state.is_alive && network) {
                request_pickup(*pickup_target, 0);
            }
        }
        last_use_key_input = tick_input.use_key;
        if (tick_input.reload != last_reload_key_input) on_reload_key_edge(tick_input.reload);
        last_reload_key_input = tick_input.reload;
    }
    const bool chord_possible = tick_input.drop_key || tick_input.use_key || reload_chord.has_value();
    const bool fire_press = tick_input.fire && !last_chord_fire_input;
    const bool secondary_press = tick_input.secondary_fire && !last_chord_secondary_input;
    // Updated even when no chord is possible, so a button already down when a chord begins is not
    // taken for a new click.
    last_chord_fire_input = tick_input.fire;
    last_chord_secondary_input = tick_input.secondary_fire;
    if (chord_possible && test_player) {
        if (fire_press) (void)handle_chord_click(true);
        if (secondary_press) (void)handle_chord_click(false);
    }
}

void Game::apply_slot_selection(const PlayerInput& tick_input) {
    if (!tick_input.weapon_slot) return;
    const std::uint8_t number = *tick_input.weapon_slot;
    // The request is dropped and not queued; the slot must be asked for again after the throw.
    if (cooking_grenade) {
        quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Switch to slot {} ignored: grenade cook in progress", number);
        return;
    }
    // Gathered for the log line only; the switch itself does not look at has_bomb.
    std::vector<std::string_view> kinds;
    bool has_bomb = false;
    for (const auto& w : player.weapons.utility) {
        kinds.push_back(game::weapon::debug_name(w.type()));
        has_bomb |= w.type() == WeaponType::Bomb;
    }
    quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Switching to slot {}, utility contents: [{}], has_bomb: {}", number,
                     fmt::join(kinds, ", "), has_bomb);
    // A number outside 1 to 8 gives no slot, and the weapon in hand stays.
    if (auto slot = slot_of_number(number)) player.weapons.switch_to_slot(*slot);
    quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] After switch, current weapon: {}",
                     game::weapon::debug_name(player.weapons.current_weapon().type()));
}

void Game::apply_buy_inputs(const PlayerInput& tick_input) {
    const bool scripted = config.test_scenario.has_value();
    // The edge is taken before the phase is checked, so a key held from a refused press does not
    // open the menu when the phase changes.
    if (pressed(tick_input.toggle_buy_menu, last_buy_menu_input)) {
        if (!scripted && (game_phase == GamePhase::Playing || game_phase == GamePhase::RoundEnd)) {
            quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Cannot toggle buy menu - game phase: {}", phase_name(game_phase));
        } else {
            buy_menu_open = !buy_menu_open;
            quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Buy menu toggled to: {}", buy_menu_open);
        }
    }
    auto buy_kind = [](std::uint8_t code) { return game::weapon::kind_of_buy_code(code); };
    // Follows the menu toggle, so opening the menu and buying work in one tick. A refused code is
    // used up as well and must be released before it counts again.
    if (auto code = changed(tick_input.buy_weapon, last_buy_weapon_input)) {
        if (!scripted && !buy_menu_open) {
            quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Cannot buy - buy menu not open");
        } else {
            quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Buying weapon slot {}", *code);
            // A code that names no weapon buys nothing.
            if (auto kind = buy_kind(*code)) buy_weapon(*kind);
        }
    }
    if (auto code = changed(tick_input.refund_weapon, last_refund_weapon_input)) {
        if (!scripted && !buy_menu_open) {
            quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Cannot refund - buy menu not open");
        } else {
            quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Refunding weapon slot {}", *code);
            if (auto kind = buy_kind(*code)) refund_weapon(*kind);
        }
    }
    // Needs no open menu, unlike buying and refunding.
    if (auto id = changed(tick_input.load_offhand, last_load_offhand_input)) {
        quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Requesting LoadOffhand for weapon id {}", *id);
        if (network) network->send(messages::ClientMessage::LoadOffhand{*id});
    }
}

void Game::apply_zoom_input(const PlayerInput& tick_input) {
    // The edge is used up before the checks below, so holding zoom while switching to the sniper
    // does not zoom in; it takes a new press.
    if (!pressed(tick_input.zoom, last_zoom_input)) return;
    if (!player.state.is_alive || spectator_mode != SpectatorMode::None ||
        player.weapons.current_weapon().type() != WeaponType::Sniper)
        return;
    is_zoomed = !is_zoomed;
    sniper_unscope_timer = 0.0f;
    quarn::log::info(LOG_GAME_TICK_LOOP, "[TEST] Sniper zoom toggled: {}", is_zoomed ? "ON" : "OFF");
    pending_zoom_sound = true;
    if (network) network->send(messages::ClientMessage::PlaySound{PlayerSoundType::Zoom});
}

}  // namespace client::game_struct
