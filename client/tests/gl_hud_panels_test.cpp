// HUD panels drawn on llvmpipe at 1280 x 720 and read back: a damage arc
// from straight ahead lies above the screen centre; the open buy menu, the
// recap, the voice panel and the pick-up prompt are written to
// bin/test-artifacts/hud/ for a person to look at.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cmath>
#include <filesystem>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/font_atlas.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_hud_panels_test {

using namespace quarn;

// Layout positions are in units of a screen 1080 high, and S turns them into pixels of this
// target: 720 / 1080 = 0.667, so 30 units are 20 pixels.
constexpr int W = 1280;
constexpr int H = 720;
constexpr float S = float(H) / 1080.0f;

// Beside the test executable, like the game's data folder.
std::filesystem::path beside_executable(const std::filesystem::path& relative) {
    // The link names the running binary, so the path does not depend on the directory the test is
    // started from.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative;
}

// One HUD drawn off screen. A test fills game, calls build and update functions with pass(), then
// apply() and draw() in that order. Members are initialised in declaration order, and hub must
// exist before the constructor body hands it to the renderer.
struct Frame {
    std::shared_ptr<GraphicsBackend> backend;
    ResourceHub hub{AsyncTaskPool::create(1).value()};
    std::shared_ptr<Renderer> renderer;
    // draw() finds the frame buffer by this handle's identity, so rendering and reading back must
    // use the same handle.
    ResourceHandle<TextureAsset> target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(W, H));
    UiContext ui{glm::vec2(W, H)};
    client::Game game;

    explicit Frame(std::shared_ptr<GraphicsBackend> b) : backend(std::move(b)) {
        renderer = Renderer::new_(backend, PhysicalSize{std::uint32_t(W), std::uint32_t(H)}, hub).value();
        // The HUD's monospaced font, so that the recap's columns line up.
        if (auto bytes = read_file(beside_executable("data/fonts/DejaVuSansMono-Bold.ttf").string())) {
            if (auto font = FontAsset::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end())))
                game.hud_font = ResourceHandle<FontAsset>::new_embedded(std::move(*font));
        }
    }
    // The build calls use the default of zero elapsed time; an update that should see time go by
    // passes its own dt.
    client::game_hud::HudPass pass(float dt = 0.0f) { return {ui, S, glm::vec2(W, H), dt}; }
    // Polling until nothing is left is what applies the queued widget changes, hence the empty
    // loop body. Layout comes second, so that it works on the changed widgets; a draw without
    // apply() would miss them.
    void apply() {
        while (ui.poll_message()) {
        }
        ui.update(glm::vec2(W, H), 0.0f);
    }
    // Top row first, RGBA.
    std::vector<std::uint8_t> draw() {
        renderer->uniform_memory_allocator.clear();
        // A fatal ASSERT needs a function returning void, so a failed render is only recorded here
        // and the code goes on to the read-back.
        EXPECT_TRUE(renderer->render_ui(UiRenderRequest{ui, hub, target, Rgba8{0, 0, 0, 255}}).has_value());
        const auto bottom_up =
            renderer->ui_target_frame_buffers.at(target.untyped().identity_hash())->read_pixels(ReadTarget::Color, 0).value();
        std::vector<std::uint8_t> out(bottom_up.size());
        // The read-back starts with the bottom row, so rows are swapped end for end: output row 0
        // comes from row 719 and output row 719 from row 0.
        for (int y = 0; y < H; ++y)
            std::copy_n(bottom_up.begin() + std::ptrdiff_t(H - 1 - y) * W * 4, W * 4,
                        out.begin() + std::ptrdiff_t(y) * W * 4);
        return out;
    }
};

// Expects rows from the top, W * 4 bytes each, as draw() returns them. The writer returns 0 on
// failure, which fails the test but does not stop it.
void write_picture(const std::string& name, const std::vector<std::uint8_t>& pixels) {
    const auto dir = beside_executable("test-artifacts/hud");
    std::filesystem::create_directories(dir);
    EXPECT_NE(stbi_write_png((dir / name).string().c_str(), W, H, 4, pixels.data(), W * 4), 0) << name;
}

