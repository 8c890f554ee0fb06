/*
 * Checks the game loop on a fake clock, from one iteration up to whole headless runs.
 * game_loop_iteration is called directly with chosen lag, elapsed time and frame numbers, and a
 * TestPlugin's Journal tells which steps ran and how long each was. The whole runs go through
 * Executor::run, where the plugin itself has to ask for the exit. Plugin errors are followed from
 * the hook that failed through the queue to on_game_error and the log. The last test covers the
 * command line.
 */
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>

#include "engine/core/args.hpp"
#include "engine/tests/core_test_support.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace executor_test {

using namespace std::chrono_literals;
using core_test::FakeClock;
using core_test::Journal;
using core_test::kStep192;

constexpr float kThreshold = kDefaultThrottleThreshold;

TEST(ExecutorConstants, ThresholdAndSleepFactorAreTheGivenFloats) {
    // Comparing bit patterns pins the constants exactly, so a value that is merely close, such as
    // two thirds for the sleep factor, fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kDefaultThrottleThreshold), 0x3D088889u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kHeadlessSleepFactor), 0x3F2AAA3Bu);
}

// One row for a single iteration: the first five fields are what it starts from, the rest is what
// it must leave behind. An empty `steps` means that no update may run. Both throttle fields hold
// the frame number of the last catch-up.
struct IterationCase {
    const char* name;
    float lag;
    std::chrono::nanoseconds elapsed;
    std::uint64_t frame_counter;
    std::uint64_t last_throttle;
    std::optional<float> update_sets_lag;  // what the first update writes into lag
    std::vector<float> steps;
    float lag_after;
    std::uint64_t last_throttle_after;
};

// Lets GoogleTest show a failing row by its name instead of its raw bytes.
void PrintTo(const IterationCase& c, std::ostream* os) { *os << c.name; }

class GameLoopIterationSteps : public testing::TestWithParam<IterationCase> {};

TEST_P(GameLoopIterationSteps, StepsFollowLagClockAndThrottle) {
    const IterationCase& c = GetParam();
    FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    auto journal = std::make_shared<Journal>();
    core_test::TestPlugin& plugin = core_test::add_test_plugin(executor, "p", journal);
    if (c.update_sets_lag) {
        // The flag lives in the mutable lambda, so just the first update writes the lag and later
        // steps work with what is left of it.
        plugin.on_update = [&, done = false](PluginContext& ctx) mutable -> GameResult {
            if (!done) ctx.lag = *c.update_sets_lag;
            done = true;
            return {};
        };
    }
    Engine& engine = *executor.engine;
    bool running = true;
    const auto controller = LoopController::headless(running);
    engine.enable_plugins(std::nullopt, true, controller);

    // Read before the clock moves, so the iteration sees exactly c.elapsed, which may be negative.
    Instant last_time = clock.now();
    clock.advance(c.elapsed);
    float lag = c.lag;
    std::uint64_t last_throttle = c.last_throttle;
    // The literal 5 is the least distance in frames between two catch-ups. After one at frame 5,
    // frame 9 is a frame too early and frame 10 may catch up again. Frame 4 with last_throttle 0
    // is refused in the same way.
    game_loop_iteration(engine, controller, last_time, lag, kStep192, kThreshold, 5, c.frame_counter, last_throttle,
                        clock);

    ASSERT_EQ(journal->update_dts.size(), c.steps.size());
    float total = 0.0f;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        EXPECT_FLOAT_EQ(journal->update_dts[i], c.steps[i]) << "step " << i;
        total += c.steps[i];
    }
    EXPECT_NEAR(lag, c.lag_after, 1e-6f);
    EXPECT_GE(lag, 0.0f);
    EXPECT_EQ(last_throttle, c.last_throttle_after);
    EXPECT_FLOAT_EQ(engine.elapsed_time, total);
    // The time stamp moves on even if no step ran or the clock went backwards; otherwise the same
    // time would be counted again in the next iteration.
    EXPECT_EQ(last_time, clock.now());
}

// One step at 192 updates per second, about 5.208 ms. So 3 ms of elapsed time gives no step, and 6
// ms gives one and leaves about 0.79 ms.
constexpr float F = kStep192;

