// Effects age, move, fade and go on time; survivors keep their order.
#include <gtest/gtest.h>

#include <cmath>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/effects/effect_lifetimes.hpp"
#include "client/effects/impact_vfx.hpp"
#include "client/effects/shell_eject.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/sound/sound.hpp"
#include "foundation/material/material.hpp"

namespace client {
namespace {

using game::weapon::WeaponType;
using impact_vfx::Chip;

using effects_test::colour_of;
using effects_test::coloured;

// Joins the effects frame to a gtest fixture, so each test starts with its own game and scene.
// step runs only the ageing of effects, which lets a test choose the exact time step without the
// rest of a frame.
struct Lifetimes : effects_test::EffectsFrame, ::testing::Test {
    void step(float dt) { effect_lifetimes::update_effect_lifetimes(game, scene(), hub(), dt); }
    bool live(quarn::PoolHandle<quarn::Node> h) { return graph().is_valid_handle(h); }
};

TEST_F(Lifetimes, ClustersShrinkAndFadeInTheirLastPart) {
    // Size and opacity follow separate curves. At half its life a cluster is still whole; at 85%
    // the chips have lost an eighth of their size, but the alpha is already down to 95.
    const struct {
        float fraction;
        float shrink;
        int alpha;
    } cases[] = {{0.5f, 1.0f, 255}, {0.85f, 0.875f, 95}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        game.impact_clusters.clear();
        const auto& style = impact_vfx::style_for(game::SurfaceMaterial::Concrete);
        game.impact_clusters.push_back(impact_vfx::spawn(graph(), {0, 1, 0}, {0, 0, 1}, style, 9, {}, {}));
        ImpactCluster& cluster = game.impact_clusters[0];
        // Set one step short of the wanted age, so that the update itself brings the cluster to
        // exactly that fraction of its life.
        cluster.elapsed = c.fraction * cluster.lifetime - 0.01f;
        step(0.01f);
        const Chip& chip = cluster.chips[0];
        const glm::vec3 s = scale_of(chip.handle);
        // Only y and z are compared, because x is the axis along which a moving chip is drawn out.
        EXPECT_NEAR(s.y, chip.size * c.shrink, 1e-5f);
        EXPECT_NEAR(s.z, chip.size * c.shrink, 1e-5f);
        EXPECT_EQ(colour_of(cluster.material).a, c.alpha);
    }
}

TEST_F(Lifetimes, AStillChipIsItsOwnSizeAlongX) {
    const auto& style = impact_vfx::style_for(game::SurfaceMaterial::Dirt);
    game.impact_clusters.push_back(impact_vfx::spawn(graph(), {0, 1, 0}, {0, 1, 0}, style, 3, {}, {}));
    Chip& chip = game.impact_clusters[0].chips[0];
    chip.velocity = glm::vec3(0);
    // Gravity has to go too, or the step would give the chip some speed and stretch it. With no
    // motion there is no direction to face, and the rotation must stay the identity.
    game.impact_clusters[0].gravity = 0.0f;
    step(0.01f);
    EXPECT_NEAR(scale_of(chip.handle).x, chip.size, 1e-6f);
    const glm::quat r = *graph()[chip.handle].base().local_transform().rotation();
    EXPECT_EQ(r, glm::quat(1, 0, 0, 0));
}

TEST_F(Lifetimes, HolesAndPatchesFadeOutAndGo) {
    const quarn::Color base{30, 28, 28, 255};
    const auto hole_node = pivot({0, 0, 0});
    game.bullet_holes.push_back(BulletHole{hole_node, coloured(base), base, {0.035f, 0.002f, 0.035f}, 13.5f - 0.01f});
    const auto patch_node = pivot({0, 0, 0});
    game.char_patches.push_back(CharPatch{patch_node, coloured(base), base, {2.4f, 0.001f, 2.4f}, 27.0f - 0.01f});
    step(0.01f);
    // At 13.5 s the hole's alpha is a third of 255, and its size is the cube of that third, 1/27,
    // on all axes. The patch at 27 s has half its width and a tenth of its alpha, while its
    // thickness stays as it was.
    EXPECT_NEAR(scale_of(hole_node).x, 0.035f / 27.0f, 1e-6f);
    EXPECT_NEAR(scale_of(hole_node).y, 0.002f / 27.0f, 1e-7f);
    EXPECT_EQ(colour_of(game.bullet_holes[0].material).a, 85);  // round(255 / 3)
    EXPECT_NEAR(scale_of(patch_node).x, 1.2f, 1e-4f);
    EXPECT_NEAR(scale_of(patch_node).y, 0.001f, 1e-7f);
    EXPECT_EQ(colour_of(game.char_patches[0].material).a, 26);  // round(25.5)
    // This brings the hole to 15 s, when it goes with its node. The patch is then at 28.5 s and
    // must still be there; the next step takes it past 30.
    step(1.5f);
    EXPECT_TRUE(game.bullet_holes.empty());
    EXPECT_FALSE(live(hole_node));
    EXPECT_EQ(game.char_patches.size(), 1u);
    step(2.0f);
    EXPECT_TRUE(game.char_patches.empty());
    EXPECT_FALSE(live(patch_node));
}

TEST_F(Lifetimes, TracersReachTheirEndAndGoThatFrame) {
    const auto node = pivot({0, 0, 0});
    game.bullet_tracers.push_back(BulletTracer{node, {0, 0, 0}, {0, 0, -6}, 0.0f, 0.04f});
    step(1.0f / 60.0f);
    // One frame is 0.0167 of 0.04 s, so the tracer is 5/12 of the way along, at z = -2.5. Two
    // frames make 0.033 s and it still lives; the third passes 0.04 s and removes it in that same
    // update.
    EXPECT_NEAR(position_of(node).z, -6.0f * (1.0f / 60.0f) / 0.04f, 1e-4f);
    step(1.0f / 60.0f);
    ASSERT_EQ(game.bullet_tracers.size(), 1u);
    step(1.0f / 60.0f);
    EXPECT_TRUE(game.bullet_tracers.empty());
    EXPECT_FALSE(live(node));
}

TEST_F(Lifetimes, FlashesFollowTheirNodeWhileItLivesAndKeepTheirTime) {
    const auto marker = pivot({1, 2, 3});
    const auto mesh = pivot({0, 0, 0}), light = pivot({0, 0, 0});
    const auto other_mesh = pivot({0, 0, 0}), other_light = pivot({0, 0, 0});
    game.muzzle_flashes.push_back(MuzzleFlash{mesh, light, 0.0f, 0.05f, marker});
    game.muzzle_flashes.push_back(MuzzleFlash{other_mesh, other_light, 0.0f, 0.02f, {}});
    step(0.016f);
    EXPECT_EQ(position_of(mesh), glm::vec3(1, 2, 3));
    EXPECT_EQ(position_of(light), glm::vec3(1, 2, 3));
    // With the marker gone the first flash has nothing to follow. It must stay at its last
    // position and live out its own 0.05 s, neither jumping to the origin nor ending early. The
    // second flash never had a node to follow and passes its 0.02 s in this step.
    graph().remove_node(marker);
    step(0.016f);
    // The second went; the first kept its place in the list and on screen.
    ASSERT_EQ(game.muzzle_flashes.size(), 1u);
    EXPECT_EQ(game.muzzle_flashes[0].mesh_handle, mesh);
    EXPECT_FALSE(live(other_mesh) || live(other_light));
    EXPECT_EQ(position_of(mesh), glm::vec3(1, 2, 3));
    step(0.02f);
    EXPECT_TRUE(game.muzzle_flashes.empty());
    EXPECT_FALSE(live(mesh) || live(light));
}

TEST_F(Lifetimes, ShellsClinkOnceOnTheirFirstContactAfterTheirStart) {
    // A floor the casings start inside of: nothing in their first 0.02 s.
    wall({-5, -1, -5}, {5, 1.02f, 5}, game::SurfaceMaterial::Concrete);
    listen_at({0, 1.5f, 0});
    // Both casings share a seed and so the same flight. That puts their contacts at the same
    // place, which the gain comparison below depends on.
    for (const bool local : {true, false}) {
        auto shell = shell_eject::spawn(graph(), {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, WeaponType::Rifle, 4, local);
        ASSERT_TRUE(shell);
        game.shells.push_back(*shell);
    }
    step(0.01f);
    EXPECT_TRUE(world_sounds().empty());
    for (int i = 0; i < 30; ++i) step(0.01f);
    const auto sounds = world_sounds();
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_TRUE(game.shells[0].hit_surface && game.shells[1].hit_surface);
    // The two clinks are different files, both under the class's gain cap
    // and the same occlusion: a local one is asked at half the gain.
    const auto asked = [](const quarn::sound::Sound* s, float factor) {
        const float table = audio_gains::audio_gain(audio::stem_of(s->buffer()->kind().path().generic_string()));
        return audio::class_gain(SoundClass::SurfaceImpact, 0.251f * table * factor);
    };
    // Dividing each gain by what was asked for cancels the file's own table entry and the local
    // factor. What is left is the occlusion, which must be equal for two sounds from one spot.
    EXPECT_NEAR(sounds[0]->gain() / asked(sounds[0], 0.5f), sounds[1]->gain() / asked(sounds[1], 1.0f), 1e-5f);
    EXPECT_NE(sounds[0]->buffer()->kind().path(), sounds[1]->buffer()->kind().path());
    // The casings stay on the floor for another 0.3 s, and the count must not grow: hit_surface
    // lets each one sound only once.
    for (int i = 0; i < 30; ++i) step(0.01f);
    EXPECT_EQ(world_sounds().size(), 2u);
    step(0.5f);
    EXPECT_TRUE(game.shells.empty());
}

TEST_F(Lifetimes, ShockWaveGrowsFastAndFades) {
    const auto wave = effect_lifetimes::shock_wave_at(0.125f);
    EXPECT_NEAR(wave.radius, 18.95f, 0.01f);
    EXPECT_NEAR(wave.alpha, 0.631f, 0.001f);
    const auto node = pivot({0, 0, 0});
    // The duration of 5 s and radius of 10 are not what this curve uses: it follows shock_wave_at,
    // so it is already 18.95 wide at 0.125 s and gone by 0.625 s. The linear one does use its own
    // values: an eighth of 1 s gives an eighth of 10, or 1.25.
    game.blast_indicators.push_back(BlastIndicator{node, {}, 0.0f, 5.0f, 10.0f, 0.55f, BlastCurve::BombShockWave});
    const auto linear = pivot({0, 0, 0});
    game.blast_indicators.push_back(BlastIndicator{linear, {}, 0.0f, 1.0f, 10.0f, 0.55f, BlastCurve::Linear});
    effect_lifetimes::update_blast_indicators(game, scene(), 0.125f);
    EXPECT_NEAR(scale_of(node).x, 18.95f, 0.01f);
    EXPECT_NEAR(scale_of(linear).x, 1.25f, 1e-5f);
    effect_lifetimes::update_blast_indicators(game, scene(), 0.5f);
    ASSERT_EQ(game.blast_indicators.size(), 1u);
    EXPECT_EQ(game.blast_indicators[0].node, linear);
    EXPECT_FALSE(live(node));
}

}  // namespace
}  // namespace client
