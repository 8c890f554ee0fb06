/*
 * Checks how a wanted window mode, an optional monitor index and a size become a fullscreen
 * request, using a fake window whose monitors and modes the tests fill in. Windowed gives no
 * request, Borderless gives a monitor or the current one, and Exclusive gives the closest video
 * mode of the selected monitor. The remaining tests pin the logged choice and the fatal stop when
 * a monitor has no modes.
 */
#include <gtest/gtest.h>

#include "client/core/game_display.hpp"
#include "client/tests/support/fake_window.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace {

using client::WindowMode;
using client::game_display::desired_fullscreen;
using client_test_support::FakeWindow;
using quarn::Fullscreen;
using quarn::Monitor;
using quarn::VideoMode;

struct ModeCase {
    const char* name;
    std::vector<VideoMode> modes;
    std::uint32_t width, height;
    VideoMode chosen;
};

// The refresh rate is stored in millihertz, so 60 becomes 60000. Fractional rates such as 59940
// have to be written out as a VideoMode.
VideoMode mode(std::uint32_t w, std::uint32_t h, std::uint32_t hz, std::uint16_t bits) {
    return VideoMode{w, h, hz * 1000, bits, Monitor{0, "DP-1"}};
}

TEST(DesiredFullscreen, ExclusivePicksTheClosestModeWithItsTieBreaks) {
    // In the second row 1680 and 1520 are both 80 away from the requested 1600, so the tie goes to
    // the smaller one.
    const ModeCase cases[] = {
        {"higher refresh", {mode(1920, 1080, 60, 32), mode(1920, 1080, 144, 32)}, 1920, 1080, mode(1920, 1080, 144, 32)},
        {"equal distance: smaller wins", {mode(1680, 900, 60, 32), mode(1520, 900, 60, 32)}, 1600, 900,
         mode(1520, 900, 60, 32)},
        {"larger than every mode", {mode(800, 600, 60, 32), mode(1920, 1080, 60, 32), mode(1280, 720, 60, 32)}, 4000,
         3000, mode(1920, 1080, 60, 32)},
        {"deeper colour", {mode(1280, 720, 60, 16), mode(1280, 720, 60, 32)}, 1280, 720, mode(1280, 720, 60, 32)},
        {"duplicates count once", {mode(1280, 720, 60, 32), mode(1280, 720, 60, 32)}, 1280, 720,
         mode(1280, 720, 60, 32)},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        window.monitors = {Monitor{0, "DP-1"}};
        window.current = window.monitors[0];
        // Modes are listed under the monitor's index.
        window.modes[0] = c.modes;
        auto got = desired_fullscreen(window, WindowMode::Exclusive, std::nullopt, c.width, c.height);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, Fullscreen{Fullscreen::Exclusive{c.chosen}}) << c.name;
    }
}

TEST(DesiredFullscreen, ExclusiveLogsTheChoice) {
    quarn::log::Capture log;
    FakeWindow window;
    window.monitors = {Monitor{0, std::nullopt}, Monitor{1, "HDMI \\ \"A\""}};
    window.current = window.monitors[0];
    window.modes[1] = {VideoMode{1920, 1080, 59940, 24, window.monitors[1]}};
    desired_fullscreen(window, WindowMode::Exclusive, 1, 1600, 900);
    EXPECT_TRUE(log.contains(
        "Exclusive fullscreen: monitor=\"HDMI \\\\ \\\"A\\\"\" mode=1920x1080 @ 59940 mHz 24-bit (requested 1600x900)"));
    window.modes[0] = {VideoMode{800, 600, 60000, 32, window.monitors[0]}};
    // There is no monitor 7, so the current monitor is used, and having no name it is logged as
    // unnamed.
    desired_fullscreen(window, WindowMode::Exclusive, 7, 800, 600);
    EXPECT_TRUE(log.contains("monitor=\"unnamed\" mode=800x600"));
}

TEST(DesiredFullscreen, WindowedAndBorderless) {
    FakeWindow window;
    window.monitors = {Monitor{0, "A"}, Monitor{1, "B"}};
    window.current = window.monitors[0];
    EXPECT_FALSE(desired_fullscreen(window, WindowMode::Windowed, 1, 800, 600).has_value());
    // Windowed has to return before it asks the window for its monitors, even though an index was
    // given.
    EXPECT_EQ(window.monitor_queries, 0);
    const Fullscreen on_b{Fullscreen::Borderless{Monitor{1, "B"}}};
    const Fullscreen on_current{Fullscreen::Borderless{std::nullopt}};
    EXPECT_EQ(desired_fullscreen(window, WindowMode::Borderless, 1, 800, 600), on_b);
    EXPECT_EQ(desired_fullscreen(window, WindowMode::Borderless, std::nullopt, 800, 600), on_current);
    // Index 2 is one past the last monitor and is treated like no index.
    EXPECT_EQ(desired_fullscreen(window, WindowMode::Borderless, 2, 800, 600), on_current);
}

TEST(DesiredFullscreen, ExclusiveWithoutModesStops) {
    // Fatal errors throw while this object lives, so the test can catch what would otherwise end
    // the process.
    quarn::ScopedFatalThrow throws;
    FakeWindow window;
    window.current = Monitor{0, "A"};
    EXPECT_THROW(
        {
            try {
                desired_fullscreen(window, WindowMode::Exclusive, std::nullopt, 800, 600);
            } catch (const quarn::FatalError& e) {
                EXPECT_STREQ(e.what(), "monitor reports no video modes — Exclusive fullscreen requires at least one mode");
                // Thrown on so that the outer check sees it too; the inner catch is there to read
                // the message.
                throw;
            }
        },
        quarn::FatalError);
}

}  // namespace
