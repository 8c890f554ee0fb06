/*
 * Covers the server from creation to a real draw: its initial GL state, the version and extension
 * checks, debug groups, scope timing, vsync and context kinds. The first part runs on recorded GL
 * calls, where the version, extensions and limits can be chosen freely. The tests named GlServer
 * need a real context, obtained through QUARN_REQUIRE_GL_CONTEXT. Those that create a further
 * server make the shared one current again afterwards, because the current context is state that
 * all of them share.
 */
#include <gtest/gtest.h>

#include "foundation/graphics/scope_timer.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/geometry_buffer.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"
#include "graphics_gl/tests/gl_recorder.hpp"

namespace quarn_gl::server_test {

using gl_recorder::call;
using Calls = std::vector<std::string>;

// Picks the extension reports out of the captured log by their fixed start, so that other messages
// logged during creation do not disturb the count.
std::vector<std::string> extension_lines(const std::vector<quarn::log::Record>& records) {
    std::vector<std::string> lines;
    for (const auto& r : records)
        if (r.message.starts_with("Supported GL Extensions: ")) lines.push_back(r.message);
    return lines;
}

TEST(ServerCreation, SetsTheInitialStateAndReportsTheExtensionsOnce) {
    struct Case {
        std::vector<std::string> extensions;
        bool seamless;
    };
    // Only the per-texture extension switches seamless cube maps on; the similarly named
    // GL_ARB_seamless_cube_map does not.
    const Case cases[] = {
        {{"GL_KHR_debug", "GL_ARB_seamless_cubemap_per_texture"}, true},
        {{"GL_ARB_seamless_cube_map"}, false},
    };
    for (const Case& c : cases) {
        gl_recorder::Scope gl;
        gl.recorder.extensions = c.extensions;
        quarn::log::Capture capture;
        // Built directly instead of through gl.server(), so that the calls of the creation itself
        // can be examined.
        auto server = GlGraphicsServer::with_functions(gl_recorder::functions(), GlKind::OpenGL, false);
        const Calls calls = gl.take();
        // The version has to be read first, as later choices such as debug support depend on it.
        EXPECT_EQ(calls.front(), call("GetString", GL_VERSION));
        EXPECT_NE(std::find(calls.begin(), calls.end(), call("DepthFunc", GL_LEQUAL)), calls.end());
        EXPECT_EQ(std::find(calls.begin(), calls.end(), call("Enable", GL_TEXTURE_CUBE_MAP_SEAMLESS)) != calls.end(),
                  c.seamless);
        const auto lines = extension_lines(capture.records());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Supported GL Extensions: {\"")) << lines[0];
        for (const std::string& name : c.extensions)
            EXPECT_NE(lines[0].find("\"" + name + "\""), std::string::npos) << name;
        EXPECT_EQ(server->inner_state.borrow()->viewport, (quarn::Rect{0, 0, 1, 1}));
    }
}

