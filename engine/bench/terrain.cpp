// Terrain editing and drawing. One chunk edit on a 3 x 3 terrain of 259 x
// 259 height maps: a brush stroke on the middle chunk's heights, both seam
// operations and the lazy tree rebuild of every chunk they touched (goal: at
// most 1 ms). The collect pass of 4 x 4 chunks with two layers for an
// observer standing on the terrain (goal: at most 1 ms).
#include <benchmark/benchmark.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/terrain/terrain.hpp"

namespace {

using namespace quarn;

Terrain make_terrain(std::int32_t side, std::size_t layers) {
    Terrain t;
    t.set_layers(std::vector<Layer>(layers));
    t.set_chunk_size({64, 64});
    t.set_mask_size({64, 64});
    t.resize({0, side}, {0, side});
    return t;
}

void BM_ChunkEdit(benchmark::State& state) {
    Terrain t = make_terrain(3, 1);
    const glm::ivec2 middle{1, 1};
    float stroke = 0.0f;
    for (auto _ : state) {
        stroke += 0.25f;
        {
            auto data = t.find_chunk(middle)->heightmap->data();
            const std::span<std::uint8_t> bytes = data->data_mut();
            auto* heights = reinterpret_cast<float*>(bytes.data());
            // A 64 x 64 brush reaching the chunk's lower-left edge.
            for (int row = 1; row <= 64; ++row)
                for (int col = 1; col <= 64; ++col) heights[row * 259 + col] = stroke;
        }
        t.align_chunk_margins(middle);
        t.align_chunk_edges(middle);
        for (const Chunk& c : t.chunks()) c.refresh_stale_quad_tree();
        benchmark::DoNotOptimize(t.chunks()[0].quad_tree().lock()->root.max_height);
    }
}
BENCHMARK(BM_ChunkEdit)->Unit(benchmark::kMicrosecond);

void BM_Collect(benchmark::State& state) {
    Terrain t = make_terrain(4, 2);
    RenderDataBundleStorage storage;
    const glm::vec3 eye(100, 2, 100);
    const glm::mat4 view = glm::lookAt(eye, glm::vec3(180, 0, 180), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(glm::radians(75.0f), 16.0f / 9.0f, 0.1f, 500.0f);
    const ViewFrustum frustum = *ViewFrustum::from_view_projection_matrix(projection * view);
    std::size_t instances = 0;
    for (auto _ : state) {
        storage.clear();
        RenderCollectContext context;
        context.observer_info.observer_position = eye;
        context.observer_info.view_matrix = view;
        context.observer_info.z_far = 500.0f;
        context.frustum = &frustum;
        context.render_pass_name = "GBuffer";
        context.storage = &storage;
        t.collect_render_data(context);
        instances = 0;
        for (const RenderDataBundle& b : storage.bundles()) instances += b.instances.size();
    }
    state.counters["instances"] = double(instances);
}
BENCHMARK(BM_Collect)->Unit(benchmark::kMicrosecond);

}  // namespace
