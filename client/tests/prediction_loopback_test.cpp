// Two headless clients against the real server in-process on the example
// map, lock-step on the server's fake clock over UDP on 127.0.0.1: each
// signs on for real, then plays one short round on scripted input. Every tick
// the server simulated for a client must equal the client's own record of
// it, bit for bit, and no correction may snap; the phases and money follow
// the server. On a bad simulated network the round still completes.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/loopback_client.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/camera.hpp"
#include "game/weapon/buy_codes.hpp"
#include "server/tests/support/match_fixture.hpp"
#include "server/tests/support/test_server.hpp"

namespace prediction_loopback_test {

namespace fs = std::filesystem;
using client::GamePhase;
using client::GameState;
using game::protocol::messages::RoundState;

using loopback_support::DataFolder;
using loopback_support::kDt;
using loopback_support::kMap;
using loopback_support::kStep;

// One movement per stretch of ticks: run, strafe, jump, walk, turn,
// crouch-jump; `mirror` turns and strafes the other way, so that two players
// starting at opposite spawns never meet.
game::PlayerInput movement(std::uint64_t tick, bool mirror) {
    game::PlayerInput in;
    const std::uint64_t phase = (tick / 40) % 6;
    in.forward = phase != 3;
    in.left = (phase == 1) != mirror && (phase == 1 || phase == 4);
    in.right = (phase == 4) != mirror && (phase == 1 || phase == 4);
    in.jump = (phase == 2 || phase == 5) && tick % 20 == 0;
    in.crouch = phase == 5 && tick % 40 < 30;
    in.walk = phase == 3;
    in.backward = phase == 3;
    const float turn = phase == 4 ? 3.0f : -1.5f;
    in.mouse_delta = {mirror ? -turn : turn, tick % 7 == 0 ? 1.0f : -0.5f};
    return in;
}

GamePhase phase_of(RoundState s) {
    switch (s) {
        case RoundState::Warmup: return GamePhase::Warmup;
        case RoundState::BuyPhase: return GamePhase::BuyPhase;
        case RoundState::Playing: return GamePhase::Playing;
        case RoundState::RoundEnd: return GamePhase::RoundEnd;
        case RoundState::MatchEnd: return GamePhase::MatchEnd;
    }
    return GamePhase::Warmup;
}

// A client that moves by script and compares its prediction with the server.
struct HeadlessClient : loopback_support::HeadlessClient {
    bool mirror = false;
    std::uint64_t last_compared = 0;
    std::uint64_t compared = 0;
    // Client tick and what differed.
    std::vector<std::pair<std::uint64_t, std::string>> mismatches;
    std::vector<GamePhase> phases;
    std::uint64_t buy_ticks = 0;

    HeadlessClient(quarn::Clock& clock, const std::string& server_addr, const std::string& name, game::Team team,
                   bool mirror, std::optional<std::uint64_t> bad_network_seed = std::nullopt)
        : loopback_support::HeadlessClient(
              clock, server_addr, name, team,
              mirror ? loopback_support::Identity{"0123456789abcdef0123456789abcde2", "00:11:22:33:44:56"}
                     : loopback_support::Identity{"0123456789abcdef0123456789abcde1", "00:11:22:33:44:55"},
              bad_network_seed ? std::optional(loopback_support::NetSim{"bad", *bad_network_seed}) : std::nullopt),
          mirror(mirror) {}

    // This tick's scripted input: in the buy window open the menu and buy a
    // pistol, else move.
    void script() {
        game.input = {};
        if (game.game_phase == GamePhase::BuyPhase) {
            buy_ticks += 1;
            game.input.toggle_buy_menu = buy_ticks == 2;
            if (buy_ticks >= 4) game.input.buy_weapon = game::weapon::buy_code_of(game::weapon::WeaponType::BigPistol);
            return;
        }
        game.input = movement(game.game_tick, mirror);
    }