TEST(ServerCreation, DebugSupportByVersionAndExtension) {
    struct Case {
        const char* version;
        std::vector<std::string> extensions;
        bool debug;
    };
    // Debug output counts as supported from desktop 4.3 and ES 3.2 on, or through GL_KHR_debug.
    // The last number pair matters by kind: ES 3.2 has it, while desktop 3.3 without the extension
    // does not.
    const Case cases[] = {
        {"4.6 (Core Profile) Mesa 22.3.6", {"GL_KHR_debug"}, true},
        {"3.3 (Core Profile)", {}, false},
        {"4.3 (Core Profile)", {}, true},
        {"OpenGL ES 3.2 Mesa 22.3.6", {}, true},
        {"OpenGL ES 3.1", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        gl_recorder::Scope gl;
        gl.recorder.version = c.version;
        gl.recorder.extensions = c.extensions;
        auto server = gl.server(/*named_objects=*/true);
        EXPECT_EQ(server->gl.supports_debug(), c.debug);
        gl.take();
        { auto scope = server->begin_scope("Pass"); }
        // Two calls are the push on opening the scope and the pop on leaving the braces. Without
        // support, neither may be made.
        EXPECT_EQ(gl.take().size(), c.debug ? 2u : 0u);
    }
}

// Groups and labels cost nothing unless names were asked for.
TEST(ServerCreation, NoDebugCallsWithoutNamedObjects) {
    gl_recorder::Scope gl;
    auto server = gl.server(/*named_objects=*/false);
    // Confirms that the driver side is able, so the silence below can only come from named_objects
    // being false.
    ASSERT_TRUE(server->gl.supports_debug());
    server->push_debug_group("Pass");
    server->pop_debug_group();
    { auto scope = server->begin_scope("Pass"); }
    EXPECT_TRUE(gl.take().empty());
    ASSERT_TRUE(server->create_texture(quarn::TextureSpec{"Named", quarn::TextureShape::rectangle(1, 1),
                                                          quarn::GpuPixelFormat::R8, 1, 0, 0, std::nullopt}));
    for (const std::string& c : gl.take()) EXPECT_FALSE(c.starts_with("ObjectLabel")) << c;
    EXPECT_EQ(server->weak().lock().get(), static_cast<quarn::GraphicsBackend*>(server.get()));
}

// Each boundary waits for the GPU before it is timed, and the time between
// two boundaries goes to the innermost open scope only.
TEST(ScopeTiming, EveryBoundaryFinishesAndChargesTheInnermostScope) {
    gl_recorder::Scope gl;
    auto server = gl.server(/*named_objects=*/true);
    // The timer reads this variable as its clock, so the measured times are exact and do not
    // depend on the machine's speed.
    std::chrono::milliseconds now{0};
    quarn::ScopeTimer timer([&] { return quarn::ScopeTimer::TimePoint(now); });
    // The server keeps a plain pointer. The timer is declared after the server and so is destroyed
    // before it, which is why the pointer is set back to null at the end.
    server->scope_timer = &timer;
    gl.take();
    {
        auto frame = server->begin_scope("Frame");
        // The wait comes before the group is opened, so work issued earlier is charged to the time
        // before "Frame".
        EXPECT_EQ(gl.take(), (Calls{call("Finish"), call("PushDebugGroup", GL_DEBUG_SOURCE_APPLICATION, 0, "Frame")}));
        now += std::chrono::milliseconds(3);
        // Both passes close at the end of their loop turn and share the path "Frame/Pass", so they
        // add up in one entry with two openings.
        for (int pass = 0; pass < 2; ++pass) {
            auto inner = server->begin_scope("Pass");
            now += std::chrono::milliseconds(7);
        }
        now += std::chrono::milliseconds(2);
        gl.take();
    }
    EXPECT_EQ(gl.take(), (Calls{call("Finish"), call("PopDebugGroup")}));
    server->pop_debug_group();  // nothing open: ignored
    now += std::chrono::milliseconds(100);  // outside every scope
    gl.take();

    ASSERT_EQ(timer.entries().size(), 2u);
    const auto& frame = timer.entries()[0];
    const auto& pass = timer.entries()[1];
    EXPECT_EQ(frame.path, "Frame");
    // Own time leaves out the inner scopes: 3 ms before the passes and 2 ms after them give 5. The
    // passes have 2 * 7 = 14, and the total of 19 excludes the 100 ms spent outside.
    EXPECT_EQ(frame.own, std::chrono::milliseconds(5));
    EXPECT_EQ(frame.openings, 1u);
    EXPECT_EQ(pass.path, "Frame/Pass");
    EXPECT_EQ(pass.own, std::chrono::milliseconds(14));
    EXPECT_EQ(pass.openings, 2u);
    EXPECT_EQ(timer.total(), std::chrono::milliseconds(19));

    // Off again: scopes cost no wait.
    server->scope_timer = nullptr;
    { auto scope = server->begin_scope("Frame"); }
    for (const std::string& c : gl.take()) EXPECT_NE(c, call("Finish"));
    EXPECT_EQ(timer.entries()[0].openings, 1u);
}

TEST(ServerCreation, CapabilitiesAskTheDriverEveryTime) {
    gl_recorder::Scope gl;
    auto server = gl.server();
    // The same three queries are expected on each round, so an answer kept from the first call
    // would fail the second.
    const Calls queries{call("GetIntegerv", GL_MAX_UNIFORM_BLOCK_SIZE), call("GetIntegerv", GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT),
                        call("GetFloatv", GL_MAX_TEXTURE_LOD_BIAS)};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(server->capabilities(), (quarn::BackendCapabilities{65536, 256, 15.0f}));
        EXPECT_EQ(gl.take(), queries);
    }
    // GL returns a signed value; -1 widens to the largest 64-bit number, which makes the limit
    // effectively unbounded instead of negative.
    gl.recorder.integers[GL_MAX_UNIFORM_BLOCK_SIZE] = -1;
    EXPECT_EQ(server->capabilities().max_uniform_block_size, ~std::uint64_t(0));
}

