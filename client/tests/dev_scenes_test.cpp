// The scenario-driven developer scenes in the living presentation frame.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "client/dev_scenes/dev_scenes.hpp"
#include "client/tests/support/presentation_frame.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/log.hpp"

namespace dev_scenes_test {

using presentation_test::PresentationFrame;

// Walks the pool by slot index and skips slots that yield no handle. The match is by prefix, so
// one call can collect a whole group such as the axis cubes.
std::vector<quarn::PoolHandle<quarn::Node>> named(quarn::Graph& graph, std::string_view prefix) {
    std::vector<quarn::PoolHandle<quarn::Node>> out;
    const auto& pool = graph.pool();
    for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
        const auto h = pool.handle_from_index(i);
        if (!h.is_none() && graph[h].base().name().view().starts_with(prefix)) out.push_back(h);
    }
    return out;
}

// The name is also matched as a prefix, hence the check that exactly one node fits. A missing node
// returns NaN, so the distance checks of the caller fail as well instead of the test reading an
// empty vector.
glm::vec3 position_of(quarn::Graph& graph, std::string_view name) {
    const auto found = named(graph, name);
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? glm::vec3(NAN) : *graph[found.front()].base().local_transform().position();
}

TEST(DevScenes, AxisCubesOnceAroundThePlayerWithTheForwardCubeAhead) {
    for (const float yaw : {0.0f, 1.0f, -2.5f}) {
        // A new frame is needed for each yaw, because the cubes are placed once and would stay
        // where the first yaw put them.
        PresentationFrame f;
        f.game.config.test_scenario = "axis_test";
        f.game.player.state.position = glm::vec3(5, 0, -3);
        f.game.player.state.yaw = yaw;
        f.frame();
        f.frame();
        const glm::vec3 p = f.game.player.state.position;
        // Forward is (sin yaw, cos yaw) in x and z, so yaw 0 looks along +Z. The cube stands 3
        // units out and 1.7 above the player's position. At yaw 1 that is about 2.52 in x and 1.62
        // in z.
        const glm::vec3 ahead = position_of(f.graph(), "axis_FWD_orange") - p;
        EXPECT_NEAR(ahead.y, 1.7f, 1e-5f);
        EXPECT_NEAR(ahead.x, 3.0f * std::sin(yaw), 1e-4f) << yaw;
        EXPECT_NEAR(ahead.z, 3.0f * std::cos(yaw), 1e-4f) << yaw;
        // The axis cubes keep their world directions whatever the yaw.
        EXPECT_NEAR(glm::length(position_of(f.graph(), "axis_+X_red_BACKWARD") - p - glm::vec3(3, 1.7f, 0)), 0, 1e-5f);
        EXPECT_NEAR(glm::length(position_of(f.graph(), "axis_-Z_cyan_RIGHT") - p - glm::vec3(0, 1.7f, -3)), 0, 1e-5f);
        const auto cubes = named(f.graph(), "axis_");
        EXPECT_EQ(cubes.size(), 7u);  // placed once over two frames
        for (const auto h : cubes) {
            EXPECT_EQ(f.graph()[h].cast<quarn::Mesh>()->render_path(), quarn::RenderPath::Deferred);
            EXPECT_EQ(*f.graph()[h].base().local_transform().scale(), glm::vec3(1.5f));
        }
    }
}

