// A bot client against one idle client and the real server in-process on the
// example map, lock-step on the server's fake clock over UDP on 127.0.0.1.
// The bot attacks with the bomb and must end the round its way, by a plant
// or a kill, before the round's time runs out.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/core/test_player_setup.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/loopback_client.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/camera.hpp"
#include "server/tests/support/match_fixture.hpp"
#include "server/tests/support/test_server.hpp"

namespace bot_loopback_test {

namespace fs = std::filesystem;
using client::GamePhase;
using client::GameState;
using game::protocol::messages::RoundState;

using loopback_support::DataFolder;
using loopback_support::HeadlessClient;
using loopback_support::Identity;
using loopback_support::kDt;
using loopback_support::kMap;
using loopback_support::kStep;

constexpr float kRoundSecs = 60.0f;

// The bot starts on the long lane short of its site; the defender idles
// behind it in the open.
const game::game_state::SpawnPoint kBotSpawn{game::WorldPos{14.0f, 0.0f, 20.0f}, std::numbers::pi_v<float> / 2.0f};
const game::game_state::SpawnPoint kIdleSpawn{game::WorldPos{8.0f, 0.0f, 19.0f}, std::numbers::pi_v<float> / 2.0f};

struct BotMatch {
    DataFolder data;
    std::optional<server_test_support::TestServer> srv;
    std::unique_ptr<HeadlessClient> bot;
    std::unique_ptr<HeadlessClient> idle;

    BotMatch() {
        srv.emplace(server_test_support::test_config());
        server::GameServer& s = **srv;
        server::MatchRules& r = s.match.rules;
        r = server_test_support::short_rules(game::GameMode::Comp);
        r.buy_secs = 1.5f;
        r.round_secs = kRoundSecs;
        r.round_end_secs = 30.0f;
        r.per_round_money = 4000;
        r.first_round_defender = game::Team::Blue;
        s.match.phase = RoundState::Warmup;
        s.match.phase_timer = r.warmup_secs;
        s.team_size = 1;
        s.game_state.red_spawns = {kBotSpawn};
        s.game_state.blue_spawns = {kIdleSpawn};
        s.game_state.red_fallback_spawns.clear();
        s.game_state.blue_fallback_spawns.clear();
        // Both admissions settle in the pass that takes their Connects.
        srv->answer_store_within_each_pass();
        const std::string addr = fmt::format("127.0.0.1:{}", srv->addr().port());
        bot = std::make_unique<HeadlessClient>(srv->clock, addr, "Bot", game::Team::Red, Identity::numbered(1));
        idle = std::make_unique<HeadlessClient>(srv->clock, addr, "Idle", game::Team::Blue, Identity::numbered(2));
        // A bot process: the brain drives the tick, readies itself and consents.
        bot->game.test_player.emplace().bot_brain = client::test_player_setup::make_bot_brain(4242);
    }

    server::GameServer& server() { return **srv; }

    void step() {
        srv->clock.advance(kStep);
        srv->pass();
        bot->update();
        idle->update();
        idle->game.input = {};
    }

    bool step_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !::testing::Test::HasFatalFailure(); ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }

    void sign_on() {
        for (int i = 0; i < 192 * 30 && !::testing::Test::HasFatalFailure(); ++i) {
            bool all_playing = true;
            for (HeadlessClient* c : {bot.get(), idle.get()}) {
                if (c->game.game_state == GameState::LoadingMap && c->game.pending_map_load)
                    c->game.pending_map_load->wait();
                all_playing &= c->game.game_state == GameState::Playing;
            }
            if (all_playing) {
                idle->game.network->send_reliable(game::protocol::messages::ClientMessage::SetReady{true});
                idle->game.is_ready = true;
                return;
            }
            if (!server().pending_admissions.empty()) {
                ASSERT_TRUE(server().stats.watch().wait_drained(std::chrono::seconds(10)));
            }
            step();
        }
        FAIL() << "sign-on did not reach Playing";
    }
};

TEST(NetBot, AttackingBotWithTheBombPlantsOrKillsBeforeTime) {
    BotMatch m;
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFailure());
    client::Game& bot = m.bot->game;
    client::Game& idle = m.idle->game;

    // The bot readies itself in the warm-up; the round goes live.
    ASSERT_TRUE(m.step_until([&] { return bot.game_phase == GamePhase::Playing; }, 192 * 20));
    ASSERT_TRUE(bot.is_ready);
    ASSERT_TRUE(bot.player.weapons.count_of_type(game::weapon::WeaponType::Bomb) == 1)
        << "the attacker carries the bomb";

    const auto ended_its_way = [&] { return bot.bomb_state.planted || !idle.player.state.is_alive; };
    const bool done = m.step_until(
        [&] { return ended_its_way() || bot.game_phase != GamePhase::Playing; }, int(kRoundSecs * 192.0f) + 192);
    ASSERT_TRUE(done);
    EXPECT_TRUE(ended_its_way()) << "bot at (" << bot.player.state.position.x << ", " << bot.player.state.position.z
                                 << ") doing " << client::action_name(bot.test_player->bot_brain->current_action);
    EXPECT_EQ(GamePhase::Playing, bot.game_phase) << "the round's time ran out first";
}

}  // namespace bot_loopback_test
