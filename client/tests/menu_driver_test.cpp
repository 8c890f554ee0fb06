// The menu driver pass by pass: when the widget tree is rebuilt, the
// updater's messages, the display settings with their refusals, the
// deferred windowed resize and the home-menu screenshots.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <fstream>

#include "client/tests/support/menu_fixture.hpp"
#include "client/ui/main_menu/display_settings.hpp"
#include "foundation/log/log.hpp"
#include "graphics_gl/server.hpp"

namespace menu_driver_test {

using client::GameState;
using client::UpdateMsg;
using client::UpdateStatus;
using menu_fixture::MenuClient;

TEST(MenuDriver, RebuildsTheTreeOnAnyResizeOrDirtyFlagButNotForAZeroSize) {
    MenuClient c;
    c.pass();
    ASSERT_TRUE(c.game.menu_created);
    struct Case {
        const char* name;
        quarn::PhysicalSize size;
        bool dirty;
        bool rebuilt;
        float built_width;
    };
    // The cases share one client and build on each other. The minimised case expects the built
    // width to stay at 1281 from the case before it, and the last case returns to that same 1281,
    // so its rebuild can come from the dirty flag alone.
    for (const Case& k : {Case{"same size", {1280, 720}, false, false, 1280}, Case{"one pixel wider", {1281, 720}, false, true, 1281},
                          Case{"minimised", {0, 720}, false, false, 1281}, Case{"dirty", {1281, 720}, true, true, 1281}}) {
        SCOPED_TRACE(k.name);
        // The text widget's handle stands for the whole tree: a rebuild gives it a new handle,
        // while a pass that keeps the tree leaves it as it was.
        const client::WidgetHandle before = c.game.menu_text;
        c.window->size = k.size;
        c.game.stats_panel_dirty = k.dirty;
        c.pass();
        EXPECT_EQ(c.game.menu_text != before, k.rebuilt);
        // After a rebuild the old handle must be gone from the tree, not merely replaced in the
        // game state, or old widgets would pile up beside the new ones.
        EXPECT_EQ(c.ui().tree().contains(before), !k.rebuilt);
        EXPECT_FALSE(c.game.stats_panel_dirty);
        // The size on record is the one the tree was built for, not the window's present one: at
        // 0x720 it still reads 1281x720.
        EXPECT_EQ(c.game.menu_built_size, glm::vec2(k.built_width, 720.0f));
    }
}

TEST(MenuDriver, StartsTheCheckOnceAndDrainsEveryUpdaterMessageInOrder) {
    MenuClient c;
    // Idle is the state from which a pass starts the update check. The later cases leave other
    // states behind, so their passes start from Installing or Failed.
    c.game.updater.status = UpdateStatus::Idle{};
    c.pass();
    // The check's thread asks a closed local port: its refusal may already
    // be drained in the pass that started it.
    EXPECT_TRUE(c.game.updater.status.is<UpdateStatus::Checking>() || c.game.updater.status.is<UpdateStatus::Failed>())
        << client::debug_string(c.game.updater.status);
    struct Case {
        const char* name;
        std::vector<UpdateMsg> messages;
        UpdateStatus status;
    };
    client::Manifest manifest;
    manifest.version = "v9";
    // Each case queues two messages before one pass, so both must be drained in that pass and the
    // later one decides the status. In the last case Progress{0.5f} after a failure gives
    // Downloading{0.5f}: a failure does not block later messages.
    const Case cases[] = {
        {"progress then installing", {UpdateMsg::Progress{0.3f}, UpdateMsg::Installing{}}, UpdateStatus::Installing{}},
        {"available then failed", {UpdateMsg::Available{manifest}, UpdateMsg::Failed{"disk full"}},
         UpdateStatus::Failed{"disk full"}},
        {"failed then progress", {UpdateMsg::Failed{"x"}, UpdateMsg::Progress{0.5f}}, UpdateStatus::Downloading{0.5f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto [tx, rx] = quarn::channel<UpdateMsg>();
        // Swapping the receiver also drops the one that belonged to the check started above, so a
        // late refusal from its thread cannot land among this case's messages.
        c.game.updater.rx = std::move(rx);
        for (const UpdateMsg& m : k.messages) ASSERT_TRUE(tx.send(m).has_value());
        c.pass();
        EXPECT_EQ(c.game.updater.status, k.status);
    }
    // The manifest came with the second case and outlives the Failed status that followed it, as
    // well as the whole third case: it is kept apart from the status.
    EXPECT_EQ(c.game.updater.available->version, "v9");
}

TEST(MenuDriver, AWindowThatRefusesTheSizeEndsTheResizeAfterSixtyPasses) {
    MenuClient c;
    // The window records each request but keeps its 1280x720, like a window manager that ignores
    // the client.
    c.window->grants_resizes = false;
    c.game.settings.resolution = {1600, 900};
    c.game.pending_settings_apply = true;
    quarn::log::Capture log;
    // The settings are applied once, yet 60 passes leave 60 requests: the pending resize asks
    // again on each pass while the size has not arrived.
    for (int i = 0; i < 60; ++i) c.pass();
    EXPECT_EQ(c.window->size_requests.size(), 60u);
    EXPECT_TRUE(c.game.pending_windowed_resize.has_value());
    // Pass 61 gives up: it drops the pending resize without sending a further request, which is
    // why the count below is still 60.
    c.pass();
    EXPECT_FALSE(c.game.pending_windowed_resize.has_value());
    EXPECT_EQ(c.window->size_requests.size(), 60u);
    // Giving up writes the size the window really has over the chosen 1600x900, so the setting
    // matches what is on screen.
    EXPECT_EQ(c.game.settings.resolution, (client::SizePair{1280, 720}));
    EXPECT_TRUE(log.contains("Window manager refused inner-size request 1600x900; keeping actual 1280x720 and "
                             "updating saved resolution"));

    // A window that takes the size ends the resize on the next pass.
    MenuClient g;
    g.game.settings.resolution = {1600, 900};
    g.game.pending_settings_apply = true;
    g.pass();
    // The first pass sends the request and the second finds the size reached. One request in total
    // shows that a granted resize is not asked for again.
    g.pass();
    EXPECT_FALSE(g.game.pending_windowed_resize.has_value());
    EXPECT_EQ(g.window->size_requests, (std::vector<quarn::PhysicalSize>{{1600, 900}}));
    EXPECT_TRUE(log.contains("Windowed resize reached target 1600x900 (physical)"));
    // The new size also goes through the resize check of the tree, so the menu is laid out for
    // 1600x900 by the end of the second pass.
    EXPECT_EQ(g.game.menu_built_size, glm::vec2(1600.0f, 900.0f));
}

// A windowed size applied from the settings on a display smaller than it
// gives the largest listed size that fits the display's usable area; the
// setting keeps what the player chose. Fullscreen keeps the display's mode.
TEST(MenuDriver, AnAppliedSizeLargerThanTheDisplayIsFittedToIt) {
    struct Case {
        const char* name;
        client::WindowMode mode;
        client::SizePair setting;
        std::optional<quarn::PhysicalSize> usable;
        std::vector<quarn::PhysicalSize> requested;
        bool logged;
    };
    // In the panel case 1920x1080 is only 40 pixels too tall for the 1920x1040 area, yet the
    // result is a whole listed size, 1600x900, and not a trimmed 1920x1040. With no usable area
    // known, the chosen size is requested unchanged.
    const Case cases[] = {
        {"larger than the display", client::WindowMode::Windowed, {1920, 1080}, quarn::PhysicalSize{1280, 720},
         {{1280, 720}}, true},
        {"under a panel", client::WindowMode::Windowed, {1920, 1080}, quarn::PhysicalSize{1920, 1040}, {{1600, 900}},
         true},
        {"fits", client::WindowMode::Windowed, {1600, 900}, quarn::PhysicalSize{1920, 1040}, {{1600, 900}}, false},
        {"unknown display", client::WindowMode::Windowed, {1920, 1080}, std::nullopt, {{1920, 1080}}, false},
        {"borderless", client::WindowMode::Borderless, {1920, 1080}, quarn::PhysicalSize{1280, 720}, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MenuClient c;
        // The starting size differs from all the sizes requested in the table, so a windowed case
        // cannot pass by already being at its target.
        c.window->size = {800, 600};
        c.window->current = quarn::Monitor{0, "Main"};
        if (k.usable) c.window->usable_areas = {{0, *k.usable}};
        c.game.settings.window_mode = k.mode;
        c.game.settings.resolution = k.setting;
        c.game.pending_settings_apply = true;
        quarn::log::Capture log;
        c.pass();
        // The second pass is needed to see the granted size and clear the pending resize, which is
        // checked below.
        c.pass();
        EXPECT_EQ(c.window->size_requests, k.requested);
        EXPECT_FALSE(c.game.pending_windowed_resize.has_value());
        // The fitted size is used for the request alone. This differs from a refused resize, which
        // does overwrite the setting.
        EXPECT_EQ(c.game.settings.resolution, k.setting);
        EXPECT_EQ(log.contains("is larger than the display's usable"), k.logged);
    }
}

TEST(MenuDriver, WindowModeFollowsTheSettingUnlessABackgroundWindowWasAskedFor) {
    struct Case {
        const char* name;
        client::WindowMode mode;
        bool background;
        bool fullscreen;
        bool resize;
    };
    // The first case has the setting and the flag disagree: exclusive mode is saved, but the
    // background flag wins and the window is treated as windowed.
    for (const Case& k : {Case{"background window over exclusive", client::WindowMode::Exclusive, true, false, true},
                          Case{"windowed", client::WindowMode::Windowed, false, false, true},
                          Case{"borderless", client::WindowMode::Borderless, false, true, false}}) {
        SCOPED_TRACE(k.name);
        MenuClient c;
        c.game.config.background_window = k.background;
        c.game.settings.window_mode = k.mode;
        // Starting maximised makes the difference visible: the windowed cases must clear it before
        // a size can take hold, and borderless must leave it alone.
        c.window->maximized = true;
        c.window->current = quarn::Monitor{0, "one"};
        c.window->modes[0] = {quarn::VideoMode{1920, 1080, 60000, 32, quarn::Monitor{0, "one"}}};
        c.game.pending_settings_apply = true;
        c.pass();
        ASSERT_EQ(c.window->fullscreen_requests.size(), 1u);
        // One fullscreen request goes out in each case. An empty one means leaving fullscreen, so
        // the windowed cases are told apart by its content and not by its absence.
        EXPECT_EQ(c.window->fullscreen_requests[0].has_value(), k.fullscreen);
        EXPECT_EQ(c.window->maximized, !k.resize);
        EXPECT_EQ(c.window->size_requests.size(), k.resize ? 1u : 0u);
        EXPECT_FALSE(c.game.pending_settings_apply);
    }
}

// --resolution asks for a window of that size, as the switch into play
// keeps it: a bot client or a sized run must not take the saved full-screen
// mode or the saved size at its first menu pass.
TEST(MenuDriver, ASizeOnTheCommandLineKeepsItsWindowAtThatSize) {
    struct Case {
        const char* name;
        client::WindowMode mode;
        std::optional<std::uint32_t> monitor;
        bool background;
        quarn::PhysicalSize asked;
    };
    // Both saved modes are fullscreen ones, and the second also names a monitor, so the size on
    // the command line has to win over the mode and the monitor choice alike.
    for (const Case& k : {Case{"run over exclusive", client::WindowMode::Exclusive, std::nullopt, false, {800, 600}},
                          Case{"bot over borderless on a monitor", client::WindowMode::Borderless, 0u, true, {200, 150}}}) {
        SCOPED_TRACE(k.name);
        MenuClient c;
        c.game.config.background_window = k.background;
        c.game.config.resolution_override = std::pair(k.asked.width, k.asked.height);
        c.game.settings.window_mode = k.mode;
        c.game.settings.monitor_index = k.monitor;
        c.game.settings.resolution = {1600, 900};
        c.window->current = quarn::Monitor{0, "one"};
        // The monitor offers a mode that matches the saved 1600x900, so fullscreen would be
        // possible here and the empty request below comes from the override.
        c.window->modes[0] = {quarn::VideoMode{1600, 900, 60000, 32, quarn::Monitor{0, "one"}}};
        c.game.pending_settings_apply = true;
        c.pass();
        ASSERT_EQ(c.window->fullscreen_requests.size(), 1u);
        EXPECT_FALSE(c.window->fullscreen_requests[0].has_value());
        EXPECT_EQ(c.window->size_requests, (std::vector<quarn::PhysicalSize>{k.asked}));
        // The override applies to this run's window and must not leak into the saved resolution.
        EXPECT_EQ(c.game.settings.resolution, (client::SizePair{1600, 900}));
    }
}

TEST(MenuDriver, VsyncRefusalsAreReportedAndPlayGoesOn) {
    struct Case {
        client::VsyncMode mode;
        // The swap intervals the pretended driver turns down; the next field lists those expected
        // to be tried, in order.
        std::vector<int> refused;
        std::vector<int> intervals;
        std::string error;
        std::string applied;
    };
    // Adaptive tries -1 and falls back to 1, so a refusal of -1 alone still counts as applied,
    // without a warning. On and Off have no fallback: they try 1 or 0 once and report a refusal.
    const Case cases[] = {
        {client::VsyncMode::Adaptive, {-1}, {-1, 1}, "", "Applied vsync: Adaptive"},
        {client::VsyncMode::Adaptive, {-1, 1}, {-1, 1}, "driver refuses both adaptive and standard vsync", "Applied vsync: Adaptive"},
        {client::VsyncMode::On, {1}, {1}, "driver rejected vsync-on request, frames will tear", "Applied vsync: On"},
        {client::VsyncMode::Off, {0}, {0}, "driver rejected vsync-off request", "Applied vsync: Off"},
        {client::VsyncMode::Off, {}, {0}, "", "Applied vsync: Off"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.applied + " " + k.error);
        MenuClient c;
        c.game.settings.vsync = k.mode;
        c.game.settings.fxaa = false;
        std::vector<int> intervals;
        const client::ui::main_menu::VsyncSetter set = [&](client::VsyncMode m) {
            // The real fallback logic runs here and just the driver call is replaced. The mode
            // crosses over as a plain number, so the client's enumerator values must agree with
            // what this function expects.
            return quarn_gl::try_apply_vsync(std::uint8_t(m), quarn_gl::kCreationVsyncTexts,
                                             [&](int interval) -> std::expected<void, std::string> {
                                                 intervals.push_back(interval);
                                                 if (std::count(k.refused.begin(), k.refused.end(), interval))
                                                     return std::unexpected(std::string("refused"));
                                                 return {};
                                             });
        };
        quarn::log::Capture log;
        client::ui::main_menu::apply_display_settings(c.game, *c.window, nullptr, set);
        EXPECT_EQ(intervals, k.intervals);
        const auto records = log.records();
        const bool warned = std::any_of(records.begin(), records.end(), [](const auto& r) { return r.level == quarn::log::Level::Warn; });
        EXPECT_EQ(warned, !k.error.empty());
        // A refused vsync is a warning at worst, since the game can still be played.
        EXPECT_FALSE(std::any_of(records.begin(), records.end(), [](const auto& r) { return r.level == quarn::log::Level::Error; }));
        if (!k.error.empty()) {
            EXPECT_TRUE(log.contains(k.error));
            // The mode's name is cut from the success text: "Applied vsync: On" gives "On", so the
            // expected line starts with "Vsync On could not be applied".
            EXPECT_TRUE(log.contains("Vsync " + k.applied.substr(std::string("Applied vsync: ").size()) +
                                     " could not be applied, the setting stays"));
            EXPECT_FALSE(log.contains(k.applied));
        } else {
            EXPECT_TRUE(log.contains(k.applied));
        }
        EXPECT_EQ(c.game.settings.vsync, k.mode);
        // FXAA is applied in the refused cases too: a vsync failure must not cut short the rest of
        // the settings.
        EXPECT_TRUE(log.contains("Applied FXAA: off"));
    }
    // Another back end cannot change vsync while running.
    const auto refused = client::ui::main_menu::renderer_vsync(nullptr)(client::VsyncMode::On);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "renderer graphics server is not GlGraphicsServer — live vsync reapply only implemented for the GL backend");
}

TEST(MenuDriver, SettingsMenuKeepsTheMonitorListCurrent) {
    MenuClient c;
    // The second monitor reports no name, and the cache stores that as an empty string instead of
    // dropping the entry.
    c.window->monitors = {quarn::Monitor{0, "Left"}, quarn::Monitor{1, std::nullopt}};
    c.window->monitor_sizes = {{0, {1920, 1080}}, {1, {2560, 1440}}};
    c.pass();
    EXPECT_EQ(c.game.monitors_cache,
              (std::vector<client::MonitorInfo>{{"Left", 1920, 1080}, {"", 2560, 1440}}));
    c.window->monitors.pop_back();
    // The window now has one monitor, but a pass in the server browser leaves the cached two.
    // Going back to the settings menu refreshes the list in its first pass.
    c.game.game_state = GameState::ServerBrowser;
    c.pass();
    EXPECT_EQ(c.game.monitors_cache.size(), 2u) << "only the settings menu reads the list";
    c.game.game_state = GameState::SettingsMenu;
    c.pass();
    EXPECT_EQ(c.game.monitors_cache.size(), 1u);
}

TEST(MenuDriver, HomeMenuScreenshotsEveryIntervalOnlyWithTheBackdrop) {
    MenuClient c({1280.0f, 720.0f}, false);
    c.game.config.screenshot_interval = 2.0f;
    c.game.config.debug_output_dir = "debug";
    c.game.game_state = GameState::MainMenu;
    // Built already: the pass keeps it and counts time towards a picture.
    c.game.menu_scene_built = true;
    // Nine passes of 0.5 s make 4.5 s, so with an interval of 2 s pictures fall at 2 s and 4 s.
    for (int i = 0; i < 9; ++i) c.pass(0.5f);
    EXPECT_EQ(c.game.screenshot_count, 2u);
    // This field holds the time since the last picture, not the moment it was taken: 4.5 s less
    // two intervals leaves 0.5.
    EXPECT_FLOAT_EQ(c.game.last_screenshot_time, 0.5f);
    // An interval of zero turns the pictures off; it does not mean one on each pass. Four more
    // seconds add none.
    c.game.config.screenshot_interval = 0.0f;
    for (int i = 0; i < 8; ++i) c.pass(0.5f);
    EXPECT_EQ(c.game.screenshot_count, 2u);
    // No window: the tree is still built and refreshed.
    EXPECT_TRUE(c.game.menu_created);
    EXPECT_FALSE(c.game.menu_display_text.empty());
}

// Home-menu pictures into a folder that cannot be made: each is logged and
// the menu goes on.
TEST(MenuDriver, AHomeMenuScreenshotThatCannotBeWrittenIsLoggedAndTheMenuGoesOn) {
    MenuClient c({1280.0f, 720.0f}, false);
    // The temporary stream creates the file and closes it at the end of the statement. A plain
    // file in the parent's place makes creating the folder below it fail.
    std::ofstream("no_dir_here") << "a file where the folder goes";
    c.game.config.screenshot_interval = 1.0f;
    c.game.config.debug_output_dir = "no_dir_here/shots";
    c.game.game_state = GameState::MainMenu;
    c.game.menu_scene_built = true;
    quarn::log::Capture log;
    // Two seconds at an interval of 1 s give two attempts. Both count as screenshots although
    // nothing was written, so a failure waits a full interval and is not retried on each pass.
    for (int i = 0; i < 4; ++i) c.pass(0.5f);
    EXPECT_EQ(log.count("failed to create debug output directory"), 2u);
    EXPECT_EQ(c.game.screenshot_count, 2u);
    EXPECT_TRUE(c.game.menu_created);
}

}  // namespace menu_driver_test
