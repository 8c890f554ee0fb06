// The camera's field of view on llvmpipe: zooming widens a target on screen
// by the ratio of the tangents of the two fields of view.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/presentation/camera_presentation.hpp"
#include "client/tests/support/map_frames.hpp"

namespace gl_camera_zoom_test {

using map_frames::FixtureMap;
using map_frames::MapFrames;
using Type = datagen::LightDesc::Type;
constexpr float PI = std::numbers::pi_v<float>;

quarn::PoolHandle<quarn::Node> node_named(quarn::Graph& graph, std::string_view name) {
    auto& pool = graph.pool();
    for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
        const auto h = pool.handle_from_index(i);
        if (!h.is_none() && graph[h].base().name().view() == name) return h;
    }
    return {};
}

// Pixels of the middle rows not showing the clear colour, per row.
float drawn_width(const MapFrames& rig) {
    int drawn = 0;
    for (int y = map_frames::kSize / 2 - 1; y <= map_frames::kSize / 2; ++y)
        for (int x = 0; x < map_frames::kSize; ++x) {
            const auto c = rig.pixel_at(x, y);
            drawn += !(c.r == MapFrames::kClear.r && c.g == MapFrames::kClear.g && c.b == MapFrames::kClear.b);
        }
    return float(drawn) / 2.0f;
}

TEST(GlCameraZoom, ZoomingWidensATargetByTheRatioOfTheTangents) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend);
    FixtureMap map;
    // A bright post far above the floor, against nothing.
    constexpr float half_width = 1.05f, distance = 20.0f;
    map.box("material_concrete_post", {-half_width, 8, distance - 0.5f}, {half_width, 12, distance + 0.5f},
            {0.9f, 0.9f, 0.9f, 1});
    map.light("sun", {.type = Type::Directional, .intensity = 1366.0f}, {0, 30, 0}, {0, -1, 1});
    rig.load(rig.write_map("zoom_post", map.doc));
    rig.game.camera = node_named(rig.graph(), "test_camera");
    ASSERT_FALSE(rig.game.camera.is_none());
    rig.look({0, 10, 0}, {0, 0, 1});

    rig.game.settings.fov = game::axis::Degrees{90.0f};
    const auto width_at = [&](bool zoomed) {
        rig.game.is_zoomed = zoomed;
        // Long enough for the smoothing to settle.
        for (int i = 0; i < 200; ++i)
            client::game_camera::update_field_of_view(rig.game, rig.graph(), 0.05f, std::nullopt);
        rig.frame();
        return drawn_width(rig);
    };
    // The frame is square: its half width at the target is the vertical one.
    const auto expected = [&](float horizontal_degrees) {
        const float half_height = std::tan(horizontal_degrees * PI / 360.0f) / (16.0f / 9.0f);
        return 2.0f * half_width / (2.0f * (distance - 0.5f) * half_height) * float(map_frames::kSize);
    };
    const float wide = width_at(false);
    const float narrow = width_at(true);
    const float ratio = std::tan(45.0f * PI / 180.0f) / std::tan(12.5f * PI / 180.0f);
    EXPECT_NEAR(wide, expected(90.0f), 2.0f);
    EXPECT_NEAR(narrow, expected(90.0f) * ratio, 2.0f) << "wide " << wide;
}

}  // namespace gl_camera_zoom_test
