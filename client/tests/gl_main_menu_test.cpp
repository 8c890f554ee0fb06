// The home screen drawn on llvmpipe at 1280 x 720 through the UI renderer,
// with the real fonts: key and mouse events through the client's event
// routing move the selection and open the career page; the title's red lies
// in its box. main_menu.png and career_page.png are written to
// bin/test-artifacts/menus/ for a person to look at.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>

#include "client/tests/support/menu_fixture.hpp"
#include "engine/core/renderer.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_main_menu_test {

using namespace quarn;
using client::GameState;
using client::MainMenuOption;

constexpr int W = 1280;
constexpr int H = 720;

std::filesystem::path beside_executable(const std::filesystem::path& relative) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative;
}

// A press and its release are separate events, so a full keystroke takes two calls.
OsEvent key(KeyCode k, bool pressed) {
    return {WindowEvent{WindowEvent::KeyboardInput{PhysicalKey::code(k),
                                                   pressed ? ElementState::Pressed : ElementState::Released,
                                                   std::nullopt, false}}};
}

// Joins the menu client to a renderer. send() changes the client's state without drawing; frame()
// brings the widgets up to date and returns their pixels. Widget bounds and text lines should be
// read after a frame(), which is what lays them out.
struct Screen {
    menu_fixture::MenuClient c;
    ResourceHub hub{AsyncTaskPool::create(1).value()};
    std::shared_ptr<Renderer> renderer;
    ResourceHandle<TextureAsset> target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(W, H));

    explicit Screen(std::shared_ptr<GraphicsBackend> backend) {
        renderer = Renderer::new_(std::move(backend), PhysicalSize{std::uint32_t(W), std::uint32_t(H)}, hub).value();
        auto bytes = read_file(beside_executable("data/fonts/DejaVuSansMono-Bold.ttf").string());
        // A missing font fails the test here, because the pixel counts depend on the real glyphs;
        // the check below keeps the empty result from being dereferenced.
        EXPECT_TRUE(bytes.has_value());
        if (bytes)
            if (auto font = FontAsset::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end())))
                c.game.hud_font = ResourceHandle<FontAsset>::new_embedded(std::move(*font));
    }
    // Settles before returning, so a test can check the selection or the open page straight after
    // the call.
    void send(const OsEvent& e) {
        c.game.route_os_event(e, c.window, &c.ui());
        c.settle();
    }
    // One driver pass, drawn and read back; top row first, RGBA.
    std::vector<std::uint8_t> frame() {
        // The order matters: the pass updates the widgets from the game's state, the layout places
        // them, and only then are they drawn.
        c.pass();
        c.ui().update(glm::vec2(W, H), 0.0f);
        renderer->uniform_memory_allocator.clear();
        // The clear colour is nearly black, far under the red limit in red_pixels(), so bare
        // ground is never counted.
        EXPECT_TRUE(renderer->render_ui(UiRenderRequest{c.ui(), hub, target, Rgba8{10, 10, 14, 255}}).has_value());
        const auto bottom_up =
            renderer->ui_target_frame_buffers.at(target.untyped().identity_hash())->read_pixels(ReadTarget::Color, 0).value();
        std::vector<std::uint8_t> rows(bottom_up.size());
        // Turns the bottom-up read-back over, so that pixel rows run the same way as the y of
        // widget bounds.
        for (int y = 0; y < H; ++y)
            std::copy_n(bottom_up.begin() + std::ptrdiff_t(H - 1 - y) * W * 4, W * 4, rows.begin() + std::ptrdiff_t(y) * W * 4);
        return rows;
    }
};

// Pixels of a red text over a dark ground, inside and outside a box.
std::pair<int, int> red_pixels(const std::vector<std::uint8_t>& p, const UiRect& box) {
    int inside = 0, outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4;
            // Red must be over 120 and more than about twice green and blue. With red 200, a green
            // of 99 passes and one of 100 does not, so white, grey and orange-like text is left
            // out.
            if (!(p[i] > 120 && p[i + 1] < p[i] / 2 && p[i + 2] < p[i] / 2)) continue;
            // One pixel of slack on each side for antialiased edges: a box at x 100 with width 50
            // takes x from 99 to 151.
            const bool in = x >= box.x - 1 && x <= box.x + box.width + 1 && y >= box.y - 1 && y <= box.y + box.height + 1;
            (in ? inside : outside)++;
        }
    // The count inside comes first; callers unpack the pair in this order.
    return {inside, outside};
}

