// The HUD drawn on llvmpipe at 1280 x 720 through the UI renderer and read
// back: where the kill feed's coloured names land, the outline around a
// white text, the banner's centring, and a whole playing frame written out
// for a person to look at.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/ui/hud/hud_text.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_hud_test {

using namespace quarn;
namespace fs = std::filesystem;

constexpr int W = 1280;
constexpr int H = 720;
const float S = float(H) / 1080.0f;

// A renderer drawing one interface into a W x H target.
struct Rig {
    ResourceHub hub{AsyncTaskPool::create(1).value()};
    std::shared_ptr<Renderer> renderer;
    ResourceHandle<TextureAsset> target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(W, H));
    UiContext ui{glm::vec2(W, H)};

    explicit Rig(std::shared_ptr<GraphicsBackend> backend)
        : renderer(Renderer::new_(std::move(backend), PhysicalSize{std::uint32_t(W), std::uint32_t(H)}, hub).value()) {}

    // Applies the queued messages, lays out, draws and reads back; rows from
    // the top, RGBA.
    std::vector<std::uint8_t> draw(Rgba8 clear) {
        while (ui.poll_message()) {
        }
        ui.update(glm::vec2(W, H), 0.0f);
        renderer->uniform_memory_allocator.clear();
        EXPECT_TRUE(renderer->render_ui(UiRenderRequest{ui, hub, target, clear}).has_value());
        const auto bottom_up =
            renderer->ui_target_frame_buffers.at(target.untyped().identity_hash())->read_pixels(ReadTarget::Color, 0).value();
        std::vector<std::uint8_t> rows(bottom_up.size());
        for (int y = 0; y < H; ++y)
            std::copy_n(bottom_up.begin() + std::ptrdiff_t(H - 1 - y) * W * 4, W * 4, rows.begin() + std::ptrdiff_t(y) * W * 4);
        return rows;
    }
};

Rgba8 at(const std::vector<std::uint8_t>& p, int x, int y) {
    const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4;
    return Rgba8{p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// Glyph coverage scales a colour drawn over black: the pixel keeps the
// colour's proportions.
bool tinted(Rgba8 p, Color c) {
    if (p.r < 40) return false;
    return std::abs(int(p.g) * c.r - int(p.r) * c.g) <= 6 * c.r && std::abs(int(p.b) * c.r - int(p.r) * c.b) <= 6 * c.r;
}

TEST(GlHud, TheKillFeedVictimsNameLiesInTheFeedBoxAndReachesItsRightEdge) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    client::Game game;
    const Color victim = Color::rgb(220, 80, 80);
    client::KillFeedEntry entry;
    entry.text = "Ann ▶ Bob";
    entry.spans = {{0u, 3u, Color::rgb(100, 150, 255)}, {6u, 9u, victim}};
    entry.time_remaining = 5.0f;
    game.kill_feed_entries = {entry};
    client::game_hud::build_kill_feed(game, rig.ui, S);
    client::game_hud::update_kill_feed(game, rig.ui, 0.016f);
    const auto pixels = rig.draw(Rgba8{0, 0, 0, 255});
    const float line = rig.ui.tree().get(game.kill_feed_text.transmute<Widget>())->bounds.height;
    ASSERT_GT(line, 0.0f);

    const float left = W - 450.0f * S, right = W - 20.0f * S, top = 20.0f * S, bottom = 20.0f * S + line;
    int count = 0, max_x = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!tinted(at(pixels, x, y), victim)) continue;
            ++count;
            max_x = std::max(max_x, x);
            EXPECT_TRUE(x >= left && x < right && y >= top && y < bottom) << x << ", " << y;
        }
    EXPECT_GT(count, 20);
    EXPECT_GE(float(max_x), right - 4.0f * S);
}

TEST(GlHud, AWhiteOutlinedTextHasABlackHaloOfItsScaledRadius) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    client::ui::hud::HudTextShadows shadows;
    // 33 px: the outline's radius is 2 x 1.5 = 3 px.
    const float font = 33.0f;
    const float radius = 2.0f * client::ui::hud::hud_shadow_scale(font);
    client::ui::hud::HudTextSpec spec;
    spec.text = "HUD 42";
    spec.position = {100.0f, 100.0f};
    spec.font_size = font;
    client::ui::hud::build_hud_text(rig.ui, shadows, std::nullopt, spec);
    // A blue scene: the glyphs are grey levels of white over the black
    // outline, the outline black, and whatever the scene shows through is blue.
    const auto pixels = rig.draw(Rgba8{40, 80, 200, 255});
    auto glyph = [](Rgba8 p) { return p.r > 40 && std::abs(int(p.r) - int(p.b)) < 8; };
    auto scene = [](Rgba8 p) { return int(p.b) - int(p.r) > 8; };

    std::vector<glm::ivec2> white, black;
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const Rgba8 p = at(pixels, x, y);
            if (glyph(p)) white.push_back({x, y});
            if (p.r < 12 && p.g < 12 && p.b < 12) black.push_back({x, y});
        }
    ASSERT_GT(white.size(), 50u);
    ASSERT_GT(black.size(), 100u);
    // Distance from every black pixel to the nearest glyph pixel: none lies
    // beyond the radius (with a pixel of antialiasing), and the ring reaches it.
    float farthest = 0.0f;
    for (glm::ivec2 b : black) {
        float nearest = 1e9f;
        for (glm::ivec2 w : white) nearest = std::min(nearest, glm::length(glm::vec2(b - w)));
        EXPECT_LE(nearest, radius + 1.5f) << b.x << ", " << b.y;
        farthest = std::max(farthest, nearest);
    }
    EXPECT_GE(farthest, radius - 1.0f);
    // The scene never touches a glyph: the outline lies all around it.
    for (glm::ivec2 w : white)
        for (glm::ivec2 d : {glm::ivec2(1, 0), glm::ivec2(-1, 0), glm::ivec2(0, 1), glm::ivec2(0, -1)})
            EXPECT_FALSE(scene(at(pixels, w.x + d.x, w.y + d.y))) << w.x << ", " << w.y;
}

