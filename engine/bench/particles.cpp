// One particle system of 10,000 living particles with a three-point colour
// gradient. The update (move, age, recolour) is reported in ns per particle
// (goal: at most 30, 0.3 ms an update); the collection into a recording
// storage (far-to-near sort and 40,000 streamed vertices) in ms per
// collection (goal: at most 2).
#include <benchmark/benchmark.h>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/particle_system/particle_system.hpp"

namespace particles_bench {

using namespace quarn;

constexpr std::size_t PARTICLES = 10000;

ParticleSystem make_system() {
    std::vector<Particle> particles(PARTICLES);
    ParticleSystemRng rng(7);
    for (Particle& p : particles) {
        p.position = {sample_range({-5, 5}, rng), sample_range({-5, 5}, rng), sample_range({-5, 5}, rng)};
        p.velocity = {sample_range({-0.01f, 0.01f}, rng), 0.0f, sample_range({-0.01f, 0.01f}, rng)};
        p.size_modifier = 0.001f;
        p.rotation_speed = 0.5f;
        // Long enough that none dies while measured.
        p.initial_lifetime = 1.0e6f;
        p.lifetime = sample_range({0.0f, 1.0e6f}, rng);
    }
    return ParticleSystemBuilder(BaseBuilder())
        .with_particles(std::move(particles))
        .with_color_over_lifetime(ColorGradient({{0.0f, Color{255, 255, 255, 255}},
                                                 {0.5f, Color{255, 128, 0, 200}},
                                                 {1.0f, Color{40, 40, 40, 0}}}))
        .build_particle_system();
}

void BM_ParticleUpdate(benchmark::State& state) {
    ParticleSystem system = make_system();
    for (auto _ : state) {
        system.advance(1.0f / 192.0f);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * PARTICLES * 1e-9,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParticleCollect(benchmark::State& state) {
    ParticleSystem system = make_system();
    RenderDataBundleStorage storage;
    DynamicSurfaceCache cache;
    RenderCollectContext context;
    context.observer_info.observer_position = {0, 2, 20};
    context.storage = &storage;
    context.render_pass_name = "Forward";
    context.dynamic_surface_cache = &cache;
    auto collect = [&] {
        storage.clear();
        cache.clear();
        system.collect_render_data(context);
    };
    collect();  // grows the dynamic surface once
    for (auto _ : state) {
        collect();
        benchmark::ClobberMemory();
    }
    state.counters["ms_per_collection"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace particles_bench

BENCHMARK(particles_bench::BM_ParticleUpdate);
BENCHMARK(particles_bench::BM_ParticleCollect)->Unit(benchmark::kMillisecond);
