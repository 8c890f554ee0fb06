// Debug captures: the numbered names, the state text beside the image, the
// image itself through the renderer's one-shot read-back, and the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/renderer.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace screenshot_test {

namespace fs = std::filesystem;

// The renderer needs the hub of the executor's engine, so the constructor body builds it once the
// members exist. `running` must outlive each capture call, since the loop controller holds its
// address.
struct Captures {
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    std::shared_ptr<quarn::test::RecordingBackend> backend = quarn::test::RecordingBackend::make();
    std::shared_ptr<quarn::Renderer> renderer;
    bool running = true;
    float lag = 0.0f;
    client::Game game;

    // Without a window the renderer stays null and the graphics context is left as the executor
    // made it; `draw` may then not be called.
    explicit Captures(bool with_window = true) {
        client::ClientConfig config;
        config.player_name = "bot3";
        config.debug_output_dir = "out/deep";
        game = fixture.build(config);
        if (!with_window) return;
        // The surface is 2 by 1 pixels, so one read-back is 2 * 4 = 8 bytes of RGBA.
        renderer = quarn::Renderer::new_(backend, quarn::PhysicalSize{2, 1}, hub()).value();
        executor.engine->graphics_context.state = quarn::InitializedGraphicsContext(
            quarn::GraphicsContextParams{}, renderer, std::make_unique<client_test_support::FakeWindow>());
    }
    quarn::ResourceHub& hub() { return *executor.engine->resource_manager; }
    void capture(std::optional<std::string> name = std::nullopt) {
        auto context = executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&running}}, 0.0f, lag);
        game.capture_screenshot(context, std::move(name));
    }
    // The frame that serves the request, the back buffer answering `rgba`.
    void draw(std::optional<std::vector<std::uint8_t>> rgba) {
        // With nullopt nothing is queued, which leaves the backend without pixels to return for
        // this frame.
        if (rgba) backend->pixel_reads.push_back(std::move(*rgba));
        ASSERT_TRUE(renderer->render_frame(executor.engine->scenes, 0.0f, executor.engine->user_interfaces, hub()));
    }
};

// A file that cannot be opened yields an empty string, so a missing state file shows up as a text
// mismatch in the caller.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The state text is complete when `capture` returns, while the image is only a pending request
// until a frame has been drawn.
TEST(Screenshot, FirstCaptureWritesTheStateTextAndTheNextFrameTheImage) {
    Captures c;
    c.game.frame_count = 42;
    c.game.elapsed_time = 1.5f;
    c.game.player.state.position = game::WorldPos(glm::vec3(1.0f, 2.5f, -3.0f));
    c.game.player.state.yaw = 0.25f;
    c.game.player.state.pitch = -0.13f;
    c.game.player.state.health = game::Hp(87.5f);
    c.game.remote_players[game::PlayerId{7}] = {};
    c.game.spawns_red.resize(3);
    c.game.spawns_blue.resize(1);
    quarn::log::Capture logs;
    c.capture();

    EXPECT_EQ(c.game.screenshot_count, 1u);
    // The counter is padded to four digits and the player name ends the file name. The file
    // carries number 0000, the count before this capture raised it to 1.
    EXPECT_EQ(read_file("out/deep/state_0000_bot3.txt"),
              "Frame: 42\nTime: 1.50s\nPosition: WorldPos(1, 2.5, -3)\nYaw: 0.25 Pitch: -0.13\nHealth: 87.5\n"
              "Remote players: 1\nRed spawns: 3\nBlue spawns: 1\n");
    EXPECT_TRUE(c.renderer->screenshot_pending());
    c.draw(std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255});
    EXPECT_GT(fs::file_size("out/deep/screenshot_0000_bot3.png"), 0u);
    EXPECT_FALSE(logs.contains("Could not get window handle for screenshot"));
}

// A number of five digits is written in full rather than cut to four. The given name replaces the
// player name in the image file only; the state file still ends in bot3.
TEST(Screenshot, NamesNumbersAndTheRemotePoseLine) {
    Captures c;
    c.game.screenshot_count = 10000;
    // The values have more decimals than the line shows: 91.26 prints as 91.3, -12.04 as -12.0 and
    // 0.304 as 0.30.
    c.game.scratch_remote_samples.emplace_back(game::PlayerId{5}, std::array<float, 3>{}, game::character::AnimationState{},
                                               std::nullopt, 91.26f, -12.04f, 0.304f, true);
    c.capture("home_menu");
    c.draw(std::vector<std::uint8_t>(8, 0));
    EXPECT_TRUE(fs::exists("out/deep/screenshot_10000_home_menu.png"));
    const std::string text = read_file("out/deep/state_10000_bot3.txt");
    EXPECT_TRUE(text.ends_with("Blue spawns: 0\nRemotePose: id=5 body_yaw_deg=91.3 aim_yaw_deg=-12.0 "
                               "aim_pitch_rad=0.30 crouch=true\n"))
        << text;
    EXPECT_EQ(c.game.screenshot_count, 10001u);
}

TEST(Screenshot, WithoutReadBackTheErrorLineIsLoggedOnceAndTheStateFileStays) {
    Captures c;
    quarn::log::Capture logs;
    c.capture();
    c.draw(std::nullopt);
    // The second frame shows that a failed request is used up: were it still pending, the error
    // would be logged twice.
    c.draw(std::nullopt);
    EXPECT_EQ(logs.count("Could not get window handle for screenshot"), 1u);
    EXPECT_TRUE(fs::exists("out/deep/state_0000_bot3.txt"));
    EXPECT_FALSE(fs::exists("out/deep/screenshot_0000_bot3.png"));
}

// With no window the state text is not written either, yet the capture still takes a number.
TEST(Screenshot, WithoutAWindowOnlyTheFolderAndTheCounterChange) {
    Captures c(false);
    c.capture();
    EXPECT_TRUE(fs::is_directory("out/deep"));
    EXPECT_TRUE(fs::is_empty("out/deep"));
    EXPECT_EQ(c.game.screenshot_count, 1u);
}

TEST(Screenshot, AnUnmakeableFolderIsLoggedAndCountedAndTheCounterOverflowStops) {
    {
        Captures c;
        // A regular file named `out` makes it impossible to create `out/deep`. The temporary
        // stream closes at the end of this statement, so the file is in place before the capture.
        std::ofstream("out") << "a file where the folder goes";
        quarn::log::Capture logs;
        c.capture();
        EXPECT_TRUE(logs.contains("failed to create debug output directory"));
        EXPECT_FALSE(c.renderer->screenshot_pending());
        EXPECT_EQ(c.game.screenshot_count, 1u);
        fs::remove("out");
    }
    // While this guard lives, a fatal error arrives as a FatalError exception that the test can
    // expect instead of ending the process.
    quarn::ScopedFatalThrow throws;
    Captures c(false);
    // This is the largest 32-bit unsigned value, so counting one more capture would wrap to 0 and
    // reuse old numbers; the capture must stop instead.
    c.game.screenshot_count = 4294967295u;
    EXPECT_THROW(c.capture(), quarn::FatalError);
}

}  // namespace screenshot_test
