// Shot tests against one generated soldier: a ray that the broad capsule
// turns away, a ray through the chest that tests every triangle near it,
// and the same ray at a rig moved before each test (a rewound shot: its
// bones' matrices are new, so the rig is skinned again). Counts heap
// allocations of the warm tests.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "foundation/bench/support/allocation_counter.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/character/assets.hpp"
#include "game/character/hitbox.hpp"

namespace {

namespace fs = std::filesystem;
using bench_support::g_allocations;
using game::character::CharacterInstance;

struct Rig {
    quarn::Scene scene = quarn::Scene::create();
    CharacterInstance rig;
    std::uint64_t vertices = 0;
};

std::unique_ptr<Rig> load_soldier() {
    quarn::log::set_level(quarn::log::Level::Warn);
    const fs::path registry = fs::temp_directory_path() / "bench_character_hits";
    fs::create_directories(registry);
    auto hub = std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-soldier").value(),
                                                    quarn::ResourceRegistryLocation{registry / "r.registry", registry});
    quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    const auto assets = game::character::CharacterAssets::load(*hub);
    auto out = std::make_unique<Rig>();
    out->rig.root = quarn::instantiate_or_stop(assets.model, out->scene);
    quarn::Graph& g = out->scene.graph;
    g.update_global_transform_recursively(g.root());
    out->rig.hit_primitives = game::character::hitbox::build_hit_primitives(g, out->rig.root);
    for (const auto& [h, node] : g.pool().pairs())
        if (const auto* mesh = node.cast<quarn::Mesh>())
            for (const auto& surface : mesh->surfaces()) out->vertices += (*surface.data).data()->vertex_buffer().vertex_count();
    return out;
}

void run(benchmark::State& state, glm::vec3 origin, glm::vec3 direction, bool new_pose = false) {
    const auto soldier = load_soldier();
    quarn::Graph& g = soldier->scene.graph;
    std::uint64_t hits = 0, allocations = 0, moves = 0;
    benchmark::DoNotOptimize(soldier->rig.raycast_hitboxes(g, origin, direction, 100.0f));  // warm up
    for (auto _ : state) {
        if (new_pose) {
            // Steps of a tenth of a millimetre: never the same matrices twice
            // within the cache, always the same triangles hit.
            moves = (moves + 1) % 1000;
            g[soldier->rig.root].base_mut().local_transform_mut().set_position({1e-4f * float(moves), 0.0f, 0.0f});
            g.update_global_transform_recursively(soldier->rig.root);
        }
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        const auto hit = soldier->rig.raycast_hitboxes(g, origin, direction, 100.0f);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    const double n = double(state.iterations());
    state.counters["allocs_per_test"] = double(allocations) / n;
    state.counters["hits_per_test"] = double(hits) / n;
    state.counters["rig_vertices"] = double(soldier->vertices);
}

// Goal: at most 1 us.
void BM_BroadMiss(benchmark::State& state) { run(state, {1.3f, 1.0f, -5.0f}, {0.0f, 0.0f, 1.0f}); }
// Goal: at most 50 us.
void BM_FullMeshPass(benchmark::State& state) { run(state, {0.0f, 1.3f, -5.0f}, {0.0f, 0.0f, 1.0f}); }

void BM_FullMeshPassNewPose(benchmark::State& state) {
    run(state, {0.0f, 1.3f, -5.0f}, {0.0f, 0.0f, 1.0f}, true);
}

BENCHMARK(BM_BroadMiss);
BENCHMARK(BM_FullMeshPass);
BENCHMARK(BM_FullMeshPassNewPose);

}  // namespace
