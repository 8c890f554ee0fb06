// What the server-message handlers teach a bot's brain: hits, respawns,
// round starts and the map vote.
#include <gtest/gtest.h>

#include "client/test_input/test_input_player.hpp"
#include "client/tests/game_test_support.hpp"

namespace bot_handlers_test {

using game::PlayerId;
using game::protocol::messages::ServerMessage;
using M = ServerMessage;

constexpr PlayerId kMe{1};
constexpr PlayerId kBob{2};

// Each test builds its own BotClient, so nothing a handler changes leaks into the next case. The
// fixture is declared before the game, so it is built first and destroyed last and outlives the
// game made from it.
struct BotClient {
    game_test_support::GameFixture fixture;
    client::Game game;

    BotClient() {
        client::ClientConfig config;
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        game.my_player_id = kMe;
        game.remote_players[kBob].id = kBob;
        game.remote_players[kBob].team = game::Team::Blue;
        game.remote_players[kBob].is_alive = true;
        game.remote_players[kBob].position = game::WorldPos(glm::vec3(5, 0, 5));
        game.test_player.emplace().bot_brain.emplace();
    }
    // Goes through two optionals, so both must hold a value. A test that replaces test_player
    // drops this brain with it and has to emplace a new one before calling here.
    client::BotBrain& brain() { return *game.test_player->bot_brain; }
};

TEST(BotHandlers, HitsFromKnownPlayersMarkDangerAndFlinch) {
    struct Case {
        PlayerId attacker;
        bool recorded;
    };
    // Bob has an entry in remote_players and player 9 has none, so the same message must leave a
    // source and a flinch in the first case and neither in the second.
    for (const Case c : {Case{kBob, true}, Case{PlayerId{9}, false}}) {
        BotClient s;
        s.game.handle_player_damaged(M::PlayerDamaged{kMe, c.attacker, 20.0f, 80.0f, false, {}});
        EXPECT_EQ(c.recorded, s.brain().damage_sources.size() == 1u) << c.attacker.value;
        EXPECT_EQ(c.recorded, s.brain().flinch_timer_sec > 0.0f) << c.attacker.value;
        if (c.recorded) {
            // (5, 0, 5) is where the constructor put Bob, so the danger is placed from the
            // client's own record of the attacker.
            EXPECT_EQ(glm::vec3(5, 0, 5), s.brain().damage_sources.front().pos);
        }
    }
}

TEST(BotHandlers, OwnRespawnAndRoundStartResetTheLife) {
    for (const bool by_round : {false, true}) {
        BotClient s;
        // These three values differ from what the checks expect of a reset, so a handler that did
        // nothing would fail the first two. The vote flag is set for the opposite reason: it has
        // to survive.
        s.brain().current_action = client::BotAction::Engage;
        s.brain().buy_queue = {4};
        s.brain().map_vote_cast_this_match = true;
        if (by_round) {
            s.game.handle_round_started(M::RoundStarted{game::Tick{10}, 2, {}});
        } else {
            // The respawn case begins from a dead player, while the round start is handled with
            // the player as the fixture left it.
            s.game.player.state.is_alive = false;
            s.game.handle_player_respawned(M::PlayerRespawned{kMe, game::Tick{10}, game::WorldPos{}, 0.0f});
        }
        EXPECT_EQ(client::BotAction::Wander, s.brain().current_action) << by_round;
        EXPECT_TRUE(s.brain().buy_queue.empty()) << by_round;
        // The vote belongs to the match and not to the life. If a respawn or a new round cleared
        // the flag, the bot could vote again in the same match.
        EXPECT_TRUE(s.brain().map_vote_cast_this_match) << by_round;
    }
}

TEST(BotHandlers, EveryBotTickCountsOnTheHarnessClock) {
    // The "[TICK:n]" lines of a bot process are stamped with it.
    BotClient s;
    // Calls the physics tick directly, so the count depends on the number of calls and not on
    // elapsed time: three calls from a new harness give 3.
    for (int i = 0; i < 3; ++i) s.game.run_single_physics_tick(nullptr);
    EXPECT_EQ(3u, s.game.test_player->current_tick);
}

// A hidden bot on the real clock records the other players' poses only for
// the checks that read them; a seen client records them whatever its checks.
TEST(BotHandlers, AHiddenBotRecordsRemotePosesOnlyForTheChecksThatReadThem) {
    namespace ta = client::test_input::assertion;
    struct Case {
        const char* what;
        std::vector<client::TestAssertion> checks;
        bool reads;
    };
    // The first two rows hold no check that reads poses. "players seen" pairs one that does with
    // one that does not, so a single reader in the list is enough to turn recording on.
    const Case cases[] = {
        {"no checks", {}, false},
        {"checks of its own", {ta::Connected{}, ta::BombPlanted{}}, false},
        {"players seen", {ta::Connected{}, ta::RemotePlayersObserved{1}}, true},
        {"drift", {ta::RemotePlayerMaxDrift{0.5f}}, true},
        {"pose speed", {ta::MaxRemotePoseDeltaMetersPerSec{9.0f}}, true},
        {"pose speed floor", {ta::MinRemotePoseDeltaMetersPerSec{1.0f}}, true},
        {"body wind", {ta::MaxRemoteBodyYawWindDeg{90.0f}}, true},
        {"animation flips", {ta::MaxAnimStateFlipsPerSec{2.0f}}, true},
        {"reloading seen", {ta::ObservedRemoteReloading{}}, true},
        {"pose matrix", {ta::PoseMatrixCovered{}}, true},
    };
    for (const Case& c : cases) {
        for (const bool unseen : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (unseen ? ", unseen" : ", seen"));
            BotClient s;
            client::TestScenario scenario;
            scenario.name = "bot_ai";
            scenario.is_bot = true;
            scenario.assertions = c.checks;
            // This replaces the harness and brain that BotClient made. The flag reads_remote_poses
            // is already settled from the scenario's assertions when for_scenario returns, before
            // any tick runs.
            s.game.test_player = client::TestInputPlayer::for_scenario(std::move(scenario));
            // The new harness gets its brain here, which keeps the client a bot for the ticks
            // below.
            s.game.test_player->bot_brain.emplace();
            EXPECT_EQ(s.game.test_player->reads_remote_poses, c.reads);
            s.game.unseen_window = unseen;
            s.game.character_manager.emplace();
            s.game.character_manager->characters.emplace(kBob, game::character::CharacterInstance{});
            for (int i = 0; i < 3; ++i) s.game.run_single_physics_tick(nullptr);
            const client::TestInputPlayer& h = *s.game.test_player;
            // Ten rows run seen and unseen make 20 runs, and only two expect no record: the unseen
            // runs of "no checks" and "checks of its own". An unseen run of "drift" still records,
            // because its check needs the poses.
            const bool recorded = !unseen || c.reads;
            EXPECT_EQ(h.remote_observations.contains(kBob), recorded);
            EXPECT_EQ(h.remote_pose_series.contains(kBob), recorded);
            // The bot's own records go on.
            EXPECT_EQ(h.current_tick, 3u);
        }
    }
}