    // The server's word on the newest client tick it simulated, against the
    // client's record of that tick.
    void compare(const server::ServerPlayer& s) {
        if (s.last_applied_client_tick <= last_compared) return;
        last_compared = s.last_applied_client_tick;
        for (const client::PredictedTick& p : game.predicted_states) {
            if (p.client_tick != s.last_applied_client_tick) continue;
            const game::PlayerState& c = p.state_after;
            const glm::vec3 cp = c.position, cv = c.velocity, sp = s.state.position, sv = s.state.velocity;
            const bool same = cp == sp && cv == sv && c.yaw == s.state.yaw &&
                              c.pitch == s.state.pitch && c.crouch_progress == s.state.crouch_progress &&
                              c.is_crouching == s.state.is_crouching;
            if (!same)
                mismatches.emplace_back(p.client_tick, fmt::format(
                        "tick {}: client pos ({}, {}, {}) vel ({}, {}, {}) yaw {} crouch {} grounded {}; server pos "
                        "({}, {}, {}) vel ({}, {}, {}) yaw {} crouch {} grounded {}",
                        p.client_tick, cp.x, cp.y, cp.z, cv.x, cv.y, cv.z, c.yaw, c.crouch_progress, c.is_grounded,
                        sp.x, sp.y, sp.z, sv.x, sv.y, sv.z, s.state.yaw, s.state.crouch_progress,
                        s.state.is_grounded));
            ++compared;
        }
    }
};

// The server on short rules with two clients on its clock; `net_sim` puts
// both ends on a simulated network.
struct LoopbackMatch {
    DataFolder data;
    std::optional<server_test_support::TestServer> srv;
    std::unique_ptr<HeadlessClient> red;
    std::unique_ptr<HeadlessClient> blue;

    explicit LoopbackMatch(bool bad_network) {
        server::ServerConfig config = server_test_support::test_config();
        if (bad_network) {
            config.net_sim_profile = "bad";
            config.net_sim_seed = 7;
        }
        srv.emplace(config);
        server::GameServer& s = **srv;
        s.match.rules = server_test_support::short_rules(game::GameMode::Comp);
        s.match.phase = RoundState::Warmup;
        s.match.phase_timer = s.match.rules.warmup_secs;
        s.team_size = 1;
        // Both admissions settle in the pass that takes their Connects.
        srv->answer_store_within_each_pass();
        const std::string addr = fmt::format("127.0.0.1:{}", srv->addr().port());
        auto seed = [&](std::uint64_t v) { return bad_network ? std::optional(v) : std::nullopt; };
        red = std::make_unique<HeadlessClient>(srv->clock, addr, "Red", game::Team::Red, false, seed(11));
        blue = std::make_unique<HeadlessClient>(srv->clock, addr, "Blue", game::Team::Blue, true, seed(13));
    }

    std::array<HeadlessClient*, 2> clients() { return {red.get(), blue.get()}; }

    // One 1/192 s step: a server pass, then each client's update.
    void step() {
        srv->clock.advance(kStep);
        srv->pass();
        for (HeadlessClient* c : clients()) c->update();
    }

