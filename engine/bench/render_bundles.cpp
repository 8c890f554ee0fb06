// One observer's frame of bundle work over 4,000 meshes (50 surfaces, 20
// materials) and ten skinned soldiers, with eight lights: collection from
// the graph for "GBuffer" with lights, then the uniform blocks of every
// bundle. Reported as µs per mesh (goal: at most 0.5) and µs per instance
// (goal: at most 0.5), with heap allocations per frame, beside a loop that
// only reads each mesh's global transform and writes its 656-byte instance
// block.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/core/resource_loaders.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/renderer/uniform_blocks.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace render_bundles_bench {

using namespace quarn;
namespace fs = std::filesystem;

// Splits a frame's bundle work into two timed stages, collecting bundles from the graph and
// writing their uniform blocks, and adds a minimal loop as a floor. The three benchmarks share one
// world, built on first use and left unchanged between them, so they measure the same scene. The
// uniform stage works on a storage collected once before its timing. Skinned soldiers come from a
// model file beside the executable; without them the collection benchmark is skipped while the
// other two still run.
constexpr int kMeshes = 4000;
constexpr int kSurfaces = 50;
constexpr int kMaterials = 20;
constexpr int kSoldiers = 10;
constexpr int kLights = 8;

SurfaceResource box_surface() { return SurfaceResource::new_embedded(SurfaceData::make_cube(glm::mat4(1.0f))); }

// The pass name must match the "GBuffer" that collect() asks for, and the "properties" group holds
// the roughnessFactor that the materials set. The shader bodies are empty because nothing is drawn
// here.
ShaderResource bench_shader() {
    auto shader = ShaderAsset::from_str(R"((
        name: "Bench",
        resources: [
            (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
            (name: "properties", kind: PropertyGroup([
                (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
                (name: "roughnessFactor", kind: Float(value: 1.0)),
                (name: "layerIndex", kind: UInt(value: 0)),
            ]), binding: 0),
            (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
            (name: "quarn_boneMatrices", kind: PropertyGroup([]), binding: 2),
            (name: "quarn_cameraData", kind: PropertyGroup([]), binding: 3),
        ],
        passes: [(name: "GBuffer", vertex_shader: "void main() {}", fragment_shader: "void main() {}")],
    ))");
    return ShaderResource::new_embedded(std::move(shader.value()));
}

// The map-like scene, built once for the whole run.
struct World {
    Scene scene = Scene::create();
    std::vector<PoolHandle<Node>> meshes;
    ObserverInfo observer;
    DynamicSurfaceCache cache;
    // Kept as a member so the hub that loaded the model lives as long as the scene using it.
    std::shared_ptr<ResourceHub> hub;
    // Stays false when the model file is absent, its load fails or any soldier cannot be
    // instantiated.
    bool soldiers_loaded = false;

    World() {
        std::vector<SurfaceResource> surfaces;
        // Each call makes a separate resource, so these are 50 distinct surfaces although their
        // geometry is equal.
        for (int i = 0; i < kSurfaces; ++i) surfaces.push_back(box_surface());
        const ShaderResource shader = bench_shader();
        std::vector<MaterialResource> materials;
        for (int i = 0; i < kMaterials; ++i) {
            MaterialAsset m(shader);
            (void)m.set_property("properties", "roughnessFactor", MaterialValue(float(i) / kMaterials));
            materials.push_back(MaterialResource::new_embedded(std::move(m)));
        }
        // A 80 x 50 grid in front of the observer, 2 m apart.
        for (int i = 0; i < kMeshes; ++i) {
            // With 80 to a row, x runs from -80 to 78 and z from -5 to -103, well inside the far
            // plane at 500. Surface and material indices repeat together after 100 meshes, so
            // there are 100 pairings of 40 meshes each.
            const glm::vec3 at(float(i % 80) * 2.0f - 80.0f, 0.0f, -5.0f - float(i / 80) * 2.0f);
            meshes.push_back(MeshBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position(at).build()))
                                 .with_surfaces({Surface(surfaces[i % kSurfaces], materials[i % kMaterials])})
                                 .build(scene.graph));
        }
        for (int i = 0; i < kLights; ++i)
            PointLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                                  TransformBuilder().with_local_position({float(i) * 10.0f - 40.0f, 3.0f, -20.0f}).build())))
                .with_radius(8.0f)
                .build(scene.graph);
        load_soldiers();
        // Must follow the meshes, lights and soldiers, because their local positions reach the
        // global transforms here and collect() does no update of its own.
        scene.graph.update_hierarchical_data_recursively(scene.graph.root());

        // An identity view looks along -z, which is where the grid and the soldiers stand.
        observer.view_matrix = glm::mat4(1.0f);
        observer.projection_matrix = glm::perspectiveRH_NO(1.3f, 16.0f / 9.0f, 0.05f, 500.0f);
        observer.observer_position = glm::vec3(0.0f, 1.7f, 0.0f);
        observer.z_near = 0.05f;
        observer.z_far = 500.0f;
    }

    void load_soldiers() {
        // The path is taken from the running executable through Linux's /proc, so the working
        // directory does not matter.
        const fs::path root = fs::read_symlink("/proc/self/exe").parent_path() / "data";
        if (!fs::exists(root / "characters/soldier.glb")) return;
        hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value(),
                                            ResourceRegistryLocation{root / "resources.registry", root});
        // Loaders are set up before the request, so the hub can handle the model when it is asked
        // for.
        initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        const auto model = hub->request<Model>(root / "characters/soldier.glb");
        // Blocks until the load has ended, so the scene is complete before any timing starts.
        if (model.wait() != LoadStateKind::Ok) return;
        for (int i = 0; i < kSoldiers; ++i) {
            auto soldier = instantiate(model, scene);
            // Soldiers made before a failure stay in the scene, but the flag remains false.
            if (!soldier) return;
            scene.graph[*soldier].base_mut().local_transform_mut().set_position({float(i) * 1.5f - 7.0f, 0.0f, -4.0f});
        }
        soldiers_loaded = true;
    }

    RenderDataBundleStorage collect() {
        return RenderDataBundleStorage::from_graph(scene.graph, BitMask::all(), 0.0f, observer, "GBuffer", true, cache);
    }
};

