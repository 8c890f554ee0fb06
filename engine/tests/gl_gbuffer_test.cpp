// The G-buffer of real scenes on llvmpipe: the example map seen from the
// red spawn, the soldier in two poses, a layered decal, an empty scene and
// boxes culled behind a wall.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <glm/ext/matrix_transform.hpp>
#include <glm/ext/quaternion_trigonometric.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/core/resource_loaders.hpp"
#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/occlusion/occlusion_tester.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/decal.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_gbuffer_test {

using namespace quarn;
namespace fs = std::filesystem;

constexpr std::int32_t kSize = 64;

// The client shows shadow blockers to shadow passes only and hides area
// volumes; a bare import draws them.
void hide_client_only_nodes(Scene& scene) {
    for (auto [h, node] : scene.graph.pool_mut().pairs()) {
        const std::string name = node.base().name_owned();
        if (name.starts_with("shadow_blocker_") || name.starts_with("area_")) node.base_mut().set_visibility(false);
    }
}

// The generated data beside the test executable, through a resource hub.
struct GameData {
    fs::path root = fs::read_symlink("/proc/self/exe").parent_path() / "data";
    std::shared_ptr<ResourceHub> hub = std::make_shared<ResourceHub>(
        AsyncTaskPool::create(2).value(), ResourceRegistryLocation{root / "resources.registry", root});

    GameData() { initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr); }
    // The model instantiated into a fresh scene.
    Scene scene_of(const std::string& relative) {
        Scene scene = Scene::create();
        const auto model = hub->request<Model>(root / relative);
        EXPECT_EQ(LoadStateKind::Ok, model.wait()) << model.summary();
        EXPECT_TRUE(instantiate(model, scene).has_value());
        hide_client_only_nodes(scene);
        return scene;
    }
};

PoolHandle<Node> node_named(const Scene& scene, std::string_view name) {
    for (auto [h, node] : scene.graph.pool().pairs())
        if (node.base().name() == name) return h;
    ADD_FAILURE() << "no node " << name;
    return {};
}

PoolHandle<Node> add_camera(Scene& scene, glm::vec3 at, glm::quat rotation) {
    return CameraBuilder(BaseBuilder().with_local_transform(
                             TransformBuilder().with_local_position(at).with_local_rotation(rotation).build()))
        .with_projection(PerspectiveProjection{1.2f, 0.05f, 500.0f})
        .build(scene.graph);
}

// Everything one observer's G-buffer fill needs, on a context of its own.
struct Rig {
    std::shared_ptr<GraphicsBackend> backend;
    RendererResources resources;
    GeometryCache geometry;
    ShaderCache shaders;
    TextureCache textures;
    UniformMemoryAllocator memory;
    UniformBufferCache uniform_buffers;
    DynamicSurfaceCache dynamic_surfaces;
    SurfaceLogOnce problems;
    GBuffer gbuffer;

    explicit Rig(std::shared_ptr<GraphicsBackend> b)
        : backend(std::move(b)),
          resources(RendererResources::create(*backend).value()),
          memory(UniformMemoryAllocator::for_capabilities(backend->capabilities())),
          uniform_buffers(backend),
          gbuffer(GBuffer::create(*backend, kSize, kSize).value()) {}

    // One frame: the graph update, the scene's first camera, its bundles
    // and the fill.
    PassCounters fill(Scene& scene, bool occlusion_culling = false) {
        GraphUpdateSwitches switches;
        switches.advance_physics = false;
        scene.graph.update(glm::vec2(kSize, kSize), 1.0f / 192.0f, switches);
        const ObserversCollection observers = ObserversCollection::from_scene(scene, glm::vec2(kSize, kSize));
        EXPECT_EQ(observers.cameras.size(), 1u);
        const Observer& observer = observers.cameras.at(0);
        memory.clear();
        uniform_buffers.mark_all_unused();
        dynamic_surfaces.clear();
        const RenderDataBundleStorage storage = RenderDataBundleStorage::from_graph(
            scene.graph, observer.render_mask, 0.0f, observer.position, "GBuffer", true, dynamic_surfaces);
        auto counters = gbuffer.fill(GBufferFillContext{*backend, observer, geometry, storage, textures, shaders,
                                                        resources, false, scene.graph, uniform_buffers, memory,
                                                        problems, occlusion_culling});
        EXPECT_TRUE(counters.has_value()) << counters.error().to_string();
        return counters.value_or(PassCounters{});
    }

