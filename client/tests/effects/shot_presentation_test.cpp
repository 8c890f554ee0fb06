// The frame's shots into flashes, casings, tracers and queued impacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include <glm/geometric.hpp>

#include "client/effects/shot_presentation.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "foundation/log/log.hpp"
#include "game/weapon/spread.hpp"

namespace client {
namespace {

using game::PlayerId;
using game::SurfaceMaterial;
using game::weapon::WeaponType;

// Feeds queued shots to the shot presentation and checks what comes out: flashes, casings,
// tracers, weapon kick, queued impacts and the sounds handed back. Local shots arrive in separate
// queues for tracers, shells and the flash, while a remote shot is one record that remote() queues
// and present() turns into effects. present() runs that one step, so its impacts stay queued and
// can be read; frame() goes on to use them up. Where a remote shot starts depends on the shooter's
// rig and the spectator's view, with the sent origin as the last resort.
void expect_near(glm::vec3 got, glm::vec3 want, float eps = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

struct ShotFrame : effects_test::EffectsFrame, ::testing::Test {
    // A remote shot along -Z from (0, 1, 0) unless said otherwise.
    void remote(std::uint32_t shooter, std::uint8_t weapon, std::uint8_t hand = 0, glm::vec3 origin = {0, 1, 0},
                glm::vec3 direction = {0, 0, -1}, std::uint32_t seed = 77) {
        // For a shooter without a rig the shot starts at origin itself, so the ray tests can count
        // their distances from there.
        game.pending_remote_shots.emplace_back(PlayerId{shooter}, weapon, seed, 0.0f, origin, direction, hand);
    }
    std::vector<shot_presentation::ShotSound> present() {
        return shot_presentation::present_remote_shots(game, scene());
    }
};

TEST_F(ShotFrame, LocalTracersStartAheadAndLiveTheirFlight) {
    // A tracer starts ahead of the muzzle and lasts for the rest of the way at 500 m/s, but at
    // least 0.04 s: (30 - 5) / 500 = 0.05, while (4 - 2) / 500 = 0.004 is raised to 0.04. The shot
    // of almost no length keeps its start where it is.
    const struct {
        float length;
        float moved;
        float duration;
    } cases[] = {{30.0f, 5.0f, 0.05f}, {4.0f, 2.0f, 0.04f}, {0.00005f, 0.0f, 0.04f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        game.bullet_tracers.clear();
        const glm::vec3 start(1, 2, 3), end = start + glm::vec3(0, 0, -c.length);
        game.pending_tracers.emplace_back(start, end, 500.0f, WeaponType::Rifle);
        shot_presentation::spawn_local_tracers(game, graph());
        EXPECT_TRUE(game.pending_tracers.empty());
        ASSERT_EQ(game.bullet_tracers.size(), 1u);
        const BulletTracer& t = game.bullet_tracers[0];
        expect_near(t.start, start + glm::vec3(0, 0, -c.moved));
        // The node has to stand at the moved start as soon as it is built, before an update has
        // placed it.
        expect_near(position_of(t.node), t.start);
        EXPECT_NEAR(t.duration, c.duration, 1e-6f);
        // The rifle's streak: 0.8 m long, 0.035 wide.
        expect_near(scale_of(t.node), {0.035f, 0.8f, 0.035f});
    }
}

TEST_F(ShotFrame, LocalShellsAndFlashLeaveTheirQueuesEmpty) {
    game.pending_shells.emplace_back(glm::vec3(0, 1, 0), glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), WeaponType::Rifle, 5u);
    // The knife throws no casing, so two queued entries give one shell, yet both have to leave the
    // queue.
    game.pending_shells.emplace_back(glm::vec3(0, 1, 0), glm::vec3(0, 0, -1), glm::vec3(1, 0, 0), WeaponType::Knife, 6u);
    game.pending_muzzle_flash = std::tuple(glm::vec3(0, 1, 0), glm::vec3(0, 0, -1), FlashParams{1.2f, 0.95f, 0.033f});
    frame();
    EXPECT_TRUE(game.pending_shells.empty());
    EXPECT_FALSE(game.pending_muzzle_flash);
    ASSERT_EQ(game.shells.size(), 1u);
    EXPECT_TRUE(game.shells[0].is_local);
    // Measured from the queued point (0, 1, 0), the casing is 0.035 along +X, 0.02 up and 0.22
    // behind, as the shot goes along -Z.
    expect_near(game.shells[0].position, {0.035f, 1.02f, 0.22f});
    ASSERT_EQ(game.muzzle_flashes.size(), 1u);
    EXPECT_TRUE(game.muzzle_flashes[0].follow_node.is_none());
    EXPECT_FLOAT_EQ(game.muzzle_flashes[0].duration, 0.033f);
    EXPECT_EQ(named("MuzzleFlash"), 1u);
}

TEST_F(ShotFrame, RemoteFlashSitsAtTheShootersWeaponAndKicksIt) {
    const auto rig_muzzle = pivot({2, 1.5f, 0});
    const auto rig_hand = pivot({2, 1.2f, 0});
    const auto first_person_muzzle = pivot({0.3f, 1.6f, -0.4f});
    const glm::vec3 flat(0, 0, -1);
    game.character_manager.emplace();
    const auto add_rig = [&](std::uint32_t id, quarn::PoolHandle<quarn::Node> muzzle, quarn::PoolHandle<quarn::Node> hand) {
        game::character::CharacterInstance rig;
        rig.muzzle_marker = muzzle;
        rig.hand_bone = hand;
        game.character_manager->characters.emplace(PlayerId{id}, std::move(rig));
    };
    add_rig(2, rig_muzzle, rig_hand);
    // Rig 3 has no muzzle marker, which forces the fallback to the hand bone.
    add_rig(3, {}, rig_hand);
    game.viewmodel.muzzle_marker = first_person_muzzle;

    // The places come in order: the viewmodel's muzzle if the shooter is followed, the rig's
    // muzzle, a point 0.5 ahead of the hand along the shot, then the sent origin. For rig 3 that
    // is (2, 1.2, 0) + 0.5 * (0, 0, -1) = (2, 1.2, -0.5).
    const struct {
        const char* what;
        std::uint32_t shooter;
        bool followed;
        glm::vec3 at;
        quarn::PoolHandle<quarn::Node> follow;
        bool viewmodel_kick;
    } cases[] = {
        {"followed in first person", 2, true, {0.3f, 1.6f, -0.4f}, first_person_muzzle, true},
        {"third person: the rig's muzzle", 2, false, {2, 1.5f, 0}, rig_muzzle, false},
        // The off hand has no markers of its own: the right hand's serve.
        {"no muzzle marker: half a metre before the hand", 3, false, glm::vec3(2, 1.2f, 0) + 0.5f * flat, rig_hand, false},
        {"no character: the sent origin", 9, false, {0, 1, 0}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game.muzzle_flashes.clear();
        // The cases share one fixture, so the recoil is set back; a 1.0 left from the case before
        // would hide a missing kick.
        game.viewmodel.recoil_progress = 0.0f;
        game.viewmodel.recoil_offset = glm::vec3(0);
        for (auto& [id, rig] : game.character_manager->characters) rig.recoil_progress = 0.0f;
        game.spectator_mode = c.followed ? SpectatorMode::FollowPlayer : SpectatorMode::None;
        // The id matches the shooter in the unfollowed cases too, so a matching id without the
        // follow mode must not bring in the viewmodel.
        game.spectated_player_id = PlayerId{c.shooter};
        remote(c.shooter, std::uint8_t(WeaponType::Rifle), c.shooter == 3 ? 1 : 0);
        present();
        ASSERT_EQ(game.muzzle_flashes.size(), 1u);
        EXPECT_EQ(game.muzzle_flashes[0].follow_node, c.follow);
        EXPECT_FLOAT_EQ(game.muzzle_flashes[0].duration, 0.033f);
        expect_near(position_of(game.muzzle_flashes[0].mesh_handle), c.at);
        EXPECT_EQ(game.viewmodel.recoil_progress, c.viewmodel_kick ? 1.0f : 0.0f);
        expect_near(game.viewmodel.recoil_offset, c.viewmodel_kick ? shot_presentation::VIEWMODEL_KICK : glm::vec3(0));
        // Shooter 9 has no rig and skips this part. In the followed case the rig kicks as well as
        // the viewmodel.
        if (auto it = game.character_manager->characters.find(PlayerId{c.shooter});
            it != game.character_manager->characters.end()) {
            EXPECT_EQ(it->second.recoil_progress, 1.0f);
            // The jitter is checked as a half-open range, 0.8 up to but not including 1.2, and not
            // as an exact value.
            EXPECT_GE(it->second.recoil_jitter, 0.8f);
            EXPECT_LT(it->second.recoil_jitter, 1.2f);
        }
    }
}

TEST_F(ShotFrame, AnUnknownWeaponIsARifleFlashWithoutACasing) {
    // The capture has to exist before present() runs, or the messages would go by uncounted.
    quarn::log::Capture log;
    remote(4, 12);
    remote(4, 12);
    present();
    // Two shots give two messages, so the warning isn't held back after the first.
    EXPECT_EQ(log.count("WeaponFired: unrecognized weapon_id=12"), 2u);
    ASSERT_EQ(game.muzzle_flashes.size(), 2u);
    EXPECT_FLOAT_EQ(game.muzzle_flashes[0].duration, 0.033f);
    EXPECT_TRUE(game.shells.empty());
    ASSERT_EQ(game.bullet_tracers.size(), 2u);
    // The rifle's streak length.
    EXPECT_NEAR(scale_of(game.bullet_tracers[0].node).y, 0.8f, 1e-6f);
}

TEST_F(ShotFrame, RaysGiveTracersAndImpactsByWhatTheyHit) {
    // Tracer times count from 5 m ahead at 500 m/s: (100 - 5) / 500 = 0.19 and (150 - 5) / 500 =
    // 0.29. The pistol's ray ends at 50 m, which gives (50 - 5) / 500 = 0.09 and no impact on the
    // wall at 80. A rifle's hit at 99.95 m, just short of its 100 m reach, ends the tracer there
    // but queues no impact.
    const struct {
        const char* what;
        WeaponType weapon;
        float wall_at;  // metres in front of the muzzle; 0 for none
        std::optional<SurfaceMaterial> material;
        bool impact;
        float tracer_end;  // metres in front of the muzzle
        float tracer_duration;
    } cases[] = {
        {"a concrete wall at 30 m", WeaponType::Rifle, 30.0f, SurfaceMaterial::Concrete, true, 30.0f, 0.05f},
        {"nothing within 100 m", WeaponType::Rifle, 0.0f, std::nullopt, false, 100.0f, 0.19f},
        {"the invisible collider", WeaponType::Rifle, 30.0f, std::nullopt, false, 30.0f, 0.05f},
        {"a wall at 99.95 m", WeaponType::Rifle, 99.95f, SurfaceMaterial::Metal, false, 99.95f, 0.18999f},
        // The rays reach as far as the weapon's rounds.
        {"a sniper's wall at 150 m", WeaponType::Sniper, 150.0f, SurfaceMaterial::Concrete, true, 150.0f, 0.29f},
        {"a pistol's round spent before a wall at 80 m", WeaponType::Pistol, 80.0f, SurfaceMaterial::Concrete, false,
         50.0f, 0.09f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        quarn::PoolHandle<quarn::Node> w;
        // The box is 1 m deep and its near face lies at wall_at, so that is where the ray stops,
        // with the normal pointing back along +Z.
        if (c.wall_at > 0) w = wall({-5, -5, -c.wall_at - 1}, {5, 5, -c.wall_at}, c.material);
        game.bullet_tracers.clear();
        game.pending_impact_particles.clear();
        remote(5, std::uint8_t(c.weapon), 0, {0, 1, 0});
        const auto sounds = present();
        ASSERT_EQ(sounds.size(), 1u);
        ASSERT_EQ(game.bullet_tracers.size(), 1u);
        const BulletTracer& t = game.bullet_tracers[0];
        expect_near(t.start, {0, 1, -5});
        expect_near(t.end, {0, 1, -c.tracer_end}, 1e-3f);
        EXPECT_NEAR(t.duration, c.tracer_duration, 1e-4f);
        ASSERT_EQ(game.pending_impact_particles.size(), c.impact ? 1u : 0u);
        if (c.impact) {
            const auto& [at, delay, material, normal] = game.pending_impact_particles[0];
            expect_near(at, {0, 1, -c.wall_at}, 1e-3f);
            // The delay covers the whole way from the muzzle, unlike the tracer's time: at 30 m it
            // is 30 / 500 = 0.06 s against 0.05 s.
            EXPECT_NEAR(delay, c.wall_at / 500.0f, 1e-5f);
            EXPECT_EQ(material, *c.material);
            expect_near(normal, {0, 0, 1});
        }
        // The parent is removed so that the whole wall goes. The two collider records are emptied
        // along with it, since they would still name a collider that is gone when the next case
        // casts its ray.
        if (w.is_some()) graph().remove_node(graph()[w].base().parent());
        game.surface_colliders.clear();
        game.invisible_collider = {};
        sync();
    }
}

TEST_F(ShotFrame, RoundsPassRagdollsCapsulesGrenadesAndGlass) {
    // None of these is a map collider: a ray that stopped on one would stop
    // the program.
    const std::uint32_t memberships[] = {0x2, 0x4, 0x8, 0x10};
    for (std::size_t i = 0; i < 4; ++i) {
        // The near faces lie at z = -2, -3, -4 and -5 and the boxes span y from 0 to 2, so a ray
        // at height 1 crosses the four of them before the steel at -20.
        const float z = -2.0f - float(i);
        wall({-1, 0, z - 0.2f}, {1, 2, z}, std::nullopt, memberships[i]);
    }
    wall({-5, -5, -21}, {5, 5, -20}, SurfaceMaterial::Steel);
    remote(8, std::uint8_t(WeaponType::Sniper));
    present();
    // One impact and not five: the boxes neither stop the round nor take a mark as it passes.
    ASSERT_EQ(game.pending_impact_particles.size(), 1u);
    EXPECT_EQ(std::get<2>(game.pending_impact_particles[0]), SurfaceMaterial::Steel);
    expect_near(std::get<0>(game.pending_impact_particles[0]), {0, 1, -20}, 1e-3f);
}

TEST_F(ShotFrame, OneFrameTakesARemoteShotFromFlashToHoleAndSound) {
    wall({-5, -5, -13}, {5, 5, -12}, SurfaceMaterial::Wood);
    listen_at({3, 1, 0});
    remote(5, std::uint8_t(WeaponType::Pistol));
    frame();
    EXPECT_TRUE(game.pending_remote_shots.empty());
    // Empty because the frame that queued the impact also showed it; the cluster and the hole
    // below come from it.
    EXPECT_TRUE(game.pending_impact_particles.empty());
    EXPECT_EQ(game.muzzle_flashes.size(), 1u);
    EXPECT_EQ(game.bullet_tracers.size(), 1u);
    EXPECT_EQ(game.shells.size(), 1u);
    EXPECT_EQ(game.impact_clusters.size(), 1u);
    EXPECT_EQ(game.bullet_holes.size(), 1u);
    std::vector<std::string_view> tags;
    // The tags are searched and not compared by position, so the order in which the frame
    // schedules its sounds doesn't matter.
    for (const auto& sound : game.scheduled_audio.queue) tags.push_back(sound.tag);
    EXPECT_NE(std::find(tags.begin(), tags.end(), "thump"), tags.end());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "surface_impact"), tags.end());
}

TEST_F(ShotFrame, AShotgunShotCastsEveryPelletAndDrawsHalf) {
    // The wall is 10 m away and reaches about 60 m to each side, so a pellet would have to stray
    // by some 80 degrees to miss it. That is why the impacts can be expected to equal the pellets.
    wall({-60, -60, -11}, {60, 60, -10}, SurfaceMaterial::Wood);
    const std::size_t pellets = game::weapon::spread::shotgun_pellet_count();
    remote(6, std::uint8_t(WeaponType::Shotgun));
    const auto sounds = present();
    ASSERT_EQ(sounds.size(), 1u);
    // One shot gives one sound record, which holds a ray for each pellet.
    EXPECT_EQ(sounds[0].rays.size(), pellets);
    // Half the pellets get a tracer, rounded up: 9 pellets would give 5 and 8 would give 4.
    EXPECT_EQ(game.bullet_tracers.size(), (pellets + 1) / 2);
    EXPECT_EQ(game.pending_impact_particles.size(), pellets);
    // The shotgun's short streaks.
    EXPECT_NEAR(scale_of(game.bullet_tracers[0].node).y, 0.2f, 1e-6f);
    ASSERT_EQ(game.shells.size(), 1u);
    EXPECT_FALSE(game.shells[0].is_local);
    EXPECT_TRUE(game.pending_remote_shots.empty());
}

}  // namespace
}  // namespace client
