// One draw of a pass program: the bindings of a texture and a property group
// of four values, packed and handed to a back end that does nothing. Reports
// heap allocations per draw, which must stay 0.
#include <benchmark/benchmark.h>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/render_pass.hpp"
#include "engine/tests/support/null_backend.hpp"
#include "foundation/bench/support/allocation_counter.hpp"

namespace render_pass_bench {

using namespace quarn;
using test::NullBackend;
using test::NullSampler;
using test::NullTexture;

// The draw below supplies only three of the four values in properties: tint has no entry in the
// material, and neither does quarn_instanceData, so the pass also runs with parts that just the
// shader declares. weights is given two floats where max_len allows four.
constexpr std::string_view kShader = R"((
    name: "Bench",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "properties", kind: PropertyGroup([
            (name: "worldViewProjection", kind: Matrix4()),
            (name: "tint", kind: Color(r: 255, g: 255, b: 255, a: 255)),
            (name: "weights", kind: FloatArray(max_len: 4, value: [])),
            (name: "strength", kind: Float(value: 1.01)),
        ]), binding: 0),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
    ],
    passes: [(name: "Primary", vertex_shader: "", fragment_shader: "")],
))";

void BM_RunPass(benchmark::State& state) {
    auto backend = std::make_shared<NullBackend>();
    auto shader = RenderPassContainer::from_str(*backend, kShader).value();
    UniformBufferCache uniforms(backend);
    auto target = backend->back_buffer();
    auto quad = backend->create_geometry_buffer({}).value();
    std::shared_ptr<BackendTexture> texture = std::make_shared<NullTexture>();
    std::shared_ptr<BackendSampler> sampler = std::make_shared<NullSampler>();
    // The property group is handed the addresses of these values, so they are locals of the
    // benchmark and outlive every draw.
    const MaterialValue matrix(glm::mat4(1.0f)), weights(std::vector<float>{1, 2}), strength(2.0f);
    const auto values = PropertyGroup<3>::from({{{InternedString("worldViewProjection"), &matrix},
                                                 {InternedString("weights"), &weights},
                                                 {InternedString("strength"), &strength}}});
    // The entries are matched by name, so these strings must equal the resource names in kShader.
    const auto material = RenderMaterial<2>::from({{
        {InternedString("diffuseTexture"), GpuResourceBinding::texture(texture, sampler)},
        {InternedString("properties"), GpuResourceBinding::property_group(values.values())},
    }});
    const InternedString pass("Primary");
    auto draw = [&] {
        // Releases the buffer used by the previous draw, so that one pooled buffer can serve all
        // iterations.
        uniforms.mark_all_unused();
        auto drawn = shader->run_pass(pass, *target, *quad, Rect{0, 0, 64, 64}, material, uniforms,
                                      DrawRange{DrawRange::All{}}, std::nullopt);
        benchmark::DoNotOptimize(drawn);
    };
    draw();  // the pooled buffer is made once
    // Read after the first draw, so setup and that draw's one-off allocations stay out of the
    // count.
    const std::uint64_t before = bench_support::g_allocations.load();
    for (auto _ : state) draw();
    // Divides by at least 1, so zero iterations cannot divide by zero. 500 allocations over 1000
    // iterations give 0.5, so even an allocation made in only some draws shows as a non-zero
    // figure.
    state.counters["allocations_per_draw"] =
        double(bench_support::g_allocations.load() - before) / double(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_RunPass);

}  // namespace render_pass_bench