TEST(GlHudPanels, AnArcFromStraightAheadLiesAboveTheCentre) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Frame f(backend);
    // The hit direction below has the same angle as the yaw, so the relative angle is zero. A yaw
    // other than zero matters: an arc placed by the world angle alone would be turned by 1.1
    // radians, about 63 degrees, and miss the bounds.
    f.game.player.state.yaw = 1.1f;
    f.game.damage_indicators = {{1.1f, 1.5f}};
    client::game_hud::update_damage_indicators(f.game, f.pass());
    f.apply();
    const auto pixels = f.draw();

    int count = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4;
            // Keeps clearly red pixels only; the black ground and the faint antialiased edges drop
            // out.
            if (pixels[i] < 100 || pixels[i + 1] > 60 || pixels[i + 2] > 60) continue;
            ++count;
            // On the ring's upper 50 degrees (with a pixel of slack).
            const float dx = float(x) + 0.5f - W / 2.0f, dy = float(y) + 0.5f - H / 2.0f;
            // Back in layout units, so the ring's limits hold whatever the target's height.
            const float r = std::hypot(dx, dy) / S;
            EXPECT_LT(dy, -100.0f * S) << x << ", " << y;
            EXPECT_TRUE(r > 108.0f && r < 124.0f) << x << ", " << y << " r " << r;
            // 0.4363323 radians are 25 degrees, half the arc. The limit is 122 * 0.667 * 0.423 +
            // 2, about 36 pixels to either side.
            EXPECT_LT(std::abs(dx), 122.0f * S * std::sin(0.4363323f) + 2.0f) << x << ", " << y;
        }
    // The arc covers about 12 x 106 units.
    EXPECT_GT(count, int(0.6f * 12.0f * 106.0f * S * S));
}

TEST(GlHudPanels, BuyMenuAndRecapPicturesForAPerson) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    {
        Frame f(backend);
        // The widgets are built while the menu is still closed; the update after the flag is set
        // has to show them.
        client::game_hud::build_buy_menu(f.game, f.pass());
        f.game.buy_menu_open = true;
        auto& inv = f.game.player.weapons;
        inv.money = 1000;
        inv.utility = {game::weapon::Weapon(game::weapon::WeaponType::Flashbang),
                       game::weapon::Weapon(game::weapon::WeaponType::Flashbang)};
        f.game.my_refundable_slots = {7};
        client::game_hud::update_buy_menu(f.game, f.pass(0.016f));
        f.apply();
        const auto pixels = f.draw();
        write_picture("buy_menu.png", pixels);
        // The panel's fill shows at its top-left, inside the outline.
        const std::size_t i = (std::size_t(H / 2 - int(170 * S)) * W + std::size_t(W / 2 - int(230 * S))) * 4;
        // (20, 25, 35) at alpha 245 over black.
        EXPECT_NEAR(pixels[i], 20, 2);
        // Blending gives 25 * 245 / 255 = 24, and for blue 35 * 245 / 255 = 33.6, both within the
        // tolerance of 2.
        EXPECT_NEAR(pixels[i + 1], 25, 2);
        EXPECT_NEAR(pixels[i + 2], 35, 2);
    }
    {
        // A fresh Frame, so nothing of the buy menu can show in the recap.
        Frame f(backend);
        client::game_hud::build_round_summary(f.game, f.pass());
        f.game.match_recap_active = true;
        f.game.match_recap_timer = 20.0f;
        f.game.recap_winner = game::Team::Red;
        f.game.recap_final_red = 13;
        f.game.recap_final_blue = 9;
        auto row = [](std::string name, game::Team team, float rating, std::uint32_t k, std::uint32_t d) {
            game::protocol::messages::MatchStatLine l;
            l.name = std::move(name), l.team = team, l.rating = rating, l.kills = k, l.deaths = d;
            // Damage follows the kills to make the rows differ: 24 kills give 136, 9 give 76.
            l.adr = 40.0f + 4.0f * float(k), l.kast = 0.7f, l.hs_pct = 0.45f, l.career_rating = 1.05f;
            return l;
        };
        // One name has a letter outside ASCII, which takes more bytes than columns, so the picture
        // shows whether the columns still line up.
        f.game.match_stat_rows = {row("Ann", game::Team::Red, 1.42f, 24, 12), row("Bob", game::Team::Red, 0.81f, 9, 18),
                                  row("Cyd", game::Team::Blue, 1.10f, 18, 15),
                                  row("Zoë", game::Team::Blue, 0.95f, 14, 17)};
        // The second update runs on widgets that the first apply() has already laid out.
        for (int frame = 0; frame < 2; ++frame) {
            client::game_hud::update_match_recap(f.game, f.pass(0.016f));
            f.apply();
        }
        write_picture("recap.png", f.draw());
    }
}