void write_picture(const std::string& name, const std::vector<std::uint8_t>& pixels) {
    const auto dir = beside_executable("test-artifacts/menus");
    std::filesystem::create_directories(dir);
    // A zero result means the file was not written; the test is marked failed but runs on.
    EXPECT_NE(stbi_write_png((dir / name).string().c_str(), W, H, 4, pixels.data(), W * 4), 0) << name;
}

TEST(GlMainMenu, KeysAndTheMouseMoveTheSelectionAndOpenTheCareerPage) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Screen s(backend);
    auto& game = s.c.game;
    game.game_state = GameState::MainMenu;
    // No game scene here, so no 3D set: an opaque background.
    game.config.screenshot_interval = 0.0f;
    // The figures are set before the first frame and agree with each other: 12 matches and 7 wins
    // here and on the one map, 12 ratings, and no more clutches won than attempted.
    game.local_stats.career.matches = 12;
    game.local_stats.career.wins = 7;
    game.local_stats.career.kd = 1.18f;
    game.local_stats.career.clutch_won_by = {3, 1, 0, 0, 0};
    game.local_stats.career.clutch_att_by = {4, 3, 1, 0, 0};
    game.local_stats.ranks.casual = {12, 300};
    // The ratings climb from 0.90 to 1.02 in steps of 0.03 and start again every fifth entry, so
    // the history is not a flat line.
    for (int i = 0; i < 12; ++i) game.local_stats.rating_history.push_back({0.9f + 0.03f * float(i % 5), 0.0f, 0});
    game.local_stats.weapons = {{5, 40, 4100, 300, 120, 18}, {1, 11, 900, 80, 30, 4}};
    game.local_stats.maps = {{"harbor", 12, 7, 51, 40, 4.1f, 950.0f, 12.0f}};
    auto home = s.frame();

    // The title's red lies inside the title's box.
    const UiRect title = s.c.widget(game.menu_title).bounds;
    // Zero outside also means that nothing else on the home screen is red, which the career page
    // check below relies on.
    const auto [in, out] = red_pixels(home, title);
    EXPECT_GT(in, 2000);
    EXPECT_EQ(out, 0);
    write_picture("main_menu.png", home);

    // ArrowDown from Play, then the mouse over the next row, then a click.
    s.send(key(KeyCode::ArrowDown, true));
    // The selection is checked after the release as well, so a release that moved it a second time
    // would be noticed.
    s.send(key(KeyCode::ArrowDown, false));
    EXPECT_EQ(game.main_menu_selection, MainMenuOption::CareerStats);
    (void)s.frame();
    const auto& lines = s.c.ui().tree().formatted_text(game.menu_text)->lines;
    const UiRect text = s.c.widget(game.menu_text).bounds;
    // Line positions are relative to the text widget. With the text at y 300 and a line at 80 of
    // height 20, the middle is 390. Index 4 is the settings row and index 2 the career row.
    const double settings_y = text.y + lines[4].y + lines[4].height * 0.5;
    // The mouse goes to Settings first because the key already chose the career row; hovering that
    // one straight away would prove nothing.
    s.send({WindowEvent{WindowEvent::CursorMoved{double(text.x) + 20.0, settings_y}}});
    EXPECT_EQ(game.main_menu_selection, MainMenuOption::Settings);
    const double career_y = text.y + lines[2].y + lines[2].height * 0.5;
    s.send({WindowEvent{WindowEvent::CursorMoved{double(text.x) + 20.0, career_y}}});
    EXPECT_EQ(game.main_menu_selection, MainMenuOption::CareerStats);
    // The event carries no position, so the click lands on the row the last cursor move left
    // selected. The press alone opens the page.
    s.send({WindowEvent{WindowEvent::MouseInput{MouseButton::Left, 0, ElementState::Pressed}}});
    EXPECT_TRUE(game.stats_page_open);

    auto career = s.frame();
    // Fatal, since the next line reads the first element.
    ASSERT_FALSE(game.menu_dashboard.empty());
    const UiRect heading = s.c.widget(game.menu_dashboard[0]).bounds;
    const auto [heading_in, heading_out] = red_pixels(career, heading);
    EXPECT_GT(heading_in, 500);
    EXPECT_EQ(heading_out, 0) << "the home title is hidden behind the career page";
    // The pixel counts cover only red, so the hidden menu text is checked through its widget.
    EXPECT_FALSE(s.c.widget(game.menu_text).layout.visible);
    write_picture("career_page.png", career);

    // Escape closes the page again.
    s.send(key(KeyCode::Escape, true));
    // The press is enough, and no frame is needed, as send() has already settled the client.
    EXPECT_FALSE(game.stats_page_open);
}

}  // namespace gl_main_menu_test
