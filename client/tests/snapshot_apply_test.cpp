// Per-tick snapshots applied to a windowless client: remote records, the
// local player's server word, repairs of lost events, grenades, glass and
// arrival jitter. Messages are built by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "client/tests/match_test_support.hpp"

namespace snapshot_apply_test {

using client::SpectatorMode;
using game::PlayerId;
using game::protocol::messages::GlassPaneBaseline;
using game::protocol::messages::NetworkGrenade;
using game::protocol::messages::NetworkPlayer;
using game::protocol::messages::PosFrame;
using match_test_support::MatchFixture;

// Hand-built snapshots go through the fixture's apply into Game::handle_game_state, and the tests
// then read the public state of the game object that the call left behind. The tick passed with a
// snapshot decides what it may change: a newer one can repair a death, respawn or kill count that
// arrived in no message, while a repeated or older one must not do that work again. Glass is the
// exception and follows a snapshot of an older tick too. Tests that depend on arrival time move
// the fixture's clock by hand between two calls, and the last test sends the late death message
// after the repair.
const PlayerId ME{1};
const PlayerId OTHER{2};

// Health follows the alive flag, 100 or 0, so an entry never contradicts itself. Tests that need
// another health, kill count or velocity overwrite the field afterwards.
NetworkPlayer player(PlayerId id, glm::vec3 position, bool alive = true) {
    NetworkPlayer p;
    p.id = id;
    p.name = fmt::format("p{}", id.value);
    p.team = game::Team::Red;
    p.position = position;
    p.is_alive = alive;
    p.health = alive ? 100.0f : 0.0f;
    return p;
}

// Gives the game its own id before the first snapshot, so that an entry with ME is taken as the
// local player and an entry with OTHER as a remote one.
struct Snapshots : MatchFixture {
    Snapshots() {
        game.my_player_id = ME;
        game.local_team = game::Team::Red;
    }
    // The parameter order differs from handle_game_state: the lists that few tests need come last
    // and default to empty. An empty player list is itself a statement, namely that nobody is left
    // at that tick.
    void apply(std::vector<NetworkPlayer> players, std::uint64_t tick, std::vector<NetworkGrenade> grenades = {},
               std::vector<GlassPaneBaseline> glass = {}, std::vector<PosFrame> frames = {}) {
        game.handle_game_state(std::move(players), game::Tick{tick}, std::move(frames), std::move(grenades),
                               std::move(glass), {});
    }
};

// The first pair of snapshots produces one ragdoll, two kills and one grenade. Sending the second
// one again must add to none of these, because its tick is not newer than the one already applied.
TEST(SnapshotApply, TheSameSnapshotTwiceChangesNothingTheSecondTime) {
    Snapshots s;
    s.apply({player(ME, {0, 0, 0}), player(OTHER, {5, 0, 0})}, 10);
    auto me = player(ME, {0, 0, 0});
    me.kills = 2;
    auto dead = player(OTHER, {5, 0, 0}, false);
    const std::vector<NetworkGrenade> grenades{{7, 9, {1, 1, 1}, glm::quat(1, 0, 0, 0), {0, 0, 0}, 0}};
    s.apply({me, dead}, 11, grenades);
    const auto players_after = s.game.remote_players;
    const auto ragdolls = s.game.pending_ragdolls.size();
    const auto jitter = s.game.snapshot_jitter_secs;
    const auto recv = s.game.last_snapshot_recv;
    const auto track = s.game.interp_tracks.at(OTHER).buffer.size();
    // Cleared by hand, since the first pass has already set it; a second credit for the same two
    // kills would show up as true again.
    s.game.pending_kill_confirm_sound = false;
    // Without this step a repeated snapshot that wrongly restamped the receive time would store
    // the same value, and the two timing checks below could not notice it.
    s.clock.time += std::chrono::milliseconds(40);
    s.apply({me, dead}, 11, grenades);
    EXPECT_EQ(s.game.pending_ragdolls.size(), ragdolls);
    EXPECT_EQ(ragdolls, 1u);
    EXPECT_FALSE(s.game.pending_kill_confirm_sound);
    EXPECT_EQ(s.game.my_kills, 2u);
    EXPECT_EQ(s.game.remote_players.size(), players_after.size());
    EXPECT_EQ(s.game.snapshot_jitter_secs, jitter);
    EXPECT_EQ(s.game.last_snapshot_recv, recv);
    EXPECT_EQ(s.game.interp_tracks.at(OTHER).buffer.size(), track);
    EXPECT_EQ(s.game.grenades.size(), 1u);
}

// Absence counts as leaving when the snapshot's tick is at least as new as the player's last one:
// 15 after 20 removes nobody, 20 after 20 removes both.
TEST(SnapshotApply, PlayersMissingFromACurrentSnapshotHaveLeft) {
    Snapshots s;
    s.apply({player(OTHER, {1, 0, 0}), player(PlayerId{3}, {2, 0, 0})}, 20);
    // The per-player side tables are filled here so that their clean-up on leaving can be seen
    // further down.
    s.game.peer_money[OTHER] = 800;
    s.game.peer_client_ids[OTHER] = "x";
    s.apply({}, 15);
    EXPECT_EQ(s.game.remote_players.size(), 2u) << "an older snapshot removes nobody";
    s.apply({}, 20);
    EXPECT_TRUE(s.game.remote_players.empty());
    // The last tick outlives the player's record on purpose. It is what rejects the entry of tick
    // 20 below and lets the one of tick 21 in; erasing it with the record would let a stale
    // snapshot revive someone who left.
    EXPECT_EQ(s.game.remote_player_last_tick.at(OTHER), 20u);
    EXPECT_FALSE(s.game.peer_money.contains(OTHER));
    EXPECT_FALSE(s.game.peer_client_ids.contains(OTHER));
    s.apply({player(OTHER, {1, 0, 0})}, 20);
    EXPECT_TRUE(s.game.remote_players.empty()) << "only a newer snapshot brings a departed player back";
    s.apply({player(OTHER, {1, 0, 0})}, 21);
    EXPECT_TRUE(s.game.remote_players.contains(OTHER));
}

// The snapshot says that somebody died but not from which side, so the push is derived. With a
// living local player it points from that player to the victim: (3, 0, 4) has length 5, which
// gives (0.6, 0, 0.8) at strength 15. With a dead one it follows the victim's velocity at strength
// 7.5.
TEST(SnapshotApply, AMissedRemoteDeathQueuesARagdollWithASynthesizedPush) {
    struct Case {
        const char* what;
        bool local_alive;
        glm::vec3 victim_at, victim_velocity;
        glm::vec3 direction;
        float strength;
    };
    // The velocity of 9 in the first two rows is a decoy: a living local player makes it
    // irrelevant, and even a victim only 0.05 away gets no push rather than one along its
    // velocity. A speed of 0.4 is too slow to give a direction.
    const Case cases[] = {
        {"pushed away from the living local player", true, {3, 0, 4}, {9, 0, 0}, {0.6f, 0, 0.8f}, 15.0f},
        {"too close to push", true, {0.05f, 0, 0}, {9, 0, 0}, {0, 0, 0}, 0.0f},
        {"along its own velocity when the local player is dead", false, {3, 0, 4}, {0, 0, -2}, {0, 0, -1}, 7.5f},
        {"too slow to push", false, {3, 0, 4}, {0.4f, 0, 0}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Snapshots s;
        s.game.player.state.is_alive = c.local_alive;
        s.game.observer = true;
        s.apply({player(OTHER, c.victim_at)}, 5);
        auto dead = player(OTHER, c.victim_at, false);
        dead.velocity = c.victim_velocity;
        s.apply({dead}, 6);
        ASSERT_EQ(s.game.pending_ragdolls.size(), 1u);
        // The binding must name the members in their declared order; position, heading and
        // velocity are bound just to reach the others.
        const auto& [victim, position, heading, direction, strength, velocity] = s.game.pending_ragdolls[0];
        EXPECT_EQ(victim, OTHER);
        EXPECT_NEAR(glm::length(direction - c.direction), 0.0f, 1e-5f);
        EXPECT_EQ(strength, c.strength);
        // The repair records the snapshot's tick as the victim's latest life event, which later
        // death messages are compared with.
        EXPECT_EQ(s.game.last_life_event_ticks.at(OTHER), 6u);
        EXPECT_FALSE(s.game.remote_players.at(OTHER).is_alive);
    }
}

TEST(SnapshotApply, MissedDamageOnlyLowersTheHealth) {
    struct Case {
        float local, server, want;
    };
    for (const Case c : {Case{100.0f, 99.6f, 100.0f}, Case{100.0f, 99.4f, 99.4f}, Case{50.0f, 80.0f, 50.0f},
                         Case{50.0f, -5.0f, 0.0f}}) {
        Snapshots s;
        s.game.player.state.health = game::Hp(c.local);
        auto me = player(ME, {0, 0, 0});
        me.health = c.server;
        s.apply({me}, 3);
        EXPECT_FLOAT_EQ(s.game.player.state.health.get(), c.want) << c.server;
    }
}

// The kill count is compared with the figure already held: going from 0 to 3 raises the confirm
// flag and copies count and score from the entry instead of adding them up.
TEST(SnapshotApply, KillsCreditedByTheServerAreRecoveredOnce) {
    Snapshots s;
    s.apply({player(ME, {0, 0, 0})}, 1);
    EXPECT_FALSE(s.game.pending_kill_confirm_sound) << "the first snapshot only initialises the figures";
    auto me = player(ME, {0, 0, 0});
    me.kills = 3;
    me.score = 7.5f;
    s.apply({me}, 2);
    EXPECT_TRUE(s.game.pending_kill_confirm_sound);
    EXPECT_EQ(s.game.my_kills, 3u);
    EXPECT_EQ(s.game.my_score, 7.5f);
}

// A living entry for a locally dead player is treated as a respawn. Position, health, crouch and
// view come from the new life, and the death camera closes.
TEST(SnapshotApply, AMissedLocalRespawnResetsThePlayerAndItsPrediction) {
    for (const bool with_pistol : {true, false}) {
        Snapshots s;
        s.game.player.state.is_alive = false;
        s.game.player.state.crouch_progress = 1.0f;
        s.game.spectator_mode = SpectatorMode::DeathCam;
        if (with_pistol) s.game.player.weapons.pistol = game::weapon::Weapon(game::weapon::WeaponType::Pistol);
        // Starting on the knife makes the weapon choice visible: with a pistol the slot must move
        // to it, without one it stays here and respawn_redraw_pending is raised instead.
        s.game.player.weapons.current_slot = game::weapon::WeaponSlot::Knife;
        // One leftover prediction is enough to prove the clearing. Replaying inputs of the old
        // life on top of the respawn position would move the player away from it.
        s.game.predicted_states.push_back(client::PredictedTick{});
        auto me = player(ME, {4, 1, 2});
        // A quarter turn about the vertical axis.
        me.rotation = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
        me.acked_client_tick = game::Tick{77};
        s.apply({me}, 9);
        const auto& st = s.game.player.state;
        EXPECT_TRUE(st.is_alive);
        EXPECT_EQ(glm::vec3(st.position), glm::vec3(4, 1, 2));
        EXPECT_EQ(st.health.get(), 100.0f);
        EXPECT_EQ(st.crouch_progress, 0.0f);
        // The yaw is recovered from the entry's quaternion, so it is compared with a tolerance,
        // unlike the position, which is copied.
        EXPECT_NEAR(st.yaw, 0.5f, 1e-5f);
        EXPECT_EQ(s.game.spectator_mode, SpectatorMode::None);
        EXPECT_EQ(s.game.player.weapons.current_slot,
                  with_pistol ? game::weapon::WeaponSlot::Pistol : game::weapon::WeaponSlot::Knife);
        EXPECT_EQ(s.game.respawn_redraw_pending, !with_pistol);
        EXPECT_TRUE(s.game.predicted_states.empty()) << "the old life's history is gone";
        EXPECT_EQ(s.game.last_life_event_ticks.at(ME), 9u);
    }
}

// The eye height depends on the crouch at the moment of death: 1.8 - 0.1 = 1.7 standing and about
// 1.1 fully crouched, so the camera sits at y = 3.7 or 3.1 for feet at y = 2.
TEST(SnapshotApply, AMissedLocalDeathOpensTheDeathCameraAtEyeHeight) {
    for (const float crouch : {0.0f, 1.0f}) {
        Snapshots s;
        s.game.player.state.position = {1.0f, 2.0f, 3.0f};
        s.game.player.state.crouch_progress = crouch;
        s.game.player.state.yaw = 0.7f;
        s.game.is_zoomed = true;
        s.apply({player(ME, {1, 2, 3}, false)}, 4);
        // Compared exactly below, so the constants and the order of the operations matter; an
        // algebraically equal form may differ in the last bit.
        const float eye = crouch * -0.5999999f + 1.8f - 0.1f;
        EXPECT_FALSE(s.game.player.state.is_alive);
        EXPECT_EQ(s.game.death_cam_position, glm::vec3(1.0f, 2.0f + eye, 3.0f));
        EXPECT_EQ(s.game.death_cam_yaw, 0.7f);
        EXPECT_EQ(s.game.death_cam_timer, 1.5f);
        EXPECT_EQ(s.game.spectator_mode, SpectatorMode::DeathCam);
        EXPECT_FALSE(s.game.is_zoomed);
    }
}

// The snapshot does not move the living player directly here; it leaves the acknowledged tick,
// position and velocity in pending_reconcile for a later step to use.
TEST(SnapshotApply, TheLocalEntryHandsTheServerWordToReconciliation) {
    Snapshots s;
    auto me = player(ME, {1, 2, 3});
    me.velocity = {4, 5, 6};
    me.acked_client_tick = game::Tick{42};
    s.apply({me}, 8);
    ASSERT_TRUE(s.game.pending_reconcile);
    EXPECT_EQ(s.game.pending_reconcile->acked_tick, 42u);
    EXPECT_EQ(s.game.pending_reconcile->position, glm::vec3(1, 2, 3));
    EXPECT_EQ(s.game.pending_reconcile->velocity, glm::vec3(4, 5, 6));
    // Emptied so that the snapshot of tick 7, older than tick 8, would be caught if it filled the
    // slot again.
    s.game.pending_reconcile.reset();
    s.apply({me}, 7);
    EXPECT_FALSE(s.game.pending_reconcile) << "an older snapshot says nothing about the local player";
}

// A locally thrown grenade has no server id yet. The first server entry of the same type takes
// over that list entry, so two server grenades give two entries and not three, and the own one
// keeps index 0.
TEST(SnapshotApply, ServerGrenadesAdoptTheOwnThrowThenBecomeNewEntries) {
    Snapshots s;
    client::Grenade own;
    own.grenade_type = 9;
    s.game.grenades.push_back(own);
    s.apply({}, 5, {{11, 9, {1, 0, 0}, glm::quat(1, 0, 0, 0), {0, 0, 0}, 0}, {12, 9, {2, 0, 0}, glm::quat(1, 0, 0, 0), {0, 0, 0}, 0}});
    ASSERT_EQ(s.game.grenades.size(), 2u);
    EXPECT_EQ(s.game.grenades[0].id, 11u);
    EXPECT_EQ(s.game.grenades[0].physics.position, glm::vec3(1, 0, 0));
    EXPECT_EQ(s.game.grenades[1].id, 12u);
    EXPECT_TRUE(s.game.pending_grenade_bounces.empty());
    // The last field of grenade 11 goes from 0 to 1, which queues one bounce at the position in
    // this snapshot. Grenade 12 keeps its 0 and stays silent.
    s.apply({}, 6, {{11, 9, {1, 0.5f, 0}, glm::quat(1, 0, 0, 0), {0, 0, 0}, 1}, {12, 9, {2, 0, 0}, glm::quat(1, 0, 0, 0), {0, 0, 0}, 0}});
    EXPECT_EQ(s.game.pending_grenade_bounces, (std::vector<glm::vec3>{{1, 0.5f, 0}}));
    // An entry of type 11 sets the dropped bomb's pose. The pose stays until a newer snapshot no
    // longer lists such an entry, as the next two calls show.
    s.apply({}, 7, {{13, 11, {3, 0, 3}, glm::quat(1, 0, 0, 0), {0, 0, 0}, 0}});
    ASSERT_TRUE(s.game.dropped_bomb_pose);
    EXPECT_EQ(std::get<0>(*s.game.dropped_bomb_pose), (std::array<float, 3>{3, 0, 3}));
    s.apply({}, 6, {});
    EXPECT_TRUE(s.game.dropped_bomb_pose) << "an older snapshot leaves the bomb where it lies";
    s.apply({}, 8, {});
    EXPECT_FALSE(s.game.dropped_bomb_pose);
}

TEST(SnapshotApply, GlassFollowsEverySnapshotAndIsRestoredWithoutAnEffect) {
    Snapshots s;
    s.game.glass_registry.panes.resize(2);
    s.game.glass_registry.panes[1].alive = false;
    s.apply({}, 10);
    // Tick 5 is older than tick 10, yet the glass is still applied. The flag means broken: pane 0
    // breaks, pane 1 is restored, and index 9 lies beyond the two panes and is skipped.
    s.apply({}, 5, {}, {{0, true}, {1, false}, {9, true}});
    EXPECT_FALSE(s.game.glass_registry.panes[0].alive);
    EXPECT_TRUE(s.game.glass_registry.panes[1].alive);
    // Just the break is queued for an effect; pane 1 came back without an entry of its own.
    EXPECT_EQ(s.game.pending_glass_breaks, (std::vector<client::PendingGlassBreak>{{0, {0, 0}, {0, 0, 0}, 0}}));
}

// Lateness is the time between two arrivals minus the time their ticks span, at 192 ticks a
// second. One tick is therefore 5.208333 ms, and a snapshot arriving after exactly that long adds
// no jitter.
TEST(SnapshotApply, JitterRisesFastFallsSlowlyAndItsPeakIsHeldTwoSeconds) {
    Snapshots s;
    s.apply({}, 100);
    s.clock.time += std::chrono::nanoseconds(5'208'333);
    s.apply({}, 101);
    EXPECT_NEAR(s.game.snapshot_jitter_secs, 0.0, 1e-6);
    s.clock.time += std::chrono::milliseconds(50);
    s.apply({}, 102);
    const double late = 0.05 - 1.0 / 192.0;
    // A rise closes half the gap at once: 50 ms minus 5.2 ms is 44.8 ms late, so the value jumps
    // from 0 to 22.4 ms. The fall further down removes just one part in 128 per snapshot.
    EXPECT_NEAR(s.game.snapshot_jitter_secs, late * 0.5, 1e-6);
    EXPECT_NEAR(s.game.snapshot_jitter_peak_secs, late, 1e-6);
    s.clock.time += std::chrono::nanoseconds(5'208'333);
    s.apply({}, 103);
    EXPECT_NEAR(s.game.snapshot_jitter_secs, late * 0.5 * (1.0 - 1.0 / 128.0), 1e-6);
    EXPECT_NEAR(s.game.snapshot_jitter_peak_secs, late, 1e-6) << "held";
    s.clock.time += std::chrono::seconds(2);
    // 384 ticks are two seconds at 192 a second, so this snapshot is on time despite the long
    // pause and the peak can fall once its hold has run out.
    s.apply({}, 103 + 384);
    EXPECT_LT(s.game.snapshot_jitter_peak_secs, late) << "replaced after the hold";
}

// Samples from before the respawn must not be blended with those after it, or the player would be
// drawn sliding from x = 1 to x = 9. The respawning snapshot drops the track and sets the position
// directly; the next one puts the first sample into a new track.
TEST(SnapshotApply, ARemoteSeenAliveAgainStartsAFreshTrack) {
    Snapshots s;
    s.apply({player(OTHER, {1, 0, 0}, false)}, 5);
    s.game.remote_anim_states[OTHER] = {};
    s.apply({player(OTHER, {9, 0, 0})}, 6);
    EXPECT_FALSE(s.game.interp_tracks.contains(OTHER));
    EXPECT_FALSE(s.game.remote_anim_states.contains(OTHER));
    EXPECT_EQ(glm::vec3(s.game.remote_players.at(OTHER).position), glm::vec3(9, 0, 0));
    s.apply({player(OTHER, {9.1f, 0, 0})}, 7);
    EXPECT_EQ(s.game.interp_tracks.at(OTHER).buffer.size(), 1u);
}

// The first sight of a player at tick 3 adds no sample. The later call takes the frame of tick 4
// before its own tick 5, which keeps the buffer in tick order.
TEST(SnapshotApply, PositionFramesFeedTheTracks) {
    Snapshots s;
    s.apply({player(OTHER, {1, 2, 3})}, 3);
    PosFrame frame;
    frame.tick = game::Tick{4};
    game::protocol::messages::PoseEntry entry;
    entry.player_id = OTHER;
    entry.position = {1, 2, 3.5f};
    frame.poses.push_back(entry);
    s.apply({player(OTHER, {1, 2, 4})}, 5, {}, {}, {frame});
    const auto& buffer = s.game.interp_tracks.at(OTHER).buffer;
    ASSERT_EQ(buffer.size(), 2u);
    EXPECT_EQ(buffer[0].server_tick, 4u);
    EXPECT_EQ(buffer[0].position.z, 3.5f);
    EXPECT_EQ(buffer[1].server_tick, 5u);
}

}  // namespace snapshot_apply_test

namespace snapshot_apply_test {

// The snapshot of the kill's tick often overtakes the reliable death message:
// the late message still writes the feed line and the log entry, once, and
// redoes nothing the repair did.
TEST(SnapshotApply, ADeathRepairedFirstGetsItsFeedLineFromTheLateMessageOnce) {
    using game::protocol::messages::KillType;
    using M = game::protocol::messages::ServerMessage;
    struct Case {
        const char* what;
        PlayerId victim, killer;
        client::CombatEventType logged;
    };
    // The two rows cover both sides of the bookkeeping: a kill credited to the local player and
    // the local player's own death.
    for (const Case c : {Case{"remote victim, local killer", OTHER, ME, client::CombatEventType::Kill},
                         Case{"local victim", ME, OTHER, client::CombatEventType::Death}}) {
        SCOPED_TRACE(c.what);
        Snapshots s;
        s.apply({player(ME, {0, 0, 0}), player(OTHER, {5, 0, 0})}, 10);
        s.game.last_life_event_ticks[c.victim] = 8;  // this life began at tick 8
        auto me = player(ME, {0, 0, 0}, c.victim != ME);
        me.kills = c.killer == ME ? 1 : 0;
        me.deaths = c.victim == ME ? 1 : 0;
        // This snapshot performs the repair at tick 12, before any death message. What it produced
        // is saved below, so that the messages can be shown to add nothing to it.
        s.apply({me, player(OTHER, {5, 0, 0}, c.victim != OTHER)}, 12);
        const auto ragdolls = s.game.pending_ragdolls.size();
        const auto death_cam = s.game.death_cam_timer;
        s.game.pending_kill_confirm_sound = false;
        // The tick decides what a message is worth: 7 lies before this life began at 8 and is
        // dropped, 11 falls between its start and the repair at 12 and is accepted once.
        auto died = [&](std::uint64_t tick) {
            s.game.handle_player_died(
                M::PlayerDied{c.victim, game::Tick{tick}, c.killer, KillType::Weapon{5, false}, glm::vec3(1, 0, 0), 5.0f, {}, {}});
        };
        died(7);  // an earlier life's
        EXPECT_TRUE(s.game.kill_feed_entries.empty());
        died(11);
        died(11);
        ASSERT_EQ(s.game.kill_feed_entries.size(), 1u);
        EXPECT_NE(s.game.kill_feed_entries.front().text.find("[Rifle]"), std::string::npos);
        ASSERT_FALSE(s.game.combat_log.empty());
        EXPECT_EQ(s.game.combat_log.back().event_type, c.logged);
        EXPECT_EQ(s.game.pending_ragdolls.size(), ragdolls);
        // The figures still equal those of the snapshot. Counting the message as well would give 2
        // for a single kill or death.
        EXPECT_EQ(s.game.my_kills, me.kills);
        EXPECT_EQ(s.game.my_deaths, me.deaths);
        EXPECT_FALSE(s.game.pending_kill_confirm_sound);
        EXPECT_EQ(s.game.death_cam_timer, death_cam);
        // The victim's mark is used up by the first matching message, which is how the second one
        // with tick 11 finds nothing left to report.
        EXPECT_FALSE(s.game.repaired_deaths.contains(c.victim));
    }
}

}  // namespace snapshot_apply_test
