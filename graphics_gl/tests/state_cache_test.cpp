/*
 * Checks which GL calls the server's state cache lets through, by comparing recorded calls, in
 * order, with expected lists. A test builds a Rig, brings the cache to a starting state, and then
 * measures a step through pre_draw or set_texture, which empty the recorder before they act. Where
 * counts are checked after preparation, invalidate_resource_bindings_cache comes in between: the
 * expected counts cover only what follows it, while the cached bindings are expected to stay.
 * Expected lists are exact, so an extra, missing or reordered call fails the test.
 */
#include <gtest/gtest.h>

#include "foundation/log/fatal.hpp"
#include "graphics_gl/buffer.hpp"
#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/geometry_buffer.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/tests/gl_recorder.hpp"
#include "graphics_gl/texture.hpp"

namespace quarn_gl::state_cache_test {

using gl_recorder::call;
using quarn::BackendPipelineStats;
using quarn::DrawState;
using Calls = std::vector<std::string>;

// A server over the recording table, with a program, two textures and a
// sampler of its own; draws go to frame buffer 0.
struct Rig {
    // Declared first because the server comes from it and the objects below need that server.
    // Members are destroyed in reverse order, so those objects go while the recorder still exists.
    gl_recorder::Scope gl;
    std::shared_ptr<GlGraphicsServer> server = gl.server();
    // The numbers 40, 7, 8 and 50 given to these objects are the GL names that reappear in the
    // expected calls.
    std::shared_ptr<GlProgram> program = std::make_shared<GlProgram>(40, "P", server->self());
    std::shared_ptr<GlTexture> flat =
        std::make_shared<GlTexture>(server->self(), 7, quarn::TextureShape::rectangle(4, 4), quarn::GpuPixelFormat::RGBA8);
    std::shared_ptr<GlTexture> cube =
        std::make_shared<GlTexture>(server->self(), 8, quarn::TextureShape::cube(4), quarn::GpuPixelFormat::RGBA8);
    std::shared_ptr<GlSampler> sampler = std::make_shared<GlSampler>(server->self(), 50);

    // The draw state that leaves the initial cache as it is.
    static DrawState neutral() {
        // Only these two optionals are cleared and the rest keeps its defaults. A value in either
        // can bring calls of its own, as the culled_depth case further down shows.
        DrawState s;
        s.cull_face.reset();
        s.depth_test.reset();
        return s;
    }
    Calls pre_draw(const DrawState& state, std::vector<quarn::GpuBindingGroup> groups = {},
                   quarn::Rect viewport = {0, 0, 1, 1}) {
        // Drops whatever construction or earlier steps recorded, so the returned list holds the
        // calls of this one pre_draw.
        gl.take();
        framebuffer::pre_draw(0, *server, viewport, *program, state, groups);
        return gl.take();
    }
    Calls set_texture(std::uint32_t unit, gl::Enum target, gl::Uint texture) {
        gl.take();
        server->set_texture(unit, target, texture);
        return gl.take();
    }
    // The group holds a reference to the texture, so a texture is released only once the groups
    // naming it are gone too.
    quarn::GpuBindingGroup texture_group(std::shared_ptr<GlTexture> texture, std::uint32_t unit) {
        return {{quarn::GpuBinding{quarn::GpuTextureBinding{std::move(texture), sampler, unit}}}};
    }
};

TEST(StateCache, FirstDrawIssuesOnlyWhatDiffersFromTheInitialState) {
    Rig rig;
    // Program 40 is the only difference from the fresh cache; the viewport
    // starts at 0, 0, 1, 1.
    EXPECT_EQ(rig.pre_draw(Rig::neutral()), (Calls{call("UseProgram", 40)}));
    // Program 40 is cached by now, so the larger viewport is the only call; the same draw once
    // more issues nothing.
    EXPECT_EQ(rig.pre_draw(Rig::neutral(), {}, {0, 0, 64, 48}), (Calls{call("Viewport", 0, 0, 64, 48)}));
    EXPECT_EQ(rig.pre_draw(Rig::neutral(), {}, {0, 0, 64, 48}), Calls{});
}

TEST(StateCache, TextureUnitsHoldOneTextureAndBindOnlyOnChange) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::uint32_t, gl::Enum, gl::Uint>> before;
        std::tuple<std::uint32_t, gl::Enum, gl::Uint> bind;
        Calls calls;
        std::uint64_t counted;
    };
    // In the cube map case the unit's 2D texture is unbound before the cube map is bound, which
    // makes two BindTexture calls and a count of 2. No ActiveTexture appears there because the
    // preparation leaves unit 0 active, whereas unit 3 in the first case has to be selected.
    // Binding 0 on an empty unit changes nothing and counts nothing.
    const Case cases[] = {
        {"a 2D texture on unit 3",
         {},
         {3, GL_TEXTURE_2D, 7},
         {call("ActiveTexture", GL_TEXTURE0 + 3), call("BindTexture", GL_TEXTURE_2D, 7)},
         1},
        {"the same texture again", {{3, GL_TEXTURE_2D, 7}}, {3, GL_TEXTURE_2D, 7}, {}, 0},
        {"a cube map where a 2D texture is",
         {{0, GL_TEXTURE_2D, 7}},
         {0, GL_TEXTURE_CUBE_MAP, 8},
         {call("BindTexture", GL_TEXTURE_2D, 0), call("BindTexture", GL_TEXTURE_CUBE_MAP, 8)},
         2},
        {"none on an empty unit", {}, {5, GL_TEXTURE_2D, 0}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (auto [unit, target, texture] : c.before) rig.server->set_texture(unit, target, texture);
        // Restarts the count without forgetting the textures: the case that binds the same texture
        // again expects no call and a count of 0, although its preparation did bind.
        rig.server->invalidate_resource_bindings_cache();
        auto [unit, target, texture] = c.bind;
        EXPECT_EQ(rig.set_texture(unit, target, texture), c.calls);
        EXPECT_EQ(rig.server->pipeline_statistics().texture_binding_changes, c.counted);
    }
}

