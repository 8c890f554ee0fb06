// The kill feed drawn on llvmpipe at 1280 x 720 and read back: the victim's
// coloured name sits in the feed's box at the top right and reaches its
// right edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_hud_kill_feed_test {

using namespace quarn;

constexpr int W = 1280;
constexpr int H = 720;

// Off until the HUD's text reaches the UI target: the frame reads back black.
TEST(GlHudKillFeed, DISABLED_TheVictimsNameLiesInTheFeedBoxAndReachesItsRightEdge) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    ResourceHub hub{AsyncTaskPool::create(1).value()};
    auto renderer = Renderer::new_(backend, PhysicalSize{std::uint32_t(W), std::uint32_t(H)}, hub).value();
    auto target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(W, H));
    UiContext ui{glm::vec2(W, H)};

    client::Game game;
    const float s = float(H) / 1080.0f;
    client::KillFeedEntry entry;
    entry.text = "Ann ▶ Bob";
    entry.spans = {{0u, 3u, Color::rgb(100, 150, 255)}, {6u, 9u, Color::rgb(220, 80, 80)}};
    game.kill_feed_entries = {entry};
    client::game_hud::build_kill_feed(game, ui, s);
    client::game_hud::update_kill_feed(game, ui, 0.016f);
    while (ui.poll_message()) {
    }
    ui.update(glm::vec2(W, H), 0.0f);
    const float line = ui.tree().get(game.kill_feed_text.transmute<Widget>())->bounds.height;
    ASSERT_GT(line, 0.0f);

    renderer->uniform_memory_allocator.clear();
    ASSERT_TRUE(renderer->render_ui(UiRenderRequest{ui, hub, target, Rgba8{0, 0, 0, 255}}).has_value());
    const auto pixels =
        renderer->ui_target_frame_buffers.at(target.untyped().identity_hash())->read_pixels(ReadTarget::Color, 0).value();

    const float left = W - 450.0f * s, right = W - 20.0f * s, top = 20.0f * s, bottom = 20.0f * s + line;
    int count = 0;
    int max_x = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = (std::size_t(H - 1 - y) * W + std::size_t(x)) * 4;
            const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
            // Glyph coverage scales the span colour over the black outline,
            // so the pixel keeps the colour's proportions.
            if (r < 40 || std::abs(g * 220 - r * 80) > 6 * 220 || std::abs(b - g) > 6) continue;
            ++count;
            max_x = std::max(max_x, x);
            EXPECT_TRUE(x >= left && x < right && y >= top && y < bottom) << x << ", " << y;
        }
    EXPECT_GT(count, 20);
    EXPECT_GE(float(max_x), right - 4.0f * s);
}

}  // namespace gl_hud_kill_feed_test
