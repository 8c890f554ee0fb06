// One graph update over 10,000 pivots (a root, 100 groups of 99 leaves):
// with nothing reported, and with 1% of the nodes moved before each update.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"

namespace {

using quarn::BaseBuilder;
using quarn::Node;
using quarn::PivotBuilder;
using quarn::PoolHandle;
using quarn::Scene;

// Builds a two-level tree of 9,900 leaves and times the graph's update on it in two ways, both
// using the same time step. Construction and a first scene update happen in the constructor,
// outside the timed loops, so work caused by newly built nodes is not measured. The leaf handles
// are kept because the second benchmark moves leaves through them.
struct BigScene {
    Scene scene = Scene::create();
    std::vector<PoolHandle<Node>> leaves;

    BigScene() {
        auto& graph = scene.graph;
        for (int g = 0; g < 100; ++g) {
            const auto group = PivotBuilder(BaseBuilder().with_name("group")).build(graph);
            for (int l = 0; l < 99; ++l) {
                const auto leaf = PivotBuilder(BaseBuilder().with_name("leaf")).build(graph);
                graph.link_nodes(leaf, group);
                leaves.push_back(leaf);
            }
        }
        scene.update({});
    }
};

void BM_GraphUpdateNoChanges(benchmark::State& state) {
    BigScene big;
    for (auto _ : state) big.scene.graph.update({1, 1}, 1.0f / 192.0f, {});
    state.counters["nodes"] = double(big.scene.graph.pool().alive_count());
}
BENCHMARK(BM_GraphUpdateNoChanges)->Unit(benchmark::kMicrosecond);

void BM_GraphUpdateOnePercentMoved(benchmark::State& state) {
    BigScene big;
    float x = 0.0f;
    std::size_t next = 0;
    for (auto _ : state) {
        // A growing x gives the moved leaves a new position each iteration rather than the one
        // they already have.
        x += 0.01f;
        for (int i = 0; i < 100; ++i) {
            const auto leaf = big.leaves[next];
            // 97 shares no factor with 9,900, so 99 iterations of 100 moves touch each leaf once
            // before any repeats. The first iteration takes 0, 97, up to 9,603.
            next = (next + 97) % big.leaves.size();
            big.scene.graph[leaf].base_mut().local_transform_mut().set_position({x, 0.0f, 0.0f});
        }
        big.scene.graph.update({1, 1}, 1.0f / 192.0f, {});
    }
    state.counters["nodes"] = double(big.scene.graph.pool().alive_count());
}
BENCHMARK(BM_GraphUpdateOnePercentMoved)->Unit(benchmark::kMicrosecond);

}  // namespace
