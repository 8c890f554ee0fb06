// Drawing a 256 x 256-tile map from one atlas: the collect pass with a
// camera that sees about 40 x 25 tiles (and twice that on each side), and the
// unbounded walk of every tile beside it. Reports the time per drawn tile
// (goal: at most 100 ns) and the heap allocations per call once the bundle
// storage is warm, which must not grow with the number of tiles drawn.
#include <benchmark/benchmark.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "foundation/bench/support/allocation_counter.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/tilemap/tile_map.hpp"

namespace {

using namespace quarn;

constexpr int SIDE = 256;

struct Scene {
    TileMap map;
    RenderDataBundleStorage storage;
    DynamicSurfaceCache cache;

    Scene() {
        TileSet set;
        TileMaterial atlas;
        for (int x = 0; x < 4; ++x) atlas.tiles.map[{x, -1}] = TileData{};
        set.pages.map[{0, 0}] = TileSetPage{{}, atlas};
        map.tile_set.set(ResourceHandle<TileSet>::new_embedded(std::move(set)));
        auto data = map.tiles.get().data();
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) data->set({x, y}, {glm::i16vec2(0, 0), glm::i16vec2((x + y) % 4, -1)});
    }

    // Quads drawn by one collect call.
    std::size_t collect(const ViewFrustum* frustum, const glm::mat4& view) {
        storage.clear();
        cache.clear();
        RenderCollectContext context;
        context.observer_info.view_matrix = view;
        context.frustum = frustum;
        context.render_pass_name = "Forward";
        context.storage = &storage;
        context.dynamic_surface_cache = &cache;
        map.collect_render_data(context);
        std::size_t n = 0;
        for (const RenderDataBundle& b : storage.bundles()) n += b.data.data()->vertex_buffer().vertex_count() / 4;
        return n;
    }
};

// The camera over the map's middle; `distance` 12.5 shows 40 x 25 tiles.
void run(benchmark::State& state, bool bounded) {
    Scene scene;
    const float distance = float(state.range(0)) / 10.0f;
    const glm::vec3 centre(-128.5f, 128.5f, 0.0f);
    const glm::mat4 view = glm::lookAt(centre + glm::vec3(0, 0, distance), centre, glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspective(glm::radians(90.0f), 1.6f, 0.1f, 1000.0f);
    const ViewFrustum frustum = *ViewFrustum::from_view_projection_matrix(projection * view);
    const ViewFrustum* f = bounded ? &frustum : nullptr;

    std::size_t drawn = scene.collect(f, view);  // warms the bundle storage
    const std::uint64_t before = bench_support::g_allocations.load();
    std::size_t total = 0;
    for (auto _ : state) {
        drawn = scene.collect(f, view);
        total += drawn;
        benchmark::DoNotOptimize(drawn);
    }
    const std::uint64_t allocations = bench_support::g_allocations.load() - before;
    state.counters["tiles_drawn"] = double(drawn);
    state.counters["ns_per_tile"] =
        benchmark::Counter(double(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] = double(allocations) / double(state.iterations());
}

void BM_TileMapVisible(benchmark::State& state) { run(state, true); }
void BM_TileMapUnbounded(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_TileMapVisible)->Arg(125)->Arg(250);
BENCHMARK(BM_TileMapUnbounded)->Arg(125);