TEST(GlHud, TheBannerIsCentredOnTheScreen) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    client::Game game;
    game.my_player_id = game::PlayerId{1};
    game.game_phase = client::GamePhase::Playing;
    game.phase_timer = 65.9f;
    game.round_number = 7;
    game.local_team = game::Team::Red;
    game.round_attacker_team = game::Team::Red;
    game.bomb_carrier_team = game::Team::Red;
    game.total_players = 10;
    const client::game_hud::HudPass pass{rig.ui, S, glm::vec2(W, H), 0.016f};
    client::game_hud::build_phase_banner(game, pass);
    client::game_hud::update_phase_banner(game, pass);
    const auto pixels = rig.draw(Rgba8{0, 0, 0, 255});

    // The banner's orange main text, above the score line.
    const Color orange = Color::rgb(255, 180, 70);
    int min_x = W, max_x = -1;
    for (int y = 0; y < int(45.0f * S); ++y)
        for (int x = 0; x < W; ++x)
            if (tinted(at(pixels, x, y), orange)) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
            }
    ASSERT_GT(max_x - min_x, 100);
    EXPECT_NEAR((min_x + max_x + 1) / 2.0f, W / 2.0f, 2.0f);
}

// Readouts, banner, kill feed, chat and a half-faded flash, written to
// bin/test-artifacts/hud/hud_playing.png.
TEST(GlHud, APlayingFrameIsWrittenOutForAPerson) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    game_test_support::GameFixture fixture;
    client::ClientConfig config;
    config.player_name = "Alice";
    config.mac_override = "00:11:22:33:44:55";
    config.update_url = "http://127.0.0.1:9";
    client::Game game = fixture.build(config);
    std::ifstream in(bin / client::game_hud::HUD_FONT_PATH, std::ios::binary);
    ASSERT_TRUE(in.good());
    auto font = FontAsset::from_bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(font.has_value());
    game.hud_font = ResourceHandle<FontAsset>::new_embedded(std::move(*font));

    Rig rig(backend);
    game.my_player_id = game::PlayerId{1};
    game.game_phase = client::GamePhase::Playing;
    game.phase_timer = 65.9f;
    game.round_number = 7;
    game.red_score = 3;
    game.blue_score = 2;
    game.local_team = game::Team::Red;
    game.round_attacker_team = game::Team::Red;
    game.bomb_carrier_team = game::Team::Red;
    game.total_players = 10;
    client::KillFeedEntry kill;
    kill.text = "Ann ▶ Bob";
    kill.spans = {{0u, 3u, Color::rgb(220, 80, 80)}, {6u, 9u, Color::rgb(100, 150, 255)}};
    kill.time_remaining = 5.0f;
    game.kill_feed_entries = {kill, kill};
    game.chat_messages = {{"Ann", "rush b — now…", 9.0f}, {"", "Bob joined", 9.0f}};
    // Peak 1, half-way through its fade.
    game.local_flash_peak = 1.0f;
    game.local_flash_duration_remaining = 0.976f;
    client::game_hud::create_hud(game, rig.ui);
    client::game_hud::update_hud_content(game, rig.ui, 0.016f);
    const auto pixels = rig.draw(Rgba8{90, 120, 150, 255});

    // Half the flash's black over the scene colour.
    const Rgba8 scene = at(pixels, W / 2 + 200, H / 2 - 150);
    EXPECT_NEAR(scene.b, 150 / 2, 25);
    const fs::path dir = bin / "test-artifacts" / "hud";
    fs::create_directories(dir);
    const fs::path file = dir / "hud_playing.png";
    ASSERT_NE(stbi_write_png(file.c_str(), W, H, 4, pixels.data(), W * 4), 0);
    EXPECT_GT(fs::file_size(file), 1000u);
}

}  // namespace gl_hud_test
