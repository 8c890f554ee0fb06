// What the world does to the predicted local player (wall impacts, landings,
// kill zones) and the cameras the local tick keeps.
#include <gtest/gtest.h>

#include <cmath>

#include "client/tests/match_test_support.hpp"

namespace hazards_camera_test {

using game::weapon::Weapon;
using game::weapon::WeaponType;
using match_test_support::BoxScene;
using match_test_support::MatchFixture;

// The rows fit 100 * ((v - 12) / 8)^2: 14 m/s gives 100 * 0.25^2 = 6.25, and 20 m/s gives exactly
// 100. Carrying 11 kg multiplies that by 1.3, so 6.25 becomes 8.125. The last row would come to
// far more than 100 and is cut to it.
TEST(Hazards, WallImpactsHurtAboveTwelveMetresASecondScaledByWeight) {
    struct Case {
        const char* what;
        float impact;
        bool heavy;
        float damage;
    };
    const Case cases[] = {
        {"at the threshold", 12.0f, false, 0.0f},
        {"14 m/s, knife only", 14.0f, false, 6.25f},
        {"14 m/s, 11 kg", 14.0f, true, 8.125f},
        {"20 m/s, knife only", 20.0f, false, 100.0f},
        {"25 m/s, 11 kg, capped", 25.0f, true, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        if (c.heavy) {
            // 0.2 + 0.9 + 6.5 + 3.0 + 0.4 kg.
            auto& w = f.game.player.weapons;
            w.pistol = Weapon(WeaponType::Pistol);
            w.primary = Weapon(WeaponType::Sniper);
            w.offhand = Weapon(WeaponType::SMG);
            w.utility.push_back(Weapon(WeaponType::HE));
        }
        // Health starts well above the 100 cap, so a capped hit does not run into zero health and
        // the whole loss can be read off.
        f.game.player.state.health = game::Hp(200.0f);
        f.game.pre_collision_velocity = {c.impact, 0.0f, 0.0f};
        // The sideways speed is gone after the collision while a fall of 3 m/s goes on. Counting
        // the fall as part of the impact would turn 14 m/s into about 14.3 and miss the expected
        // 6.25.
        f.game.player.state.velocity = {0.0f, -3.0f, 0.0f};
        f.game.apply_wall_impact();
        EXPECT_NEAR(200.0f - f.game.player.state.health.get(), c.damage, 1e-3f);
        EXPECT_EQ(f.game.pending_impact_sound, c.damage > 0.0f);
    }
}

// The damage far exceeds the 5 health left, so health must stop at exactly 0 and not go negative.
// Death and the timer are set within the same call; no tick has run yet, so the full 3 seconds can
// be compared exactly.
TEST(Hazards, AFatalWallImpactKillsAndStartsTheRespawnTimer) {
    MatchFixture f;
    f.game.player.state.health = game::Hp(5.0f);
    f.game.pre_collision_velocity = {0.0f, 0.0f, 30.0f};
    f.game.apply_wall_impact();
    EXPECT_EQ(f.game.player.state.health.get(), 0.0f);
    EXPECT_FALSE(f.game.player.state.is_alive);
    EXPECT_EQ(f.game.player.state.respawn_timer, 3.0f);
}

// Sound and camera dip follow separate rules. A 2 m/s landing causes neither and 5 m/s causes
// both, but 0.1 s after the last sound the dip stays and the sound is dropped. Fall damage
// overrides that wait, as the last row shows.
TEST(Hazards, LandingsPlayASoundAtMostEvery150Milliseconds) {
    struct Case {
        const char* what;
        float fall_speed;
        float since_last_sound;
        float fall_damage;
        std::optional<float> sound, dip;
    };
    const Case cases[] = {
        {"a short hop", 2.0f, 1.0f, 0.0f, {}, {}},
        {"a drop", 5.0f, 1.0f, 0.0f, 5.0f, 5.0f},
        {"a second drop too soon", 5.0f, 0.1f, 0.0f, {}, 5.0f},
        {"too soon but hurting", 9.0f, 0.1f, 12.0f, 9.0f, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxScene s;
        MatchFixture f;
        f.game.elapsed_time = 10.0f;
        f.game.last_land_sound_time = 10.0f - c.since_last_sound;
        // A landing is the change from airborne last frame to grounded now, so both flags must be
        // set before the call. The call then stores the new state for the next frame, which the
        // last check confirms.
        f.game.was_grounded_last_frame = false;
        f.game.player.state.is_grounded = true;
        f.game.pre_collision_velocity = {0.0f, -c.fall_speed, 0.0f};
        f.game.apply_landing_and_kill_zone(c.fall_damage, *s.graph());
        EXPECT_EQ(f.game.pending_land_sound, c.sound);
        EXPECT_EQ(f.game.pending_land_dip_fall_speed, c.dip);
        EXPECT_EQ(f.game.pending_impact_sound, c.fall_damage > 0.0f);
        EXPECT_TRUE(f.game.was_grounded_last_frame);
    }
}

// Both speeds leave the ground; the sign of the vertical velocity tells a jump (3 m/s) from
// dropping off an edge (-1 m/s), which must stay silent.
TEST(Hazards, LeavingTheGroundUpwardsIsAJump) {
    for (const float vy : {3.0f, -1.0f}) {
        BoxScene s;
        MatchFixture f;
        f.game.was_grounded_last_frame = true;
        f.game.player.state.is_grounded = false;
        f.game.player.state.velocity = {0.0f, vy, 0.0f};
        f.game.apply_landing_and_kill_zone(0.0f, *s.graph());
        EXPECT_EQ(f.game.pending_jump_sound, vy > 0.0f);
        EXPECT_FALSE(f.game.was_grounded_last_frame);
    }
}

TEST(Hazards, TheKillZoneProbeReachesTwentyCentimetresBelowTheFeet) {
    struct Case {
        float top;
        bool killed;
    };
    for (const Case c : {Case{-0.15f, true}, Case{-0.3f, false}, Case{1.0f, true}}) {
        BoxScene s;
        // The centre sits one half-height below the wanted top: for -0.15 the box spans -0.25 to
        // -0.15, within reach of feet at 0. For 1.0 it spans 0.9 to 1.0, so the probe must cover
        // the body as well as the space below it.
        const auto zone = s.add_box({20.0f, c.top - 0.05f, 0.0f}, {1.0f, 0.05f, 1.0f}, true);
        MatchFixture f;
        f.game.kill_zone_collider = zone;
        f.game.player.state.position = {20.0f, 0.0f, 0.0f};
        // Already grounded, so no landing can be detected and health can change through the kill
        // zone alone.
        f.game.was_grounded_last_frame = true;
        f.game.apply_landing_and_kill_zone(0.0f, *s.graph());
        EXPECT_EQ(f.game.player.state.health.get() == 0.0f, c.killed) << c.top;
    }
}

// The render error is added whole at both ends, not scaled by the blend factor: x goes from 0 +
// 0.1 to 1 + 0.1. Eye height and landing impulse are likewise the same at both ends, so y rises by
// just the 0.5 the player moved.
TEST(Camera, TheEyeInterpolatesBetweenTicksWithTheRenderError) {
    MatchFixture f;
    f.game.prev_player_position = {0.0f, 0.0f, 0.0f};
    f.game.player.state.position = {1.0f, 0.5f, 2.0f};
    f.game.local_render_error = {0.1f, 0.0f, 0.0f};
    f.game.camera_land_impulse = 0.05f;
    const auto a0 = f.game.alive_camera_pose(0.0f);
    const auto a1 = f.game.alive_camera_pose(1.0f);
    EXPECT_NEAR(a0.position.x, 0.1f, 1e-6f);
    EXPECT_NEAR(a0.position.y, 1.65f, 1e-6f);
    EXPECT_NEAR(a1.position.x, 1.1f, 1e-6f);
    EXPECT_NEAR(a1.position.y, 2.15f, 1e-6f);
    EXPECT_NEAR(a1.position.z, 2.0f, 1e-6f);
}

// The 100 units sideways become -0.2 rad, or 0.002 a unit with the sign turned. At that rate 5000
// units would pitch the view by 10 rad, so the limit of 1.5 decides.
TEST(Camera, UnconsumedMouseMovementTurnsTheCameraAtOnceWithinThePitchLimits) {
    MatchFixture f;
    f.game.config.test_scenario = "x";
    f.game.input.mouse_delta = {100.0f, 5000.0f};
    const auto pose = f.game.alive_camera_pose(1.0f);
    EXPECT_NEAR(pose.yaw, -0.2f, 1e-6f);
    EXPECT_EQ(pose.pitch, 1.5f);
    // The next tick applies the same delta to the player.
    f.tick();
    // Equal yaw means the movement shown early is not counted a second time, so the view does not
    // jump when the tick consumes it.
    EXPECT_NEAR(f.game.player.state.yaw, pose.yaw, 1e-6f);
}

// Two keys at once must not add up: unnormalised, forward plus right would give about 21.2 m/s
// instead of 15. Jump is held in every row, and the last one shows that it moves nothing by
// itself.
TEST(Camera, FreeRoamMovesAtFifteenOrSevenMetresASecondInAnyDirection) {
    struct Case {
        const char* what;
        bool forward, right, walk;
        float speed;
    };
    const Case cases[] = {
        {"forward", true, false, false, 15.0f},
        {"diagonal", true, true, false, 15.0f},
        {"walking", true, false, true, 7.0f},
        {"nothing held", false, false, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchFixture f;
        f.game.free_cam_pitch = 0.4f;
        game::PlayerInput in;
        in.forward = c.forward;
        in.right = c.right;
        in.walk = c.walk;
        in.jump = true;
        const glm::vec3 start = f.game.free_cam_position;
        // These 192 steps make up one second, so the distance covered equals the speed in metres a
        // second.
        for (int i = 0; i < 192; ++i) f.game.update_free_roam_camera(in);
        EXPECT_NEAR(glm::length(f.game.free_cam_position - start), c.speed, 1e-3f);
    }
}

// The limit applies to the stored pitch on each call. If the excess were kept, the two opposite
// movements would cancel out and the second call would not reach -1.5.
TEST(Camera, FreeRoamPitchStaysWithinLimits) {
    MatchFixture f;
    game::PlayerInput in;
    in.mouse_delta = {0.0f, 1e6f};
    f.game.update_free_roam_camera(in);
    EXPECT_EQ(f.game.free_cam_pitch, 1.5f);
    in.mouse_delta = {0.0f, -1e6f};
    f.game.update_free_roam_camera(in);
    EXPECT_EQ(f.game.free_cam_pitch, -1.5f);
}

}  // namespace hazards_camera_test
