// Navigation mesh over a 100 x 100-cell grid (20,000 triangles): A* queries
// between fixed pseudo-random triangle pairs (goal: at least 5,000 queries a
// second) and the rate of building the adjacency graph.
#include <benchmark/benchmark.h>

#include "engine/scene/navmesh/navmesh.hpp"

namespace {

using namespace quarn;

// Builds a flat square grid of triangles and times two things on it: path queries on a finished
// navmesh, and the making of the graph alone. Queries draw their ends from a generator with a
// fixed seed, so runs follow the same sequence, and they reuse one path vector.
constexpr std::uint32_t CELLS = 100;

struct GridMesh {
    std::vector<TriangleDefinition> triangles;
    std::vector<glm::vec3> vertices;

    GridMesh() {
        for (std::uint32_t z = 0; z <= CELLS; ++z)
            for (std::uint32_t x = 0; x <= CELLS; ++x) vertices.push_back({float(x), 0.0f, float(z)});
        // A row holds 101 vertices, one more than its cells, so v(2, 1) is 103.
        const auto v = [](std::uint32_t x, std::uint32_t z) { return z * (CELLS + 1) + x; };
        for (std::uint32_t z = 0; z < CELLS; ++z) {
            for (std::uint32_t x = 0; x < CELLS; ++x) {
                // The two triangles of a cell share its diagonal and wind the same way. Cell (0,
                // 0) gives 0, 101, 102 and 102, 1, 0.
                triangles.push_back({{v(x, z), v(x, z + 1), v(x + 1, z + 1)}});
                triangles.push_back({{v(x + 1, z + 1), v(x + 1, z), v(x, z)}});
            }
        }
    }
};

void BM_AStarQuery(benchmark::State& state) {
    const GridMesh grid;
    const Navmesh navmesh = *Navmesh::make(grid.triangles, grid.vertices);
    const NavmeshGraph& graph = navmesh.graph();
    std::vector<std::uint32_t> path;
    std::uint64_t seed = 12345;
    const auto next = [&] {
        // The multiplication wraps at 64 bits by design. The shift keeps the high 31 bits, since
        // the low bits of such a generator repeat after short periods.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return std::size_t((seed >> 33) % graph.vertices.size());
    };
    std::size_t full = 0, queries = 0;
    for (auto _ : state) {
        const std::size_t from = next(), to = next();
        auto kind = astar::build_path(graph, from, to, path);
        // A failed query or one with another kind of path adds nothing, which lowers "reached"
        // below 1.
        full += kind && *kind == astar::PathKind::Full;
        ++queries;
        benchmark::DoNotOptimize(path.data());
    }
    state.SetItemsProcessed(std::int64_t(queries));
    state.counters["reached"] = double(full) / double(queries);
}
BENCHMARK(BM_AStarQuery)->Unit(benchmark::kMicrosecond);

void BM_MakeGraph(benchmark::State& state) {
    const GridMesh grid;
    for (auto _ : state) {
        NavmeshGraph graph = make_graph(grid.triangles, grid.vertices);
        benchmark::DoNotOptimize(graph.vertices.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(grid.triangles.size()));
}
BENCHMARK(BM_MakeGraph)->Unit(benchmark::kMillisecond);

}  // namespace
