// Streaming Dynamic meshes: 2,000 meshes of 200 static vertices collected
// into a recording storage per iteration (each vertex copied into the frame's
// dynamic surface and moved into world space), reported as ns per vertex
// (goal: at most 10) beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"

namespace mesh_collect_bench {

using namespace quarn;

// Times the collection of many small meshes that share one surface and one material, and sets a
// bulk byte copy of equal size beside it as a floor. The scene is built and its global transforms
// computed once; each pass then empties the storage and the cache and collects the meshes in turn.
// Both benchmarks divide by the same vertex count, so their results compare directly.
constexpr int MESHES = 2000;
constexpr std::uint32_t VERTICES = 200;

SurfaceResource strip() {
    std::vector<StaticVertex> v(VERTICES);
    for (std::uint32_t i = 0; i < VERTICES; ++i) v[i].position = glm::vec3(float(i), 1, 2);
    std::vector<std::uint8_t> bytes(VERTICES * sizeof(StaticVertex));
    std::memcpy(bytes.data(), v.data(), bytes.size());
    std::vector<TriangleDefinition> triangles;
    // Triangles share no vertices: 200 vertices give 66 triangles, the last being 195, 196, 197.
    // Vertices 198 and 199 belong to none but are still in the buffer.
    for (std::uint32_t i = 0; i + 2 < VERTICES; i += 3) triangles.push_back({{i, i + 1, i + 2}});
    return SurfaceResource::new_embedded(SurfaceData(
        *VertexBuffer::new_with_layout(static_vertex_layout(), VERTICES, std::move(bytes)), TriangleBuffer(triangles)));
}

struct Scene {
    Graph graph;
    std::vector<PoolHandle<Node>> meshes;
    RenderDataBundleStorage storage;
    DynamicSurfaceCache cache;

    Scene() {
        const SurfaceResource data = strip();
        const MaterialResource material = MaterialResource::new_embedded(MaterialAsset());
        for (int i = 0; i < MESHES; ++i)
            meshes.push_back(
                MeshBuilder(BaseBuilder().with_local_transform(
                                TransformBuilder().with_local_position({float(i), 0, 0}).build()))
                    .with_surfaces({Surface(data, material)})
                    .with_batching_mode(BatchingMode::Dynamic)
                    .build(graph));
        // Collection needs world positions, and building a mesh sets just its local one, so this
        // must come after the loop.
        graph.update_global_transform_recursively(graph.root());
    }

    void collect() {
        // Both are emptied first, so a pass does not add to the data of the one before.
        storage.clear();
        cache.clear();
        RenderCollectContext context;
        context.storage = &storage;
        context.graph = &graph;
        context.render_pass_name = "GBuffer";
        context.dynamic_surface_cache = &cache;
        for (PoolHandle<Node> h : meshes) graph[h]->collect_render_data(context);
    }
};

void BM_MeshCollectDynamic(benchmark::State& state) {
    Scene scene;
    scene.collect();  // warms the dynamic surface
    for (auto _ : state) {
        scene.collect();
        benchmark::ClobberMemory();
    }
    // The rate is vertices per second and the inversion makes it seconds per vertex, printed with
    // a unit prefix. At 400,000 vertices an iteration, 4 ms comes out as 10 ns.
    state.counters["ns_per_vertex"] = benchmark::Counter(double(state.iterations()) * MESHES * VERTICES,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainCopyOfTheSameBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> source(VERTICES * sizeof(StaticVertex), 1);
    std::vector<std::uint8_t> target;
    // Room for all 2,000 copies is reserved up front and clear() keeps it, so the timed inserts
    // never reallocate.
    target.reserve(source.size() * MESHES);
    for (auto _ : state) {
        target.clear();
        for (int i = 0; i < MESHES; ++i) target.insert(target.end(), source.begin(), source.end());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_vertex"] = benchmark::Counter(double(state.iterations()) * MESHES * VERTICES,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace mesh_collect_bench

BENCHMARK(mesh_collect_bench::BM_MeshCollectDynamic);
BENCHMARK(mesh_collect_bench::BM_PlainCopyOfTheSameBytes);
