// 10,000 sorted ray casts against a map-sized static triangle mesh: 64
// bumpy ground patches of 2,048 triangles each plus 96 box-shaped walls, all
// colliders of one fixed body. Counts heap allocations made by the casts
// once the result buffer is warm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/bench/support/allocation_counter.hpp"
#include "engine/bench/support/bench_map.hpp"

namespace {

using namespace quarn;
using namespace bench_support;

struct Map {
    PhysicsWorld world;
    std::vector<RayCastOptions> rays;

    Map() {
        std::uint32_t id = 1;
        std::mt19937 rng = build_map(world, [&] { return NativeUserData::from_node({id++, 1}); });
        std::uniform_real_distribution<float> pos(0.0f, MAP_SIZE);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < 10'000; ++i) {
            RayCastOptions r;
            r.ray_origin = glm::vec3(pos(rng), 1.7f, pos(rng));
            r.ray_direction = glm::vec3(unit(rng), unit(rng) * 0.3f - 0.1f, unit(rng));
            r.max_len = 100.0f;
            r.sort_results = true;
            rays.push_back(r);
        }
        world.update(1.0f / 192.0f, true);
    }
};

void BM_SortedRayCasts(benchmark::State& state) {
    Map map;
    std::vector<Intersection> hits;
    std::size_t total_hits = 0;
    for (const auto& r : map.rays) map.world.cast_ray(r, hits);  // warm the buffers
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (const auto& r : map.rays) {
            map.world.cast_ray(r, hits);
            total_hits += hits.size();
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(hits.data());
    }
    const double casts = double(state.iterations()) * double(map.rays.size());
    state.SetItemsProcessed(std::int64_t(casts));
    state.counters["rays_per_s"] = benchmark::Counter(casts, benchmark::Counter::kIsRate);
    state.counters["allocs_per_cast"] = double(allocations) / casts;
    state.counters["hits_per_cast"] = double(total_hits) / casts;
}
BENCHMARK(BM_SortedRayCasts)->Unit(benchmark::kMillisecond);

}  // namespace
