/*
 * Checks what one Engine::pre_update call does, and in which order, using a fake clock, a
 * recording render backend and a task pool with one worker. StepFixture builds the engine and
 * queues the work. StepPlugin and StepNode write marker lines from inside the step, and
 * step_lines() picks these out of a log capture. Where whole lists of lines are compared, the work
 * is prepared before the capture opens, so that lines from the set-up stay out.
 */
#include <gtest/gtest.h>

#include <future>

#include "engine/core/renderer.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "engine/core/script_context.hpp"
#include "engine/resource/model.hpp"
#include "engine/tests/core_test_support.hpp"
#include "engine/tests/graph_test_support.hpp"
#include "engine/tests/scene_format_test_support.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace engine_step_test {

using namespace std::chrono_literals;
using Handle = PoolHandle<Node>;

// Every hook of the tests writes a line starting with "step " to the log, so
// that one capture shows the order of the whole step.
void note(const std::string& what) { log::info("engine_step_test", "step {}", what); }

// Spends at least `least` of the monotonic clock and returns what it spent.
std::chrono::nanoseconds spend(std::chrono::nanoseconds least) {
    const auto start = std::chrono::steady_clock::now();
    // Busy-waits instead of sleeping. The reading that ends the loop is the one returned, so
    // callers can add the results up as a lower bound of the real time.
    for (;;) {
        const auto spent = std::chrono::steady_clock::now() - start;
        if (spent >= least) return spent;
    }
}

// Plugin whose hooks each leave a log line and use up at least 1 ms. `spent` counts just the time
// inside spend(), not the logging around it, so the engine must measure at least as much for the
// same hooks.
class StepPlugin final : public Plugin {
public:
    std::function<void(PluginContext&, const UiMessage&, PoolHandle<UiContext>)> on_message;
    bool fail_update = false;
    // What the plugin's own calls took, added up.
    std::chrono::nanoseconds spent{0};

    VisitResult visit(std::string_view, FieldVisitor&) override { return {}; }
    void describe_fields(Describer&) override {}
    GameResult update(PluginContext&) override {
        note("update");
        spent += spend(1ms);
        if (fail_update) return std::unexpected(GameError::message("update failed"));
        return {};
    }
    GameResult on_ui_message(PluginContext& context, const UiMessage& message, PoolHandle<UiContext> ui) override {
        note(fmt::format("ui {}", message.id()));
        spent += spend(1ms);
        if (on_message) on_message(context, message, ui);
        return {};
    }
};

// Scene node whose line proves that the scene was updated; the size in the line shows where the
// engine took the frame size from.
class StepNode : public NodeImpl<StepNode> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::test::StepNode";
    static Uuid type_uuid() { return Uuid::from_literal("3b0d5f0e-7c1a-4f8e-9b2d-6a5c4e3f2a10"); }

    explicit StepNode(std::string name) : base(BaseBuilder().with_name(name).build_base()) {}
    void describe(Describer& d) {
        d.type(TYPE_NAME);
        d.field("base", base);
    }
    void update(NodeUpdateContext& context) override {
        note(fmt::format("scene {} {}x{}", base.name_owned(), context.frame_size.x, context.frame_size.y));
    }

    Base base;
};

// Engine with one StepPlugin, which stays disabled until enable() is called. The clock is declared
// before the executor because members are constructed in that order and the executor is made from
// it. `engine` and `plugin` refer to objects that the executor owns.
struct StepFixture {
    core_test::FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    Engine& engine = *executor.engine;
    StepPlugin* plugin = nullptr;
    bool running = true;
    float lag = 0.0f;
    int redraws = 0;

    StepFixture() {
        auto p = std::make_unique<StepPlugin>();
        plugin = p.get();
        executor.add_plugin(std::move(p));
        // One worker, so that tasks finish in the order they were spawned.
        engine.task_pool.pool = AsyncTaskPool::create(1).value();
    }