TEST(DevScenes, FoliageShowcaseStandsAheadAlongTheRightVector) {
    struct Shape {
        float height, radius;
        std::uint32_t segments;
    };
    // The two taller plants have a radius of 0.08 times their height. The same factor would give
    // 0.048 for the 0.6 plant, which is raised to 0.05. Its segment count is likewise held at 6,
    // where the ratio of the others would give 4.
    for (const Shape s : {Shape{0.6f, 0.05f, 6}, Shape{1.5f, 0.12f, 10}, Shape{4.0f, 0.32f, 27}}) {
        const auto shape = client::game_init::foliage_shape(s.height);
        EXPECT_NEAR(shape.radius, s.radius, 1e-6f) << s.height;
        EXPECT_EQ(shape.segments, s.segments) << s.height;
    }
    PresentationFrame f;
    f.game.config.test_scenario = "foliage_sway";
    f.game.player.state.position = glm::vec3(1, 0.5f, 2);
    f.game.player.state.yaw = 0.0f;  // facing +Z, right is -X
    const std::size_t before = f.game.foliage_materials.size();
    f.frame();
    f.frame();
    const glm::vec3 p = f.game.player.state.position;
    // All three stand 4 units ahead. With right at -X, the grass at +2 is on the player's left and
    // the tree at -2 on the right.
    EXPECT_NEAR(glm::length(position_of(f.graph(), "no_col_foliage_grass") - p - glm::vec3(2, 0, 4)), 0, 1e-5f);
    EXPECT_NEAR(glm::length(position_of(f.graph(), "no_col_foliage_foliage") - p - glm::vec3(0, 0, 4)), 0, 1e-5f);
    EXPECT_NEAR(glm::length(position_of(f.graph(), "no_col_foliage_tree") - p - glm::vec3(-2, 0, 4)), 0, 1e-5f);
    // Two frames ran, but just three materials were added, so the showcase is built once.
    ASSERT_EQ(f.game.foliage_materials.size(), before + 3);
    // This relies on the tree being the last of the three to add its material.
    auto tree = f.game.foliage_materials.back().data();
    EXPECT_EQ(tree->shader().data()->definition().name, "GLTFFoliageShader");
    const auto* gamma = tree->property("properties", "swayMaskGamma");
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(*gamma, quarn::MaterialValue(3.0f));
}

TEST(DevScenes, LeftRightTimelinePlaysFiveShotsASideAtSixtyFps) {
    // The pure timeline: slots 0.2 s apart from 0.9 s (right) and 2.6 s (left).
    const auto first = client::game_init::hrtf_lr_step(0.95, false, -1, -1);
    EXPECT_TRUE(first.sync_beep);
    EXPECT_EQ(first.right_slot, 0);
    EXPECT_FALSE(first.left_slot.has_value());
    // (1.55 - 0.9) / 0.2 is 3.25, so slot 3 is due although slot 0 was the last one played. Slots
    // 1 and 2 are dropped and not caught up.
    EXPECT_EQ(client::game_init::hrtf_lr_step(1.55, true, 0, -1).right_slot, 3);  // a skipped slot plays the latest
    // At 1.9 s the fifth right slot has just ended. Slot 4 was not played in this call sequence,
    // and it is not played late either.
    EXPECT_FALSE(client::game_init::hrtf_lr_step(1.9, true, 3, -1).right_slot.has_value());

    PresentationFrame f;
    f.game.config.test_scenario = "hrtf_lr_test";
    f.game.player.state.is_alive = false;
    quarn::log::Capture log;
    f.frame();  // nothing runs for the dead; the timeline has not started
    EXPECT_FALSE(f.game.hrtf_lr_start.has_value());
    f.game.player.state.is_alive = true;
    // 240 steps of 16.667 ms cover about 4 s, which goes past the last left slot at 2.6 + 4 * 0.2
    // = 3.4 s. The clock moves after each frame, so the first living frame starts the timeline at
    // zero.
    for (int i = 0; i < 4 * 60; ++i) {
        f.frame();
        f.session.fixture.clock.time += std::chrono::microseconds(16'667);
    }
    EXPECT_EQ(log.count("HRTF_LR sync-beep"), 1u);
    EXPECT_EQ(log.count("HRTF_LR right slot="), 5u);
    EXPECT_EQ(log.count("HRTF_LR left slot="), 5u);
    // Slots count from 0, so 4 is the fifth and last shot of a side.
    EXPECT_EQ(f.game.hrtf_lr_right_slot, 4);
    EXPECT_EQ(f.game.hrtf_lr_left_slot, 4);
}

}  // namespace dev_scenes_test