TEST(BotHandlers, TheBotVotesOncePerMatch) {
    BotClient s;
    // An empty pool must leave the flag down, or the real vote that follows would find the ballot
    // already spent.
    s.game.handle_map_vote_started({}, 10);
    EXPECT_FALSE(s.brain().map_vote_cast_this_match) << "an empty pool casts nothing";

    s.game.handle_map_vote_started({"alpha", "beta", "gamma"}, 10);
    EXPECT_TRUE(s.brain().map_vote_cast_this_match);
    // Kept by value, because later vote messages change my_map_vote and the last check compares
    // against this first choice.
    const auto first = s.game.my_map_vote;
    EXPECT_FALSE(first.empty());
    // A second vote of the same match finds the ballot cast.
    s.game.handle_map_vote_started({"alpha", "beta", "gamma"}, 10);
    // Empty shows two things: a new vote clears the previous choice, and the raised flag keeps the
    // bot from casting another.
    EXPECT_TRUE(s.game.my_map_vote.empty());
    // The result opens the next match's vote.
    s.game.handle_map_vote_result("beta");
    EXPECT_FALSE(s.brain().map_vote_cast_this_match);
    s.game.handle_map_vote_started({"alpha", "beta", "gamma"}, 10);
    // The same pool gives the same choice in the next match, so the pick has to be repeatable for
    // one brain and must not vary from call to call.
    EXPECT_EQ(first, s.game.my_map_vote);
}

}  // namespace bot_handlers_test
