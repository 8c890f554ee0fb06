// Frames of loaded maps on llvmpipe: the map shaders, the sun, the lamps,
// the shadow blockers, the panes, the sky and a site's ground frame as the
// load pass leaves them.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>

#include <fmt/format.h>

#include "client/tests/support/map_frames.hpp"

namespace gl_map_lighting_frames_test {

using map_frames::FixtureMap;
using map_frames::MapFrames;
using map_frames::Rgb;
using Type = datagen::LightDesc::Type;

TEST(GlMapFrames, AWallFacingTheSunIsBrighterThanOneFacingAway) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    map.box("material_concrete_block", {-1, 0, -1}, {1, 2, 1}, {0.6f, 0.6f, 0.6f, 1});
    // Shining east and down: the block's west face takes it at 45 degrees.
    map.light("sun", {.type = Type::Directional, .intensity = 1366.0f}, {0, 10, 0}, {1, -1, 0});
    rig.load(rig.write_map("sun_block", map.doc));

    rig.look({-5, 1, 0}, {1, 0, 0});
    rig.frame();
    const Rgb facing = rig.at({-1, 1, 0});
    rig.look({5, 1, 0}, {-1, 0, 0});
    rig.frame();
    const Rgb away = rig.at({1, 1, 0});
    EXPECT_GT(away.sum(), 0) << away;
    EXPECT_GT(facing.sum(), 2 * away.sum()) << facing << " vs " << away;
}

TEST(GlMapFrames, TheFloorUnderALampIsBrighterThanWithoutIt) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    // The sun skims the floor, so that only the lamp lights it.
    auto brightness = [&](bool lamp) {
        FixtureMap map;
        map.light("sun", {.type = Type::Directional}, {0, 10, 0}, {1, 0, 0});
        if (lamp) map.light("lamp_no_col_1", {.type = Type::Point, .intensity = 100.0f, .range = 6.0f}, {0, 2, 0});
        rig.load(rig.write_map(lamp ? "lamp" : "no_lamp", map.doc));
        rig.look({0, 5, 3}, {0, -5, -3});
        rig.frame();
        return rig.at({0, 0, 0});
    };
    const Rgb lit = brightness(true), dark = brightness(false);
    EXPECT_GT(lit.sum(), dark.sum() + 60) << lit << " vs " << dark;
}

TEST(GlMapFrames, ABrighterLampLightsTheFloorMore) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    auto brightness = [&](float candela) {
        FixtureMap map;
        map.light("sun", {.type = Type::Directional}, {0, 10, 0}, {1, 0, 0});
        map.light("lamp_no_col_1", {.type = Type::Point, .intensity = candela, .range = 6.0f}, {0, 2, 0});
        rig.load(rig.write_map(fmt::format("lamp_{}", int(candela)), map.doc));
        rig.look({0, 5, 3}, {0, -5, -3});
        rig.frame();
        return rig.at({0, 0, 0}).sum();
    };
    // Dim enough that the brightest stays below white.
    const int dark = brightness(0.0f), dim = brightness(30.0f), bright = brightness(90.0f);
    EXPECT_GT(dim, dark + 10) << dim << " vs " << dark;
    EXPECT_GT(bright, dim + 10) << bright << " vs " << dim;
    EXPECT_LT(bright, 3 * 250);
}

TEST(GlMapFrames, AShadowBlockerIsUnseenYetShadowsTheFloor) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    // A red slab hanging between the camera and the floor it shades.
    map.box("shadow_blocker_roof", {-2, 2.5f, -2}, {2, 3, 2}, {1, 0, 0, 1});
    map.light("sun", {.type = Type::Directional, .intensity = 1366.0f}, {0, 10, 0}, {0.1f, -1, 0});
    rig.load(rig.write_map("blocker", map.doc));

    rig.look({2, 9, 0}, {0, -1, 0});
    rig.frame();
    const Rgb shaded = rig.at({0.3f, 0, 0}), open = rig.at({5.5f, 0, 0});
    EXPECT_LT(shaded.sum() * 2, open.sum()) << shaded << " vs " << open;
    // The grey floor shows through where the slab would hide it.
    EXPECT_LE(shaded.r, shaded.g + 8) << shaded;
    EXPECT_LE(open.r, open.g + 8) << open;
}

