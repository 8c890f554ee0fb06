// Glass shards and the bomb beacon in whole frames on llvmpipe: shards fall
// and leave the window as it is without its pane; a planted bomb's beacon
// lights the floor around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "client/effects/dropped_bomb.hpp"
#include "client/effects/glass_shards.hpp"
#include "client/tests/support/map_frames.hpp"

namespace gl_glass_and_beacon_test {

using map_frames::FixtureMap;
using map_frames::MapFrames;
using map_frames::Rgb;
using map_frames::pixels;
using Type = datagen::LightDesc::Type;

bool same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
// The lowest pixel row (rows count up from the bottom) where the frame
// differs from `base`; -1 when it does not.
int lowest_changed_row(const std::vector<Rgb>& now, const std::vector<Rgb>& base) {
    for (int y = 0; y < map_frames::kSize; ++y)
        for (int x = 0; x < map_frames::kSize; ++x) {
            const std::size_t i = std::size_t(y) * map_frames::kSize + std::size_t(x);
            if (!same(now[i], base[i])) return y;
        }
    return -1;
}
int changed(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += !same(a[i], b[i]);
    return n;
}

// A physics step of the shards, their ageing, then a frame.
void advance(MapFrames& rig, float dt, bool draw = true) {
    quarn::GraphUpdateSwitches switches;
    rig.graph().update(glm::vec2(map_frames::kSize), dt, switches);
    client::glass::age_glass_shards(rig.game, rig.graph(), dt);
    if (draw) rig.frame();
}

TEST(GlGlassShards, ShardsFallThenTheWindowIsEmpty) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    map.box("backdrop_wall", {-4, 0, -5.2f}, {4, 4, -5}, {0.15f, 0.3f, 0.15f, 1});
    map.box("glass_window_breakable_1", {-1, 2.5f, -2.01f}, {1, 3.9f, -1.99f}, {0.8f, 0.9f, 1, 1});
    map.light("sun", {.type = Type::Directional, .intensity = 200.0f}, {0, 10, 0}, {0.2f, -1, -0.6f});
    rig.load(rig.write_map("glass_window", map.doc));
    auto& g = rig.game;
    ASSERT_EQ(g.glass_registry.panes.size(), 1u);
    // Upright, and high enough that the shards fall in view before they reach
    // the floor.
    rig.look({0, 2.5f, 3}, {0, 0, -1});

    // The window without its pane, as it must look once the shards are gone.
    auto& pane_node = rig.graph()[g.glass_registry.panes[0].mesh_handle].base_mut();
    pane_node.set_visibility(false);
    rig.frame();
    const auto empty = pixels(rig);
    pane_node.set_visibility(true);

    // Struck hard downward, so that even the lowest shards fall at once.
    g.pending_glass_breaks = {client::PendingGlassBreak{0, {0.0f, 0.0f}, {0, -20, 0}, 17}};
    client::glass::handle_glass_breaks(g, rig.scene(), rig.hub());
    ASSERT_GT(g.glass_shards.size(), 40u);
    rig.frame();
    int lowest = lowest_changed_row(pixels(rig), empty);
    ASSERT_GE(lowest, 0);
    const int first = lowest;
    const float dt = 0.05f;
    float elapsed = 0.0f;
    for (int i = 0; i < 4; ++i) {
        advance(rig, dt);
        elapsed += dt;
        const int now = lowest_changed_row(pixels(rig), empty);
        EXPECT_LT(now, lowest) << "frame " << i;
        lowest = now;
    }
    EXPECT_LT(lowest, first - 8);

    // Faded and gone at 6 s: the window as it is without its pane.
    while (!g.glass_shards.empty()) {
        advance(rig, dt, false);
        elapsed += dt;
    }
    EXPECT_NEAR(elapsed, 6.0f, dt);
    rig.frame();
    EXPECT_EQ(changed(pixels(rig), empty), 0);
}

// The summed colour distance of a frame from `base`.
int difference(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    int d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b);
    return d;
}