TEST(StateCache, DrawStateChangesIssueTheirCallsOnce) {
    // Named once: GCC 12 at -O3 fails inlining a call in the braced case table.
    const DrawState neutral = Rig::neutral();
    DrawState blended = neutral;
    // Default parameters agree with the blend function and equation the cache starts with, so
    // switching blending on is expected to give a lone Enable.
    blended.blend = quarn::BlendParameters{};
    DrawState write_mask = neutral;
    write_mask.stencil_op.write_mask = 0xFF;
    // Starts from write_mask so that the action and the mask both differ from neutral. Together
    // with the mask-only case this shows that the two are compared separately: a new mask alone
    // must not issue StencilOp.
    DrawState actions_and_mask = write_mask;
    actions_and_mask.stencil_op.zpass = quarn::StencilAction::Replace;
    DrawState scissored = neutral;
    scissored.scissor_box = quarn::ScissorBox{1, 2, 3, 4};
    DrawState culled_depth = neutral;
    culled_depth.cull_face = quarn::CullFace::Front;
    culled_depth.depth_test = quarn::CompareFunc::Less;
    culled_depth.stencil_test = quarn::StencilFunc{quarn::CompareFunc::Equal, 1, 0xFF};

    struct Case {
        const char* what;
        DrawState before, state;
        Calls first, second;
        BackendPipelineStats counted;
    };
    // Each state is drawn twice: first lists the calls of the change and second those of the
    // repeat. Only the scissor case has a non-empty second list, as the box is sent on both draws
    // while its Enable is sent once. Of these changes only blending is counted, and once for the
    // two draws; counters not named in an initialiser are expected to be zero.
    const Case cases[] = {
        {"blending switched off after a blended draw", blended, neutral, {call("Disable", GL_BLEND)}, {},
         {.blend_state_changes = 1}},
        {"blending switched on", neutral, blended, {call("Enable", GL_BLEND)}, {}, {.blend_state_changes = 1}},
        {"only the stencil write mask", neutral, write_mask, {call("StencilMask", 0xFF)}, {}, {}},
        {"stencil actions and write mask",
         neutral,
         actions_and_mask,
         {call("StencilOp", GL_KEEP, GL_KEEP, GL_REPLACE), call("StencilMask", 0xFF)},
         {},
         {}},
        {"a scissor box on two draws",
         neutral,
         scissored,
         {call("Enable", GL_SCISSOR_TEST), call("Scissor", 1, 2, 3, 4)},
         {call("Scissor", 1, 2, 3, 4)},
         {}},
        {"culling, depth and stencil tests are enabled uncounted",
         neutral,
         culled_depth,
         {call("DepthFunc", GL_LESS), call("Enable", GL_DEPTH_TEST), call("Enable", GL_STENCIL_TEST),
          call("StencilFunc", GL_EQUAL, 1, 0xFF), call("CullFace", GL_FRONT), call("Enable", GL_CULL_FACE)},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Brings the cache to the starting state; its calls are thrown away and its counts are
        // cleared by the next line.
        rig.pre_draw(c.before);
        rig.server->invalidate_resource_bindings_cache();
        EXPECT_EQ(rig.pre_draw(c.state), c.first);
        EXPECT_EQ(rig.pre_draw(c.state), c.second);
        EXPECT_EQ(rig.server->pipeline_statistics(), c.counted);
    }
}

TEST(StateCache, SamplersAndBufferBindingsAreSetOnEveryDraw) {
    Rig rig;
    auto buffer = rig.server->create_buffer({"U", 64, quarn::BufferRole::Uniform, quarn::BufferUsageHint::StreamCopy});
    ASSERT_TRUE(buffer.has_value());
    // The recorder picks the buffer's name, so it is read back here instead of being written as a
    // number.
    const gl::Uint id = static_cast<GlBuffer&>(**buffer).id();
    // A binding without a range covers the whole buffer and is expected as BindBufferBase. The one
    // with a range gives BindBufferRange with offset 16 and size 32, which ends at byte 48 of 64.
    std::vector<quarn::GpuBindingGroup> groups{
        rig.texture_group(rig.flat, 2),
        {{quarn::GpuBinding{quarn::GpuBufferBinding{*buffer, 1, std::nullopt}},
          quarn::GpuBinding{quarn::GpuBufferBinding{*buffer, 3, quarn::BufferRange{16, 32}}}}},
    };
    // Gets the cached program and texture bindings out of the way, so the measured draw shows just
    // what is repeated for equal groups.
    rig.pre_draw(Rig::neutral(), groups);
    rig.server->invalidate_resource_bindings_cache();
    EXPECT_EQ(rig.pre_draw(Rig::neutral(), groups),
              (Calls{call("BindSampler", 2, 50), call("BindBufferBase", GL_UNIFORM_BUFFER, 1, id),
                     call("BindBufferRange", GL_UNIFORM_BUFFER, 3, id, 16, 32)}));
    // Nothing cached was issued, so nothing counted.
    EXPECT_EQ(rig.server->pipeline_statistics(), BackendPipelineStats{});
}

TEST(StateCache, PolygonFillModeComparesTheFacesAsked) {
    Rig rig;
    using quarn::PolygonFace;
    using quarn::PolygonFillMode;
    // Only the front face is set to lines here. The request for both faces must therefore still go
    // out because of the back face, and the later request for the back alone must find nothing to
    // do.
    rig.server->set_polygon_fill_mode(PolygonFace::Front, PolygonFillMode::Line);
    rig.gl.take();
    rig.server->set_polygon_fill_mode(PolygonFace::FrontAndBack, PolygonFillMode::Line);
    rig.server->set_polygon_fill_mode(PolygonFace::Back, PolygonFillMode::Line);
    EXPECT_EQ(rig.gl.take(), (Calls{call("PolygonMode", GL_FRONT_AND_BACK, GL_LINE)}));
}

TEST(StateCache, ReleasedObjectsLeaveNoEntryBehind) {
    Rig rig;
    rig.pre_draw(Rig::neutral(), {rig.texture_group(rig.flat, 0)});
    // The group passed to pre_draw was a temporary and is gone, so this drops the test's last
    // reference to the texture.
    rig.flat.reset();
    rig.program.reset();
    // A new texture and program that GL hands the same names get bound.
    auto again = std::make_shared<GlTexture>(rig.server->self(), 7, quarn::TextureShape::rectangle(4, 4),
                                             quarn::GpuPixelFormat::RGBA8);
    rig.program = std::make_shared<GlProgram>(40, "P", rig.server->self());
    // Both names equal the released ones. Had the cache kept its entries, it would take 40 and 7
    // for bound already and skip UseProgram and BindTexture, leaving the new objects unbound.
    EXPECT_EQ(rig.pre_draw(Rig::neutral(), {rig.texture_group(again, 0)}),
              (Calls{call("UseProgram", 40), call("BindTexture", GL_TEXTURE_2D, 7), call("BindSampler", 0, 50)}));
}

TEST(StateCache, MisuseStopsNamingTheRule) {
    Rig rig;
    auto buffer = rig.server->create_buffer({"U", 64, quarn::BufferRole::Uniform, quarn::BufferUsageHint::StreamCopy});
    ASSERT_TRUE(buffer.has_value());
    // While this is in scope a fatal stop arrives as a quarn::FatalError, which both checks below
    // rely on.
    quarn::ScopedFatalThrow throws;
    EXPECT_THROW(rig.server->set_texture(32, GL_TEXTURE_2D, 7), quarn::FatalError);
    try {
        // A range of size 0 is not the same as no range: std::nullopt binds the whole buffer,
        // while this must be refused. The catch is written out because the message is checked as
        // well, and ADD_FAILURE covers the path where nothing is thrown.
        rig.pre_draw(Rig::neutral(), {{{quarn::GpuBinding{quarn::GpuBufferBinding{*buffer, 1, quarn::BufferRange{0, 0}}}}}});
        ADD_FAILURE() << "a range of size 0 was bound";
    } catch (const quarn::FatalError& e) {
        EXPECT_TRUE(std::string(e.what()).find("needs a size of at least 1") != std::string::npos) << e.what();
    }
}

}  // namespace quarn_gl::state_cache_test
