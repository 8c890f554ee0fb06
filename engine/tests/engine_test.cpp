/*
 * Checks how the engine starts and ends the life of its plugins and scenes. The plugin tests read
 * the order of hooks and destructors from a Journal that is shared with the plugins and so
 * outlives them. The scene test follows the sound contexts: adding a scene registers its context
 * with the sound engine, and removing the scene or destroying the engine takes it out again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tests/core_test_support.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace engine_test {

using core_test::FakeClock;
using core_test::Journal;

TEST(EnginePlugins, SwitchingOnCallsInitOnceWithTheScenePathAndNoStep) {
    FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    auto journal = std::make_shared<Journal>();
    core_test::TestPlugin& plugin = core_test::add_test_plugin(executor, "p", journal);
    // Starts at -1 so that the zeros expected below can come from nowhere but the context given to
    // init.
    float init_dt = -1.0f, init_lag = -1.0f;
    plugin.on_init = [&](PluginContext& ctx) -> GameResult {
        init_dt = ctx.dt;
        init_lag = ctx.lag;
        return {};
    };
    Engine& engine = *executor.engine;
    bool running = true;
    engine.enable_plugins("maps/x.rgs", true, LoopController::headless(running));
    // Enabling plugins that are already enabled changes nothing: there is no second init, and the
    // scene path stays maps/x.rgs.
    engine.enable_plugins("maps/y.rgs", true, LoopController::headless(running));

    EXPECT_EQ(journal->events, std::vector<std::string>{"p.init"});
    EXPECT_EQ(journal->init_scene_path, "maps/x.rgs");
    EXPECT_EQ(init_dt, 0.0f);
    EXPECT_EQ(init_lag, 0.0f);
    EXPECT_TRUE(engine.plugins_enabled);
}

// Destroying the engine: plugins that were enabled each get on_deinit and
// are destroyed before the next one's on_deinit; plugins never enabled are
// only destroyed. Errors left in the queue are logged, not dropped.
TEST(EnginePlugins, DestructionDeinitsEachEnabledPluginThenDestroysIt) {
    struct Case {
        bool enable;
        std::vector<std::string> events;
        std::size_t deinit_error_lines;
    };
    const Case cases[] = {
        {true, {"a.on_deinit", "a.destroyed", "b.on_deinit", "b.destroyed"}, 1},
        {false, {"a.destroyed", "b.destroyed"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enable);
        FakeClock clock;
        Executor executor = core_test::make_executor(clock);
        auto journal = std::make_shared<Journal>();
        // Only the first plugin fails to stop. The expected events still hold b's on_deinit, so
        // one failure must not cut the shutdown short.
        core_test::add_test_plugin(executor, "a", journal).on_deinit_hook = [](PluginContext&) {
            return core_test::fail("a could not stop");
        };
        core_test::add_test_plugin(executor, "b", journal);
        bool running = true;
        if (c.enable) executor.engine->enable_plugins(std::nullopt, true, LoopController::headless(running));
        // Forgets the init events, so that both rows compare just what the destruction does.
        journal->events.clear();

        log::Capture capture;
        executor.engine.reset();

        EXPECT_EQ(journal->events, c.events);
        EXPECT_EQ(capture.count(std::string("An error occurred in on_deinit plugin method. Reason: a could not stop") +
                                core_test::kNoBacktrace),
                  c.deinit_error_lines);
    }
}

TEST(EngineSceneContainer, ScenesRegisterTheirSoundContextsUntilRemoved) {
    FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    Engine& engine = *executor.engine;
    const auto contexts = [&] { return engine.sound_engine.state()->contexts.size(); };

    Scene first_scene, second_scene;
    // Taken before the scenes are moved into the container, to recognise their contexts later with
    // same_as().
    const auto first_sound = first_scene.graph.sound_context();
    const auto second_sound = second_scene.graph.sound_context();
    const auto first = engine.scenes.add(std::move(first_scene));
    const auto second = engine.scenes.add(std::move(second_scene));
    EXPECT_EQ(to_string(first), "0:1");
    EXPECT_EQ(to_string(second), "1:1");
    ASSERT_EQ(contexts(), 2u);

    // Removal has two stages: the sound context leaves the sound engine at once, while the scene
    // itself waits in the destruction list, still intact, until a step clears it.
    engine.scenes.remove(first);
    ASSERT_EQ(contexts(), 1u);
    EXPECT_TRUE(engine.sound_engine.state()->contexts[0].same_as(second_sound));
    EXPECT_FALSE(engine.scenes.is_valid_handle(first));
    ASSERT_EQ(engine.scenes.destruction_list().size(), 1u);
    EXPECT_TRUE(engine.scenes.destruction_list()[0].second.graph.sound_context().same_as(first_sound));

    // The freed slot is reused with the next generation; the old handle stays stale.
    const auto third = engine.scenes.add(Scene{});
    EXPECT_EQ(to_string(third), "0:2");
    EXPECT_FALSE(engine.scenes.is_valid_handle(first));

    // The next step's script pass destroys the removed scene.
    bool running = true;
    float lag = 0.0f;
    engine.pre_update(0.01f, LoopController::headless(running), lag);
    EXPECT_TRUE(engine.scenes.destruction_list().empty());

    {
        // Turns the fatal stop into a FatalError that can be caught, within this block alone.
        ScopedFatalThrow fatal_throws;
        try {
            engine.scenes.remove(first);
            FAIL() << "removing a stale handle must stop";
        } catch (const FatalError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("The handle must be valid!")) << e.what();
        }
    }
    // The second and the third scene; the refused removal did not touch the third, although it
    // sits in the slot that the stale handle names.
    EXPECT_EQ(contexts(), 2u);

    // Destroying the engine removes every scene from the sound engine.
    const auto sound_engine = engine.sound_engine;
    // The engine is gone after this, so the contexts are read through the copy of its sound engine
    // taken just before.
    executor.engine.reset();
    EXPECT_EQ(sound_engine.state()->contexts.size(), 0u);
}

}  // namespace
}  // namespace quarn