TEST(GlGlassShards, ShardsFadeOutInTheirLastSecond) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    map.box("backdrop_wall", {-4, 0, -5.2f}, {4, 4, -5}, {0.15f, 0.3f, 0.15f, 1});
    map.box("glass_window_breakable_1", {-1, 1.0f, -2.01f}, {1, 2.4f, -1.99f}, {0.8f, 0.9f, 1, 1});
    map.light("sun", {.type = Type::Directional, .intensity = 200.0f}, {0, 10, 0}, {0.2f, -1, -0.6f});
    rig.load(rig.write_map("glass_fade", map.doc));
    auto& g = rig.game;
    ASSERT_EQ(g.glass_registry.panes.size(), 1u);
    rig.look({0, 1.7f, 2}, {0, 0, -1});

    auto& pane_node = rig.graph()[g.glass_registry.panes[0].mesh_handle].base_mut();
    pane_node.set_visibility(false);
    rig.frame();
    const auto empty = pixels(rig);
    pane_node.set_visibility(true);

    g.pending_glass_breaks = {client::PendingGlassBreak{0, {0.0f, 0.0f}, {0, 0, -0.01f}, 17}};
    client::glass::handle_glass_breaks(g, rig.scene(), rig.hub());
    ASSERT_FALSE(g.glass_shards.empty());
    // Aged without physics steps, so the shards stay where they broke and
    // only their fade changes the frame.
    const float ages[] = {5.0f, 0.5f, 0.4f};
    std::vector<int> seen;
    for (const float dt : ages) {
        client::glass::age_glass_shards(g, rig.graph(), dt);
        ASSERT_FALSE(g.glass_shards.empty());
        rig.frame();
        seen.push_back(difference(pixels(rig), empty));
    }
    ASSERT_GT(seen[0], 0);
    EXPECT_LT(seen[1], seen[0] * 3 / 4) << seen[0] << " then " << seen[1];
    EXPECT_LT(seen[2], seen[1]) << seen[1] << " then " << seen[2];
    EXPECT_LT(seen[2], seen[0] / 2) << seen[0] << " then " << seen[2];
}

TEST(GlBombBeacon, APlantedBombsBeaconLightsTheFloor) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    map.light("sun", {.type = Type::Directional, .intensity = 30.0f}, {0, 10, 0}, {0, -1, -0.3f});
    rig.load(rig.write_map("beacon_floor", map.doc));
    auto& g = rig.game;
    rig.look({0, 1.6f, 1.5f}, {0, -0.8f, -1});
    const glm::vec3 site(0, 0, -1);
    const glm::vec3 beside[] = {{0.7f, 0, -1}, {-0.7f, 0, -1}, {0, 0, -1.6f}};
    rig.frame();
    const auto before = pixels(rig);
    std::vector<Rgb> floor_before;
    for (const glm::vec3 p : beside) floor_before.push_back(rig.at(p));

    g.bomb_state.planted = true;
    g.bomb_state.position = site;
    client::game_bomb::update_dropped_bomb(g, rig.graph());
    client::game_bomb::update_bomb_beacon(g, rig.graph());
    // At a beep's flash: at rest the beacon glows at a ninth of that.
    g.bomb_beacon_phase = 1.0f;
    g.update_bomb_beep(rig.scene(), 0.0f, rig.hub());
    rig.frame();
    for (std::size_t i = 0; i < std::size(beside); ++i) {
        const Rgb lit = rig.at(beside[i]);
        EXPECT_GT(lit.sum(), floor_before[i].sum() + 20) << lit << " vs " << floor_before[i];
        EXPECT_GE(lit.r, lit.b) << "amber, not blue: " << lit;
    }

    // Defused: box and light go, and the floor is as before.
    g.bomb_state.planted = false;
    client::game_bomb::update_dropped_bomb(g, rig.graph());
    client::game_bomb::update_bomb_beacon(g, rig.graph());
    rig.frame();
    EXPECT_EQ(changed(pixels(rig), before), 0);
}

}  // namespace gl_glass_and_beacon_test