    void enable() { engine.enable_plugins(std::nullopt, true, LoopController::headless(running)); }
    // Calls pre_update directly and not the game loop, so dt is exactly what the test passes.
    // Plugin errors stay queued afterwards, which the test of failing hooks relies on.
    void step(float dt = 0.01f) { engine.pre_update(dt, LoopController::headless(running), lag); }

    // Puts a renderer on the recording backend and adds a fake window. The renderer is made with
    // 64x64 while scenes are expected to see 640x480, so a test can tell the window's size from
    // the renderer's.
    Renderer& give_graphics() {
        engine.graphics_context.state =
            InitializedGraphicsContext{{}, Renderer::new_(backend, PhysicalSize{64, 64}, *engine.resource_manager).value(),
                                       std::make_unique<core_test::FakeWindow>(&redraws)};
        // What the renderer made of its own is no part of the steps.
        backend->calls.clear();
        return *engine.graphics_context.initialized()->renderer;
    }
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    SceneContainer::Handle add_scene(std::string node_name) {
        Scene scene = Scene::create();
        scene.graph.add_node(Node::make(StepNode(std::move(node_name))));
        return engine.scenes.add(std::move(scene));
    }
    // Waits until every task spawned so far has delivered its result.
    void finish_tasks() {
        // The extra task is queued behind the earlier ones, and the single worker reaches it after
        // they are done, so its end stands for theirs. Their handlers are not called here but in a
        // later step.
        std::promise<void> done;
        std::future<void> f = done.get_future();
        engine.task_pool.pool->spawn([&done] { done.set_value(); });
        f.wait();
    }
    void broadcast(ResourceHubEvent event) { engine.resource_manager->state()->event_broadcaster.broadcast(event); }
};

// Keeps the markers and the engine's lines on model propagation and failed uploads, in log order.
// Other output is dropped, so it cannot break a test, while an unexpected upload failure does.
std::vector<std::string> step_lines(const log::Capture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
        if (r.message.starts_with("step ") || r.message.starts_with("Propagating") ||
            r.message.starts_with("A model resource") || r.message.starts_with("Failed to upload"))
            out.push_back(r.message);
    }
    return out;
}

UntypedResourceHandle texture(std::string name) {
    return UntypedResourceHandle::new_ok(
        Uuid::new_v4(), ResourceKind::external(name),
        std::make_unique<TextureAsset>(
            TextureAsset::from_bytes(TextureKind::rectangle(1, 1), TexturePixelKind::RGBA8, {1, 2, 3, 4}).value()));
}

ModelResource model() {
    return ModelResource::new_ok(Uuid::new_v4(), ResourceKind::external("m.rgs"), Model(NodeMappingMode::UseHandles, Scene::create()));
}

// The scene is added before the two events are sent, yet its update is expected after the upload:
// the order comes from the step and not from the order of queuing.
TEST(EngineStep, OneStepRunsItsPartsInOrder) {
    StepFixture f;
    f.give_graphics();
    // Turns the backend call into a marker line, which places the upload in the same sequence as
    // the plugin and scene hooks.
    f.backend->on_call = [](const std::string& call) {
        if (call.starts_with("create_texture")) note("texture");
    };
    f.enable();
    f.engine.task_pool.spawn_plugin_task([] { return 7; },
                                         [](TaskPayload payload, std::vector<PluginContainer>&, PluginContext&) -> GameResult {
                                             note(fmt::format("task {}", *payload.get<int>()));
                                             return {};
                                         });
    // Without this wait the result might not be there yet when the step looks for it, and "step
    // task 7" would be missing on some runs.
    f.finish_tasks();
    UiContext& ui = f.engine.user_interfaces[f.engine.user_interfaces.spawn(UiContext(glm::vec2(1.0f)))];
    ui.send_message(UiMessage(1));
    ui.send_message(UiMessage(2));
    f.add_scene("n");
    const ModelResource reloaded = model();
    f.broadcast(ResourceReloaded{reloaded.untyped()});
    const UntypedResourceHandle t = texture("t.png");
    f.broadcast(ResourceLoaded{t});

    log::Capture capture;
    const auto step_start = std::chrono::steady_clock::now();
    f.step();
    const auto whole_step = std::chrono::steady_clock::now() - step_start;
    EXPECT_EQ(step_lines(capture),
              (std::vector<std::string>{
                  "step task 7", "step update", "step ui 1", "step ui 2",
                  "A model resource " + reloaded.resource_uuid().to_string() + " was reloaded, propagating changes...",
                  "Propagating changes to active scenes...", "step texture", "step scene n 640x480"}));
    // The plugins' share of the step holds the update and both messages, and
    // the rest of the step is not in it.
    const auto& stats = f.engine.performance_statistics;
    // One update and two messages spend at least 1 ms each, so plugins_time must reach 3 ms. The
    // whole step was timed from outside, which makes it an upper bound for the sum of both shares.
    EXPECT_GE(stats.plugins_time, f.plugin->spent);
    EXPECT_LE(stats.plugins_time + stats.scripts_time, whole_step);
}

