/*
 * Checks how named float settings are stored, guarded and listed, by writing through server_apply
 * or client_apply and reading the same record's value() back. The server path reports a refusal as
 * an error and is held by the sv_developer gate; the client path returns nothing and skips the
 * gate. The stored values are shared by the whole process, so the fixture rewrites the defaults
 * around each test, and tests that need flagged records open the gate first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <latch>
#include <thread>

#include "game/tuning.hpp"

namespace game::tuning {
namespace tuning_test {

constexpr float INF = std::numeric_limits<float>::infinity();

// Every test starts and ends with the built-in values.
class Tuning : public ::testing::Test {
protected:
    void SetUp() override { reset_all(); }
    void TearDown() override { reset_all(); }
    static void reset_all() {
        // This goes through client_apply because server_apply would refuse the developer-only
        // records while the gate is shut.
        for (const auto& t : TUNABLES) client_apply(t.name, t.default_value);
    }
    static void developer(bool on) { client_apply("sv_developer", on ? 1.0f : 0.0f); }
};

TEST_F(Tuning, SetsAreClampedLowerBoundFirst) {
    developer(true);
    struct Case {
        float in;
        float stored;
    };
    // The record's range is 0 to 20, so 50 is stored as 20 and -3 as 0. Infinities are clamped
    // like other values; only NaN is refused, in a later test.
    for (auto c : {Case{50.0f, 20.0f}, Case{-3.0f, 0.0f}, Case{INF, 20.0f}, Case{-INF, 0.0f}, Case{7.5f, 7.5f}}) {
        auto r = server_apply("movement_jump_force", c.in);
        ASSERT_TRUE(r.has_value()) << c.in;
        EXPECT_EQ(*r, c.stored) << c.in;
        EXPECT_EQ(player::JUMP_FORCE_T.value(), c.stored) << c.in;
    }
    client_apply("weapon_shotgun_pellet_count", 0.0f);
    EXPECT_EQ(weapon::SHOTGUN_PELLET_COUNT_T.value(), 1.0f);
}

TEST_F(Tuning, DeveloperLockGuardsFlaggedRecords) {
    auto r = server_apply("movement_jump_force", 6.0f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), TunableApplyError::DeveloperLocked);
    // A refused set must leave the old value in place, here the default.
    EXPECT_EQ(player::JUMP_FORCE_T.value(), 5.67f);
    EXPECT_FALSE(server_apply("snd_occlusion_lpf_base", 1000.0f).has_value());

    // The gate opens at exactly 0.5; sv_developer itself is not developer-only.
    ASSERT_TRUE(server_apply("sv_developer", 0.5f).has_value());
    EXPECT_EQ(server_apply("movement_jump_force", 6.0f).value(), 6.0f);
    EXPECT_EQ(server_apply("snd_occlusion_lpf_base", 1000.0f).value(), 1000.0f);
    EXPECT_EQ(audio_tuning::SND_OCCLUSION_LPF_BASE_T.value(), 1000.0f);

    // Closing the gate takes effect on the next call, and 0.49 is not rounded up to an open gate.
    ASSERT_TRUE(server_apply("sv_developer", 0.49f).has_value());
    EXPECT_EQ(server_apply("grenade_throw_speed", 20.0f).error(), TunableApplyError::DeveloperLocked);
}

TEST_F(Tuning, ClientApplyHasNoGate) {
    client_apply("movement_air_accel", 30.0f);
    EXPECT_EQ(player::AIR_ACCEL_T.value(), 30.0f);
    client_apply("no_such_tunable", 1.0f);  // ignored
}

TEST_F(Tuning, NamesAreCaseSensitive) {
    developer(true);
    EXPECT_EQ(server_apply("Movement_Jump_Force", 6.0f).error(), TunableApplyError::UnknownTunable);
    EXPECT_EQ(find("Movement_Jump_Force"), nullptr);
    // Comparing addresses shows that find returns the record itself, not a copy.
    EXPECT_EQ(find("movement_jump_force"), &player::JUMP_FORCE_T);
    EXPECT_EQ(server_apply("", 1.0f).error(), TunableApplyError::UnknownTunable);
}

TEST_F(Tuning, NotANumberIsNeverStored) {
    developer(true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(server_apply("grenade_wall_bounce", nan).error(), TunableApplyError::NotANumber);
    client_apply("grenade_wall_bounce", nan);
    EXPECT_EQ(grenade::GRENADE_WALL_BOUNCE_T.value(), 0.6f);
}

TEST_F(Tuning, ReplicatedSnapshotListsFlaggedRecordsInOrder) {
    auto snap = replicated_snapshot();
    // The count and both end names pin the list, so adding, removing or moving a replicated record
    // changes what is expected here.
    ASSERT_EQ(snap.size(), 29u);
    EXPECT_EQ(snap.front().first, "movement_air_accel");
    EXPECT_EQ(snap.back().first, "grenade_rest_threshold");
    for (const auto& [name, value] : snap) {
        const Tunable* t = find(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_TRUE(t->replicated()) << name;
        EXPECT_EQ(value, t->default_value) << name;
        EXPECT_FALSE(name.starts_with("snd_")) << name;
    }
    developer(true);
    ASSERT_TRUE(server_apply("grenade_rest_threshold", 1.0f).has_value());
    EXPECT_EQ(replicated_snapshot().back().second, 1.0f);
}

TEST_F(Tuning, EveryRecordIsConsistent) {
    for (const auto& t : TUNABLES) {
        EXPECT_LE(t.min, t.max) << t.name;
        // A default outside its own range would be clamped by reset_all, and tests would then
        // start from a different value.
        EXPECT_EQ(t.clamp(t.default_value), t.default_value) << t.name;
        // With two records of one name, find could return only one address, so the other record
        // would fail here.
        EXPECT_EQ(find(t.name), &t) << t.name << " is unique";
    }
    EXPECT_EQ(group_name(SV_DEVELOPER.group), "misc");
}

TEST_F(Tuning, AStoreIsSeenByAReaderAlreadyRunningOnAnotherThread) {
    developer(true);
    // The reader reads in a loop that began before the store: a value kept in
    // a plain or per-thread variable would leave it spinning for ever.
    std::latch reading(1);
    std::thread movement([&] {
        float seen = player::GROUND_ACCEL_T.value();
        // Counting down after the first read makes sure the store below cannot come before the
        // reader has started.
        reading.count_down();
        while (seen != 55.0f) seen = player::GROUND_ACCEL_T.value();
    });
    reading.wait();
    // EXPECT and not ASSERT, because returning here would destroy a thread that is still joinable,
    // which terminates the process.
    EXPECT_TRUE(server_apply("movement_ground_accel", 55.0f).has_value());
    movement.join();
}

}  // namespace
}  // namespace game::tuning
