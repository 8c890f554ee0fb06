/*
 * Drives the window loop with a fake window, back end, event loop target and clock, gathered in
 * one rig, and runs the real SDL and OpenGL loop once at the end. A typical test loads the
 * registry and sends Resumed, which enables the plugins and makes the window, then moves the
 * clock, sends events one at a time and reads what the fakes and a journaling plugin recorded.
 * This covers input sets, frame pacing, plugin order, the loss and return of a window, and the
 * deadline an idle loop sleeps until.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <string_view>

#include "engine/core/renderer.hpp"
#include "engine/core/sdl_event_loop.hpp"
#include "engine/core/window_loop.hpp"
#include "engine/tests/core_test_support.hpp"
#include "engine/tests/support/null_backend.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn::window_loop_test {

namespace {
// SDL unloads the GL driver when the window goes, so a block the driver
// still holds in its globals is reported as leaked. Keeping it loaded, as a
// process that renders to its end does, leaves that block reachable.
void pin_gl_drivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            // The name may be null, so that is tested before the search. RTLD_NOLOAD touches only
            // an object that is already loaded, and RTLD_NODELETE keeps it mapped whatever is
            // closed later, so the returned handle can be dropped.
            if (info->dlpi_name && std::string_view(info->dlpi_name).find("/dri/") != std::string_view::npos)
                (void)dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero lets the walk go on to the next loaded object; another value would end it.
            return 0;
        },
        nullptr);
}
}  // namespace

using namespace std::chrono_literals;
using core_test::FakeClock;
using core_test::FakeWindow;
using core_test::Journal;

// What the fake back ends of one test saw.
struct BackendLog {
    // Sizes just as the back end was given them, in call order and without clamping.
    std::vector<PhysicalSize> frame_sizes;
    int swaps = 0;
    int clears = 0;
};

class FakeFrameBuffer final : public test::NullFrameBuffer {
public:
    explicit FakeFrameBuffer(std::shared_ptr<BackendLog> log) : log_(std::move(log)) {}
    void clear(Rect, std::optional<Rgba8>, std::optional<float>, std::optional<std::int32_t>) override { ++log_->clears; }

private:
    std::shared_ptr<BackendLog> log_;
};

class FakeBackend final : public test::NullBackend {
public:
    explicit FakeBackend(std::shared_ptr<BackendLog> log) : log_(std::move(log)) {}
    // Each call makes a new frame buffer, but they share one log, so the counts do not depend on
    // which of them is used.
    std::shared_ptr<BackendFrameBuffer> back_buffer() override { return std::make_shared<FakeFrameBuffer>(log_); }
    GraphicsResult<void> swap_buffers() override {
        // The frame tests take one swap as one drawn frame.
        ++log_->swaps;
        return {};
    }
    void set_frame_size(std::uint32_t width, std::uint32_t height) override { log_->frame_sizes.push_back({width, height}); }
    BackendCapabilities capabilities() const override { return {65536, 256, 1.0f}; }

private:
    std::shared_ptr<BackendLog> log_;
};

class FakeActive final : public ActiveEventLoop {
public:
    void exit() override { exits += 1; }
    // Polling is recorded as the absence of a deadline, so the waiting tests read an empty
    // wait_until as "the loop polls".
    void set_control_flow_poll() override { wait_until.reset(); }
    void set_control_flow_wait_until(Instant deadline) override { wait_until = deadline; }
    int exits = 0;
    // What the last event left the loop to do after its pass.
    std::optional<Instant> wait_until;
};

// What each call of the fake constructor was given.
struct Construction {
    WindowAttributes attributes;
    std::optional<std::uint8_t> msaa;
    bool named_objects;
    std::uint8_t vsync;
};

// An engine with one journaling plugin, run by the window loop's handler
// on a fake clock; the graphics server constructor makes fake windows and
// back ends. The registry is not loaded until a test says so.
struct Rig {
    // The order of these members matters. The executor needs the clock and the plugin needs the
    // executor and the journal, so each follows what it uses. The handler is last and therefore
    // destroyed first, while the clock it points to and the logs still exist.
    FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    // Tests use this reference after the engine has moved into the handler, so the plugin object
    // itself must stay where it is.
    core_test::TestPlugin& plugin = core_test::add_test_plugin(executor, "p", journal);
    // Shared with each back end the constructor makes, so the counts outlive a lost window and add
    // up over its successors.
    std::shared_ptr<BackendLog> backend = std::make_shared<BackendLog>();
    std::shared_ptr<std::vector<Construction>> constructions = std::make_shared<std::vector<Construction>>();
    // Redraws the window was asked for.
    std::shared_ptr<int> redraws = std::make_shared<int>(0);
    // The handler is given this same cell, so a set() in a test changes the cap of a running loop.
    // Zero means no cap.
    SharedCell frame_rate_limit{0};
    FakeActive target;
    std::unique_ptr<WindowLoopHandler> handler;

    explicit Rig(GraphicsContextParams params = {}) {
        // Replaces any constructor the caller put into the parameters. The lambda holds copies of
        // the shared pointers and not the rig itself.
        params.graphics_server_constructor = GraphicsServerConstructor(
            [log = backend, made = constructions, redraws = redraws](const GraphicsContextParams& p, ActiveEventLoop&,
                                                  WindowAttributes attributes, bool named_objects)
                -> std::expected<CreatedGraphicsServer, GraphicsError> {
                // Recorded before the attributes move into the window, so later changes to the
                // window do not alter what the constructor was given.
                made->push_back({attributes, p.msaa_sample_count, named_objects, p.vsync_mode});
                // The window gets a bare pointer to the redraw counter, which has to outlive it;
                // the rig keeps the counter alive.
                return CreatedGraphicsServer{std::make_unique<FakeWindow>(redraws.get(), std::move(attributes)),
                                             std::make_shared<FakeBackend>(log)};
            });
        // Must happen before the engine moves out of the executor in the next statement. The
        // context keeps the parameters until a Resumed event makes a window from them.
        executor.engine->graphics_context.state = GraphicsContext::Uninitialized{std::move(params)};
        // From here on the engine is reached through the handler. The last time is the clock's
        // present, so no step is owed when the first event comes.
        handler = std::make_unique<WindowLoopHandler>(WindowLoopSetup{
            .engine = std::move(executor.engine),
            .override_scene = std::nullopt,
            .desired_update_rate = SharedCell(60),
            .frame_rate_limit = frame_rate_limit,
            .throttle_frame_interval = kDefaultThrottleFrameInterval,
            .throttle_threshold = kDefaultThrottleThreshold,
            .last_time = clock.now(),
            .clock = &clock,
        });
    }

    Engine& engine() { return handler->engine(); }
    void load_registry() { engine().resource_manager->update_or_load_registry(); }
    // The event is handled before this returns, so a test can check its effects on the next line.
    void send(OsEvent event) { handler->handle(event, target); }
    void send(WindowEvent event) { send(OsEvent{std::move(event)}); }
    // This and window() use the result of initialized() unchecked, so they need a made window. A
    // reference taken from them is dead once Suspended has been handled.
    Renderer& renderer() { return *engine().graphics_context.initialized()->renderer; }
    FakeWindow& window() { return static_cast<FakeWindow&>(*engine().graphics_context.initialized()->window); }
    // Registry loaded, plugins enabled and a window made.
    void start() {
        // The registry comes first because the next event is what switches the plugins on. In the
        // other order they would stay off until one more event.
        load_registry();
        send(OsEvent{OsEvent::Resumed{}});
    }
};

OsEvent key(PhysicalKey k, ElementState state, bool repeat = false) {
    return OsEvent{WindowEvent{WindowEvent::KeyboardInput{k, state, std::nullopt, repeat}}};
}
// Buttons reach InputState as device events here, while the user interface test sends them in
// their window form.
OsEvent button(std::uint32_t b, ElementState state) { return OsEvent{DeviceEvent{DeviceEvent::Button{b, state}}}; }

TEST(WindowLoopInput, PressesCountOnceAndReleasesNeedASeenPress) {
    const PhysicalKey w = PhysicalKey::code(KeyCode::KeyW);
    const PhysicalKey odd = PhysicalKey::unidentified(0x1A4);
    using S = ElementState;
    struct Case {
        const char* what;
        std::vector<OsEvent> events;
        std::vector<PhysicalKey> pressed, released;
        std::vector<std::uint32_t> pressed_buttons, released_buttons;
    };
    // The last row ends with the release of button 3, which was never pressed, so button 1 alone
    // is in both sets.
    const Case cases[] = {
        {"a held key repeated by the system", {key(w, S::Pressed), key(w, S::Pressed, true), key(w, S::Pressed, true)}, {w}, {}, {}, {}},
        {"pressed and released", {key(w, S::Pressed), key(w, S::Released), key(w, S::Released)}, {w}, {w}, {}, {}},
        {"a release whose press was never seen", {key(w, S::Released)}, {}, {}, {}, {}},
        {"an unidentified key", {key(odd, S::Pressed)}, {odd}, {}, {}, {}},
        {"mouse buttons by the same rules",
         {button(1, S::Pressed), button(1, S::Pressed), button(1, S::Released), button(3, S::Released)},
         {}, {}, {1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from an empty state, so a press in one row cannot justify a release in
        // the next.
        InputState input;
        for (const OsEvent& e : c.events) input.update(e);
        // The second row expects the key in both sets: a release does not take it out of
        // pressed_keys. The sets tell what happened during a step, not what is held now.
        EXPECT_EQ(input.pressed_keys, (std::unordered_set<PhysicalKey, PhysicalKeyHash>(c.pressed.begin(), c.pressed.end())));
        EXPECT_EQ(input.released_keys, (std::unordered_set<PhysicalKey, PhysicalKeyHash>(c.released.begin(), c.released.end())));
        EXPECT_EQ(input.pressed_mouse_buttons, (std::unordered_set<std::uint32_t>(c.pressed_buttons.begin(), c.pressed_buttons.end())));
        EXPECT_EQ(input.released_mouse_buttons, (std::unordered_set<std::uint32_t>(c.released_buttons.begin(), c.released_buttons.end())));
    }

    InputState input;
    input.update(OsEvent{DeviceEvent{DeviceEvent::MouseMotion{3.0, -2.0}}});
    // The latest motion replaces the one before. A sum would be (3.5, -1), but (0.5, 1) is
    // expected.
    input.update(OsEvent{DeviceEvent{DeviceEvent::MouseMotion{0.5, 1.0}}});
    EXPECT_EQ(input.mouse_speed, glm::vec2(0.5f, 1.0f));
    input.update(OsEvent{WindowEvent{WindowEvent::CursorMoved{10.25, 20.5}}});
    EXPECT_EQ(input.mouse_position, glm::vec2(10.25f, 20.5f));
    input.update(button(2, ElementState::Pressed));
    // The sets are emptied although the button was not released, so a press is seen in one step
    // only.
    input.reset_per_step();
    EXPECT_TRUE(input.pressed_mouse_buttons.empty());
}

TEST(WindowLoopInput, UserInterfacesGetTheirFormLastAndNoUnidentifiedKeys) {
    Rig rig;
    rig.start();
    const auto ui = rig.engine().user_interfaces.spawn(UiContext(glm::vec2(640.0f, 480.0f)));
    // Taken after the start so that the difference below counts just the events sent by this test.
    const int plugin_events_before = rig.journal->os_events;
    std::vector<WindowEvent> sent{
        WindowEvent{WindowEvent::KeyboardInput{PhysicalKey::unidentified(0x1A4), ElementState::Pressed, std::nullopt, false}},
        WindowEvent{WindowEvent::KeyboardInput{PhysicalKey::code(KeyCode::KeyA), ElementState::Pressed, "a", false}},
        WindowEvent{WindowEvent::ModifiersChanged{ModifiersState{true, false, true, false}}},
        WindowEvent{WindowEvent::MouseWheel{MouseScrollDelta{MouseScrollDelta::Pixels{2.5, -4.0}}}},
        WindowEvent{WindowEvent::MouseInput{MouseButton::Other, 9, ElementState::Released}},
        WindowEvent{WindowEvent::Focused{true}},
    };
    for (const WindowEvent& e : sent) rig.send(e);
    EXPECT_EQ(rig.journal->os_events - plugin_events_before, int(sent.size()));
    const auto& got = rig.engine().user_interfaces.try_borrow(ui)->input_events();
    // The plugin saw six events but the interface gets four: the unidentified key and the focus
    // change are left out, and the rest keep their order.
    ASSERT_EQ(got.size(), 4u);
    const auto& typed = std::get<UiInputEvent::KeyboardInput>(got[0].value);
    EXPECT_EQ(typed.code, KeyCode::KeyA);
    EXPECT_EQ(typed.text, "a");
    EXPECT_EQ(std::get<UiInputEvent::KeyboardModifiers>(got[1].value).modifiers, (ModifiersState{true, false, true, false}));
    const auto& wheel = std::get<UiInputEvent::MouseWheel>(got[2].value);
    EXPECT_EQ(std::pair(wheel.x, wheel.y), std::pair(2.5f, -4.0f));
    EXPECT_EQ(std::get<UiInputEvent::MouseInput>(got[3].value).other, 9);
}

TEST(WindowLoopFrames, TheCapDropsEarlyRedrawsWhole) {
    Rig rig;
    rig.start();
    rig.frame_rate_limit.set(60);
    const OsEvent redraw{WindowEvent{WindowEvent::RedrawRequested{}}};
    struct Step {
        std::chrono::milliseconds wait;
        bool drawn;
    };
    // The first frame always draws; then 1/60 s must pass from the end of
    // the last drawn frame.
    const Step steps[] = {{0ms, true}, {10ms, false}, {7ms, true}, {16ms, false}, {1ms, true}};
    // At 60 frames a second the gap is about 16.67 ms. 10 ms is too soon, 10 + 7 = 17 ms draws,
    // then 16 ms falls short and 16 + 1 = 17 ms draws. A dropped redraw does not restart the
    // count, or the third and fifth steps would fail.
    int drawn = 0;
    for (const Step& s : steps) {
        rig.clock.advance(s.wait);
        rig.send(redraw);
        drawn += s.drawn;
        // A dropped redraw moves none of the three counters, so the plugin's hook is skipped along
        // with the swap.
        EXPECT_EQ(rig.handler->frame_counter(), std::uint64_t(drawn));
        EXPECT_EQ(rig.journal->before_rendering, drawn);
        EXPECT_EQ(rig.backend->swaps, drawn);
    }
    rig.frame_rate_limit.set(0);
    rig.send(redraw);
    EXPECT_EQ(rig.backend->swaps, drawn + 1);
}

TEST(WindowLoopFrames, AtADrawnFrameIntervalTheFramesBetweenRunTheirHooksOnly) {
    Rig rig;
    rig.start();
    // The interval belongs to the initialized context, so it can be set only once a window has
    // been made.
    rig.engine().graphics_context.initialized()->drawn_frame_interval = 100ms;
    const OsEvent redraw{WindowEvent{WindowEvent::RedrawRequested{}}};
    struct Step {
        std::chrono::milliseconds wait;
        bool screenshot;
        bool drawn;
    };
    // The first frame draws, then the first one 100 ms after the last drawn,
    // and any frame a screenshot waits for.
    const Step steps[] = {{0ms, false, true},  {50ms, false, false}, {49ms, false, false}, {1ms, false, true},
                          {10ms, true, true},  {10ms, false, false}, {90ms, false, true}};
    // 50 + 49 = 99 ms is not enough and 1 ms more makes the 100. The screenshot draws after 10 ms
    // and restarts the interval, so the next frame is drawn 10 + 90 = 100 ms after it.
    int frames = 0, drawn = 0, unreadable = 0;
    for (const Step& s : steps) {
        rig.clock.advance(s.wait);
        // Has to come before the redraw, since the pending request is what forces that frame to be
        // drawn.
        if (s.screenshot) rig.renderer().request_screenshot(ScreenshotRequest{"unused.png", [&] { ++unreadable; }});
        rig.send(redraw);
        frames += 1;
        drawn += s.drawn;
        // Unlike under the rate cap, each redraw counts as a frame and runs the hook here; only
        // the swap waits for the interval.
        EXPECT_EQ(rig.handler->frame_counter(), std::uint64_t(frames));
        EXPECT_EQ(rig.journal->before_rendering, frames);
        EXPECT_EQ(rig.backend->swaps, drawn) << "frame " << frames;
    }
    // The callback ran once and the request is gone, so one screenshot forces one drawn frame and
    // not those after it.
    EXPECT_EQ(unreadable, 1);
    EXPECT_FALSE(rig.renderer().screenshot_pending());
    // Zero draws every frame again.
    rig.engine().graphics_context.initialized()->drawn_frame_interval = 0ms;
    rig.send(redraw);
    EXPECT_EQ(rig.backend->swaps, drawn + 1);
}

TEST(WindowLoopFrames, ResizesReachTheRendererClampedAndTheBackendAsGiven) {
    Rig rig;
    rig.send(WindowEvent{WindowEvent::Resized{300, 200}});  // no window yet: nothing to resize
    rig.start();
    // The size is not the 300 by 200 sent before there was a window.
    EXPECT_EQ(rig.renderer().frame_size, (PhysicalSize{640, 480}));
    rig.send(WindowEvent{WindowEvent::Resized{0, 0}});
    EXPECT_EQ(rig.renderer().frame_size, (PhysicalSize{1, 1}));
    // One entry shows that neither the early event nor the start passed a size on, and that the
    // zeros arrive without the renderer's lower bound of 1.
    EXPECT_EQ(rig.backend->frame_sizes, (std::vector<PhysicalSize>{{0, 0}}));
}

TEST(WindowLoopPlugins, NothingReachesThePluginsBeforeTheRegistryLoads) {
    Rig rig;
    rig.send(OsEvent{OsEvent::NewEvents{}});
    // The window is made here even though the plugins are still off, which is why they have to be
    // told of it later.
    rig.send(OsEvent{OsEvent::Resumed{}});
    rig.send(WindowEvent{WindowEvent::RedrawRequested{}});
    EXPECT_TRUE(rig.journal->events.empty());
    EXPECT_EQ(rig.journal->os_events, 0);
    EXPECT_EQ(rig.journal->before_rendering, 0);
    rig.load_registry();
    rig.send(OsEvent{OsEvent::AboutToWait{}});
    // The window made earlier is announced right after init; the event that
    // switched the plugins on is not passed to them.
    EXPECT_EQ(rig.journal->events, (std::vector<std::string>{"p.init", "p.on_graphics_context_initialized"}));
    EXPECT_EQ(rig.journal->os_events, 0);
    rig.send(OsEvent{OsEvent::AboutToWait{}});
    EXPECT_EQ(rig.journal->os_events, 1);
}

TEST(WindowLoopPlugins, AFailingOsEventHookSparesTheNextPlugin) {
    Rig rig;
    auto second = std::make_shared<Journal>();
    auto& failing = rig.plugin;
    auto other = std::make_unique<core_test::TestPlugin>("q", second);
    // Placed after the failing plugin, so that one's hook runs first. In the other order a loop
    // that stopped at the failure would go unnoticed. It is added before the start so that both
    // plugins are enabled by the same event.
    rig.engine().plugins.push_back(PluginContainer{PluginContainer::Static{std::move(other)}});
    failing.on_event = [](const OsEvent&, PluginContext&) { return core_test::fail("no"); };
    rig.start();
    rig.send(OsEvent{OsEvent::AboutToWait{}});
    // The failing plugin counts its calls too, so equal counts mean that no failure cut an event
    // short. The next check rules out zero on both sides.
    EXPECT_EQ(second->os_events, rig.journal->os_events);
    EXPECT_GT(second->os_events, 0);
}

TEST(WindowLoopContext, ASecondResumedStops) {
    Rig rig;
    rig.start();
    // Turns a fatal stop into a FatalError while it is in scope, so the test can read the message
    // instead of ending the process.
    ScopedFatalThrow throws;
    try {
        rig.send(OsEvent{OsEvent::Resumed{}});
        ADD_FAILURE() << "no stop";
    } catch (const FatalError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Unable to initialize graphics context!")) << e.what();
        EXPECT_NE(std::string(e.what()).find("Graphics context is already initialized!"), std::string::npos);
    }
}

TEST(WindowLoopContext, ALostWindowComesBackAsItWas) {
    GraphicsContextParams params;
    params.window_attributes.title = "Tarvex";
    params.window_attributes.fullscreen = true;  // the window cannot report it
    params.msaa_sample_count = 4;
    params.named_objects = true;
    params.vsync_mode = 2;
    Rig rig(params);
    rig.start();
    // Valid until the first Suspended below, so the changes are made before it. They go to the
    // live window and not to the parameters, which shows that a rebuild starts from the window's
    // own state.
    FakeWindow& window = rig.window();
    window.attributes.title = "Renamed";
    window.attributes.inner_size = PhysicalSize{1024, 768};
    window.attributes.position = PhysicalPosition{30, 40};
    window.attributes.maximized = true;
    window.attributes.resize_increments = PhysicalSize{8, 8};

    // The second round rebuilds from what the first one saved, so it catches a value that survives
    // one loss but not the next.
    for (int round = 0; round < 2; ++round) {
        rig.send(OsEvent{OsEvent::Suspended{}});
        EXPECT_FALSE(rig.engine().graphics_context.is_initialized());
        rig.send(OsEvent{OsEvent::Resumed{}});
    }
    // One construction from the start and one from each round.
    ASSERT_EQ(rig.constructions->size(), 3u);
    const Construction& last = rig.constructions->back();
    EXPECT_EQ(last.attributes.title, "Renamed");
    EXPECT_EQ(last.attributes.inner_size, (PhysicalSize{1024, 768}));
    EXPECT_EQ(last.attributes.position, (PhysicalPosition{30, 40}));
    EXPECT_TRUE(last.attributes.maximized);
    // This value can only come from the original parameters, while the title and size come from
    // the window, so the saved state has to merge the two.
    EXPECT_TRUE(last.attributes.fullscreen);
    EXPECT_EQ(last.attributes.resize_increments, (PhysicalSize{8, 8}));
    EXPECT_EQ(last.msaa, std::optional<std::uint8_t>(4));
    EXPECT_TRUE(last.named_objects);
    EXPECT_EQ(last.vsync, 2);
    // Init appears once: losing the window repeats the graphics context hooks and leaves the
    // plugin enabled.
    EXPECT_EQ(rig.journal->events,
              (std::vector<std::string>{"p.init", "p.on_graphics_context_initialized", "p.on_graphics_context_destroyed",
                                        "p.on_graphics_context_initialized", "p.on_graphics_context_destroyed",
                                        "p.on_graphics_context_initialized"}));
}

// The journal holds one time delta for each plugin update, so the size is the number of steps run.
std::size_t updates(const Journal& journal) { return journal.update_dts.size(); }

// After an idle pass the loop sleeps until the next step or the next frame
// the cap allows, and the pass at that instant finds it due.
TEST(WindowLoopWaiting, IdlePassesWaitForTheEarliestDueStepOrFrame) {
    // The float nearest to 1/60 lies slightly above it, so cutting to whole nanoseconds gives
    // 16,666,667. A double 1/60 would give 16,666,666 and miss the expected value by one.
    const auto step = std::chrono::nanoseconds(std::int64_t(double(1.0f / 60.0f) * 1e9));
    struct Case {
        const char* name;
        bool window;
        std::uint32_t cap;
        // The expected wait after a drawn frame; none means the loop polls.
        std::optional<std::chrono::nanoseconds> wait;
    };
    // The shorter wait wins: 1/120 s is 8.33 ms, less than a step of 16.67 ms, while 1/30 s is
    // 33.33 ms, more than a step.
    const Case cases[] = {
        {"no window: the next step", false, 120, step},
        {"a frame at 120/s comes before the step", true, 120, std::chrono::nanoseconds(8'333'333)},
        {"a step comes before a frame at 30/s", true, 30, step},
        {"uncapped frames are always due", true, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Needed for a deadline at all, since the loop polls when the clock is simulated.
        rig.clock.real_time = true;
        rig.frame_rate_limit.set(c.cap);
        rig.load_registry();
        if (c.window) {
            rig.send(OsEvent{OsEvent::Resumed{}});
            // Draws a frame, so that the cap has an end of frame to count from.
            rig.send(WindowEvent{WindowEvent::RedrawRequested{}});
        } else {
            // Switches the plugins on without making a window.
            rig.send(OsEvent{OsEvent::NewEvents{}});
        }
        const Instant frame_end = rig.clock.now();
        rig.send(OsEvent{OsEvent::AboutToWait{}});
        EXPECT_EQ(updates(*rig.journal), 0u);
        if (!c.wait) {
            EXPECT_FALSE(rig.target.wait_until);
            continue;
        }
        ASSERT_TRUE(rig.target.wait_until);
        const Instant deadline = *rig.target.wait_until;
        const auto waited = deadline - frame_end;
        // The deadline may lie up to 3 us late but not early, because a pass that wakes too soon
        // would find nothing due.
        EXPECT_GE(waited, *c.wait);
        EXPECT_LE(waited, *c.wait + 3us);

        // A new event makes the loop poll until its pass ends.
        rig.send(OsEvent{OsEvent::NewEvents{}});
        EXPECT_FALSE(rig.target.wait_until);
        // Jumps to the deadline itself and no further, to show that the work it was set for is due
        // at that very instant.
        rig.clock.time = deadline;
        const int frames = rig.journal->before_rendering;
        if (c.window) rig.send(WindowEvent{WindowEvent::RedrawRequested{}});
        rig.send(OsEvent{OsEvent::AboutToWait{}});
        // Checks only the work that set the deadline. In the 120/s case that is a frame, and the
        // next step is still some 8 ms away.
        if (*c.wait == step) {
            EXPECT_EQ(updates(*rig.journal), 1u);
        } else {
            EXPECT_EQ(rig.journal->before_rendering, frames + 1);
        }
    }
}

// A window whose frames come on request is drawn only when a step asks: the
// idle pass asks for none, and the loop sleeps until the next step even
// when the cap would allow a frame sooner.
TEST(WindowLoopWaiting, FramesOnRequestWaitForTheNextStepOnly) {
    const auto step = std::chrono::nanoseconds(std::int64_t(double(1.0f / 60.0f) * 1e9));
    for (bool on_request : {false, true}) {
        SCOPED_TRACE(on_request ? "frames on request" : "frames every pass");
        Rig rig;
        rig.clock.real_time = true;
        rig.frame_rate_limit.set(120);
        rig.start();
        rig.engine().graphics_context.initialized()->frames_on_request = on_request;
        rig.send(WindowEvent{WindowEvent::RedrawRequested{}});
        const Instant frame_end = rig.clock.now();
        rig.send(OsEvent{OsEvent::AboutToWait{}});
        ASSERT_TRUE(rig.target.wait_until);
        const auto waited = *rig.target.wait_until - frame_end;
        // On request the wait is a full step of about 16.67 ms; otherwise the cap of 120/s ends it
        // after 8.33 ms.
        EXPECT_GE(waited, on_request ? step : std::chrono::nanoseconds(8'333'333));
        EXPECT_LE(waited, (on_request ? step : std::chrono::nanoseconds(8'333'333)) + 3us);

        // The pass that runs the step asks for a frame only without requests.
        const int asked = *rig.redraws;
        // One step past the deadline makes a step due in both runs. Without requests the deadline
        // is that of a frame, so it alone would come too early: 8.33 + 16.67 = 25 ms is past the
        // first step at 16.67 ms.
        rig.clock.time = *rig.target.wait_until + step;
        rig.send(OsEvent{OsEvent::NewEvents{}});
        rig.send(OsEvent{OsEvent::AboutToWait{}});
        EXPECT_GE(updates(*rig.journal), 1u);
        EXPECT_EQ(*rig.redraws - asked, on_request ? 0 : 1);
    }
}

TEST(WindowLoopWaiting, PollsWhenAStepIsStillOwedOrTheClockIsSimulated) {
    for (bool real_time : {true, false}) {
        SCOPED_TRACE(real_time ? "real clock, four steps behind and more" : "simulated clock");
        Rig rig;
        rig.clock.real_time = real_time;
        rig.load_registry();
        rig.send(OsEvent{OsEvent::NewEvents{}});
        // A pass runs four steps at most; what is left is due at once.
        rig.clock.advance(real_time ? 100ms : 1ms);
        rig.send(OsEvent{OsEvent::AboutToWait{}});
        EXPECT_EQ(updates(*rig.journal), real_time ? 4u : 0u);
        EXPECT_FALSE(rig.target.wait_until);
    }
}

// The real loop, window and OpenGL server on the offscreen driver.
TEST(GlWindowLoop, ExecutorRunsFramesUntilAPushedClose) {
    auto loop = SdlEventLoop::new_();
    // Ends the test here with the loop's own message, since the executor below takes the loop by
    // moving it out.
    ASSERT_TRUE(loop.has_value()) << loop.error();
    GraphicsContextParams params;
    params.window_attributes.inner_size = PhysicalSize{64, 48};
    params.window_attributes.visible = false;
    Executor executor = Executor::from_params(std::move(*loop), std::move(params));
    executor.resource_hot_reload = false;
    core_test::give_registry_nowhere(*executor.engine);
    auto journal = std::make_shared<Journal>();
    core_test::TestPlugin& plugin = core_test::add_test_plugin(executor, "p", journal);
    bool presented = false;
    // The hook captures locals by reference, which works because they are declared in this scope
    // and run() returns before it ends.
    plugin.on_before_rendering = [&](PluginContext& context) -> GameResult {
        const auto* graphics = context.graphics_context.initialized();
        if (!graphics) return core_test::fail("a redraw without a window");
        // Called from the hook because a window exists by then and its driver can be found among
        // the loaded objects.
        pin_gl_drivers();
        // The hook runs before its own frame is rendered, so a time above zero comes from an
        // earlier frame. Once true, the flag stays true.
        presented = presented || graphics->renderer->statistics.capped_frame_time > 0.0f;
        // Pushed from inside the loop, as run() does not return before the loop ends. Testing for
        // exactly 3 asks for the close once, even if further frames come before it is handled,
        // which is why the check below accepts more than 3.
        if (journal->before_rendering == 3) SdlEventLoop::push_close_request();
        return {};
    };
    // Uses the executor up, so the checks below read the journal and the locals instead of the
    // engine.
    std::move(executor).run();
    EXPECT_EQ(journal->events[0], "p.init");
    EXPECT_EQ(journal->events[1], "p.on_graphics_context_initialized");
    EXPECT_GE(journal->before_rendering, 3);
    EXPECT_TRUE(presented);
    EXPECT_TRUE(journal->errors_seen.empty());
}

}  // namespace quarn::window_loop_test
