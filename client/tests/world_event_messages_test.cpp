// Remote shots, player sounds, grenades and glass on a headless client: what
// each message queues, for whom, and the binding of server ids to own throws.
#include <gtest/gtest.h>

#include "client/tests/game_test_support.hpp"

namespace world_event_messages_test {

using client::SpectatorMode;
using game::PlayerId;
using game::protocol::messages::PlayerSoundType;
using game::protocol::messages::ServerMessage;
using M = ServerMessage;

// The tests play as kMe. kBob is entered in remote_players by the Client constructor, while kCara
// never is, so she stands for a player the client has no record of.
constexpr PlayerId kMe{1};
constexpr PlayerId kBob{2};
constexpr PlayerId kCara{3};
constexpr std::uint8_t kFlash = 7, kSmoke = 8, kHe = 10, kBomb = 11;

// Each test builds its own Client, a headless game with one known remote player and helpers that
// feed server messages straight into the handlers. The fixture is declared before the game, so it
// is also destroyed after it.
struct Client {
    game_test_support::GameFixture fixture;
    client::Game game;

    Client() {
        client::ClientConfig config;
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        game.my_player_id = kMe;
        game.remote_players[kBob].id = kBob;
        // Weapon 5 and tick 77 come back in the expectations: queued player sounds carry the
        // sender's current weapon, and sounds passed to a bot carry the tick at which they were
        // heard.
        game.remote_players[kBob].current_weapon = 5;
        game.game_tick = 77;
    }
    void make_bot() {
        game.test_player.emplace();
        game.test_player->bot_brain.emplace();
    }
    void fired(PlayerId shooter) {
        game.handle_weapon_fired(M::WeaponFired{shooter, 5, glm::vec3(1, 2, 3), glm::vec3(0, 0, 1), 42, 0.01f, 1});
    }
    void sound(PlayerId who, PlayerSoundType kind) {
        game.handle_player_sound(M::PlayerSound{who, kind, glm::vec3(4, 0, 4)});
    }
    void thrown(PlayerId who, std::uint8_t type, std::uint32_t id) {
        game.handle_grenade_thrown(M::GrenadeThrown{who, type, id, glm::vec3(0), glm::vec3(0), 1.5f});
    }
    // Puts a grenade straight into the game's list. Without an id it stands for an own throw that
    // the server has not yet confirmed.
    void predicted(std::uint8_t type, std::optional<std::uint32_t> id = std::nullopt) {
        client::Grenade g;
        g.grenade_type = type;
        g.id = id;
        game.grenades.push_back(g);
    }
};

TEST(CombatWorldEvents, RemoteShotsQueueWithASceneAndReachABot) {
    Client s;
    s.fired(kBob);
    // Without a scene the shot is dropped, not kept for later: the queue holds a single entry
    // after the next shot by kBob.
    EXPECT_TRUE(s.game.pending_remote_shots.empty());

    // No real scene is built; a handle made by hand is enough for the handler to start queueing.
    s.game.scene = quarn::PoolHandle<quarn::Scene>(1, 1);
    s.make_bot();
    // The player's own shot is ignored even with a scene and a bot present, so neither list may
    // grow.
    s.fired(kMe);
    EXPECT_TRUE(s.game.pending_remote_shots.empty());
    EXPECT_TRUE(s.game.bot_recent_sounds.empty());

    s.fired(kBob);
    ASSERT_EQ(s.game.pending_remote_shots.size(), 1u);
    // The queued tuple puts weapon, the 42 and the 0.01 ahead of the two vectors, an order that
    // differs from the message's own fields.
    EXPECT_EQ(s.game.pending_remote_shots[0], (std::tuple{kBob, std::uint8_t(5), std::uint32_t(42), 0.01f,
                                                          glm::vec3(1, 2, 3), glm::vec3(0, 0, 1), std::uint8_t(1)}));
    ASSERT_EQ(s.game.bot_recent_sounds.size(), 1u);
    EXPECT_EQ(s.game.bot_recent_sounds[0],
              (std::tuple{kBob, client::SoundEventKind::Gunshot, glm::vec3(1, 2, 3), std::uint64_t(77)}));
}

TEST(CombatWorldEvents, PlayerSoundsAndWhoseEyesTheViewUses) {
    // not_viewed turns false only when the mode is FollowPlayer and the followed id is the sound's
    // sender. The free roam row keeps kBob as followed id to show that the id alone does not
    // count.
    struct Case {
        const char* what;
        SpectatorMode mode;
        std::optional<PlayerId> followed;
        bool not_viewed;
    };
    const Case cases[] = {
        {"own eyes", SpectatorMode::None, std::nullopt, true},
        {"death camera", SpectatorMode::DeathCam, std::nullopt, true},
        {"free roam", SpectatorMode::FreeRoam, kBob, true},
        {"following the player", SpectatorMode::FollowPlayer, kBob, false},
        {"following someone else", SpectatorMode::FollowPlayer, kCara, true},
    };
    for (const auto& c : cases) {
        Client s;
        s.game.spectator_mode = c.mode;
        s.game.spectated_player_id = c.followed;
        s.sound(kBob, PlayerSoundType::Jump);
        ASSERT_EQ(s.game.pending_remote_player_sounds.size(), 1u) << c.what;
        // The message came in at height 0 and is queued at 1.8.
        EXPECT_EQ(s.game.pending_remote_player_sounds[0],
                  (std::tuple{glm::vec3(4, 1.8f, 4), PlayerSoundType::Jump, std::uint8_t(5), c.not_viewed}))
            << c.what;
    }
}

TEST(CombatWorldEvents, OnlyRemoteRunningStepsReachABot) {
    Client s;
    s.make_bot();
    // An own footstep is skipped entirely. Of the next two, both are queued for playback, but only
    // the running one reaches the bot, which is why the sizes below are 2 and 1.
    s.sound(kMe, PlayerSoundType::Footstep);
    EXPECT_TRUE(s.game.pending_remote_player_sounds.empty());
    s.sound(kBob, PlayerSoundType::FootstepWalk);
    s.sound(kCara, PlayerSoundType::Footstep);
    ASSERT_EQ(s.game.pending_remote_player_sounds.size(), 2u);
    // An unknown player carries weapon 0.
    EXPECT_EQ(std::get<2>(s.game.pending_remote_player_sounds[1]), 0);
    ASSERT_EQ(s.game.bot_recent_sounds.size(), 1u);
    EXPECT_EQ(std::get<0>(s.game.bot_recent_sounds[0]), kCara);
    // The bot gets the position as sent, at height 0, without the raise that the playback queue
    // applies.
    EXPECT_EQ(std::get<2>(s.game.bot_recent_sounds[0]), glm::vec3(4, 0, 4));
}

// An id goes to the earliest grenade of the same type that has none yet. Here 20 binds to index 0,
// and 21 passes over the flash and the already numbered grenade to reach index 3.
TEST(CombatWorldEvents, OwnThrowsTakeTheirIdsInOrder) {
    Client s;
    s.predicted(kSmoke);
    s.predicted(kFlash);
    s.predicted(kHe, 3);
    s.predicted(kSmoke);
    s.thrown(kBob, kSmoke, 90);  // someone else's: nothing bound, nothing added
    s.thrown(kMe, kSmoke, 20);
    s.thrown(kMe, kSmoke, 21);
    s.thrown(kMe, kSmoke, 22);  // no prediction left: only a warning
    s.thrown(kMe, kBomb, 23);   // not a grenade
    ASSERT_EQ(s.game.grenades.size(), 4u);
    EXPECT_EQ(s.game.grenades[0].id, 20u);
    EXPECT_FALSE(s.game.grenades[1].id.has_value());
    EXPECT_EQ(s.game.grenades[2].id, 3u);
    EXPECT_EQ(s.game.grenades[3].id, 21u);
}

TEST(CombatWorldEvents, DroppedCookDetonationAndGlass) {
    Client s;
    s.game.handle_cooked_grenade_dropped(M::CookedGrenadeDropped{kBob, kHe, 31, glm::vec3(1, 0, 2), 0.75f});
    // Type 3 is not accepted as a grenade, so the list stays at one entry.
    s.game.handle_cooked_grenade_dropped(M::CookedGrenadeDropped{kBob, 3, 32, glm::vec3(0), 1.0f});
    ASSERT_EQ(s.game.grenades.size(), 1u);
    const client::Grenade& g = s.game.grenades[0];
    EXPECT_EQ(g.id, 31u);
    EXPECT_EQ(g.grenade_type, kHe);
    EXPECT_EQ(g.physics.position, glm::vec3(1, 0, 2));
    EXPECT_EQ(g.physics.velocity, glm::vec3(0));
    EXPECT_EQ(g.physics.fuse_timer, 0.75f);
    EXPECT_TRUE(g.handle.is_none());

    // The queued detonation repeats the type in the message: id 31 was added above as kHe, yet
    // kSmoke is expected here.
    s.game.handle_grenade_detonated(M::GrenadeDetonated{kSmoke, 31, glm::vec3(1, 2, 3), kBob});
    ASSERT_EQ(s.game.pending_server_detonations.size(), 1u);
    EXPECT_EQ(s.game.pending_server_detonations[0],
              (std::tuple{std::uint32_t(31), kSmoke, std::array<float, 3>{1, 2, 3}}));

    // A pane the client does not know (the map still loading) only logs.
    s.game.handle_glass_break(M::GlassBreak{0, {0.5f, 0.25f}, glm::vec3(1, 0, 0), 9});
    EXPECT_TRUE(s.game.pending_glass_breaks.empty());
    // Pane ids index the registry. With two panes, id 1 is queued and id 2, one past the end, is
    // not.
    s.game.glass_registry.panes.resize(2);
    s.game.handle_glass_break(M::GlassBreak{1, {0.5f, 0.25f}, glm::vec3(1, 0, 0), 9});
    s.game.handle_glass_break(M::GlassBreak{2, {0.5f, 0.25f}, glm::vec3(1, 0, 0), 9});
    ASSERT_EQ(s.game.pending_glass_breaks.size(), 1u);
    EXPECT_EQ(s.game.pending_glass_breaks[0],
              (client::PendingGlassBreak{1, glm::vec2(0.5f, 0.25f), glm::vec3(1, 0, 0), 9}));
}

}  // namespace world_event_messages_test