    std::vector<std::uint8_t> read(std::size_t attachment) const {
        return gbuffer.frame_buffer()->read_pixels(ReadTarget::Color, attachment).value();
    }
    // Rows from the bottom.
    static std::size_t at(int x, int y) { return std::size_t(y) * kSize + std::size_t(x); }
    glm::ivec4 albedo(int x, int y) const {
        const auto p = read(0);
        const std::size_t i = at(x, y) * 4;
        return {p[i], p[i + 1], p[i + 2], p[i + 3]};
    }
    glm::vec3 normal(int x, int y) const {
        const auto p = read(1);
        std::uint32_t v;
        std::memcpy(&v, p.data() + at(x, y) * 4, 4);
        const glm::vec3 packed(float(v & 1023u), float((v >> 10) & 1023u), float((v >> 20) & 1023u));
        return glm::normalize(packed / 1023.0f * 2.0f - 1.0f);
    }
    std::vector<float> depths() const {
        const auto p = gbuffer.frame_buffer()->read_pixels(ReadTarget::Depth).value();
        std::vector<float> out(p.size() / 4);
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint32_t v;
            std::memcpy(&v, p.data() + i * 4, 4);
            out[i] = float(v >> 8) / 16777215.0f;
        }
        return out;
    }
};

// Looking straight down (the camera looks along its local +Z).
const glm::quat kDown = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));

TEST(GlGBuffer, TheRedSpawnSeenFromAbove) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    GameData data;
    Scene scene = data.scene_of("maps/_tests/example_map/map_baked.glb");
    add_camera(scene, {-44, 1.5f, 0}, kDown);
    Rig rig(backend);
    const PassCounters counters = rig.fill(scene);
    EXPECT_GT(counters.draw_calls, 0u);

    // The middle marker: its material colour, sRGB-encoded as stored.
    const glm::ivec4 marker = rig.albedo(kSize / 2, kSize / 2);
    EXPECT_NEAR(marker.r, 216, 1);
    EXPECT_NEAR(marker.g, 38, 1);
    EXPECT_NEAR(marker.b, 30, 1);
    EXPECT_EQ(marker.a, 255);
    // The concrete floor in a corner: straight up, roughness 0.9.
    const glm::vec3 up = rig.normal(2, 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(up[k], glm::vec3(0, 1, 0)[k], 0.01f);
    EXPECT_NEAR(rig.read(3)[Rig::at(2, 2) * 4 + 1] / 255.0f, 0.9f, 0.005f);
    for (float d : rig.depths()) EXPECT_LT(d, 1.0f);

    // A mesh behind the camera is culled before any draw; in front it
    // costs one.
    const Mesh& marker_mesh = *scene.graph[node_named(scene, "spawn_red_3")].cast<Mesh>();
    const Surface& surface = marker_mesh.surfaces().at(0);
    const auto extra = MeshBuilder(BaseBuilder().with_local_transform(
                                       TransformBuilder().with_local_position({-44, 4, 0}).build()))
                           .with_surfaces({Surface(*surface.data, *surface.material)})
                           .build(scene.graph);
    EXPECT_EQ(rig.fill(scene).draw_calls, counters.draw_calls);
    scene.graph[extra].base_mut().local_transform_mut().set_position({-44, 0.5f, 0.3f});
    EXPECT_EQ(rig.fill(scene).draw_calls, counters.draw_calls + 1);
}

TEST(GlGBuffer, WindowGlassLeavesNoTrace) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    GameData data;
    Scene scene = data.scene_of("maps/_tests/example_map/map_baked.glb");
    // Outside the warehouse, level with its first window, looking in (+Z).
    add_camera(scene, {-12, 1.7f, 2}, glm::quat(1, 0, 0, 0));
    Rig rig(backend);
    rig.fill(scene);
    // Not the pane's colour (158, 194, 209), and deeper than the pane 3 m
    // away: the depth of 3 m under near 0.05 and far 500.
    const glm::ivec4 seen = rig.albedo(kSize / 2, kSize / 2);
    EXPECT_FALSE(std::abs(seen.r - 158) <= 2 && std::abs(seen.g - 194) <= 2 && std::abs(seen.b - 209) <= 2);
    const float n = 0.05f, f = 500.0f, z = 3.05f;
    const float pane_depth = ((f + n) / (f - n) - 2 * f * n / ((f - n) * z)) * 0.5f + 0.5f;
    EXPECT_GT(rig.depths()[Rig::at(kSize / 2, kSize / 2)], pane_depth);
}