    // Connect, map, ClientReady, baseline: each stage waited for over a
    // bounded number of steps, the map load through its handle.
    void sign_on() {
        for (int i = 0; i < 192 * 30 && !::testing::Test::HasFatalFailure(); ++i) {
            bool all_playing = true;
            for (HeadlessClient* c : clients()) {
                if (c->game.game_state == GameState::LoadingMap && c->game.pending_map_load)
                    c->game.pending_map_load->wait();
                all_playing &= c->game.game_state == GameState::Playing;
            }
            if (all_playing) {
                // Both say ready, so the warmup ends on the full 1v1.
                for (HeadlessClient* c : clients()) {
                    c->game.network->send_reliable(game::protocol::messages::ClientMessage::SetReady{true});
                    c->game.is_ready = true;
                }
                return;
            }
            if (!(*srv)->pending_admissions.empty()) {
                ASSERT_TRUE((*srv)->stats.watch().wait_drained(std::chrono::seconds(10)));
            }
            step();
        }
        FAIL() << "sign-on did not reach Playing";
    }
};

TEST(NetPrediction, ServerAndClientsAgreeOnEverySimulatedTickOfARound) {
    LoopbackMatch m(false);
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFailure());
    server::GameServer& s = *m.srv->operator->();
    bool round_ended = false;
    std::vector<GamePhase> server_phases{phase_of(s.match.phase)};
    for (int i = 0; i < 192 * 10; ++i) {
        m.srv->clock.advance(kStep);
        m.srv->pass();
        for (std::size_t k = 0; k < 2; ++k) {
            HeadlessClient* c = m.clients()[k];
            const auto id = *c->game.my_player_id;
            c->compare(s.server_players.at(id));
            c->script();
            const std::uint64_t tick_before = c->game.game_tick;
            const GamePhase phase_before = c->game.game_phase;
            c->update();
            // The round start respawns: what was predicted before the client
            // applied it is not the server's word on the new life.
            if (phase_before != GamePhase::BuyPhase && c->game.game_phase == GamePhase::BuyPhase)
                std::erase_if(c->mismatches, [&](const auto& e) { return e.first <= tick_before; });
            SCOPED_TRACE(fmt::format("{} step {}", c->game.config.player_name, i));
            if (c->phases.empty() || c->phases.back() != c->game.game_phase) c->phases.push_back(c->game.game_phase);
        }
        if (server_phases.back() != phase_of(s.match.phase)) server_phases.push_back(phase_of(s.match.phase));
        if (s.match.phase == RoundState::RoundEnd) round_ended = true;
        if (round_ended && s.match.phase != RoundState::RoundEnd) break;
    }
    // Settle the last messages before the money is compared.
    for (int i = 0; i < 8; ++i) m.step();
    EXPECT_TRUE(round_ended);
    for (HeadlessClient* c : m.clients()) {
        SCOPED_TRACE(c->game.config.player_name);
        EXPECT_GT(c->compared, 300u);
        EXPECT_EQ(c->mismatches.size(), 0u) << (c->mismatches.empty() ? "" : c->mismatches.front().second);
        EXPECT_EQ(c->game.reconcile_snap_count, 0u);
        EXPECT_EQ(c->phases, server_phases);
        EXPECT_EQ(c->game.player.weapons.money, s.game_state.get_player(*c->game.my_player_id)->money);
        EXPECT_EQ(c->game.red_score, s.match.red_score);
        EXPECT_EQ(c->game.blue_score, s.match.blue_score);
        EXPECT_EQ(c->game.remote_players.size(), 1u) << "each sees the other";
    }
}

// Loss, jitter, reordering and duplicates on both ends, fixed seeds: the
// round still ends, and each client has the server's scores from it.
TEST(NetPrediction, ARoundCompletesOnABadNetwork) {
    LoopbackMatch m(true);
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFailure());
    server::GameServer& s = *m.srv->operator->();
    std::optional<std::pair<std::uint32_t, std::uint32_t>> server_scores;
    std::array<bool, 2> saw_round_end{};
    for (int i = 0; i < 192 * 20 && !HasFailure(); ++i) {
        m.srv->clock.advance(kStep);
        m.srv->pass();
        if (s.match.phase == RoundState::RoundEnd) server_scores = {s.match.red_score, s.match.blue_score};
        for (std::size_t k = 0; k < 2; ++k) {
            HeadlessClient* c = m.clients()[k];
            c->script();
            c->update();
            if (server_scores && c->game.game_phase == GamePhase::RoundEnd &&
                std::pair(c->game.red_score, c->game.blue_score) == *server_scores)
                saw_round_end[k] = true;
        }
        if (saw_round_end[0] && saw_round_end[1]) break;
    }
    ASSERT_TRUE(server_scores) << "the server never ended the round";
    EXPECT_EQ(server_scores->first + server_scores->second, 1u);
    EXPECT_TRUE(saw_round_end[0]) << "Red";
    EXPECT_TRUE(saw_round_end[1]) << "Blue";
    EXPECT_GT(s.net_sim->stats().dropped, 0u);
}

}  // namespace prediction_loopback_test