// The plugin is not enabled at first, so the task result and the interface message must stay where
// they are. The result is kept and not thrown away: the first step after enable() hands it to its
// handler.
TEST(EngineStep, WithPluginsOffScriptsResourcesAndScenesStillRun) {
    StepFixture f;
    bool handled = false;
    f.engine.task_pool.spawn_plugin_task([] { return 1; },
                                         [&](TaskPayload, std::vector<PluginContainer>&, PluginContext&) -> GameResult {
                                             handled = true;
                                             return {};
                                         });
    f.finish_tasks();
    const auto ui = f.engine.user_interfaces.spawn(UiContext(glm::vec2(1.0f)));
    f.engine.user_interfaces[ui].send_message(UiMessage(5));
    f.add_scene("n");
    f.engine.scenes.remove(f.add_scene("removed"));
    // An id the registry does not know fails at once, with no load task that
    // could still hold it: held by nobody but the hub from here on.
    ASSERT_TRUE(f.engine.resource_manager->request_by_uuid(Uuid::new_v4()).is_failed());

    log::Capture capture;
    // The hub's event of the request is still queued at the first step and
    // holds the resource until that step drains it.
    for (int i = 0; i < 3; ++i) f.step(10.0f);
    EXPECT_EQ(step_lines(capture), std::vector<std::string>(3, "step scene n 1x1"));
    EXPECT_FALSE(handled);
    EXPECT_TRUE(f.engine.user_interfaces[ui].poll_message().has_value());
    EXPECT_TRUE(f.engine.scenes.destruction_list().empty());
    // The hub's step let go of what nobody held for 20 s.
    EXPECT_TRUE(f.engine.resource_manager->resources().empty());

    f.enable();
    f.step();
    EXPECT_TRUE(handled);
}

// A scene's render target decides the frame size if there is one, so 256x128 wins over the
// window's 640x480. Without a target the window decides, and without a window the size is 1x1.
TEST(EngineStep, ScenesGetTheFrameSizeOfTheWindowOrOfTheirRenderTarget) {
    struct Case {
        const char* name;
        bool graphics;
        std::optional<TextureAsset> target;
        std::string line;
    };
    const Case cases[] = {
        {"no graphics", false, std::nullopt, "step scene n 1x1"},
        {"window", true, std::nullopt, "step scene n 640x480"},
        {"render target", true, TextureAsset::new_render_target(256, 128), "step scene n 256x128"},
        {"render target without graphics", false, TextureAsset::new_render_target(32, 16), "step scene n 32x16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepFixture f;
        if (c.graphics) f.give_graphics();
        const auto scene = f.add_scene("n");
        if (c.target) {
            f.engine.scenes[scene].rendering_options.get_mut().render_target =
                ResourceHandle<TextureAsset>::new_embedded(*c.target);
        }
        log::Capture capture;
        f.step();
        EXPECT_EQ(step_lines(capture), std::vector<std::string>{c.line});
    }

    StepFixture f;
    const auto scene = f.add_scene("n");
    f.engine.scenes[scene].rendering_options.get_mut().render_target =
        ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_cube_render_target(64));
    // A render target that is not a rectangle ends the step with a fatal error. stop_text runs the
    // call and returns the text of that stop.
    EXPECT_EQ(graph_test::stop_text([&] { f.step(); }), "only rectangle textures can be used as render target!");
}

