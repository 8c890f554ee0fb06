// The loading screen's backdrop: which picture beside the map is taken, how
// it covers the window, and that one map is looked up once.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>

#include <fmt/core.h>

#include "client/tests/support/menu_fixture.hpp"
#include "client/ui/main_menu/loading_screen.hpp"
#include "foundation/log/log.hpp"

namespace loading_screen_test {

namespace fs = std::filesystem;
using menu_fixture::MenuClient;
namespace mm = client::ui::main_menu;

// A grey picture of the given size; the format follows the extension.
void picture(const fs::path& path, int w, int h) {
    // A bare name such as solo.png has no parent path, and there is then no folder to create.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    // One byte per pixel, which is why both writers are told one channel and the PNG row stride
    // equals the width.
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h), 128);
    // Only .png selects the PNG writer. Every other extension, .jpeg included, is written as a
    // JPEG of quality 80.
    const int written = path.extension() == ".png" ? stbi_write_png(path.c_str(), w, h, 1, pixels.data(), w)
                                                   : stbi_write_jpg(path.c_str(), w, h, 1, pixels.data(), 80);
    // A fatal assertion needs a function that returns void, and it leaves only this helper. The
    // calling test is marked as failed but carries on.
    ASSERT_NE(written, 0) << path;
}

TEST(LoadingScreen, TakesTheFirstPictureInCandidateOrder) {
    struct Case {
        const char* name;
        std::string map;
        std::vector<std::string> present;
        // The path as the log prints it. For a map without a folder it starts with "./", although
        // the picture was created under its bare name.
        std::string chosen;
    };
    // In the first case both files exist, so only the order of the candidates decides. In the
    // second nothing matches map_baked itself, and the picture is found under the name without
    // "_baked", on the very last candidate.
    const Case cases[] = {
        {"jpg before png", "maps/arena.glb", {"maps/arena.png", "maps/arena.jpg"}, "maps/arena.jpg"},
        {"the base of a baked map, last", "data/maps/harbor/map_baked.glb", {"data/maps/harbor/map.jpeg"},
         "data/maps/harbor/map.jpeg"},
        {"a map without a folder", "solo.glb", {"solo.png"}, "./solo.png"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MenuClient c;
        // The log line repeats the window size, so it is fixed here to make the expected text
        // exact.
        c.window->size = {64, 48};
        for (const auto& p : k.present) picture(p, 8, 8);
        c.game.pending_map_path = k.map;
        // The capture has to exist before the lookup, because the choice of picture is read from
        // the line the lookup logs.
        quarn::log::Capture log;
        auto context = c.context();
        c.game.ensure_loading_screen_image(context);
        EXPECT_FALSE(c.game.loading_screen_image.is_none());
        EXPECT_TRUE(log.contains("Loading screen backdrop: " + k.chosen + " (src 8x8, screen 64x48"));
    }
    // The map's own name is tried with all three extensions before the name without "_baked" is
    // tried at all. A .jpeg made for the baked map therefore wins over a .jpg of the base map.
    EXPECT_EQ(mm::loading_image_candidates("data/maps/harbor/map_baked.glb"),
              (std::vector<fs::path>{"data/maps/harbor/map_baked.jpg", "data/maps/harbor/map_baked.png",
                                     "data/maps/harbor/map_baked.jpeg", "data/maps/harbor/map.jpg",
                                     "data/maps/harbor/map.png", "data/maps/harbor/map.jpeg"}));
}

TEST(LoadingScreen, CoverFitOverflowsOneAxisCentred) {
    struct Case {
        int w, h;
        glm::vec2 at, size;
        std::string line;
    };
    // The larger of the two scales is used, so the window is covered without gaps. A 2000x1000
    // picture needs 0.96 for the width and 1.08 for the height; 1.08 gives 2160x1080, and half of
    // the 240 excess moves it to x = -120. A square of 1000 needs 1.92 and 1.08; 1.92 gives
    // 1920x1920, and (1080 - 1920) / 2 puts it at y = -420.
    for (const Case& k : {Case{2000, 1000, {-120, 0}, {2160, 1080}, "cover-fit 2160x1080 at -120,+0)"},
                          Case{1000, 1000, {0, -420}, {1920, 1920}, "cover-fit 1920x1920 at +0,-420)"}}) {
        MenuClient c;
        c.window->size = {1920, 1080};
        picture("maps/big.jpg", k.w, k.h);
        // No pending path is set here, so the map already current must be enough to find a
        // picture.
        c.game.current_map_path = "maps/big.glb";
        quarn::log::Capture log;
        auto context = c.context();
        c.game.ensure_loading_screen_image(context);
        const quarn::Widget& image = c.widget(c.game.loading_screen_image);
        EXPECT_EQ(image.layout.position, k.at);
        EXPECT_EQ(glm::vec2(image.layout.width, image.layout.height), k.size);
        EXPECT_TRUE(std::holds_alternative<quarn::ImageWidget>(image.kind));
        // The offsets are logged with an explicit sign, so the axis that fits exactly reads "+0".
        EXPECT_TRUE(log.contains(fmt::format("(src {}x{}, screen 1920x1080, {}", k.w, k.h, k.line))) << k.line;
        fs::remove("maps/big.jpg");
    }
}

TEST(LoadingScreen, OneLookupPerMapAndItsFailures) {
    MenuClient c;
    picture("maps/a.png", 8, 8);
    c.game.pending_map_path = "maps/a.glb";
    quarn::log::Capture log;
    auto context = c.context();
    c.game.ensure_loading_screen_image(context);
    const auto first = c.game.loading_screen_image;
    // A repeated call for the same map must neither build a second widget nor log again. The same
    // handle and the single log line together prove that the lookup was skipped.
    c.game.ensure_loading_screen_image(context);
    EXPECT_EQ(c.game.loading_screen_image, first);
    EXPECT_EQ(log.count("Loading screen backdrop: "), 1u);

    // Another map replaces the widget; it has no picture.
    c.game.pending_map_path = "maps/b.glb";
    c.game.ensure_loading_screen_image(context);
    // The interface is given the chance to carry out pending changes before the tree is asked
    // whether the old widget is gone.
    c.settle();
    EXPECT_FALSE(c.ui().tree().contains(first));
    EXPECT_TRUE(c.game.loading_screen_image.is_none());
    EXPECT_TRUE(log.contains("Loading screen: no image found for 'maps/b.glb' (tried .jpg/.png siblings)"));

    // A picture that is no picture.
    std::ofstream("maps/c.jpg") << "not an image";
    c.game.pending_map_path = "maps/c.glb";
    // The file is found by name, but no dimensions can be read from its contents, so there is
    // nothing to fit to the window.
    c.game.ensure_loading_screen_image(context);
    EXPECT_TRUE(log.contains("Loading screen: could not read dimensions of 'maps/c.jpg'; skipping backdrop"));
    // The field holds the map's path, not the picture's. It is set even though the lookup failed,
    // which marks this map as done.
    EXPECT_EQ(c.game.loading_screen_image_path, "maps/c.glb");

    // No window yet: looked up again on the next call.
    MenuClient headless({1280.0f, 720.0f}, false);
    picture("maps/a.png", 8, 8);
    headless.game.pending_map_path = "maps/a.glb";
    auto bare = headless.context();
    headless.game.ensure_loading_screen_image(bare);
    EXPECT_FALSE(headless.game.loading_screen_image_path.has_value());
    EXPECT_TRUE(headless.game.loading_screen_image.is_none());
}

// The backdrop is the loading screen's alone: a join given up with Escape
// leaves it behind the server browser's back, hidden; a new join shows it
// only once its server names the map, and joining the same map again, after
// play had hidden it, shows it again.
TEST(LoadingScreen, TheBackdropShowsOnlyWhileAMapIsJoined) {
    MenuClient c;
    picture("maps/d.png", 8, 8);
    c.game.pending_map_path = "maps/d.glb";
    // One frame of a join: set the state, ask for the backdrop, then run an interface pass. The
    // steps keep this order so that visibility is read after the new state has been seen by both.
    const auto loading_frame = [&](client::GameState state) {
        c.game.game_state = state;
        auto context = c.context();
        c.game.ensure_loading_screen_image(context);
        c.pass();
    };
    // Fetches the widget through the current handle on every call. It needs a backdrop to exist,
    // which the assertion after the first frame makes sure of.
    const auto shown = [&] { return c.widget(c.game.loading_screen_image).layout.visible; };
    loading_frame(client::GameState::LoadingMap);
    ASSERT_FALSE(c.game.loading_screen_image.is_none());
    EXPECT_TRUE(shown());

    const quarn::OsEvent escape{quarn::WindowEvent{quarn::WindowEvent::KeyboardInput{
        quarn::PhysicalKey::code(quarn::KeyCode::Escape), quarn::ElementState::Pressed, std::nullopt, false}}};
    // Escape during loading must lead back to the server browser. That state is asserted first,
    // since the visibility check after it would mean little in any other.
    c.game.route_os_event(escape, c.window, &c.ui());
    ASSERT_EQ(c.game.game_state, client::GameState::ServerBrowser);
    c.pass();
    EXPECT_FALSE(shown()) << "the given-up join's picture covers the server browser";

    // The pending map is still set from the join that was given up, and in this state the picture
    // may show again.
    loading_frame(client::GameState::JoiningGame);
    EXPECT_TRUE(shown());
    c.game.transition_to_gameplay_state(c.executor.engine->user_interfaces, c.executor.engine->graphics_context);
    c.settle();
    EXPECT_FALSE(shown());
    // The map path is still known from the previous join, so its presence alone must not show the
    // picture. The state has to decide.
    loading_frame(client::GameState::Handshaking);
    EXPECT_FALSE(shown()) << "no server has named the map of this join yet";
    // This map was looked up already, so showing the picture cannot depend on a new lookup. A
    // widget hidden by play must be made visible again.
    loading_frame(client::GameState::LoadingMap);
    EXPECT_TRUE(shown()) << "the same map joined again shows its picture again";
}

}  // namespace loading_screen_test
