// The per-call cost of a draw whose state is already in place: the state
// cache's compares, the range check and the draw call, through a table of
// GL entry points that do nothing, so only the server's own work is timed.
#include <benchmark/benchmark.h>

#include "foundation/bench/support/allocation_counter.hpp"
#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/server.hpp"
#include "graphics_gl/texture.hpp"

namespace gl_draw_bench {

using bench_support::g_allocations;
using namespace quarn_gl;

// Builds a server on GlFunctions::no_op() with two kinds of entry replaced: GetString, so that a
// version string comes back, and the name generators, because GlBuffer::new_ takes a name of 0 as
// a failure.
std::shared_ptr<GlGraphicsServer> no_op_server() {
    GlFunctions functions = GlFunctions::no_op();
    functions.GetString = [](gl::Enum) -> const gl::Ubyte* {
        return reinterpret_cast<const gl::Ubyte*>("3.3 (Core Profile)");
    };
    // Names for the geometry's buffers and vertex array.
    static gl::Uint next_name = 1;
    // next_name is a static, so the lambda uses it without a capture and still converts to a plain
    // function pointer. Counting starts at 1, and vertex arrays draw from the same counter.
    functions.GenBuffers = [](gl::Sizei n, gl::Uint* out) {
        for (gl::Sizei i = 0; i < n; ++i) out[i] = next_name++;
    };
    functions.GenVertexArrays = functions.GenBuffers;
    return GlGraphicsServer::with_functions(functions, GlKind::OpenGL, false);
}

// The vertex data is 36 zero bytes, three vertices of 12 bytes with three floats each. All `count`
// triangles share the indices 0, 1 and 2, so the list can have any length over the same vertices.
std::shared_ptr<quarn::BackendGeometryBuffer> triangles(GlGraphicsServer& server, std::size_t count) {
    quarn::GeometrySpec spec;
    spec.name = "Bench";
    quarn::VertexBufferSpec vb;
    vb.data = std::vector<std::uint8_t>(36);
    vb.element_size = 12;
    vb.attributes = {quarn::AttributeSpec{0, quarn::AttributeType::Float, 3, false, 0}};
    spec.buffers.push_back(vb);
    const std::vector<quarn::TriangleIndices> list(count, quarn::TriangleIndices{0, 1, 2});
    spec.elements = quarn::ElementSpec::triangles(list);
    return *server.create_geometry_buffer(spec);
}

// `textures` 2D textures bound on units 0 and up with one sampler.
void draw_unchanged(benchmark::State& state, std::uint32_t textures) {
    auto server = no_op_server();
    GlProgram program(1, "Bench", server->self());
    auto sampler = std::make_shared<GlSampler>(server->self(), 2);
    std::vector<quarn::GpuBindingGroup> groups(1);
    std::vector<std::shared_ptr<GlTexture>> owned;
    for (std::uint32_t unit = 0; unit < textures; ++unit) {
        // Names 10 and up differ per unit, so with four textures units 0 to 3 hold 10 to 13.
        owned.push_back(std::make_shared<GlTexture>(server->self(), 10 + unit, quarn::TextureShape::rectangle(64, 64),
                                                    quarn::GpuPixelFormat::RGBA8));
        groups[0].bindings.push_back(quarn::GpuBinding{quarn::GpuTextureBinding{owned.back(), sampler, unit}});
    }
    auto geometry = triangles(*server, 12);
    auto window = server->back_buffer();
    quarn::DrawState draw;
    draw.blend = quarn::BlendParameters{};
    const quarn::Rect viewport{0, 0, 1920, 1080};
    // With 12 triangles the segment passes the range check, since 8 <= 12 and 2 <= 12 - 8, and
    // covers 24 indices.
    const quarn::DrawRange range{quarn::DrawRange::Segment{2, 8}};
    (void)window->draw(*geometry, viewport, program, draw, groups, range);

    // The draw just made, outside the timed loop, has already put the state in place.
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        // Reading the counter on both sides of the draw leaves out allocations made elsewhere in
        // the loop.
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        auto counters = window->draw(*geometry, viewport, program, draw, groups, range);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(counters);
    }
    state.counters["allocs_per_draw"] = double(allocations) / double(state.iterations());
}

void BM_UnchangedDraw(benchmark::State& state) { draw_unchanged(state, 0); }
BENCHMARK(BM_UnchangedDraw);

// Against BM_UnchangedDraw this adds four rounds of pre_draw's texture branch.
void BM_UnchangedDrawFourTextures(benchmark::State& state) { draw_unchanged(state, 4); }
BENCHMARK(BM_UnchangedDrawFourTextures);

}  // namespace gl_draw_bench