INSTANTIATE_TEST_SUITE_P(
    Executor, GameLoopIterationSteps,
    testing::Values(
        IterationCase{"NothingOwed", 0.0f, 0ns, 10, 0, {}, {}, 0.0f, 0},
        IterationCase{"LessThanAStep", 0.0f, 3ms, 10, 0, {}, {}, 0.003f, 0},
        IterationCase{"ClockWentBackwards", 0.001f, -5ms, 10, 0, {}, {}, 0.001f, 0},
        IterationCase{"OneStepFromTheClock", 0.0f, 6ms, 10, 0, {}, {F}, 0.006f - F, 0},
        IterationCase{"AtMostFourStepsBelowThreshold", 0.03f, 0ns, 100, 0, {}, {F, F, F, F}, 0.03f - 4 * F, 0},
        IterationCase{"NoCatchUpInTheFirstFrames", 10 * F, 0ns, 4, 0, {}, {F, F, F, F}, 6 * F, 0},
        IterationCase{"NoCatchUpSoonAfterTheLastOne", 10 * F, 0ns, 9, 5, {}, {F, F, F, F}, 6 * F, 5},
        IterationCase{"CatchUpPaysTheWholeLag", 10 * F, 0ns, 10, 5, {}, {10 * F}, 0.0f, 10},
        IterationCase{"CatchUpAtExactlyTheThreshold", kThreshold, 0ns, 5, 0, {}, {kThreshold}, 0.0f, 5},
        IterationCase{"JustBelowTheThreshold", std::nextafter(kThreshold, 0.0f), 0ns, 5, 0, {}, {F, F, F, F},
                      std::nextafter(kThreshold, 0.0f) - 4 * F, 0},
        IterationCase{"ElapsedTimeReachesTheThreshold", 0.02f, 20ms, 5, 0, {}, {0.04f}, 0.0f, 5},
        IterationCase{"NegativeLagFromAPluginIsClamped", 3 * F, 0ns, 10, 0, -1.0f, {F}, 0.0f, 0},
        IterationCase{"LagRaisedByAPluginStillStopsAtFour", F, 0ns, 0, 0, 20 * F, {F, F, F, F}, 16 * F, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Per-step plugin work that needs a graphics context: post_update, the
// report of queued errors, the input reset and the redraw request.
TEST(GameLoopIteration, GraphicsContextGatesPostUpdateReportingAndInputReset) {
    struct Case {
        bool window;
        bool plugins_enabled;
        float lag;
        std::vector<std::string> events;
        std::size_t queued_after;
        bool input_reset;
        int redraws;
    };
    // Without a window the update still runs, but the error stays queued and the input is kept.
    // With a window but no step owed, nothing but the redraw request happens. With plugins
    // disabled the step skips the hooks and the error report, yet it resets the input.
    const Case cases[] = {
        {false, true, F, {"p.update"}, 1, false, 0},
        {true, true, F, {"p.update", "p.post_update"}, 0, true, 1},
        {true, true, 0.0f, {}, 1, false, 1},
        {true, false, F, {}, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << ", enabled " << c.plugins_enabled << ", lag " << c.lag);
        FakeClock clock;
        Executor executor = core_test::make_executor(clock);
        auto journal = std::make_shared<Journal>();
        core_test::add_test_plugin(executor, "p", journal);
        Engine& engine = *executor.engine;
        int redraws = 0;
        if (c.window) core_test::give_window(engine, &redraws);
        bool running = true;
        const auto controller = LoopController::headless(running);
        if (c.plugins_enabled) engine.enable_plugins(std::nullopt, true, controller);
        // Drops the init event, so the rows hold just what the iteration causes.
        journal->events.clear();
        engine.queue_plugin_error("update", GameError::message("earlier"));
        engine.input_state.pressed_keys.insert(PhysicalKey::unidentified(7));
        engine.input_state.mouse_speed = {1.0f, 2.0f};

        Instant last_time = clock.now();
        float lag = c.lag;
        std::uint64_t last_throttle = 0;
        log::Capture capture;
        game_loop_iteration(engine, controller, last_time, lag, F, kThreshold, 5, 0, last_throttle, clock);

        EXPECT_EQ(journal->events, c.events);
        EXPECT_EQ(engine.plugin_error_queue.size(), c.queued_after);
        // The one error is either still queued or was logged once, so both counts add up to one.
        EXPECT_EQ(capture.count("An error occurred in update plugin method. Reason: earlier"), 1 - c.queued_after);
        EXPECT_EQ(engine.input_state.pressed_keys.empty(), c.input_reset);
        EXPECT_EQ(engine.input_state.mouse_speed.x == 0.0f, c.input_reset);
        EXPECT_EQ(redraws, c.redraws);
        journal->events.clear();
    }
}

// Each queued error goes to every plugin's on_game_error, newest first, and
// is logged once for every plugin that leaves it unhandled.
TEST(GameLoopIteration, QueuedErrorsAreReportedNewestFirstOncePerUnhandlingPlugin) {
    struct Case {
        std::vector<bool> handles;
        std::size_t lines_per_error;
    };
    // A plugin that handles an error silences just its own line: with one handling and one not
    // handling it, each error is logged once.
    const Case cases[] = {{{false}, 1}, {{false, false}, 2}, {{true}, 0}, {{true, false}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.handles.size() << " plugins, " << c.lines_per_error << " lines");
        FakeClock clock;
        Executor executor = core_test::make_executor(clock);
        std::vector<std::shared_ptr<Journal>> journals;
        for (std::size_t i = 0; i < c.handles.size(); ++i) {
            journals.push_back(std::make_shared<Journal>());
            auto& plugin = core_test::add_test_plugin(executor, "p" + std::to_string(i), journals.back());
            plugin.handles_errors = c.handles[i];
            plugin.on_init = [i](PluginContext&) { return core_test::fail("init " + std::to_string(i) + " failed"); };
        }
        // The first plugin's update fails too, after both inits failed.
        static_cast<core_test::TestPlugin&>(executor.engine->plugins[0].plugin()).on_update = [](PluginContext&) {
            return core_test::fail("update failed");
        };
        Engine& engine = *executor.engine;
        int redraws = 0;
        core_test::give_window(engine, &redraws);
        bool running = true;
        const auto controller = LoopController::headless(running);
        engine.enable_plugins(std::nullopt, true, controller);
        for (std::size_t i = 0; i < journals.size(); ++i)
            EXPECT_EQ(journals[i]->events, std::vector<std::string>{"p" + std::to_string(i) + ".init"});

        log::Capture capture;
        Instant last_time = clock.now();
        // Exactly one step is owed, so the failing update adds a single error.
        float lag = F;
        std::uint64_t last_throttle = 0;
        game_loop_iteration(engine, controller, last_time, lag, F, kThreshold, 5, 0, last_throttle, clock);

        // The queue holds init 0, init 1 and then update, and the report goes through it
        // backwards. With two plugins that gives "update failed", "init 1 failed", "init 0
        // failed".
        std::vector<std::string> expected_order{"update failed"};
        for (std::size_t i = c.handles.size(); i-- > 0;) expected_order.push_back("init " + std::to_string(i) + " failed");
        for (auto& j : journals) EXPECT_EQ(j->errors_seen, expected_order);

        std::vector<std::string> logged;
        for (const auto& r : capture.records()) {
            if (r.level == log::Level::Error) logged.push_back(r.message);
        }
        std::vector<std::string> expected_lines;
        for (const auto& text : expected_order) {
            const std::string method = text.starts_with("init") ? "init" : "update";
            for (std::size_t n = 0; n < c.lines_per_error; ++n)
                expected_lines.push_back("An error occurred in " + method + " plugin method. Reason: " + text +
                                         core_test::kNoBacktrace);
        }
        EXPECT_EQ(logged, expected_lines);
        EXPECT_TRUE(engine.plugin_error_queue.empty());
    }
}

// Headless runs with a fake clock: rows differ in update rate.
TEST(HeadlessLoop, PluginIsInitialisedOnceAfterTheRegistryLoadsUpdatedEveryStepAndShutDown) {
    struct Case {
        std::uint32_t rate;
        int exit_after_updates;
        float step;
        // 0.66666 of one step; two thirds would be 35 ns more at rate 192.
        std::int64_t first_sleep_ns;
    };
    // At rate 192 the first sleep is 0.66666 / 192 s, about 3.472187 ms. Rate 0 stands for a step
    // of one whole second, so its sleep is about 0.66666 s.
    const Case cases[] = {{192, 10, F, 3472187}, {0, 1, 1.0f, 666660010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        FakeClock clock;
        Executor executor = core_test::make_executor(clock);
        executor.desired_update_rate.set(c.rate);
        // Makes sure that the registry is not loaded beforehand; loaded_at_init would prove
        // nothing otherwise.
        ASSERT_FALSE(executor.engine->resource_manager->is_registry_loaded());

        auto journal = std::make_shared<Journal>();
        core_test::TestPlugin& plugin = core_test::add_test_plugin(executor, "p", journal);
        bool loaded_at_init = false;
        plugin.on_init = [&](PluginContext& ctx) -> GameResult {
            loaded_at_init = ctx.resource_manager->is_registry_loaded();
            return {};
        };
        int updates = 0;
        std::size_t sleeps_at_exit = 0;
        plugin.on_update = [&](PluginContext& ctx) -> GameResult {
            if (++updates == c.exit_after_updates) {
                // exit() does not break off the pass at once. The count taken here lets the test
                // check that exactly one more sleep follows before the loop ends.
                ctx.loop_controller.exit();
                sleeps_at_exit = clock.sleeps.size();
            }
            return {};
        };

        std::move(executor).run();

        EXPECT_TRUE(loaded_at_init);
        // init, the updates, on_deinit, destruction; the pass that asked to
        // exit may still finish its steps, then the loop ends.
        ASSERT_GE(journal->events.size(), std::size_t(c.exit_after_updates) + 3);
        // The three other events are init, on_deinit and the destruction. The assertion above
        // keeps this unsigned subtraction from wrapping around.
        const std::size_t update_count = journal->events.size() - 3;
        // A pass runs up to four steps, so if the first of them asks for the exit, three more
        // updates can follow.
        EXPECT_LE(update_count, std::size_t(c.exit_after_updates) + 3);
        EXPECT_EQ(journal->events.front(), "p.init");
        EXPECT_EQ(std::count(journal->events.begin(), journal->events.end(), "p.update"), long(update_count));
        EXPECT_EQ(journal->events[journal->events.size() - 2], "p.on_deinit");
        EXPECT_EQ(journal->events.back(), "p.destroyed");
        EXPECT_EQ(clock.sleeps.size(), sleeps_at_exit + 1);

        for (std::size_t i = 0; i < journal->update_dts.size(); ++i) {
            EXPECT_EQ(journal->update_dts[i], c.step);
            if (i > 0) {
                EXPECT_FLOAT_EQ(journal->update_elapsed[i] - journal->update_elapsed[i - 1], c.step);
            }
        }
        ASSERT_FALSE(clock.sleeps.empty());
        // The 5 ns allow for rounding in the float arithmetic and are still far less than the 35
        // ns by which two thirds would differ.
        EXPECT_NEAR(double(clock.sleeps.front().count()), double(c.first_sleep_ns), 5.0);
        // The step owed at start runs at once, before any time has passed.
        EXPECT_EQ(journal->update_elapsed.front(), 0.0f);
        if (c.exit_after_updates == 1) {
            EXPECT_EQ(clock.sleeps.size(), 1u);
        }
    }
}

TEST(HeadlessLoop, HookErrorsAreLoggedOnceAndShutdownErrorsAreNotDropped) {
    FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    auto journal = std::make_shared<Journal>();
    core_test::TestPlugin& plugin = core_test::add_test_plugin(executor, "p", journal);
    int updates = 0;
    plugin.on_update = [&](PluginContext& ctx) -> GameResult {
        ++updates;
        if (updates == 2) return core_test::fail("second update failed");
        // The run goes on for three updates after the failing one, so an error left in the queue
        // would be reported again and raise the counts below.
        if (updates == 5) ctx.loop_controller.exit();
        return {};
    };
    plugin.on_deinit_hook = [](PluginContext&) { return core_test::fail("deinit failed"); };

    log::Capture capture;
    std::move(executor).run();

    EXPECT_EQ(capture.count("An error occurred in update plugin method. Reason: second update failed"), 1u);
    EXPECT_EQ(capture.count(std::string("An error occurred in on_deinit plugin method. Reason: deinit failed") +
                            core_test::kNoBacktrace),
              1u);
    // No window is given in this test, yet the update error reaches on_game_error, whereas a lone
    // game_loop_iteration leaves it queued without one. The error from on_deinit is logged but not
    // passed to the plugin.
    EXPECT_EQ(journal->errors_seen, std::vector<std::string>{"second update failed"});
    EXPECT_EQ(capture.count("Initializing resource registry."), 1u);
}

TEST(EngineCommandLine, OnlyACleanParseGivesTheOverrideAndNothingIsPrinted) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> override_scene;
    };
    // The first argument is taken as the program name. An unknown option, an extra word or a
    // missing value discards the override even if a valid one came before it, and an empty list is
    // accepted as well.
    const Case cases[] = {
        {{"/usr/bin/client", "--override-scene", "x.rgs"}, "x.rgs"},
        {{"client", "--override-scene=levels/a.rgs"}, "levels/a.rgs"},
        {{"client", "--override-scene", "x.rgs", "--connect", "127.0.0.1"}, std::nullopt},
        {{"client", "--override-scene", "x.rgs", "extra"}, std::nullopt},
        {{"client", "--override-scene"}, std::nullopt},
        {{"client", "--help"}, std::nullopt},
        {{"client", "-h"}, std::nullopt},
        {{"client", "--version"}, std::nullopt},
        {{"client"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Both streams are captured because help, version and parse errors must stay silent too.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const Args args = Args::parse(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(args.override_scene, c.override_scene);
    }
}

}  // namespace
}  // namespace quarn