TEST(EngineStep, DisabledScenesAreNeitherUpdatedNorUnpaused) {
    StepFixture f;
    const auto on = f.add_scene("on");
    const auto off = f.add_scene("off");
    f.engine.scenes[off].enabled.set(false);
    // Both sound contexts start out paused, so that the step's effect shows: the enabled scene's
    // is resumed and the disabled scene's keeps its state.
    for (auto h : {on, off}) f.engine.scenes[h].graph.sound_context().state()->paused = true;
    log::Capture capture;
    f.step();
    EXPECT_EQ(step_lines(capture), std::vector<std::string>{"step scene on 1x1"});
    EXPECT_FALSE(f.engine.scenes[on].graph.sound_context().state()->paused);
    EXPECT_TRUE(f.engine.scenes[off].graph.sound_context().state()->paused);
}

TEST(EngineStep, TextureUploadsAreLimitedToFivePerStepAndCacheEntriesAge) {
    StepFixture f;
    Renderer& renderer = f.give_graphics();
    f.backend->fail("create_texture", 1, "no memory");
    const std::size_t own_textures = f.backend->count("create_texture");
    const auto created = [&] { return f.backend->count("create_texture") - own_textures; };
    // The handles are held until the end of the test, so that entries leave the cache because of
    // their age and not because a texture was released.
    std::vector<UntypedResourceHandle> textures;
    for (int i = 0; i < 8; ++i) textures.push_back(texture(fmt::format("t{}.png", i)));
    // The first upload fails and does not count; a texture that is not
    // loaded fails too.
    f.broadcast(ResourceLoaded{UntypedResourceHandle::new_load_error(Uuid::new_v4(), ResourceKind::external("x.png"),
                                                                    LoadError::message("gone"),
                                                                    TextureAsset::static_type_uuid())});
    for (const auto& t : textures) f.broadcast(ResourceLoaded{t});
    // Events of other kinds are dropped.
    f.broadcast(ResourceLoaded{model().untyped()});

    log::Capture capture;
    // In this step x.png fails before it reaches the backend, t0 reaches it and is refused, and t1
    // to t5 succeed and use up the limit: six create_texture calls, five live entries. The next
    // step takes t6 and t7, which makes eight calls and seven entries. t0 is not tried again.
    f.step();
    EXPECT_EQ(created(), 6u);
    EXPECT_EQ(renderer.texture_cache.alive_count(), 5u);
    EXPECT_EQ(capture.count("Failed to upload texture to GPU. Reason: Custom(\"Texture is not loaded yet!\")"), 1u);
    EXPECT_EQ(capture.count("Failed to upload texture to GPU. Reason: Custom(\"no memory\")"), 1u);
    f.step();
    EXPECT_EQ(created(), 8u);
    EXPECT_EQ(renderer.texture_cache.alive_count(), 7u);

    // An event for a texture with a live entry refreshes it; no new copy.
    auto cell_of = [](const UntypedResourceHandle& t) { return t.lock()->data_as<TextureAsset>()->cache_index().get(); };
    // textures[0] would not do here: the backend refused it, so it has no live entry to refresh.
    const std::size_t slot = cell_of(textures[1]);
    // Two steps of 30 s make 60 s, which is enough to drop an untouched entry. The event between
    // them makes textures[1] young again, so it alone survives the second step, and it takes two
    // more such steps to go.
    f.step(30.0f);
    f.broadcast(ResourceReloaded{textures[1]});
    f.step(30.0f);
    EXPECT_EQ(created(), 8u);
    EXPECT_EQ(renderer.texture_cache.alive_count(), 1u);
    EXPECT_EQ(cell_of(textures[1]), slot);
    // Dropping an entry also clears the index kept in the texture. Left in place, that index could
    // later name a slot given to another texture.
    EXPECT_FALSE(textures[2].lock()->data_as<TextureAsset>()->cache_index().is_assigned());
    f.step(30.0f);
    f.step(30.0f);
    EXPECT_EQ(renderer.texture_cache.alive_count(), 0u);
}

