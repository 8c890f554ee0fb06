/*
 * Checks the arithmetic of a shot without a running server or sockets. The first half follows a
 * pellet through players, walls, utility items and range: walk_pellet returns one result per
 * player hit and writes the power lost to each item into an array the caller supplies. The second
 * half covers rewinding: classify decides whether a requested tick may be used, and state_at and
 * place_at read a pose history at a fractional tick. Blended poses are written to a buffer that
 * the caller owns, so a result's pose pointer is only good until that buffer is used again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "server/lag_compensation.hpp"
#include "server/shot_walk.hpp"

namespace shot_math_test {

using game::protocol::messages::Hitbox;
using server::PlayerId;
using server::shot_walk::Pellet;
using server::shot_walk::PlayerHit;
namespace lc = server::lag_compensation;

// A pellet along +x from the origin with no wall in reach.
Pellet pellet_along_x(float base) {
    // Fields not set here keep their defaults, so a test adds walls or body penetration only where
    // it needs them.
    Pellet p;
    p.direction = {1.0f, 0.0f, 0.0f};
    p.wall_distance = 100.0f;
    p.base_damage = base;
    return p;
}

TEST(ShotWalk, DamagePerHitboxScalesTheBase) {
    const struct {
        Hitbox hitbox;
        float damage;
    } cases[] = {
        {Hitbox::Head, 148.0f},     {Hitbox::Chest, 37.0f},    {Hitbox::Stomach, 46.25f},
        {Hitbox::LeftArm, 37.0f},   {Hitbox::RightArm, 37.0f}, {Hitbox::LeftLeg, 27.75f},
        {Hitbox::RightLeg, 27.75f}, {Hitbox::UpperLeg, 27.75f}, {Hitbox::LowerLeg, 14.8f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.hitbox));
        const PlayerHit hit{PlayerId{2}, k.hitbox, 10.0f};
        const auto out = server::shot_walk::walk_pellet(pellet_along_x(37.0f), {&hit, 1}, {}, {});
        // ASSERT rather than EXPECT, since reading out[0] from an empty result would be undefined.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_FLOAT_EQ(out[0].damage, k.damage);
    }
}

// The factor applies after a body, so the first player takes the full 37 and the second 0.55 * 37
// = 20.35. Having no factor set acts like 1.0, not like a pellet that stops at the first body.
TEST(ShotWalk, EachBodyPassedThroughLeavesThePenetrationFactor) {
    const struct {
        const char* name;
        std::optional<float> penetration;
        float second;
    } cases[] = {{"rifle", 0.55f, 0.55f * 37.0f}, {"sniper", 1.0f, 37.0f}, {"knife-like", std::nullopt, 37.0f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Pellet p = pellet_along_x(37.0f);
        p.body_penetration = k.penetration;
        const PlayerHit hits[] = {{PlayerId{2}, Hitbox::Chest, 5.0f}, {PlayerId{3}, Hitbox::Chest, 8.0f}};
        const auto out = server::shot_walk::walk_pellet(p, hits, {}, {});
        ASSERT_EQ(out.size(), 2u);
        EXPECT_FLOAT_EQ(out[0].damage, 37.0f);
        EXPECT_FLOAT_EQ(out[1].damage, k.second);
    }
}

// Between the full range of 10 m and 30 m the factor falls in a straight line: at 20 m it is (30 -
// 20) / (30 - 10) = 0.5. It stays at 1 below that span and at 0 beyond it. With the first argument
// false, distance has no effect.
TEST(ShotWalk, ShotgunFallsOffFromItsFullRangeToNothingAt30Metres) {
    const struct {
        float distance;
        float falloff;
    } cases[] = {{5.0f, 1.0f}, {10.0f, 1.0f}, {20.0f, 0.5f}, {29.99f, 0.0005f}, {30.0f, 0.0f}, {45.0f, 0.0f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.distance);
        // The tolerance is smaller than the 0.0005 expected at 29.99 m, so a factor already cut to
        // zero there would fail.
        EXPECT_NEAR(server::shot_walk::range_falloff(true, k.distance, 10.0f), k.falloff, 1e-4f);
        EXPECT_EQ(server::shot_walk::range_falloff(false, k.distance, 10.0f), 1.0f);
    }
}

// A wall counts only when the point is strictly beyond it, so at exactly 2.0 the retention is
// still 1. Walls multiply: at 7.0 both are behind the pellet, giving 0.5 * 0.4 = 0.2. A null list
// means no walls.
TEST(ShotWalk, WallsKeepTheirRetentionOnlyForWhatLiesBehindThem) {
    game::scene_util::WallbangEntries entries;
    entries.push_back({{}, 2.0f, {}, 0.5f});
    entries.push_back({{}, 6.0f, {}, 0.4f});
    const struct {
        float t;
        float retention;
    } cases[] = {{1.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 0.5f}, {7.0f, 0.2f}};
    for (const auto& k : cases) EXPECT_FLOAT_EQ(server::shot_walk::retention_at(&entries, k.t), k.retention) << k.t;
    EXPECT_EQ(server::shot_walk::retention_at(nullptr, 50.0f), 1.0f);
}

TEST(ShotWalk, UtilityItemsHalveWhatIsBehindThemAndTakeTheBulletsPower) {
    Pellet p = pellet_along_x(37.0f);
    game::scene_util::WallbangEntries entries;
    entries.push_back({{}, 1.0f, {}, 0.5f});
    p.entries = &entries;
    // One item before the first player, one between them, one behind the
    // wall.
    const glm::vec3 items[] = {{3.0f, 0.05f, 0.0f}, {6.0f, 0.0f, 0.1f}, {120.0f, 0.0f, 0.0f}};
    // One slot per item, in the order of the items array.
    float taken[3] = {0.0f, 0.0f, 0.0f};
    const PlayerHit hits[] = {{PlayerId{2}, Hitbox::Chest, 5.0f}, {PlayerId{3}, Hitbox::Chest, 8.0f}};
    const auto out = server::shot_walk::walk_pellet(p, hits, items, taken);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].utility, 0.5f);
    // The wall at 1 m leaves 18.5 and the item at 3 m halves that to 9.25. The item at 6 m comes
    // after this player, so it lowers only the second player's utility factor, to 0.25.
    EXPECT_FLOAT_EQ(out[0].damage, 37.0f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(out[1].utility, 0.25f);
    EXPECT_FLOAT_EQ(taken[0], 18.5f);
    // The second item also takes 18.5, not 9.25: what an item absorbs is reduced by the wall but
    // not by the item in front of it. The third item lies past the wall distance of 100 and takes
    // nothing.
    EXPECT_FLOAT_EQ(taken[1], 18.5f);
    EXPECT_EQ(taken[2], 0.0f);
}

// The sphere's radius is 0.12, so one centred at 2 is met at 1.88. A start inside it gives
// distance 0, and a centre 0.13 off the line is missed.
TEST(ShotWalk, UtilitySphereIsMetFromOutsideAndInsideButNotBehindTheEye) {
    const glm::vec3 x{1.0f, 0.0f, 0.0f};
    EXPECT_NEAR(server::shot_walk::utility_hit_distance({}, x, {2.0f, 0.0f, 0.0f}).value(), 1.88f, 1e-5f);
    EXPECT_EQ(server::shot_walk::utility_hit_distance({}, x, {0.05f, 0.0f, 0.0f}).value(), 0.0f);
    EXPECT_FALSE(server::shot_walk::utility_hit_distance({}, x, {-2.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(server::shot_walk::utility_hit_distance({}, x, {2.0f, 0.13f, 0.0f}));
}

// At tick 1000 the oldest usable tick is 1000 - 77 = 923, and both ends are included. Zero,
// negative and NaN requests give None instead of OutOfWindow, although zero is also older than
// 923. NaN needs care because it compares false with every number.
TEST(LagCompensation, RewindWindowIs77TicksBackAndNeverAhead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double r;
        lc::Rewind expected;
    } cases[] = {{0.0, lc::Rewind::None},      {-3.0, lc::Rewind::None},          {nan, lc::Rewind::None},
                 {923.0, lc::Rewind::Within},  {1000.0, lc::Rewind::Within},      {922.5, lc::Rewind::OutOfWindow},
                 {922.0, lc::Rewind::OutOfWindow}, {1000.5, lc::Rewind::OutOfWindow}};
    for (const auto& k : cases) EXPECT_EQ(lc::classify(k.r, 1000), k.expected) << k.r;
}

// Builds one bone per value, placed on the x axis with the identity rotation, so a blend shows up
// in the x positions alone.
server::SharedPose pose_of(std::initializer_list<float> xs) {
    auto p = std::make_shared<server::BonePose>();
    for (float x : xs) p->push_back({glm::vec3(x, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)});
    return p;
}

// Samples are pushed in the order given; the callers list them by rising tick.
server::PoseHistory history_of(std::initializer_list<server::PoseSample> samples) {
    server::PoseHistory h;
    for (const auto& s : samples) h.push(s);
    return h;
}

TEST(LagCompensation, HistoryIsReadBetweenTheSamplesAroundTheTick) {
    const float pi = std::numbers::pi_v<float>;
    const auto a = pose_of({0.0f, 2.0f});
    const auto b = pose_of({4.0f, 6.0f});
    const auto h = history_of({{10, {0.0f, 0.0f, 0.0f}, pi - 0.1f, 0.0f, a}, {20, {10.0f, 0.0f, 0.0f}, -pi + 0.1f, 0.4f, b}});

    server::BonePose blend;
    // Before the oldest sample, or with no samples, there is no state at all. After the newest
    // one, the newest is returned as it stands, with its own pose instead of the blend buffer.
    EXPECT_FALSE(lc::state_at(h, 9.5, blend));
    EXPECT_FALSE(lc::state_at(server::PoseHistory{}, 15.0, blend));
    const auto past = lc::state_at(h, 25.0, blend);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->position.x, 10.0f);
    EXPECT_EQ(past->pose, b.get());

    // Tick 12.5 is a quarter of the way from 10 to 20, so x is 2.5, pitch is 0.1, and the bones
    // move from 0 to 1 and from 2 to 3. The yaws are 0.2 apart through pi, which adds 0.05.
    const auto mid = lc::state_at(h, 12.5, blend);
    ASSERT_TRUE(mid);
    EXPECT_FLOAT_EQ(mid->position.x, 2.5f);
    EXPECT_FLOAT_EQ(mid->pitch, 0.1f);
    // The short way round through pi, not back across zero.
    EXPECT_NEAR(mid->yaw, pi - 0.1f + 0.05f, 1e-5f);
    EXPECT_FLOAT_EQ((*mid->pose)[0].position.x, 1.0f);
    EXPECT_FLOAT_EQ((*mid->pose)[1].position.x, 3.0f);
    // The buffer is reused: a second blend overwrites the first.
    EXPECT_EQ(mid->pose, &blend);
    const auto later = lc::state_at(h, 17.5, blend);
    ASSERT_TRUE(later);
    EXPECT_FLOAT_EQ((*later->pose)[0].position.x, 3.0f);
    // Still two bones after two blends: the buffer's content is replaced, not appended to.
    EXPECT_EQ(blend.size(), 2u);

    // Without the pose the place is the same, to the bit.
    for (const double r : {9.5, 10.0, 12.5, 17.5, 20.0, 25.0}) {
        const auto with = lc::state_at(h, r, blend);
        const auto place = lc::place_at(h, r);
        ASSERT_EQ(with.has_value(), place.has_value()) << r;
        // Tick 9.5 lies before the history, so both results are empty and there is nothing to
        // compare.
        if (!place) continue;
        EXPECT_EQ(place->position, with->position) << r;
        EXPECT_EQ(place->yaw, with->yaw) << r;
        EXPECT_EQ(place->pitch, with->pitch) << r;
        EXPECT_EQ(place->pose, nullptr) << r;
    }
}

// A longer history with uneven gaps, each sample standing at x = its tick:
// a state read between the right two samples stands at x = r, whichever
// pair holds r.
TEST(LagCompensation, TheSamplesAroundTheTickAreFoundAnywhereInALongHistory) {
    server::PoseHistory h;
    for (const std::uint64_t tick : {10u, 20u, 30u, 45u, 50u, 51u, 60u})
        h.push({tick, {static_cast<float>(tick), 0.0f, 0.0f}, 0.0f, 0.0f, pose_of({static_cast<float>(tick)})});
    server::BonePose blend;
    // The values cover exact sample ticks, the narrowest gap (50 to 51), the widest (30 to 45) and
    // the last pair.
    for (const double r : {10.0, 10.5, 19.75, 20.0, 29.0, 30.0, 44.5, 45.0, 50.0, 50.5, 51.0, 59.0}) {
        const auto st = lc::state_at(h, r, blend);
        const auto place = lc::place_at(h, r);
        ASSERT_TRUE(st) << r;
        ASSERT_TRUE(place) << r;
        EXPECT_NEAR(st->position.x, r, 1e-4) << r;
        EXPECT_EQ(place->position, st->position) << r;
        ASSERT_TRUE(st->pose) << r;
        EXPECT_NEAR((*st->pose)[0].position.x, r, 1e-4) << r;
    }
}

// Two and three bones cannot be matched one to one, so the nearer pose is returned whole: the
// first below a fraction of 0.5, the second from 0.5 on. A null pose follows the same rule and can
// be the result.
TEST(LagCompensation, PosesOfDifferentLengthsAreNotBlended) {
    const auto two = pose_of({0.0f, 2.0f});
    const auto three = pose_of({4.0f, 6.0f, 8.0f});
    server::BonePose out;
    EXPECT_EQ(lc::blend_poses(two.get(), three.get(), 0.49f, out), two.get());
    EXPECT_EQ(lc::blend_poses(two.get(), three.get(), 0.5f, out), three.get());
    EXPECT_EQ(lc::blend_poses(nullptr, three.get(), 0.2f, out), nullptr);
    EXPECT_EQ(lc::blend_poses(nullptr, three.get(), 0.7f, out), three.get());
}

}  // namespace shot_math_test
