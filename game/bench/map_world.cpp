// The generated example map: its headless load as the server does it, and
// the two shot queries against it (a 100 m first-hit ray and a rifle's
// wallbang walk) on 4,096 rays from eye height across the map. Each query
// benchmark times the physics world's own sorted ray cast on the same rays
// in the same run, and counts heap allocations of the warm queries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "foundation/bench/support/allocation_counter.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"
#include "game/scene_loader.hpp"
#include "game/scene_util.hpp"
#include "game/weapon/weapon_def.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int RAYS = 4096;
constexpr float RANGE = 100.0f;

using Loaded = bench_support::LoadedMap;
std::unique_ptr<Loaded> load_example_map() { return bench_support::load_example_map("bench_map_world"); }

struct Ray {
    game::WorldPos origin;
    game::WorldVec direction;
};

std::vector<Ray> rays() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(-48.0f, 48.0f), z(-30.0f, 30.0f), turn(0.0f, 6.2831855f),
        pitch(-0.15f, 0.05f);
    std::vector<Ray> out;
    for (int i = 0; i < RAYS; ++i) {
        const float yaw = turn(rng);
        out.push_back({{x(rng), 1.7f, z(rng)}, glm::normalize(glm::vec3(std::sin(yaw), pitch(rng), std::cos(yaw)))});
    }
    return out;
}

// Runs `query` on every ray, then the raw sorted cast with the scene-ray
// filter on the same rays, timing each part.
template <class Query>
void compare_with_raw_cast(benchmark::State& state, Query&& query) {
    quarn::log::set_level(quarn::log::Level::Warn);
    const auto map = load_example_map();
    const quarn::Graph& graph = map->scene.graph;
    const std::vector<Ray> samples = rays();
    std::vector<quarn::Intersection> hits;
    auto raw = [&](const Ray& r) {
        quarn::RayCastOptions o;
        o.ray_origin = r.origin;
        o.ray_direction = r.direction;
        o.max_len = RANGE;
        o.groups = quarn::InteractionGroups::of(0xFFFFFFFF, game::scene_util::kSceneRayFilter);
        o.sort_results = true;
        graph.physics().cast_ray(o, hits);
        return hits.size();
    };
    for (const Ray& r : samples) {  // warm the buffers
        query(*map, r);
        raw(r);
    }
    std::chrono::nanoseconds own{0}, plain{0};
    std::uint64_t allocations = 0;
    std::size_t sink = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench_support::g_allocations.load(std::memory_order_relaxed);
        const auto t0 = Clock::now();
        for (const Ray& r : samples) sink += query(*map, r);
        const auto t1 = Clock::now();
        allocations += bench_support::g_allocations.load(std::memory_order_relaxed) - before;
        for (const Ray& r : samples) sink += raw(r);
        own += t1 - t0;
        plain += Clock::now() - t1;
    }
    benchmark::DoNotOptimize(sink);
    const double calls = double(state.iterations()) * RAYS;
    state.counters["ns_per_call"] = double(own.count()) / calls;
    state.counters["raw_cast_ns"] = double(plain.count()) / calls;
    state.counters["ratio"] = double(own.count()) / double(plain.count());
    state.counters["allocs_per_call"] = double(allocations) / calls;
}

void BM_LoadExampleMap(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    for (auto _ : state) {
        auto map = load_example_map();
        benchmark::DoNotOptimize(map->handles.static_bodies.data());
    }
}
BENCHMARK(BM_LoadExampleMap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstHitRay(benchmark::State& state) {
    compare_with_raw_cast(state, [](const Loaded& map, const Ray& r) -> std::size_t {
        return game::scene_util::raycast_scene_and_get_hit_details(map.scene.graph, r.origin, r.direction, RANGE)
            .has_value();
    });
}
BENCHMARK(BM_FirstHitRay)->Unit(benchmark::kMillisecond);

void BM_WallbangWalk(benchmark::State& state) {
    const float factor = game::weapon::penetration_factor(game::weapon::WeaponType::Rifle);
    compare_with_raw_cast(state, [factor](const Loaded& map, const Ray& r) -> std::size_t {
        return game::scene_util::raycast_scene_walk_wallbangs(map.scene.graph, r.origin, r.direction, RANGE,
                                                              map.handles.wallbang_softness, factor)
            .entries.size();
    });
}
BENCHMARK(BM_WallbangWalk)->Unit(benchmark::kMillisecond);

}  // namespace