// Unlike a texture with a live entry, which is just refreshed, a reloaded shader is built again:
// the second event raises the program count from one to two, while a single cache entry stays
// alive.
TEST(EngineStep, ShaderEventsRebuildTheShadersEntry) {
    StepFixture f;
    Renderer& renderer = f.give_graphics();
    const std::size_t own_programs = f.backend->count("create_program");
    auto shader = ResourceHandle<ShaderAsset>::new_embedded(ShaderAsset::from_str(
        R"((name: "S", resources: [], passes: [(name: "Forward", vertex_shader: "", fragment_shader: "")]))").value());
    f.broadcast(ResourceLoaded{shader.untyped()});
    f.step();
    EXPECT_EQ(f.backend->calls_starting("create_program"), std::vector<std::string>{"create_program S_Forward"});
    const std::size_t slot = shader.data()->cache_index().get();
    f.broadcast(ResourceReloaded{shader.untyped()});
    f.step();
    EXPECT_EQ(f.backend->count("create_program") - own_programs, 2u);
    EXPECT_EQ(renderer.shader_cache.alive_count(), 1u);
    // The freed slot is taken again.
    EXPECT_EQ(shader.data()->cache_index().get(), slot);
    // Shaders live 60 seconds without a draw.
    f.step(59.0f);
    EXPECT_EQ(renderer.shader_cache.alive_count(), 1u);
    // The 59 s before and this 1.5 s make 60.5 s, just past the limit; the check between them
    // shows that the entry is not dropped early.
    f.step(1.5f);
    EXPECT_EQ(renderer.shader_cache.alive_count(), 0u);
}

TEST(EngineStep, OnlyReloadedModelsPropagate) {
    StepFixture f;
    f.add_scene("n");
    const ModelResource m = model();
    log::Capture capture;
    f.broadcast(ResourceLoaded{m.untyped()});
    f.step();
    EXPECT_EQ(capture.count("propagating changes"), 0u);
    // The capture still covers the first step, so a count of one after this step also means that
    // the loaded event added nothing.
    f.broadcast(ResourceReloaded{m.untyped()});
    f.step();
    EXPECT_EQ(capture.count("propagating changes"), 1u);
    EXPECT_EQ(capture.count("Starting resolve..."), 1u);
}

TEST(EngineStep, AUserInterfaceRemovedDuringItsMessagesGetsNoMore) {
    StepFixture f;
    const auto first = f.engine.user_interfaces.spawn(UiContext(glm::vec2(1.0f)));
    const auto second = f.engine.user_interfaces.spawn(UiContext(glm::vec2(1.0f)));
    f.engine.user_interfaces[first].send_message(UiMessage(1));
    f.engine.user_interfaces[first].send_message(UiMessage(2));
    f.engine.user_interfaces[second].send_message(UiMessage(3));
    f.plugin->on_message = [&](PluginContext& context, const UiMessage& message, PoolHandle<UiContext> ui) {
        // Frees the interface from inside the handling of its own message, while message 2 still
        // waits in its queue. A reference to the interface kept across this call would no longer
        // name a live one. The second interface must get message 3 all the same.
        if (message.id() == 1) context.user_interfaces.free(ui);
    };
    f.enable();
    log::Capture capture;
    f.step();
    EXPECT_EQ(step_lines(capture), (std::vector<std::string>{"step update", "step ui 1", "step ui 3"}));
}

