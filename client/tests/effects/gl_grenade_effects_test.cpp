// Grenade effects in whole frames on llvmpipe: a smoke cloud hides what is
// behind it for its whole life, a molotov's fire colours the floor until it
// dies out, an HE blast flashes and leaves a scorch.
#include <gtest/gtest.h>

#include <vector>

#include "client/effects/effect_lifetimes.hpp"
#include "client/effects/smoke_fire_updates.hpp"
#include "client/tests/support/map_frames.hpp"

namespace gl_grenade_effects_test {

using game::weapon::WeaponType;
using map_frames::FixtureMap;
using map_frames::MapFrames;
using map_frames::Rgb;
using map_frames::pixels;
using map_frames::same;
using map_frames::brighter;
using Type = datagen::LightDesc::Type;

bool reddish(Rgb c) { return c.r > c.g + 40 && c.r > c.b + 40; }
// Fire's orange, however dimly lit: red well above green, blue far below.
int orange_pixels(const MapFrames& rig) {
    int n = 0;
    for (const Rgb& c : pixels(rig)) n += c.r > 20 && 10 * c.g < 7 * c.r && 10 * c.b < 3 * c.r;
    return n;
}

void detonate(MapFrames& rig, WeaponType kind, glm::vec3 at) {
    rig.game.pending_server_detonations.emplace_back(1u, std::uint8_t(kind), std::array<float, 3>{at.x, at.y, at.z});
    rig.game.handle_server_grenade_detonations(rig.scene(), rig.hub());
}
void age(MapFrames& rig, float dt) {
    client::smoke_fire_updates::update_smoke_clouds(rig.game, rig.scene(), dt);
    client::effect_lifetimes::update_blast_indicators(rig.game, rig.scene(), dt);
    client::smoke_fire_updates::update_fire_zones(rig.game, rig.scene(), rig.hub(), dt);
    client::effect_lifetimes::update_effect_lifetimes(rig.game, rig.scene(), rig.hub(), dt);
}

void load_lit_floor(MapFrames& rig, const char* name, bool red_box) {
    FixtureMap map;
    if (red_box) map.box("material_concrete_target", {-1, 0, -15}, {1, 3, -14}, {1.0f, 0.05f, 0.05f, 1});
    map.light("sun", {.type = Type::Directional, .intensity = 400.0f}, {0, 10, 0}, {0.1f, -1, -0.2f});
    rig.load(rig.write_map(name, map.doc));
}

TEST(GlGrenadeEffects, SmokeHidesABoxBehindItFromItsBloomToItsEnd) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    load_lit_floor(rig, "smoke_box", true);
    rig.look({0, 1.5f, 4}, {0, 0, -1});
    rig.frame();
    const auto before = pixels(rig);
    const glm::vec3 target{0, 1.5f, -14};
    ASSERT_TRUE(reddish(rig.at(target))) << rig.at(target);

    detonate(rig, WeaponType::Smoke, {0, 0.5f, -4});
    age(rig, 0.8f);
    rig.frame();
    EXPECT_FALSE(reddish(rig.at(target))) << rig.at(target);
    age(rig, 59.1f);
    rig.frame();
    ASSERT_EQ(rig.game.smoke_clouds.size(), 1u);
    EXPECT_FALSE(reddish(rig.at(target))) << rig.at(target);
    age(rig, 0.2f);
    ASSERT_TRUE(rig.game.smoke_clouds.empty());
    rig.frame();
    EXPECT_TRUE(same(pixels(rig), before));
}

TEST(GlGrenadeEffects, FireTurnsTheFloorOrangeUntilItDiesOut) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    load_lit_floor(rig, "fire_floor", false);
    rig.look({0, 6, 2}, {0, -1, -0.6f});
    rig.frame();
    const auto before = pixels(rig);
    ASSERT_EQ(orange_pixels(rig), 0);

    detonate(rig, WeaponType::Molotov, {0, 0.1f, -3});
    ASSERT_EQ(rig.game.fire_zones.size(), 1u);
    ASSERT_FALSE(rig.game.fire_zones[0].tiles.empty());
    // Still tiny: nothing to see yet.
    rig.frame();
    EXPECT_LT(orange_pixels(rig), 5);
    age(rig, 0.6f);
    rig.frame();
    const int burning = orange_pixels(rig);
    EXPECT_GT(burning, 200);
    // Shrinking in its last 0.8 s, yet still burning (the deferred pass
    // cuts it once its alpha falls below half, at 7.4 s).
    age(rig, 6.7f);
    rig.frame();
    EXPECT_GT(orange_pixels(rig), burning / 2);
    age(rig, 0.51f);
    ASSERT_TRUE(rig.game.fire_zones.empty());
    rig.frame();
    EXPECT_TRUE(same(pixels(rig), before));
}

TEST(GlGrenadeEffects, AnHeBlastFlashesAndLeavesADarkDisc) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    load_lit_floor(rig, "he_floor", false);
    rig.look({0, 6, 2}, {0, -1, -0.6f});
    rig.frame();
    const auto before = pixels(rig);
    const glm::vec3 ground{0, 0, -3};
    const Rgb floor = rig.at(ground);

    detonate(rig, WeaponType::HE, {0, 0.2f, -3});
    age(rig, 0.02f);
    rig.frame();
    EXPECT_GT(brighter(pixels(rig), before), 2000);
    // The fireball, sparks, streaks and shell are gone; the scorch stays.
    age(rig, 1.5f);
    ASSERT_TRUE(rig.game.smoke_clouds.empty());
    ASSERT_TRUE(rig.game.bullet_tracers.empty());
    ASSERT_EQ(rig.game.char_patches.size(), 1u);
    rig.frame();
    const Rgb scorched = rig.at(ground);
    EXPECT_LT(scorched.sum(), floor.sum() / 2) << scorched << " vs " << floor;
    EXPECT_EQ(brighter(pixels(rig), before), 0);
}

}  // namespace gl_grenade_effects_test
