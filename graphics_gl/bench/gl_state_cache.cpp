// The per-draw cost of the GL state cache: pre_draw with an unchanged draw
// state, program and four textures, through a table of GL entry points that
// do nothing, so only the cache's own work is timed. Counts the heap
// allocations made by the draws (there should be none).
#include <benchmark/benchmark.h>

#include "foundation/bench/support/allocation_counter.hpp"
#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/server.hpp"
#include "graphics_gl/texture.hpp"

namespace gl_state_cache_bench {

using bench_support::g_allocations;
using namespace quarn_gl;

std::shared_ptr<GlGraphicsServer> no_op_server() {
    GlFunctions functions = GlFunctions::no_op();
    functions.GetString = [](gl::Enum) -> const gl::Ubyte* {
        return reinterpret_cast<const gl::Ubyte*>("3.3 (Core Profile)");
    };
    return GlGraphicsServer::with_functions(functions, GlKind::OpenGL, false);
}

void BM_UnchangedPreDrawFourTextures(benchmark::State& state) {
    auto server = no_op_server();
    GlProgram program(1, "Bench", server->self());
    auto sampler = std::make_shared<GlSampler>(server->self(), 2);
    std::vector<quarn::GpuBindingGroup> groups(1);
    std::vector<std::shared_ptr<GlTexture>> textures;
    for (std::uint32_t unit = 0; unit < 4; ++unit) {
        textures.push_back(std::make_shared<GlTexture>(server->self(), 10 + unit, quarn::TextureShape::rectangle(64, 64),
                                                       quarn::GpuPixelFormat::RGBA8));
        groups[0].bindings.push_back(quarn::GpuBinding{quarn::GpuTextureBinding{textures.back(), sampler, unit}});
    }
    quarn::DrawState draw;
    draw.blend = quarn::BlendParameters{};
    const quarn::Rect viewport{0, 0, 1920, 1080};
    framebuffer::pre_draw(0, *server, viewport, program, draw, groups);

    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        framebuffer::pre_draw(0, *server, viewport, program, draw, groups);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_draw"] = double(allocations) / double(state.iterations());
    state.counters["texture_binds"] = double(server->pipeline_statistics().texture_binding_changes);
}
BENCHMARK(BM_UnchangedPreDrawFourTextures);

}  // namespace gl_state_cache_bench