TEST(ServerCreation, AnUnreadableVersionStops) {
    gl_recorder::Scope gl;
    auto functions = gl_recorder::functions();
    // The table holds plain function pointers, so the replacement lambda must not capture
    // anything.
    functions.GetString = [](gl::Enum) -> const gl::Ubyte* { return nullptr; };
    // Turns a fatal stop into an exception for the length of the test; otherwise it would end the
    // whole test run.
    quarn::ScopedFatalThrow throws;
    try {
        (void)GlGraphicsServer::with_functions(functions, GlKind::OpenGL, false);
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_STREQ(e.what(), "Reading GL_VERSION failed. Make sure there is a valid GL context currently active.");
    }
}

TEST(Vsync, ARefusedIntervalIsAWarningAndTheProgramGoesOn) {
    struct Case {
        std::uint8_t mode;
        std::vector<int> refused;
        std::vector<int> asked;
        const char* warning;  // the start of the warning, or none
    };
    // Mode 0 asks for interval 0, mode 1 for 1 and mode 2 for the adaptive -1; an unknown mode
    // such as 9 is treated like 0. Only adaptive has a fallback: when -1 is refused, 1 is tried.
    // If that works, no warning is given, and if it fails too, there is a single warning for both
    // refusals.
    const Case cases[] = {
        {0, {}, {0}, nullptr},
        {1, {}, {1}, nullptr},
        {2, {}, {-1}, nullptr},
        {2, {-1}, {-1, 1}, nullptr},
        {9, {}, {0}, nullptr},
        {2, {-1, 1}, {-1, 1}, "set_swap_interval fallback Wait(1) failed after Adaptive was rejected"},
        {1, {1}, {1}, "set_swap_interval(Wait(1)) failed"},
        {0, {0}, {0}, "set_swap_interval(DontWait) failed — driver rejected vsync-off request: refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        std::vector<int> asked;
        // Plays the driver: it notes each interval in the order asked and refuses those the case
        // lists.
        const auto set = [&](int interval) -> std::expected<void, std::string> {
            asked.push_back(interval);
            if (std::find(c.refused.begin(), c.refused.end(), interval) != c.refused.end())
                return std::unexpected(std::string("refused"));
            return {};
        };
        // With this in place a fatal stop would surface as an exception, which EXPECT_NO_THROW
        // below turns into a failure.
        quarn::ScopedFatalThrow throws;
        quarn::log::Capture log;
        EXPECT_NO_THROW(apply_vsync(c.mode, kCreationVsyncTexts, set));
        EXPECT_EQ(asked, c.asked);
        const auto records = log.records();
        const auto warned = std::count_if(records.begin(), records.end(),
                                          [](const auto& r) { return r.level == quarn::log::Level::Warn; });
        if (c.warning) {
            EXPECT_EQ(warned, 1);
            EXPECT_TRUE(log.contains(c.warning));
            EXPECT_TRUE(log.contains("going on with the swap interval the driver keeps"));
        } else {
            EXPECT_EQ(warned, 0);
        }
    }
}

TEST(ServerCreation, VersionTexts) {
    struct Case {
        const char* text;
        std::optional<std::tuple<int, int, bool>> version;
    };
    // Only the first two numbers count, so "3.3.0" reads as 3.3. The "OpenGL ES " prefix sets the
    // es flag, and a text without a version gives an empty result instead of 0.0.
    const Case cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", std::tuple{4, 5, false}},
        {"OpenGL ES 3.2 Mesa 22.3.6", std::tuple{3, 2, true}},
        {"3.3.0 NVIDIA 535.54", std::tuple{3, 3, false}},
        {"garbage", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = parse_gl_version(c.text);
        ASSERT_EQ(v.has_value(), c.version.has_value()) << c.text;
        if (v) {
            EXPECT_EQ(std::tuple(v->major, v->minor, v->es), *c.version) << c.text;
        }
    }
}

// On a real context (the offscreen driver).

TEST(GlServer, ContextKindsAndOneExtensionLine) {
    QUARN_REQUIRE_GL_CONTEXT(shared);
    struct Case {
        std::vector<GlKind> kinds;
        GlKind made;
    };
    // The kinds are listed by preference: with both offered, the desktop context is the one made.
    const Case cases[] = {{{GlKind::OpenGL, GlKind::OpenGLES}, GlKind::OpenGL}, {{GlKind::OpenGLES}, GlKind::OpenGLES}};
    for (const Case& c : cases) {
        quarn::log::Capture capture;
        quarn::WindowAttributes attributes;
        attributes.inner_size = quarn::PhysicalSize{8, 8};
        attributes.visible = false;
        auto created = GlGraphicsServer::create(0, std::nullopt, attributes, false, c.kinds);
        ASSERT_TRUE(created.has_value()) << created.error().to_string();
        auto& server = static_cast<GlGraphicsServer&>(*created->second);
        EXPECT_EQ(server.inner_state.borrow()->gl_kind, c.made);
        EXPECT_EQ(extension_lines(capture.records()).size(), 1u);
        EXPECT_EQ(created->first->inner_size(), (quarn::PhysicalSize{8, 8}));
        // The server is released before the window, since its GL objects can be deleted only while
        // the context still exists.
        created->second.reset();
        created->first.reset();
    }
    // Creating the other servers changed the current context; later tests rely on the shared one.
    shared->make_current();
}

TEST(GlServer, EveryVsyncModeIsAccepted) {
    QUARN_REQUIRE_GL_CONTEXT(server);
    quarn::ScopedFatalThrow throws;
    for (std::uint8_t mode : {0, 1, 2}) EXPECT_NO_THROW(server->set_vsync(mode)) << int(mode);
    // Leaves the shared server with vsync off, so that later tests do not wait for the display.
    server->set_vsync(0);
}

// A server of its own: the shared one's GL state is also changed by the raw
// GL rigs of other tests, behind its cache's back.
TEST(GlServer, SamplesPassedCountsTheQuadsPixels) {
    QUARN_REQUIRE_GL_CONTEXT(shared);
    // Runs on every way out, including the early return of a failed ASSERT. Being declared before
    // the new server, it is destroyed after it and so has the last word on the current context.
    struct Restore {
        GlGraphicsServer* shared;
        ~Restore() { shared->make_current(); }
    } restore{shared};
    quarn::WindowAttributes attributes;
    attributes.inner_size = quarn::PhysicalSize{64, 64};
    attributes.visible = false;
    constexpr GlKind kinds[] = {GlKind::OpenGL, GlKind::OpenGLES};
    auto created = GlGraphicsServer::create(0, std::nullopt, attributes, false, kinds);
    ASSERT_TRUE(created.has_value()) << created.error().to_string();
    auto* server = static_cast<GlGraphicsServer*>(created->second.get());
    constexpr std::string_view vertex = "\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
    constexpr std::string_view fragment = "\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    auto program = server->create_program("Fill", vertex, 0, fragment, 0, {});
    ASSERT_TRUE(program.has_value()) << program.error().to_string();

    quarn::GeometrySpec spec;
    spec.name = "Quad";
    // Four corners in clip space that cover the whole target. Two 4-byte floats per corner give
    // the element size of 8, read by the vec2 at location 0.
    const float corners[] = {-1, -1, 1, -1, 1, 1, -1, 1};
    quarn::VertexBufferSpec vb;
    vb.data = std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(corners),
                                        reinterpret_cast<const std::uint8_t*>(corners) + sizeof corners);
    vb.element_size = 8;
    vb.attributes = {quarn::AttributeSpec{0, quarn::AttributeType::Float, 2, false, 0}};
    spec.buffers.push_back(vb);
    // The two triangles share the diagonal from corner 0 to corner 2. GL's fill rule gives each
    // pixel along it to just one of them, so none is counted twice.
    const quarn::TriangleIndices triangles[] = {{0, 1, 2}, {0, 2, 3}};
    spec.elements = quarn::ElementSpec::triangles(triangles);
    auto geometry = server->create_geometry_buffer(spec);
    ASSERT_TRUE(geometry.has_value()) << geometry.error().to_string();

    auto query = *server->create_query();
    quarn::DrawState state;
    // Culling and the depth test are off, so neither the winding nor the stored depth can remove
    // samples from the count.
    state.cull_face.reset();
    state.depth_test.reset();
    const quarn::Rect target{0, 0, 64, 64};
    server->back_buffer()->clear(target, quarn::Rgba8{0, 0, 0, 255}, 1.0f, 0);
    query->begin(quarn::QueryMode::SamplesPassed);
    framebuffer::pre_draw(0, *server, target, **program, state, {});
    {
        // The braces end the mutable borrow of the server's state before the calls below, which
        // may need to borrow it themselves.
        auto inner = server->inner_state.borrow_mut();
        // Binding through the cache keeps its record in step with GL; a raw bind would leave it
        // believing in the old vertex array.
        server->cache(*inner).bind_vertex_array(static_cast<GlGeometryBuffer&>(**geometry).vertex_array_object());
    }
    // The null pointer is an offset of 0 into the element buffer that the vertex array carries.
    // Six indices draw both triangles.
    server->gl.fn.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    query->end();
    // try_get_result does not wait, so the GPU must be done before the single poll, or the result
    // could still be empty.
    server->finish();
    const auto result = query->try_get_result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (quarn::QueryOutcome{quarn::QueryOutcome::SamplesCount{64 * 64}}));
}

}  // namespace quarn_gl::server_test
