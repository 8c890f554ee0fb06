// Debug lines on llvmpipe against a depth buffer that stands for a wall.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/debug_renderer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_debug_renderer_test {

using namespace quarn;

constexpr int kSize = 64;

// NDC y of the centre of the pixel row, counted from the bottom.
float row_centre(int row) { return (float(row) + 0.5f) / (kSize / 2.0f) - 1.0f; }

TEST(GlDebugRenderer, LinesBehindTheDepthAreHiddenAndLinesInFrontKeepTheirColour) {
    QUARN_REQUIRE_OWN_GL_BACKEND(server);
    GraphicsBackend& backend = *server;
    const RendererResources resources = RendererResources::create(backend).value();
    UniformBufferCache uniforms(server);
    auto color = backend.create_2d_render_target("Color", GpuPixelFormat::RGBA8, kSize, kSize).value();
    auto depth = backend.create_2d_render_target("Depth", GpuPixelFormat::D32F, kSize, kSize).value();
    auto target = backend
                      .create_frame_buffer(FrameAttachment{AttachmentRole::Depth, depth, 0},
                                           {FrameAttachment{AttachmentRole::Color, color, 0}})
                      .value();
    const Rect viewport{0, 0, kSize, kSize};
    // The wall: everything at window depth 0.5 (NDC z 0).
    target->clear(viewport, Rgba8{0, 0, 0, 255}, 0.5f, 0);
    auto pixel = [&](int x, int row) {
        const auto bytes = target->read_pixels(ReadTarget::Color, 0).value();
        const std::size_t i = (std::size_t(row) * kSize + std::size_t(x)) * 4;
        return Rgba8{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    };

    DebugRenderer lines = DebugRenderer::create(backend).value();
    // Zero lines: still one draw, nothing drawn.
    lines.set_lines({});
    auto counters = lines.render(backend, uniforms, viewport, target, glm::mat4(1.0f), resources);
    ASSERT_TRUE(counters.has_value()) << counters.error().to_string();
    EXPECT_EQ(counters->draw_calls, 1u);
    EXPECT_EQ(counters->triangles, 0u);
    EXPECT_EQ(pixel(20, 16), (Rgba8{0, 0, 0, 255}));

    const Line drawn_lines[] = {
        // In front of the wall, translucent: drawn unblended.
        {glm::vec3(-1.0f, row_centre(16), -0.5f), glm::vec3(1.0f, row_centre(16), -0.5f), Color::rgba(0, 255, 0, 77)},
        // Behind the wall.
        {glm::vec3(-1.0f, row_centre(48), 0.5f), glm::vec3(1.0f, row_centre(48), 0.5f), Color::rgba(255, 0, 0, 255)},
        // A point, not a segment.
        {glm::vec3(0.0f), glm::vec3(0.0f), Color::rgba(0, 0, 255, 255)},
    };
    lines.set_lines(drawn_lines);
    counters = lines.render(backend, uniforms, viewport, target, glm::mat4(1.0f), resources);
    ASSERT_TRUE(counters.has_value()) << counters.error().to_string();
    EXPECT_EQ(counters->draw_calls, 1u);
    EXPECT_EQ(pixel(20, 16), (Rgba8{0, 255, 0, 77}));
    EXPECT_EQ(pixel(20, 48), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(pixel(20, 32), (Rgba8{0, 0, 0, 255}));
    // The lines wrote no depth.
    const auto depths = target->read_pixels(ReadTarget::Depth, 0);
    ASSERT_TRUE(depths.has_value());
    float d = 0.0f;
    std::memcpy(&d, depths->data() + (std::size_t(16) * kSize + 20) * sizeof(float), sizeof d);
    EXPECT_NEAR(d, 0.5f, 1e-3f);
}

}  // namespace gl_debug_renderer_test