TEST(GlMapFrames, TheWallBehindAPaneIsSeenTinted) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    map.box("material_concrete_wall", {-4, 0, -4}, {4, 3, -3.8f}, {0.8f, 0.1f, 0.1f, 1});
    map.box("glass_window_breakable_1", {-1, 0.5f, -1.05f}, {1, 2.5f, -0.95f}, {1, 1, 1, 1});
    map.light("sun", {.type = Type::Directional, .intensity = 1366.0f}, {0, 10, 0}, {0, -1, -1});
    rig.load(rig.write_map("pane", map.doc));

    rig.look({0, 1.5f, 4}, {0, 0, -1});
    rig.frame();
    const Rgb through = rig.at({0, 1.5f, -3.8f}), bare = rig.at({2.5f, 1.5f, -3.8f});
    // The red wall shows through the pane, shifted towards its blue-green tint.
    EXPECT_GT(bare.r, bare.b + 40) << bare;
    EXPECT_GT(through.r * 3, bare.r) << through << " vs " << bare;
    EXPECT_GT(through.b - through.r, bare.b - bare.r + 20) << through << " vs " << bare;
}

TEST(GlMapFrames, TheSkyDomeLeavesNoClearColourInTheSky) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    rig.look({3, 2.3f, -7}, {0.2f, 1, 0.3f});
    rig.frame();
    const Rgb clear = rig.pixel_at(0, 0);
    EXPECT_EQ(rig.pixels_of(clear), map_frames::kSize * map_frames::kSize) << clear;

    rig.load(map_frames::kExampleMap);
    for (const glm::vec3 up : {glm::vec3(0.2f, 1, 0.3f), glm::vec3(1, 0.4f, 0), glm::vec3(-0.5f, 0.3f, -1)}) {
        rig.look({3, 2.3f, -7}, up);
        rig.frame();
        EXPECT_EQ(rig.pixels_of(clear), 0) << up.x << ", " << up.y << ", " << up.z;
    }
}

// The frame of the example map's first site seen from above: written to
// bin/test-artifacts/map/site_outline.png for a person to look at; the
// frame's orange shows only while the outline is drawn.
TEST(GlMapFrames, ASiteOutlineIsDrawnAroundTheSite) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    map_frames::MapFrames rig(backend, 512);
    rig.load(map_frames::kExampleMap);
    ASSERT_FALSE(rig.game.bomb_zone_red_indicators.empty());
    const auto outline = rig.game.bomb_zone_red_indicators.front();
    const glm::vec3 centre = *rig.graph()[outline].base().local_transform().position();
    rig.look(centre + glm::vec3(0.0f, 9.0f, -7.0f), glm::vec3(0.0f, -9.0f, 7.0f));
    const auto orange_pixels = [&] {
        int n = 0;
        for (int y = 0; y < rig.size(); ++y)
            for (int x = 0; x < rig.size(); ++x) {
                const map_frames::Rgb c = rig.pixel_at(x, y);
                n += c.r > 120 && c.r > c.g + 25 && c.g > c.b + 25;
            }
        return n;
    };
    rig.frame();
    const int with_outline = orange_pixels();
    const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "test-artifacts" / "map";
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> picture = rig.top_down();
    EXPECT_NE(stbi_write_png((dir / "site_outline.png").string().c_str(), rig.size(), rig.size(), 4, picture.data(),
                             rig.size() * 4),
              0);
    for (const auto h : rig.game.bomb_zone_red_indicators) rig.graph()[h].base_mut().set_visibility(false);
    for (const auto h : rig.game.bomb_zone_blue_indicators) rig.graph()[h].base_mut().set_visibility(false);
    rig.frame();
    const int without = orange_pixels();
    EXPECT_GT(with_outline, without + 200) << with_outline << " vs " << without;
}

}  // namespace gl_map_lighting_frames_test
