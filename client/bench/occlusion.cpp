// Sound occlusion on the generated example map: listener/source pairs at ear
// height, split into open and occluded lines, each timed against one raw
// ray cast of the same segment in the same run (goal: open within 1.5 casts'
// time, occluded within 90).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "client/audio/occlusion.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"
#include "game/scene_loader.hpp"

namespace {

namespace fs = std::filesystem;
namespace occ = client::audio::occlusion;
using Clock = std::chrono::steady_clock;

// Wanted of each kind, so the open and the occluded list both end with 2048 pairs.
constexpr int PAIRS = 2048;

using Loaded = bench_support::LoadedMap;
std::unique_ptr<Loaded> load_example_map() { return bench_support::load_example_map("bench_occlusion"); }

struct Pair {
    glm::vec3 listener;
    glm::vec3 source;
};

// Random pairs 2 to 40 m apart, sorted into open and occluded lines.
void make_pairs(const quarn::Graph& graph, std::vector<Pair>& open, std::vector<Pair>& occluded) {
    // The fixed seed gives both benchmarks the same pairs, and repeated runs too.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-48.0f, 48.0f), z(-30.0f, 30.0f), y(1.2f, 1.8f);
    occ::WorldRays rays(graph);
    // Ends only when both lists are full, so the map has to offer lines of both kinds. Pairs of a
    // kind already full are dropped.
    while (open.size() < PAIRS || occluded.size() < PAIRS) {
        const Pair p{{x(rng), y(rng), z(rng)}, {x(rng), y(rng), z(rng)}};
        const float d = glm::distance(p.listener, p.source);
        // The lower limit also keeps d away from zero for the division below.
        if (d < 2.0f || d > 40.0f) continue;
        // The direction has unit length and the ray ends at d, so geometry behind the source does
        // not count as blocking.
        const bool blocked = rays.hits(p.listener, (p.source - p.listener) / d, d) > 0;
        auto& into = blocked ? occluded : open;
        if (into.size() < PAIRS) into.push_back(p);
    }
}

// Times the occlusion call and the raw cast over the same pairs in each iteration, one straight
// after the other, so a slow spell of the machine tends to touch both and their ratio stays
// steady.
void run(benchmark::State& state, bool want_occluded) {
    quarn::log::set_level(quarn::log::Level::Warn);
    const auto map = load_example_map();
    std::vector<Pair> open, occluded;
    make_pairs(map->scene.graph, open, occluded);
    const std::vector<Pair>& pairs = want_occluded ? occluded : open;
    // One caster is made before the timing and reused, so its setup is not charged to the raw
    // casts.
    occ::WorldRays raw_rays(map->scene.graph);
    std::chrono::nanoseconds own{0}, raw{0};
    // Both loops add to this sum, which is handed to the benchmark library at the end, so neither
    // can be dropped as unused.
    float sink = 0.0f;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const Pair& p : pairs) sink += occ::compute_occlusion_params(map->scene, p.listener, p.source, false).gain;
        // This reading ends the first measurement and starts the second.
        const auto t1 = Clock::now();
        for (const Pair& p : pairs) {
            const float d = glm::distance(p.listener, p.source);
            sink += float(raw_rays.hits(p.listener, (p.source - p.listener) / d, d));
        }
        own += t1 - t0;
        raw += Clock::now() - t1;
    }
    benchmark::DoNotOptimize(sink);
    // Each iteration covers the whole list, so 10 iterations make 20480 calls.
    const double calls = double(state.iterations()) * double(pairs.size());
    state.counters["ns_per_call"] = double(own.count()) / calls;
    state.counters["raw_cast_ns"] = double(raw.count()) / calls;
    // Compares the two sums directly: 300 ns a call against 200 ns a cast gives 1.5. The time the
    // library itself reports holds both loops, so the goals are read from this counter.
    state.counters["casts_time"] = double(own.count()) / double(raw.count());
}

void BM_OcclusionOpen(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_OcclusionOpen)->Unit(benchmark::kMillisecond);

void BM_OcclusionOccluded(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_OcclusionOccluded)->Unit(benchmark::kMillisecond);

}  // namespace