// The voice panel with two teammates talking and the pick-up prompt over a
// dropped rifle, as the HUD shows them.
TEST(GlHudPanels, VoicePanelAndPickupPromptPicturesForAPerson) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Frame f(backend);
    // The ids 3 and 5 are the ones listed as talking below, so each speaker has a named player.
    for (const auto& [id, name] : {std::pair{3u, "Bob"}, std::pair{5u, "Cid"}}) {
        game::protocol::messages::NetworkPlayer p;
        p.name = name;
        f.game.remote_players[game::PlayerId{id}] = p;
    }
    client::game_hud::build_voice_panel(f.game, f.pass());
    client::game_hud::build_player_readouts(f.game, f.pass());
    const game::PlayerId talking[] = {game::PlayerId{3}, game::PlayerId{5}};
    client::game_hud::refresh_voice_speaker_panel(f.game, f.ui, talking);
    // The gun's id 7 is what pickup_target names; the two must agree for the prompt to have a gun.
    f.game.ground_guns = {client::GroundGun{7, game::weapon::WeaponType::Rifle, {}, 17, 60}};
    f.game.pickup_target = 7;
    client::game_hud::update_player_readouts(f.game, f.pass());
    f.apply();
    const auto pixels = f.draw();
    write_picture("voice_panel_and_pickup_prompt.png", pixels);
    // Fractions are cut off, and coordinates must not be negative, since they are converted to an
    // unsigned type. The corner below, at 17.67 and 531.33, is read at x 17, y 531.
    const auto at = [&](float x, float y) { return (std::size_t(y) * W + std::size_t(x)) * 4; };
    // The panel's fill just inside its top-left corner: (20, 25, 35) at
    // alpha 220 over black.
    const std::size_t corner = at(22 * S + 3, H - 286 * S + 2);
    // 20 * 220 / 255 = 17 and 35 * 220 / 255 = 30.
    EXPECT_NEAR(pixels[corner], 17, 3);
    EXPECT_NEAR(pixels[corner + 2], 30, 3);
    // Green text in the panel, pale yellow text in the prompt's row.
    int green = 0, prompt = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = at(float(x), float(y));
            // Limited to the left quarter and the lower half, where the voice panel lies.
            if (pixels[i + 1] > 150 && pixels[i] < 160 && pixels[i + 2] < 180 && x < W / 4 && y > H / 2) ++green;
            // Blue must be more than 10 below red, which leaves out white and grey text. The band
            // runs from 40 to 120 units below the centre, rows 387 to 439. No pixel counts for
            // both texts: green needs red under 160, this needs it over 180.
            if (pixels[i] > 180 && pixels[i + 1] > 180 && pixels[i + 2] < pixels[i] - 10 && y > H / 2 + 40 * S &&
                y < H / 2 + 120 * S)
                ++prompt;
        }
    EXPECT_GT(green, 40);
    EXPECT_GT(prompt, 100);
}

}  // namespace gl_hud_panels_test
