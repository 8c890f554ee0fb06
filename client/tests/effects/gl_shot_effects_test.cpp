// Shot effects in whole frames on llvmpipe: a flash lights its
// surroundings, a tracer its path, a hole darkens a wall, each for its
// lifetime only, after which the frame is the one before.
#include <gtest/gtest.h>

#include <vector>

#include "client/effects/bullet_impacts.hpp"
#include "client/effects/effect_lifetimes.hpp"
#include "client/effects/shot_presentation.hpp"
#include "client/tests/support/map_frames.hpp"

namespace gl_shot_effects_test {

using map_frames::FixtureMap;
using map_frames::MapFrames;
using map_frames::Rgb;
using map_frames::pixels;
using map_frames::same;
using map_frames::brighter;
using Type = datagen::LightDesc::Type;


// A grey wall across -Z, dimly lit, seen square on from `eye`.
void load_wall(MapFrames& rig, const char* name) {
    FixtureMap map;
    map.box("material_concrete_wall", {-4, 0, -3.2f}, {4, 4, -3}, {0.7f, 0.7f, 0.7f, 1});
    map.light("sun", {.type = Type::Directional, .intensity = 200.0f}, {0, 10, 0}, {0, -1, -1});
    rig.load(rig.write_map(name, map.doc));
}
void age(MapFrames& rig, float dt) {
    client::effect_lifetimes::update_effect_lifetimes(rig.game, rig.scene(), rig.hub(), dt);
}

TEST(GlShotEffects, AMuzzleFlashLightsTheWallForItsLifetime) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    load_wall(rig, "flash_wall");
    rig.look({0, 1.5f, 1}, {0, 0, -1});
    rig.frame();
    const auto before = pixels(rig);
    const Rgb wall_before = rig.at({0.6f, 1.5f, -3});

    rig.game.pending_muzzle_flash = std::tuple(glm::vec3(0, 1.5f, -2.4f), glm::vec3(0, 0, -1),
                                               client::FlashParams{1.2f, 0.95f, 0.033f});
    client::shot_presentation::spawn_local_muzzle_flash(rig.game, rig.graph());
    rig.frame();
    const Rgb wall_lit = rig.at({0.6f, 1.5f, -3});
    EXPECT_GT(wall_lit.sum(), wall_before.sum() + 15) << wall_lit << " vs " << wall_before;
    EXPECT_GT(brighter(pixels(rig), before), 1000);

    age(rig, 0.02f);
    rig.frame();
    EXPECT_GT(brighter(pixels(rig), before), 1000);
    age(rig, 0.02f);
    ASSERT_TRUE(rig.game.muzzle_flashes.empty());
    rig.frame();
    EXPECT_TRUE(same(pixels(rig), before));
}

TEST(GlShotEffects, ATracerLightsItsPathThenNothing) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    load_wall(rig, "tracer_wall");
    // Seen from the side, the round crosses the view from left to right.
    rig.look({0, 1.5f, 0}, {0, 0, -1});
    rig.frame();
    const auto before = pixels(rig);

    rig.game.pending_tracers.emplace_back(glm::vec3(-3, 1.5f, -1), glm::vec3(3, 1.5f, -1), 500.0f,
                                          game::weapon::WeaponType::Sniper);
    client::shot_presentation::spawn_local_tracers(rig.game, rig.graph());
    rig.frame();
    EXPECT_GT(brighter(pixels(rig), before), 100);
    const Rgb on_path = rig.at({0.3f, 1.5f, -1});
    EXPECT_GT(on_path.sum(), rig.at({0.3f, 1.8f, -1}).sum() + 60) << on_path;

    age(rig, 0.05f);
    ASSERT_TRUE(rig.game.bullet_tracers.empty());
    rig.frame();
    EXPECT_TRUE(same(pixels(rig), before));
}

TEST(GlShotEffects, ABulletHoleDarkensTheWallFadesAndGoes) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    load_wall(rig, "hole_wall");
    // Close enough that the hole spans many pixels.
    rig.look({0, 1.5f, -2.85f}, {0, 0, -1});
    rig.frame();
    const auto before = pixels(rig);
    const auto darkness = [&] {
        int total = 0;
        const auto now = pixels(rig);
        for (std::size_t i = 0; i < now.size(); ++i) total += std::max(0, before[i].sum() - now[i].sum());
        return total;
    };
    rig.game.pending_impact_particles.emplace_back(glm::vec3(0, 1.5f, -3), 0.0f, game::SurfaceMaterial::Concrete,
                                                   glm::vec3(0, 0, 1));
    client::bullet_impacts::present_bullet_impacts(rig.game, rig.scene(), rig.hub());
    // The chips are gone after their half second; the hole stays.
    age(rig, 1.0f);
    ASSERT_TRUE(rig.game.impact_clusters.empty());
    rig.frame();
    const int fresh = darkness();
    EXPECT_GT(fresh, 2000);
    EXPECT_LT(rig.at({0, 1.5f, -3}).sum() + 100, rig.at({0.05f, 1.55f, -3}).sum());
    age(rig, 12.5f);
    rig.frame();
    EXPECT_LT(darkness(), fresh / 4);
    age(rig, 1.5f);
    ASSERT_TRUE(rig.game.bullet_holes.empty());
    rig.frame();
    EXPECT_TRUE(same(pixels(rig), before));
}

}  // namespace gl_shot_effects_test
