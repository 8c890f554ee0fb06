// The settings menu and the crosshair editor drawn on llvmpipe through the
// menu text, reached by key presses, and written to
// bin/test-artifacts/menus/ for a person to look at.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_menus_test {

using namespace quarn;
namespace fs = std::filesystem;

// Builds a game from a fixture and a one-worker renderer, then alternates between feeding the menu
// keys and drawing the menu into an off-screen texture. The pixels read back serve twice: a
// brightness count shows that text was drawn, and a PNG keeps the picture. Both sizes here also
// fix the render target, the layout area and the row length used in the pixel arithmetic, so they
// must agree everywhere.
constexpr int W = 1280;
constexpr int H = 720;

// Counts pixels far brighter than the menu's dark background.
int bright_pixels(const std::vector<std::uint8_t>& rows, int y0, int y1) {
    // All three channels must exceed 150, so white or light grey text counts while a strong single
    // colour such as (255, 0, 0) does not.
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < W; ++x) {
            // Four bytes per pixel and W pixels per row: x = 2, y = 1 starts at byte (1280 + 2) *
            // 4 = 5128.
            const std::uint8_t* p = &rows[(std::size_t(y) * W + std::size_t(x)) * 4];
            if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++n;
        }
    return n;
}

TEST(GlMenus, SettingsAndTheEditorAreDrawnFromKeyPresses) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    // The link gives an absolute path, which stays valid when the working folder changes below.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    game_test_support::GameFixture fixture;
    client::ClientConfig config;
    config.update_url = "http://127.0.0.1:9";
    client::Game game = fixture.build(config);
    game.text_input_active = game.editing_player_name = game.force_name_entry = false;

    ResourceHub hub{AsyncTaskPool::create(1).value()};
    auto renderer = Renderer::new_(backend, PhysicalSize{std::uint32_t(W), std::uint32_t(H)}, hub).value();
    auto target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(W, H));
    ObjectPool<UiContext> uis;
    const auto ui_handle = uis.spawn(UiContext(glm::vec2(W, H)));
    GraphicsContext graphics;
    // The font is read relative to the working folder; the fixture's is empty.
    fs::current_path(bin);
    game.construct_menu_user_interface(uis);
    // Back to the fixture's folder, so that later relative paths resolve there again.
    fs::current_path(fixture.folder.dir.path());

    auto draw = [&] {
        // The text is rebuilt from the game state before the layout, so a draw after key presses
        // shows their effect.
        game.refresh_menu_display_text(uis, graphics);
        UiContext& ui = uis[ui_handle];
        // The queue is polled until it is empty, so that the layout below starts with no message
        // waiting.
        while (ui.poll_message()) {
        }
        ui.update(glm::vec2(W, H), 0.0f);
        renderer->uniform_memory_allocator.clear();
        EXPECT_TRUE(renderer->render_ui(UiRenderRequest{ui, hub, target, Rgba8{0, 0, 0, 255}}).has_value());
        // The renderer keeps its UI frame buffers under the target's identity hash, so the lookup
        // works only after render_ui has drawn to this target; at() throws if there is no entry.
        const auto bottom_up =
            renderer->ui_target_frame_buffers.at(target.untyped().identity_hash())->read_pixels(ReadTarget::Color, 0).value();
        std::vector<std::uint8_t> rows(bottom_up.size());
        // OpenGL returns the bottom row first and a PNG starts at the top, so row 0 is taken from
        // row 719 and row 719 from row 0.
        for (int y = 0; y < H; ++y)
            std::copy_n(bottom_up.begin() + std::ptrdiff_t(H - 1 - y) * W * 4, W * 4,
                        rows.begin() + std::ptrdiff_t(y) * W * 4);
        return rows;
    };
    auto write = [&](const std::vector<std::uint8_t>& rows, const char* name) {
        const fs::path dir = bin / "test-artifacts" / "menus";
        fs::create_directories(dir);
        // A failed assertion here leaves just this lambda, and the test goes on.
        ASSERT_NE(stbi_write_png((dir / name).c_str(), W, H, 4, rows.data(), W * 4), 0);
    };

    // The settings menu is entered by setting the state; the editor below is reached by keys
    // alone.
    game.game_state = client::GameState::SettingsMenu;
    const auto settings = draw();
    EXPECT_NE(game.menu_display_text.find("Mouse Sensitivity"), std::string::npos);
    EXPECT_GT(bright_pixels(settings, 0, H), 500);
    write(settings, "settings.png");

    // Four rows down from Mouse Sensitivity, the editor opens with Enter.
    auto press = [&](KeyCode key) {
        // A press is followed by its release, so repeated calls count as separate presses and not
        // as one held key.
        game.route_menu_key_input(key, true);
        game.route_menu_key_input(key, false);
    };
    for (int i = 0; i < 4; ++i) press(KeyCode::ArrowDown);
    press(KeyCode::Enter);
    ASSERT_EQ(game.game_state, client::GameState::CrosshairEditor);
    for (int i = 0; i < 7; ++i) press(KeyCode::ArrowDown);
    EXPECT_EQ(game.crosshair_editor_selection, client::CrosshairEditorOption::ArmLength);
    press(KeyCode::ArrowRight);
    // One step to the right must give 6.0, and the drawn text below must show the same value.
    EXPECT_EQ(game.settings.crosshair.default_style.arm_length, 6.0f);
    const auto editor = draw();
    EXPECT_NE(game.menu_display_text.find("> Arm length < 6.0 >"), std::string::npos);
    EXPECT_GT(bright_pixels(editor, 0, H), 500);
    write(editor, "crosshair_editor.png");
}

}  // namespace gl_menus_test
