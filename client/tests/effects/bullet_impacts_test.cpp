// Bullet hits into chips, holes and delayed surface sounds; player hits
// into blood and sparks; every effect sound is one of the game's files.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <numbers>
#include <set>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/effects/bullet_impacts.hpp"
#include "client/effects/flyby_sounds.hpp"
#include "client/effects/shot_presentation.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/material/material.hpp"

namespace client {
namespace {

using game::SurfaceMaterial;
using impact_vfx::Chip;

// Hits go into the game's pending lists, one call to present() drains them, and the tests then
// read what was left behind: chip clusters, bullet holes and scheduled sounds. Bullet hits and
// player hits wait in separate lists but go through that same call. Results come out in queue
// order, so the tests pair the nth hit with the nth cluster or sound. Two tests need no frame of
// their own making: one checks the hole's rotation as plain maths, the other checks that the sound
// files exist.
struct ImpactFrame : effects_test::EffectsFrame, ::testing::Test {
    // The pending entry takes the delay before the material and the normal last, unlike the
    // arguments here.
    void hit(glm::vec3 at, SurfaceMaterial m, glm::vec3 normal = {0, 0, 1}, float delay = 0.0f) {
        game.pending_impact_particles.emplace_back(at, delay, m, normal);
    }
    void present() { bullet_impacts::present_bullet_impacts(game, scene(), hub()); }
    // at() throws when no such sound was queued, so a missing one fails the test instead of
    // reading past the end. generic_string() gives forward slashes on any platform, which the
    // prefix check relies on.
    std::string sound_file(std::size_t i) {
        return game.scheduled_audio.queue.at(i).buffer.kind().path().generic_string();
    }
};

TEST_F(ImpactFrame, AHitLeavesChipsAHoleAndASoundHeardAfterItsWayBack) {
    // The listener stands 10 m from the hit, and that distance sets the sound's delay.
    listen_at({0, 1, 0});
    // The normal has length 2 on purpose. The hole must still stand 0.008 m off the wall; an
    // unnormalised offset would put it at 0.016.
    hit({0, 1, -10}, SurfaceMaterial::Concrete, {0, 0, 2}, 0.1f);
    present();
    EXPECT_TRUE(game.pending_impact_particles.empty());
    ASSERT_EQ(game.impact_clusters.size(), 1u);
    EXPECT_EQ(game.impact_clusters[0].chips.size(), 10u);
    ASSERT_EQ(game.bullet_holes.size(), 1u);
    const BulletHole& hole = game.bullet_holes[0];
    EXPECT_EQ(hole.base_color, (quarn::Color{30, 28, 28, 255}));
    EXPECT_EQ(hole.full_scale, bullet_impacts::HOLE_SCALE);
    EXPECT_EQ(position_of(hole.handle), glm::vec3(0, 1, -10 + 0.008f));
    EXPECT_EQ(scale_of(hole.handle), bullet_impacts::HOLE_SCALE);
    const auto* mesh = graph()[hole.handle].cast<quarn::Mesh>();
    ASSERT_TRUE(mesh);
    EXPECT_FALSE(*mesh->base.cast_shadows());
    EXPECT_EQ(mesh->render_path(), quarn::RenderPath::Deferred);
    ASSERT_EQ(game.scheduled_audio.queue.size(), 1u);
    const ScheduledSound& s = game.scheduled_audio.queue[0];
    // The bullet's own delay plus the sound's way back at 343 m/s: 0.1 + 10 / 343 = about 0.129 s.
    EXPECT_NEAR(seconds_from_now(s.play_at), 0.1 + 10.0 / 343.0, 1e-6);
    EXPECT_EQ(s.sound_class, SoundClass::SurfaceImpact);
    EXPECT_EQ(s.tag, "surface_impact");
    // The expected gain is looked up from whichever file was picked, so the test does not depend
    // on the choice among the variants.
    EXPECT_NEAR(s.gain, audio_gains::audio_gain(audio::stem_of(sound_file(0))), 1e-6f);
    EXPECT_EQ(sound_file(0).rfind("data/sounds/impacts/surface/concrete_impact_bullet", 0), 0u);
}

TEST_F(ImpactFrame, TileAlternatesItsTwoSounds) {
    for (int i = 0; i < 6; ++i) hit({float(i), 1, -5}, SurfaceMaterial::Tile);
    present();
    ASSERT_EQ(game.scheduled_audio.queue.size(), 6u);
    // With two sounds, differing from the neighbour is the same as alternating; which of them
    // comes first is left open.
    for (std::size_t i = 1; i < 6; ++i) EXPECT_NE(sound_file(i), sound_file(i - 1));
}

TEST_F(ImpactFrame, MetalSparksGlowConcreteChipsDoNot) {
    hit({0, 1, -5}, SurfaceMaterial::Metal);
    hit({1, 1, -5}, SurfaceMaterial::Concrete);
    present();
    ASSERT_EQ(game.impact_clusters.size(), 2u);
    EXPECT_EQ(game.impact_clusters[0].chips.size(), 14u);
    // Glow is told by the property being set at all: the concrete material below must lack it, not
    // merely hold a zero.
    EXPECT_TRUE(game.impact_clusters[0].material.data()->property("properties", "emissionStrength"));
    EXPECT_EQ(game.impact_clusters[1].chips.size(), 10u);
    EXPECT_FALSE(game.impact_clusters[1].material.data()->property("properties", "emissionStrength"));
}

TEST(HoleRotation, TurnsUpOntoTheNormalThenRollsByThePosition) {
    const glm::vec3 p(1.5f, 2.25f, -3.0f);
    const glm::quat flat = bullet_impacts::hole_rotation({0, 1, 0}, p);
    // Lying flat: only the roll about +Y.
    EXPECT_NEAR(flat.x, 0.0f, 1e-7f);
    EXPECT_NEAR(flat.z, 0.0f, 1e-7f);
    // The roll comes from the position and not from a random draw, so the same hit gives the same
    // rotation again.
    EXPECT_EQ(bullet_impacts::hole_rotation({0, 1, 0}, p), flat);
    for (const glm::vec3 n : {glm::vec3(0, 0, 1), glm::vec3(-1, 0, 0), glm::normalize(glm::vec3(1, 1, 1))}) {
        const glm::quat q = bullet_impacts::hole_rotation(n, p);
        // A roll about the normal leaves the normal where it is, so +Y must land on it whatever
        // the roll.
        const glm::vec3 up = q * glm::vec3(0, 1, 0);
        EXPECT_NEAR(glm::distance(up, n), 0.0f, 1e-5f);
    }
    // A quarter of a metre along the wall is enough for another roll, so neighbouring holes do not
    // look stamped.
    EXPECT_NE(bullet_impacts::hole_rotation({0, 1, 0}, p + glm::vec3(0.25f, 0, 0)), flat);
}

TEST_F(ImpactFrame, AZeroNormalLaysTheHoleFlatAndThrowsChipsUp) {
    // A zero vector cannot be normalised without dividing by zero, so this hit needs a fallback
    // direction, which is straight up.
    hit({0, 1, -5}, SurfaceMaterial::Dirt, {0, 0, 0});
    present();
    const glm::quat r = *graph()[game.bullet_holes[0].handle].base().local_transform().rotation();
    EXPECT_NEAR(r.x, 0.0f, 1e-7f);
    EXPECT_NEAR(r.z, 0.0f, 1e-7f);
    for (const Chip& chip : game.impact_clusters[0].chips) EXPECT_GT(chip.velocity.y, 0.0f);
}

TEST_F(ImpactFrame, PlayerHitsSprayBloodAndHeadHitsSparksToo) {
    // The last argument marks a head hit. The body hit makes cluster 0, the head hit makes blood
    // in cluster 1 and sparks in cluster 2.
    game.pending_blood_vfx.emplace_back(glm::vec3(0, 1.4f, -3), glm::vec3(0, 0, -1), false);
    game.pending_blood_vfx.emplace_back(glm::vec3(0, 1.7f, -3), glm::vec3(0, 0, -1), true);
    present();
    EXPECT_TRUE(game.pending_blood_vfx.empty());
    ASSERT_EQ(game.impact_clusters.size(), 3u);
    EXPECT_EQ(game.impact_clusters[0].chips.size(), 14u);
    EXPECT_EQ(game.impact_clusters[1].chips.size(), 14u);
    EXPECT_EQ(game.impact_clusters[2].chips.size(), 18u);
    EXPECT_EQ(game.impact_clusters[1].base_color, bullet_impacts::BLOOD_SPRAY.color);
    EXPECT_EQ(game.impact_clusters[2].base_color, bullet_impacts::HEAD_HIT_SPARKS.color);
    // The sparks are the blood's seed XOR 0xA5A55A5A.
    const glm::vec3 at(0, 1.7f, -3);
    // The seed mixes the bits of x and y with the tick; z has no part in it. The unsigned products
    // wrap, which is well defined, and x = 0 adds nothing here.
    const std::uint32_t seed = shot_presentation::seed_from((std::bit_cast<std::uint32_t>(at.x) * 0xC2B2AE35u) ^
                                                            (std::bit_cast<std::uint32_t>(at.y) * 0x27D4EB2Fu) ^
                                                            std::uint32_t(game.game_tick));
    // Spawning again from the same seed must repeat the velocities exactly, so a change in the
    // seed or in the order of draws shows up here.
    const auto again = impact_vfx::spawn(graph(), at, {0, 0, -1}, bullet_impacts::HEAD_HIT_SPARKS,
                                         seed ^ 0xA5A55A5Au, game.sun_dir, {});
    for (std::size_t i = 0; i < again.chips.size(); ++i)
        EXPECT_EQ(again.chips[i].velocity, game.impact_clusters[2].chips[i].velocity);
    EXPECT_TRUE(game.scheduled_audio.queue.empty());
    EXPECT_TRUE(game.bullet_holes.empty());
}

TEST_F(ImpactFrame, EveryEffectSoundIsAGameFile) {
    std::set<std::string> paths;
    // The set drops duplicates, so materials that share a file count it once.
    for (const SurfaceMaterial m : game::surface_material::all_tags())
        for (std::size_t i = 0; i < bullet_impacts::impact_sound_count(m); ++i)
            paths.insert(bullet_impacts::impact_sound_path(m, i));
    for (const char* kind : {"small", "rifle", "shotgun", "sniper"})
        for (int i = 1; i <= 5; ++i) paths.insert("data/sounds/weapons/shell_" + std::string(kind) + "_" + std::to_string(i) + ".ogg");
    for (int i = 1; i <= 3; ++i) paths.insert("data/sounds/flyby/crack_" + std::to_string(i) + ".ogg");
    for (int i = 1; i <= 4; ++i) paths.insert("data/sounds/flyby/whiz_" + std::to_string(i) + ".ogg");
    // Not each id need have a path of its own: the twelve ids give six distinct files.
    for (std::uint8_t id = 0; id < 12; ++id)
        if (auto p = flyby_sounds::gunshot_path(id)) paths.insert(std::string(*p));
    // Surface hits, shells (4 kinds by 5), flybys (3 + 4) and gunshots: 94 files. Adding or
    // removing a sound means changing its term.
    EXPECT_EQ(paths.size(), 61u + 20u + 7u + 6u);
    for (const std::string& path : paths) {
        // The paths are relative, so the test must run from the directory that holds data.
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        // A file that exists but has a gain of zero would play unheard.
        EXPECT_GT(audio_gains::audio_gain(audio::stem_of(path)), 0.0f) << path;
    }
}

}  // namespace
}  // namespace client
