// The window a start opens, made by the real OpenGL window path on the
// offscreen driver, for a display whose usable area the test names: it
// never opens larger than that area, and the settings file keeps the size
// the player chose.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "client/settings/config.hpp"
#include "client/startup/process_entry.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/graphics_context.hpp"
#include "foundation/log/log.hpp"
#include "graphics_gl/sdl_window.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_window_fit_test {

using client::SizePair;
using quarn::PhysicalSize;

class IdleLoop final : public quarn::ActiveEventLoop {
public:
    void exit() override {}
    void set_control_flow_poll() override {}
};

// A settings file as a player left it, with only the resolution changed.
void store_resolution(SizePair size) {
    client::GameSettings settings = client::GameSettings::make_default();
    settings.resolution = size;
    ASSERT_TRUE(settings.save().has_value());
}

SizePair stored_resolution() {
    std::ifstream in("settings.json");
    const auto json = nlohmann::json::parse(in);
    const auto& r = json.at("resolution");
    return {r.at(0).get<std::uint32_t>(), r.at(1).get<std::uint32_t>()};
}

struct OpenedWindow {
    PhysicalSize inner;
    SizePair setting;
    bool clamp_logged = false;
};

// What main does: the first-start check before the state loads its
// settings, then the window through the engine's graphics-server maker.
OpenedWindow start(std::vector<std::string> args, std::optional<PhysicalSize> display,
                   quarn_gl::GlGraphicsServer* shared) {
    const bool first_start = !client::GameSettings::file_present();
    game_test_support::FakeClock clock;
    game_test_support::FakeWallClock wall;
    args.insert(args.begin(), {"--update-url", "http://127.0.0.1:9", "--mac", "00:11:22:33:44:55"});
    client::Game game = client::Game::create(client::ClientConfig::from_args(args), {&clock, &wall});
    quarn::log::Capture log;
    quarn::GraphicsContextParams params;
    params.window_attributes =
        client::process_entry::start_window_attributes(game.settings, game.config, false, first_start, display);
    params.window_attributes.visible = false;
    IdleLoop loop;
    auto created = params.graphics_server_constructor(params, loop, params.window_attributes, false);
    OpenedWindow out;
    if (!created) {
        ADD_FAILURE() << created.error().to_string();
        return out;
    }
    out.inner = created->first->inner_size();
    created->second.reset();
    created->first.reset();
    shared->make_current();
    out.setting = game.settings.resolution;
    out.clamp_logged = log.contains("is larger than the display's usable");
    (void)game.settings.save();
    return out;
}

TEST(GlWindowFit, AWindowNeverOpensLargerThanItsDisplay) {
    QUARN_REQUIRE_GL_CONTEXT(shared);
    struct Case {
        const char* name;
        std::optional<SizePair> stored;  // none: a first start
        std::vector<std::string> args;
        std::optional<PhysicalSize> display;
        PhysicalSize window;
        SizePair setting;
        bool logged;
    };
    const Case cases[] = {
        {"stored larger than the display", SizePair{1920, 1080}, {}, PhysicalSize{1280, 720}, {1280, 720}, {1920, 1080}, true},
        {"between two listed sizes", SizePair{2560, 1440}, {}, PhysicalSize{1700, 1000}, {1600, 900}, {2560, 1440}, true},
        {"stored size that fits", SizePair{1366, 768}, {}, PhysicalSize{1920, 1080}, {1366, 768}, {1366, 768}, false},
        {"given size larger than the display", SizePair{1280, 720}, {"--resolution", "1920x1080"},
         PhysicalSize{1600, 900}, {1600, 900}, {1280, 720}, true},
        {"display smaller than every listed size", SizePair{1920, 1080}, {}, PhysicalSize{1024, 600}, {1024, 600},
         {1920, 1080}, true},
        {"first start", std::nullopt, {}, PhysicalSize{1280, 720}, {1280, 720}, {1280, 720}, false},
        {"first start on a large display", std::nullopt, {}, PhysicalSize{1700, 1000}, {1600, 900}, {1600, 900}, false},
        // Headless windows have no screen to fit: their pictures keep their size.
        {"unknown display", SizePair{1920, 1080}, {}, std::nullopt, {1920, 1080}, {1920, 1080}, false},
        {"first start on an unknown display", std::nullopt, {}, std::nullopt, {1920, 1080}, {1920, 1080}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game_test_support::InTempFolder folder;
        if (c.stored) store_resolution(*c.stored);
        const OpenedWindow opened = start(c.args, c.display, shared);
        EXPECT_EQ(opened.inner, c.window);
        EXPECT_EQ(opened.setting, c.setting);
        EXPECT_EQ(opened.clamp_logged, c.logged);
        EXPECT_EQ(stored_resolution(), c.setting);
    }
}

// The offscreen driver reports a 1024 x 768 screen that shows nothing.
TEST(GlWindowFit, TheOffscreenDriverHasNoDisplayToFit) {
    QUARN_REQUIRE_GL_CONTEXT(shared);
    EXPECT_EQ(quarn_gl::usable_display_area(0), std::nullopt);
}

}  // namespace gl_window_fit_test
