// The smoke volume: its random streams, its puff groups and its core.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/geometric.hpp>

#include "client/effects/smoke_volume.hpp"
#include "engine/renderer/cache/dynamic_surface_cache.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/material/material.hpp"

namespace smoke_volume_test {

namespace sv = client::smoke_volume;
using quarn::StaticVertex;

std::vector<StaticVertex> vertices_of(const quarn::Surface& surface) {
    const auto raw = surface.data->data()->vertex_buffer().raw_data();
    std::vector<StaticVertex> out(raw.size() / sizeof(StaticVertex));
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

std::vector<std::uint8_t> bytes_of(const quarn::Surface& surface) {
    const auto raw = surface.data->data()->vertex_buffer().raw_data();
    return {raw.begin(), raw.end()};
}

std::size_t triangles_of(const quarn::Surface& surface) {
    return surface.data->data()->geometry_buffer().triangles().size();
}

const quarn::Mesh& mesh_of(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    const auto* mesh = graph[h].cast<quarn::Mesh>();
    EXPECT_NE(mesh, nullptr);
    return *mesh;
}

// A puff's centre and size from its poles (template vertices 0 and 80).
struct Puff {
    glm::vec3 centre;
    float size;
};
std::vector<Puff> puffs_of(const std::vector<StaticVertex>& v) {
    std::vector<Puff> out;
    for (std::size_t p = 0; p + sv::PUFF_VERTICES <= v.size(); p += sv::PUFF_VERTICES) {
        const glm::vec3 top = v[p].position, bottom = v[p + 80].position;
        out.push_back({(top + bottom) * 0.5f, (top.y - bottom.y) * 0.5f});
    }
    return out;
}

const glm::vec3 CENTRE{1.0f, 2.0f, 3.0f};

// Worked out by hand from the seed and the three multiplier/increment pairs.
TEST(SmokeRandom, GoldenValues) {
    const std::uint32_t s = sv::seed_of(CENTRE);
    EXPECT_EQ(s, 0xBDB781D9u);
    EXPECT_FLOAT_EQ(sv::unit_draw(s, sv::LCG_A), 0.6667175889015198f);
    EXPECT_FLOAT_EQ(sv::unit_draw(s, sv::LCG_B), 0.36948949098587036f);
    EXPECT_FLOAT_EQ(sv::unit_draw(s, sv::LCG_D), 0.7756197452545166f);
    EXPECT_EQ(sv::seed_of({0, 0, 0}), 0x9E3779B9u);
}

TEST(SmokeVolume, GrenadeCloudSplitsItsPuffsIntoThreeRotors) {
    quarn::Scene scene = quarn::Scene::create();
    auto& graph = scene.graph;
    const quarn::Color puff{200, 200, 205, 0}, core{150, 150, 155, 7};
    const auto volume = sv::build(graph, CENTRE, 6.0f, puff, core, 720);

    ASSERT_EQ(volume.rotors.size(), 3u);
    std::size_t vertices = 0, triangles = 0;
    for (const auto& rotor : volume.rotors) {
        const auto& mesh = mesh_of(graph, rotor.handle);
        EXPECT_EQ(graph[rotor.handle].base().name().view(), "SmokeRotor");
        EXPECT_EQ(graph[rotor.handle].base().local_transform().position().get(), CENTRE);
        ASSERT_EQ(mesh.surfaces().size(), 1u);
        const auto v = vertices_of(mesh.surfaces()[0]);
        EXPECT_EQ(v.size(), 240u * 81u);
        vertices += v.size();
        triangles += triangles_of(mesh.surfaces()[0]);
        EXPECT_EQ(mesh.surfaces()[0].material, mesh_of(graph, volume.rotors[0].handle).surfaces()[0].material);
        EXPECT_NEAR(glm::length(rotor.axis), 1.0f, 1e-6f);
    }
    EXPECT_EQ(vertices, 58'320u);
    EXPECT_EQ(triangles, 92'160u);
    EXPECT_FLOAT_EQ(volume.rotors[0].angular_speed, 0.035f);
    EXPECT_FLOAT_EQ(volume.rotors[1].angular_speed, -0.025f);
    EXPECT_FLOAT_EQ(volume.rotors[2].angular_speed, 0.045f);

    // Golden axes and phases of this centre.
    const glm::vec3 axes[] = {{0.32041311f, 0.94717877f, 0.01370502f},
                              {-0.27239137f, 0.87296738f, 0.40463674f},
                              {-0.14184603f, 0.8905923f, -0.43211694f}};
    const float phases[] = {4.69134543f, 2.27753041f, 5.99770047f};
    for (std::size_t g = 0; g < 3; ++g) {
        EXPECT_NEAR(glm::distance(volume.rotors[g].axis, axes[g]), 0.0f, 1e-5f) << g;
        EXPECT_NEAR(volume.rotors[g].phase, phases[g], 1e-5f) << g;
    }

    ASSERT_EQ(volume.fade_materials.size(), 2u);
    EXPECT_EQ(std::get<1>(volume.fade_materials[0]), quarn::Color::rgba(200, 200, 205, 255));
    EXPECT_EQ(std::get<1>(volume.fade_materials[1]), quarn::Color::rgba(150, 150, 155, 255));
    EXPECT_EQ(std::get<0>(volume.fade_materials[0]), mesh_of(graph, volume.rotors[0].handle).surfaces()[0].material);

    ASSERT_EQ(volume.nodes.size(), 1u);
    const auto& core_mesh = mesh_of(graph, volume.nodes[0]);
    EXPECT_EQ(graph[volume.nodes[0]].base().name().view(), "SmokeCore");
    EXPECT_EQ(graph[volume.nodes[0]].base().local_transform().position().get(), CENTRE);
    ASSERT_EQ(core_mesh.surfaces().size(), 2u);
    EXPECT_EQ(core_mesh.surfaces()[0].material, std::get<0>(volume.fade_materials[1]));
    EXPECT_EQ(core_mesh.surfaces()[1].material, std::get<0>(volume.fade_materials[1]));
}

// The renderer's walk over the cloud for each kind of pass: the camera's
// passes draw the puffs and the core, every shadow pass the core alone.
TEST(SmokeVolume, ShadowPassesDrawTheCoreAndNotThePuffs) {
    quarn::Scene scene = quarn::Scene::create();
    auto& graph = scene.graph;
    const auto volume = sv::build(graph, CENTRE, 6.0f, {200, 200, 205, 255}, {150, 150, 155, 255}, 720);
    graph.update_hierarchical_data_recursively(graph.root());
    std::vector<quarn::SurfaceResource> core, puffs;
    for (const auto& s : mesh_of(graph, volume.nodes[0]).surfaces()) core.push_back(*s.data);
    for (const auto& r : volume.rotors) puffs.push_back(*mesh_of(graph, r.handle).surfaces()[0].data);

    quarn::ObserverInfo observer;
    observer.projection_matrix = glm::ortho(-50.0f, 50.0f, -50.0f, 50.0f, -100.0f, 100.0f);
    struct Case {
        const char* pass;
        bool puffs_drawn;
    };
    for (const Case k : {Case{"GBuffer", true}, Case{"Forward", true}, Case{"DirectionalShadow", false},
                         Case{"SpotShadow", false}, Case{"PointShadow", false}}) {
        SCOPED_TRACE(k.pass);
        quarn::DynamicSurfaceCache cache;
        const auto drawn =
            quarn::RenderDataBundleStorage::from_graph(graph, quarn::BitMask::all(), 0.0f, observer, k.pass, false, cache);
        const auto has = [&](const quarn::SurfaceResource& surface) {
            for (const auto& b : drawn.bundles())
                if (b.data == surface) return true;
            return false;
        };
        for (const auto& s : core) EXPECT_TRUE(has(s));
        for (const auto& s : puffs) EXPECT_EQ(has(s), k.puffs_drawn);
    }
}

TEST(SmokeVolume, PuffsSitOnTheSphereSmallAtTheTopAndLargeAtTheBottom) {
    struct Case {
        float radius;
        std::uint32_t count;
        std::size_t per_rotor;
    } cases[] = {{6.0f, 720, 240}, {12.5f, 1500, 500}, {2.0f, 4, 2}};
    for (const auto& c : cases) {
        quarn::Scene scene = quarn::Scene::create();
        const auto volume = sv::build(scene.graph, CENTRE, c.radius, {1, 2, 3, 255}, {4, 5, 6, 255}, c.count);
        std::vector<std::vector<Puff>> groups;
        for (const auto& rotor : volume.rotors)
            groups.push_back(puffs_of(vertices_of(mesh_of(scene.graph, rotor.handle).surfaces()[0])));
        EXPECT_EQ(groups[0].size(), c.per_rotor) << c.count;
        for (const auto& group : groups)
            for (const Puff& p : group) EXPECT_NEAR(glm::length(p.centre), c.radius, 1e-4f * c.radius) << c.count;
        const Puff top = groups[0].front();
        const Puff bottom = groups[(c.count - 1) % 3].back();
        if (c.count < 720) continue;  // few puffs reach neither pole
        EXPECT_LT(top.size, 0.45f) << c.count;
        EXPECT_GE(bottom.size, 1.5f * 0.6f * 0.75f - 1e-5f) << c.count;
    }
    // Golden first and last puffs of the grenade's cloud.
    quarn::Scene scene = quarn::Scene::create();
    const auto volume = sv::build(scene.graph, CENTRE, 6.0f, {}, {}, 720);
    const auto first = puffs_of(vertices_of(mesh_of(scene.graph, volume.rotors[0].handle).surfaces()[0])).front();
    const auto last = puffs_of(vertices_of(mesh_of(scene.graph, volume.rotors[2].handle).surfaces()[0])).back();
    EXPECT_NEAR(glm::distance(first.centre, glm::vec3(0.58189107f, 5.95658209f, 0.42489123f)), 0.0f, 1e-4f);
    EXPECT_NEAR(first.size, 0.30051970f, 1e-5f);
    EXPECT_NEAR(glm::distance(last.centre, glm::vec3(-0.8736982f, -5.85996295f, -0.94735723f)), 0.0f, 2e-3f);
    EXPECT_NEAR(last.size, 1.66736953f, 1e-5f);
}

TEST(SmokeVolume, SameCentreSameBytesAnotherCentreAnotherCloud) {
    quarn::Scene scene = quarn::Scene::create();
    auto& graph = scene.graph;
    const auto a = sv::build(graph, CENTRE, 6.0f, {}, {}, 90);
    const auto b = sv::build(graph, CENTRE, 6.0f, {}, {}, 90);
    const auto moved = sv::build(graph, CENTRE + glm::vec3(0.001f, 0, 0), 6.0f, {}, {}, 90);
    for (std::size_t g = 0; g < 3; ++g) {
        const auto& sa = mesh_of(graph, a.rotors[g].handle).surfaces()[0];
        EXPECT_EQ(bytes_of(sa), bytes_of(mesh_of(graph, b.rotors[g].handle).surfaces()[0])) << g;
        EXPECT_NE(bytes_of(sa), bytes_of(mesh_of(graph, moved.rotors[g].handle).surfaces()[0])) << g;
        EXPECT_EQ(a.rotors[g].axis, b.rotors[g].axis);
        EXPECT_EQ(a.rotors[g].phase, b.rotors[g].phase);
        EXPECT_NE(a.rotors[g].phase, moved.rotors[g].phase);
        EXPECT_NE(a.rotors[g].handle, b.rotors[g].handle);
        // Each rotor's geometry is its own resource.
        EXPECT_NE(sa.data, mesh_of(graph, b.rotors[g].handle).surfaces()[0].data);
    }
}

TEST(SmokeVolume, PuffVerticesCarryTheTemplateFrame) {
    quarn::Scene scene = quarn::Scene::create();
    const auto volume = sv::build(scene.graph, CENTRE, 6.0f, {}, {}, 3);
    const auto& surface = mesh_of(scene.graph, volume.rotors[1].handle).surfaces()[0];
    const auto v = vertices_of(surface);
    ASSERT_EQ(v.size(), 81u);
    EXPECT_EQ(triangles_of(surface), 128u);
    const Puff p = puffs_of(v)[0];
    for (const StaticVertex& x : v) {
        EXPECT_NEAR(glm::length(x.normal), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::distance(x.position, p.centre + p.size * x.normal), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(glm::vec3(x.tangent), x.normal), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::length(glm::vec3(x.tangent)), 1.0f, 1e-5f);
        EXPECT_EQ(x.tangent.w, 1.0f);
        EXPECT_EQ(x.tex_coord, glm::vec2(0.0f));
    }
    // (sin φ cos θ, cos φ, sin φ sin θ) ring by ring; the tangent falls back to Y near ±X.
    EXPECT_NEAR(glm::distance(v[9 * 4].normal, glm::vec3(1, 0, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(glm::vec3(v[9 * 4].tangent), glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(glm::vec3(v[0].tangent), glm::vec3(0, 0, -1)), 0.0f, 1e-6f);
    const auto& tris = surface.data->data()->geometry_buffer().triangles();
    EXPECT_EQ(tris[0].indices, (std::array<std::uint32_t, 3>{0, 1, 9}));
    EXPECT_EQ(tris[1].indices, (std::array<std::uint32_t, 3>{1, 10, 9}));
}

TEST(SmokeVolume, InnerCoreShellFacesTheCentre) {
    quarn::Scene scene = quarn::Scene::create();
    const float radius = 6.0f;
    const auto volume = sv::build(scene.graph, CENTRE, radius, {}, {}, 3);
    const auto& inner = mesh_of(scene.graph, volume.nodes[0]).surfaces()[1];
    const auto v = vertices_of(inner);
    ASSERT_EQ(v.size(), 225u);
    const auto& tris = inner.data->data()->geometry_buffer().triangles();
    ASSERT_EQ(tris.size(), 392u);
    for (const StaticVertex& x : v) {
        EXPECT_NEAR(glm::length(x.position), radius - 0.01f, 1e-4f);
        EXPECT_NEAR(glm::distance(x.normal, -x.position / (radius - 0.01f)), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(glm::vec3(x.tangent), x.normal), 0.0f, 1e-5f);
    }
    std::size_t facing_in = 0, degenerate = 0;
    for (const auto& t : tris) {
        const glm::vec3 a = v[t[0]].position, b = v[t[1]].position, c = v[t[2]].position;
        const glm::vec3 n = glm::cross(b - a, c - a);
        if (glm::length(n) < 1e-6f) {
            ++degenerate;
            continue;
        }
        if (glm::dot(n, a + b + c) < 0.0f) ++facing_in;
    }
    EXPECT_EQ(facing_in + degenerate, 392u);
    EXPECT_GT(facing_in, 300u);
    const auto& outer = mesh_of(scene.graph, volume.nodes[0]).surfaces()[0];
    for (const StaticVertex& x : vertices_of(outer)) EXPECT_NEAR(glm::length(x.position), radius, 1e-4f);
}

}  // namespace smoke_volume_test