TEST(EngineStep, HookAndHandlerFailuresAreQueuedWithTheirMethod) {
    StepFixture f;
    f.plugin->fail_update = true;
    f.engine.task_pool.spawn_plugin_task([] {}, [](TaskPayload, std::vector<PluginContainer>&, PluginContext&) -> GameResult {
        return std::unexpected(GameError::message("task failed"));
    });
    f.finish_tasks();
    f.enable();
    f.step();
    std::vector<std::string> methods;
    // The failed task does not keep update from running, and the errors stand in the order they
    // occurred. std::get throws if the source is not a plugin, so the loop checks that as well.
    for (const auto& e : f.engine.plugin_error_queue)
        methods.emplace_back(std::get<GameErrorSource::Plugin>(e.source.value).method);
    EXPECT_EQ(methods, (std::vector<std::string>{"handle_async_tasks", "update"}));
}

TEST(EngineStep, NodeTasksReachTheirScriptWhichGoesBackOrToDestruction) {
    for (bool deleted_meanwhile : {false, true}) {
        SCOPED_TRACE(deleted_meanwhile ? "deleted meanwhile" : "kept");
        StepFixture f;
        Scene scene = Scene::create();
        // The script starts at 4 and the task adds 3, so a count of 7 in both runs shows that the
        // handler worked on the real instance and that this instance was kept.
        const Handle node = PivotBuilder(BaseBuilder().with_name("door").with_script(
                                             Script{std::make_unique<scene_format_test::CounterScript>(4), true, true}))
                                .build(scene.graph);
        const auto scene_handle = f.engine.scenes.add(std::move(scene));
        register_scripted_scenes(f.engine);
        f.engine.task_pool.spawn_script_task(
            [] { return 3; },
            NodeTaskHandler{[&](TaskPayload payload, ScriptTrait& script, ScriptCallContext& context) -> GameResult {
                                static_cast<scene_format_test::CounterScript&>(script).count += *payload.get<int>();
                                // Removes the very script whose handler is running. The instance
                                // has to outlive the call, because it is expected in the Destroy
                                // message afterwards.
                                if (deleted_meanwhile) context.scene.graph[context.handle].base_mut().remove_script(0);
                                return {};
                            },
                            scene_handle, node, 0});
        f.finish_tasks();
        f.enable();
        // The queue is emptied before the step, so that the later drain holds what the step sent
        // and nothing from the set-up.
        Graph& graph = f.engine.scenes[scene_handle].graph;
        (void)graph.script_message_receiver().drain();
        // Kept out of the script pass, which would take the hand-over.
        f.engine.scenes[scene_handle].enabled.set(false);
        f.step();

        // Even after remove_script(0) the record is still at index 0, with its script empty, so
        // this access works in both runs.
        const ScriptRecord& record = graph[node].base().scripts()[0];
        auto messages = graph.script_message_receiver().drain();
        if (!deleted_meanwhile) {
            ASSERT_TRUE(record.script.has_value());
            EXPECT_EQ(static_cast<const scene_format_test::CounterScript&>(*record.script->instance).count, 7);
            EXPECT_TRUE(messages.empty());
            continue;
        }
        EXPECT_FALSE(record.script.has_value());
        ASSERT_EQ(messages.size(), 1u);
        // The message carries the script itself, which is why its count can still be read after
        // the record has lost it.
        auto* destroy = std::get_if<NodeScriptMessage::Destroy>(&messages[0].value);
        ASSERT_NE(destroy, nullptr);
        EXPECT_EQ(destroy->node, node);
        EXPECT_EQ(static_cast<const scene_format_test::CounterScript&>(*destroy->script.instance).count, 7);
    }
}

}  // namespace
}  // namespace quarn