World& world() {
    // The first caller pays for building the scene. Each benchmark calls this ahead of its loop,
    // so that cost is never timed.
    static World w;
    return w;
}

std::size_t instance_count(const RenderDataBundleStorage& storage) {
    std::size_t n = 0;
    for (const RenderDataBundle& b : storage.bundles()) n += b.instances.size();
    return n;
}

void BM_CollectFromGraph(benchmark::State& state) {
    World& w = world();
    // This does not return: the library then gives the loop no iterations and the code below still
    // runs, which is why the divisor is kept at 1 or more.
    if (!w.soldiers_loaded) state.SkipWithError("no generated soldier beside the executable");
    // Besides counting, this untimed collection lets the shared cache grow before the allocation
    // counter is read.
    std::size_t instances = instance_count(w.collect());
    const std::uint64_t before = bench_support::g_allocations.load();
    for (auto _ : state) {
        // The storage is built and destroyed inside the loop, so its own allocations are part of
        // the frame's cost.
        RenderDataBundleStorage storage = w.collect();
        benchmark::DoNotOptimize(storage.bundles().data());
    }
    const double iterations = double(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["allocations_per_frame"] = double(bench_support::g_allocations.load() - before) / iterations;
    state.counters["instances"] = double(instances);
    // The factor 1e-6 makes the plain number microseconds: a 2 ms frame over 4,000 meshes gives
    // 0.002 / 0.004 = 0.5. Time spent on soldiers and lights is included, though the divisor
    // counts just the meshes.
    state.counters["us_per_mesh"] = benchmark::Counter(double(state.iterations()) * kMeshes * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WriteUniforms(benchmark::State& state) {
    World& w = world();
    const RenderDataBundleStorage storage = w.collect();
    const std::size_t instances = instance_count(storage);
    UniformMemoryAllocator memory(1'048'576, 256);
    BundleDrawContext context;
    context.uniform_memory = &memory;
    const glm::mat4 view_projection = storage.observer().view_projection();
    auto frame = [&] {
        // Starting from empty memory keeps the blocks of successive frames from piling up, so the
        // warmed pages can be used again.
        memory.clear();
        const GlobalUniformBlocks globals = write_global_uniform_blocks(storage, context);
        benchmark::DoNotOptimize(globals);
        for (const RenderDataBundle& bundle : storage.bundles()) {
            auto data = write_uniforms(bundle, view_projection, context);
            benchmark::DoNotOptimize(data);
        }
    };
    frame();  // the pages reach their size
    const std::uint64_t before = bench_support::g_allocations.load();
    for (auto _ : state) frame();
    const double iterations = double(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["allocations_per_frame"] = double(bench_support::g_allocations.load() - before) / iterations;
    state.counters["bundles"] = double(storage.bundles().size());
    // Divides by the collected instances, soldiers' included, and not by kMeshes as the other two
    // benchmarks do.
    state.counters["us_per_instance"] = benchmark::Counter(double(state.iterations()) * double(instances) * 1e-6,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor under both: each mesh's global transform read and its instance
// block written into a page.
void BM_ReadTransformAndWriteInstanceBlock(benchmark::State& state) {
    World& w = world();
    std::vector<std::uint8_t> page;
    // Reserves 2,624,000 bytes, 656 for each mesh, so the timed inserts do not grow the page.
    page.reserve(std::size_t(kMeshes) * 656);
    const glm::mat4 view_projection = w.observer.view_projection();
    for (auto _ : state) {
        page.clear();
        for (PoolHandle<Node> h : w.meshes) {
            // Only the world transform is filled in; the rest keeps its defaults, as this loop is
            // meant to do the least work per mesh.
            SurfaceInstanceData instance;
            instance.world_transform = w.scene.graph[h].base().global_transform();
            UniformBlockWriter<1024> block;
            write_instance_block(block, instance, view_projection);
            const auto bytes = block.finish();
            page.insert(page.end(), bytes.begin(), bytes.end());
        }
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["us_per_mesh"] = benchmark::Counter(double(state.iterations()) * kMeshes * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CollectFromGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteUniforms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTransformAndWriteInstanceBlock)->Unit(benchmark::kMillisecond);

}  // namespace render_bundles_bench