TEST(GlGBuffer, ALayerThreeDecalChangesOnlyLayerThreePixels) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    GameData data;
    Scene scene = data.scene_of("maps/_tests/example_map/map_baked.glb");
    add_camera(scene, {-44, 1.5f, 0}, kDown);
    const Mesh& marker = *scene.graph[node_named(scene, "spawn_red_3")].cast<Mesh>();
    ASSERT_TRUE((*marker.surfaces().at(0).material).data()->set_property("properties", "layerIndex",
                                                                        MaterialValue(std::uint32_t(3))));
    Rig rig(backend);
    rig.fill(scene);
    const std::vector<std::uint8_t> before = rig.read(0);
    const std::vector<std::uint8_t> mask = rig.read(4);

    Decal decal;
    decal.base = BaseBuilder()
                     .with_local_transform(TransformBuilder().with_local_position({-44, 0, 0}).with_local_scale({3, 1, 3}).build())
                     .build_base();
    decal.color.set(Color{0, 255, 0, 255});
    decal.layer.set(3);
    scene.graph.add_node(Node::make(std::move(decal)));
    const PassCounters counters = rig.fill(scene);
    const std::vector<std::uint8_t> after = rig.read(0);

    std::size_t layer3 = 0, changed = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const bool differs = std::memcmp(&before[i * 4], &after[i * 4], 4) != 0;
        if (mask[i] == 3) {
            ++layer3;
            changed += differs;
            EXPECT_EQ(after[i * 4 + 1], 255) << i;
        } else {
            EXPECT_FALSE(differs) << "pixel " << i << " has layer " << int(mask[i]);
        }
    }
    EXPECT_GT(layer3, 20u);
    EXPECT_EQ(changed, layer3);
    EXPECT_GT(counters.draw_calls, 1u);
}

TEST(GlGBuffer, TheSoldiersPoseReachesTheSilhouette) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    GameData data;
    Scene scene = data.scene_of("characters/soldier.glb");
    add_camera(scene, {0, 1.0f, 3.5f}, glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
    Rig rig(backend);
    auto silhouette = [&] {
        rig.fill(scene);
        std::vector<bool> covered;
        for (float d : rig.depths()) covered.push_back(d < 1.0f);
        return covered;
    };
    const std::vector<bool> first = silhouette();
    const auto arm = node_named(scene, "DEF-upper_arm.L");
    Transform& t = scene.graph[arm].base_mut().local_transform_mut();
    t.set_rotation(glm::angleAxis(1.4f, glm::vec3(0, 0, 1)) * *t.rotation());
    const std::vector<bool> second = silhouette();

    std::size_t covered = 0, differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        covered += first[i];
        differing += first[i] != second[i];
    }
    EXPECT_GT(covered, 50u);
    EXPECT_GT(differing, 10u);
}

TEST(GlGBuffer, AnEmptySceneLeavesTheClearValues) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Scene scene = Scene::create();
    add_camera(scene, {0, 0, 0}, glm::quat(1, 0, 0, 0));
    Rig rig(backend);
    EXPECT_EQ(rig.fill(scene), PassCounters{});
    for (std::size_t attachment : {0u, 1u, 2u, 3u, 4u})
        for (std::uint8_t b : rig.read(attachment)) ASSERT_EQ(b, 0) << "attachment " << attachment;
    for (float d : rig.depths()) ASSERT_EQ(d, 1.0f);
}

TEST(GlGBuffer, OcclusionCullingSkipsABoxBehindAWallOnceTheReadBackArrives) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    GameData data;
    const Scene map = data.scene_of("maps/_tests/example_map/map_baked.glb");
    const MaterialResource material = *(*map.graph[node_named(map, "spawn_red_3")].cast<Mesh>()).surfaces().at(0).material;
    Scene scene = Scene::create();
    auto box = [&](glm::vec3 at, glm::vec3 size) {
        const SurfaceData cube = SurfaceData::make_cube(glm::scale(glm::mat4(1.0f), size));
        return MeshBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position(at).build()))
            .with_surfaces({Surface(SurfaceResource::new_embedded(cube), material)})
            .build(scene.graph);
    };
    const auto wall = box({0, 0, 6}, {20, 20, 0.5f});
    const auto hidden = box({0, 0, 10}, {1, 1, 1});
    const auto front = box({1, 0, 3}, {1, 1, 1});
    add_camera(scene, {0, 0, 0}, glm::quat(1, 0, 0, 0));
    Rig rig(backend);
    const OcclusionTester& tester = rig.gbuffer.occlusion_tester();

    // The first test from a new cell tests nothing; its answer makes the
    // cell, and the next test covers all three boxes. Nothing is skipped
    // meanwhile.
    EXPECT_EQ(rig.fill(scene, true).draw_calls, 3u);
    backend->finish();
    EXPECT_EQ(rig.fill(scene, true).draw_calls, 3u);
    ASSERT_NE(tester.grid_cache().cell({0, 0, 0}), nullptr);
    EXPECT_EQ(tester.objects_to_test().size(), 3u);
    backend->finish();
    EXPECT_EQ(rig.fill(scene, true).draw_calls, 2u);
    const NodeVisibilityMap& cell = *tester.grid_cache().cell({0, 0, 0});
    EXPECT_EQ(cell.entry(hidden), false);
    EXPECT_EQ(cell.entry(front), true);
    EXPECT_EQ(cell.entry(wall), true);
    // Without culling everything is drawn again.
    EXPECT_EQ(rig.fill(scene).draw_calls, 3u);
}


}  // namespace gl_gbuffer_test
