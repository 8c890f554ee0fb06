// Remote snapshot tracks: insertion, sampling with Hermite positions and
// extrapolation, the smoothed render clock and the sampling pass.
#include <gtest/gtest.h>

#include <cmath>

#include "client/tests/match_test_support.hpp"

namespace interp_track_test {

using client::Game;
using client::PlayerSnapshot;
using game::PlayerId;
using match_test_support::MatchFixture;

// The helpers and tests below work on this one player's track; ticks() reads no other.
const PlayerId OTHER{2};

// Builds a snapshot from the three fields the sampling mostly depends on. The rest keep
// PlayerSnapshot's defaults, so a test that needs a rotation or an intent sets it afterwards.
PlayerSnapshot at(std::uint64_t tick, glm::vec3 position = {0, 0, 0}, glm::vec3 velocity = {0, 0, 0}) {
    PlayerSnapshot s;
    s.server_tick = tick;
    s.position = position;
    s.velocity = velocity;
    return s;
}

// Copies the tick numbers in the order the buffer stores them, unsorted, so a wrong insertion
// position shows up in the comparison. The lookup uses at(), which throws when OTHER has no track,
// so something must have been pushed first.
std::vector<std::uint64_t> ticks(const Game& g) {
    std::vector<std::uint64_t> out;
    for (const auto& s : g.interp_tracks.at(OTHER).buffer) out.push_back(s.server_tick);
    return out;
}

TEST(InterpTrack, SamplesKeepTickOrderWithoutDuplicatesAboveTheFloor) {
    MatchFixture f;
    f.game.remote_interp_floor_tick = 10;
    // With the floor at 10, tick 9 is dropped while 10 itself is kept. Tick 11 arrives after 15
    // and must still land between 10 and 12, and the second 12 adds no entry.
    for (std::uint64_t t : {12, 9, 10, 15, 11, 12}) f.game.push_remote_snapshot(OTHER, at(t, {float(t), 0, 0}));
    EXPECT_EQ(ticks(f.game), (std::vector<std::uint64_t>{10, 11, 12, 15}));
    EXPECT_EQ(f.game.interp_tracks.at(OTHER).buffer[2].position.x, 12.0f) << "the first copy stays";
}

TEST(InterpTrack, AFullTrackDropsItsOldestOrTheNewcomerWhenOlderStill) {
    MatchFixture f;
    // Even ticks 100 to 226 make exactly 64 snapshots, the capacity of a track. The odd ticks stay
    // free, so a later push can fall between two stored ones.
    for (std::uint64_t t = 100; t < 228; t += 2) f.game.push_remote_snapshot(OTHER, at(t));
    ASSERT_EQ(f.game.interp_tracks.at(OTHER).buffer.size(), 64u);
    // Tick 99 is older than everything in the full track. Making room for it would throw away a
    // newer sample, so the newcomer is the one dropped.
    f.game.push_remote_snapshot(OTHER, at(99));
    EXPECT_EQ(ticks(f.game).front(), 100u);
    // Tick 103 is newer than the oldest entry, so 100 is evicted and 103 goes between 102 and 104.
    // The size stays at 64.
    f.game.push_remote_snapshot(OTHER, at(103));
    auto t = ticks(f.game);
    EXPECT_EQ(t.size(), 64u);
    EXPECT_EQ(t[0], 102u);
    EXPECT_EQ(t[1], 103u);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    // A newest tick is appended and again costs the front entry: 102 goes and 103 becomes the
    // oldest.
    f.game.push_remote_snapshot(OTHER, at(500));
    EXPECT_EQ(ticks(f.game).back(), 500u);
    EXPECT_EQ(ticks(f.game).front(), 103u);
}

TEST(InterpTrack, SamplingAtTheEdgesReturnsOrExtrapolatesTheEnds) {
    const PlayerSnapshot a = at(10, {1, 2, 3}, {4, 0, 0});
    const PlayerSnapshot b = at(20, {5, 2, 3}, {4, 0, 0});
    const std::vector<PlayerSnapshot> one{a};
    const std::vector<PlayerSnapshot> two{a, b};
    // A lone sample has no partner to blend with or to move on from, so it is returned unchanged
    // however late the requested tick is.
    EXPECT_EQ(Game::interp_remote_pose(one, 500.0), a);
    EXPECT_EQ(Game::interp_remote_pose(two, 3.0), a);
    EXPECT_EQ(Game::interp_remote_pose(two, 10.0), a);
    // Tick 120 lies 100 ticks, about 0.52 s, past the last sample, but extrapolation stops at 0.24
    // s. The player therefore ends at 5 + 4 * 0.24 = 5.96 and not at about 7.08. The result still
    // carries tick 20, the sample it was built from.
    const PlayerSnapshot far = Game::interp_remote_pose(two, 120.0);
    EXPECT_NEAR(far.position.x, 5.0f + 4.0f * 0.24f, 1e-5f);
    EXPECT_EQ(far.server_tick, 20u);
}

TEST(InterpTrack, BetweenSamplesPositionIsHermiteAndIntentsSwitchHalfway) {
    PlayerSnapshot a = at(0, {0, 0, 0}, {0, 0, 0});
    // At 192 ticks per second this span is exactly one second, so tick 48 is the fraction 0.25 and
    // smoothstep gives 3 * 0.0625 - 2 * 0.015625 = 0.15625.
    PlayerSnapshot b = at(192, {1, 0, 0}, {0, 0, 0});
    a.intent_x = -1;
    b.intent_x = 1;
    const std::vector<PlayerSnapshot> two{a, b};
    // Zero tangents: smoothstep.
    EXPECT_NEAR(Game::interp_remote_pose(two, 48.0).position.x, 0.15625f, 1e-6f);
    // Intents are not blended. The earlier sample's value holds up to the midpoint, and tick 96,
    // the exact half, already belongs to the later one.
    EXPECT_EQ(Game::interp_remote_pose(two, 95.9).intent_x, -1);
    EXPECT_EQ(Game::interp_remote_pose(two, 96.0).intent_x, 1);
    // The tangents are velocity times the span in seconds.
    b.velocity = a.velocity = {2, 0, 0};
    // The vector above holds copies made before the velocities changed, so the moving pair needs a
    // vector of its own.
    const std::vector<PlayerSnapshot> moving{a, b};
    const float s = 0.25f;
    // The three Hermite weights at 0.25 are 0.15625 for the end position, 0.140625 for the start
    // tangent and -0.046875 for the end tangent. With both tangents at 2 the sum is 0.34375. The
    // start position is zero and drops out.
    const float want = (3 * s * s - 2 * s * s * s) + (s * s * s - 2 * s * s + s) * 2 + (s * s * s - s * s) * 2;
    EXPECT_NEAR(Game::interp_remote_pose(moving, 48.0).position.x, want, 1e-5f);
    EXPECT_EQ(Game::interp_remote_pose(moving, 48.0).server_tick, 0u);
}

TEST(InterpTrack, OppositeSignsOfOneOrientationDoNotSpin) {
    PlayerSnapshot a = at(0);
    PlayerSnapshot b = at(10);
    a.rotation = glm::angleAxis(1.0f, glm::vec3(0, 1, 0));
    // A quaternion and its negation describe the same rotation. Blending them without first
    // flipping one sign would take the long way round, and at the midpoint, tick 5, a plain
    // weighted sum would have zero length.
    b.rotation = -a.rotation;
    const std::vector<PlayerSnapshot> two{a, b};
    for (double t : {1.0, 5.0, 9.0}) {
        const glm::quat q = Game::interp_remote_pose(two, t).rotation;
        // The absolute value accepts either sign of the result, since both are the same
        // orientation. The length check catches a blend that was not normalised.
        EXPECT_NEAR(std::abs(glm::dot(q, a.rotation)), 1.0f, 1e-5f) << t;
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
    }
}

TEST(InterpTrack, TheRenderClockRunsInRealTimeAndIsPulledTowardTheTarget) {
    MatchFixture f;
    EXPECT_FALSE(f.game.advance_render_clock()) << "no snapshot yet";
    // The pair holds the time of reception and the server tick received. The target is derived
    // from both: the tick, moved on by the time elapsed since then, less 4 ticks.
    f.game.last_snapshot_recv = std::tuple(f.clock.time, std::uint64_t(1000));
    // The first call has no earlier clock to smooth from, so it starts right on the target, 1000 -
    // 4 = 996.
    EXPECT_DOUBLE_EQ(*f.game.advance_render_clock(), 996.0);
    // A long frame advances at most 0.1 s before the pull.
    f.clock.time += std::chrono::milliseconds(500);
    // Here the target is 1092 and the capped step brings the clock to 1015.2. The pull closes
    // about 0.487 of the remaining 76.8 ticks, which gives roughly 1052.6. The exponent uses the
    // same capped 0.1 s, not the 0.5 s that really passed.
    const double target = 1000.0 + 0.5 * 192.0 - 4.0;
    const double advanced = 996.0 + 0.1 * 192.0;
    const double alpha = 1.0 - std::exp(0.1 / -0.15);
    EXPECT_NEAR(*f.game.advance_render_clock(), advanced + alpha * (target - advanced), 1e-9);
}

TEST(InterpTrack, TheSamplingPassWritesRecordsAndDropsTracksOfDepartedPlayers) {
    MatchFixture f;
    game::protocol::messages::NetworkPlayer record;
    record.id = OTHER;
    record.health = 42.0f;
    // The pass writes into records that already exist, so OTHER gets one here. Player 9 gets only
    // a track, which is what marks that player as departed.
    f.game.remote_players[OTHER] = record;
    f.game.push_remote_snapshot(OTHER, at(10, {0, 0, 0}, {1, 0, 0}));
    f.game.push_remote_snapshot(OTHER, at(20, {1, 0, 0}, {1, 0, 0}));
    f.game.push_remote_snapshot(PlayerId{9}, at(10));
    f.game.sample_remote_tracks(25.0);
    const auto& p = f.game.remote_players.at(OTHER);
    // Tick 25 is 5 ticks past the last sample, so the position runs on from 1 at one unit per
    // second for 5/192 s. Health is no part of the sampled pose and must survive the write.
    EXPECT_NEAR(p.position.x, 1.0f + 5.0f / 192.0f, 1e-6f);
    EXPECT_EQ(p.health, 42.0f);
    EXPECT_TRUE(f.game.remote_anim_states.contains(OTHER));
    EXPECT_FALSE(f.game.interp_tracks.contains(PlayerId{9}));
    EXPECT_EQ(f.game.last_remote_render_tick, 25.0);
    // A tick below zero is stored as 0, so the recorded render tick never becomes negative here.
    f.game.sample_remote_tracks(-3.0);
    EXPECT_EQ(f.game.last_remote_render_tick, 0.0);
}

TEST(InterpTrack, AFirstSeenPlayerStartsItsAnimationFromItsOwnRecord) {
    // The snapshot's own flags seed the record the sampling pass makes, so
    // the first frame of a player met in mid-air or dead shows that state.
    struct Case {
        const char* name;
        bool grounded;
        bool alive;
        // The state the first update returns, which may differ from the one the pass stores. An
        // airborne player is stored as Idle and becomes Falling on that update.
        game::character::AnimationState first_state;
    };
    for (const Case c : {Case{"airborne", false, true, game::character::AnimationState::Falling},
                         Case{"on the ground", true, true, game::character::AnimationState::Idle},
                         Case{"dead", true, false, game::character::AnimationState::Dead}}) {
        MatchFixture f;
        game::protocol::messages::NetworkPlayer record;
        record.id = OTHER;
        record.is_alive = c.alive;
        record.is_grounded = c.grounded;
        // The first snapshot of a living player restarts its track; the
        // second one starts the new track.
        f.game.handle_game_state({record}, game::Tick{50}, {}, {}, {}, {});
        f.game.handle_game_state({record}, game::Tick{51}, {}, {}, {}, {});
        // The clock has a value only because the handled game states recorded a snapshot
        // reception. Before that, advance_render_clock() returns nothing.
        const auto clock = f.game.advance_render_clock();
        ASSERT_TRUE(clock) << c.name;
        f.game.sample_remote_tracks(*clock);
        ASSERT_TRUE(f.game.remote_anim_states.contains(OTHER)) << c.name;
        const client::RemoteAnimState& made = f.game.remote_anim_states.at(OTHER);
        EXPECT_EQ(c.grounded, made.smoothed_grounded) << c.name;
        // The sampling pass seeds only Idle or Dead in these cases; being in the air shows up in
        // smoothed_grounded instead, and the update turns that flag into Falling.
        EXPECT_EQ(c.alive ? game::character::AnimationState::Idle : game::character::AnimationState::Dead, made.last_state) << c.name;
        EXPECT_EQ(c.first_state,
                  f.game.update_remote_anim_state(OTHER, f.game.remote_players.at(OTHER), 1.0f / 60.0f))
            << c.name;
    }
}

}  // namespace interp_track_test
