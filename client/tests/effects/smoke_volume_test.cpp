// The smoke volume: its random streams, its puff groups and its core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/common.hpp>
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

// Builds smoke volumes from a centre, a radius, two colours and a puff count, then reads their
// vertex and triangle buffers back and checks them. There are two ways to the same geometry:
// sv::build puts nodes into a scene's graph, where handles lead to meshes and surfaces, while
// puff_groups and group_geometry work without a scene. Comparing the two ties the built nodes to
// the plain functions. The golden numbers belong to CENTRE, since the random streams are seeded
// from the cloud's position. Each test that needs a scene creates its own, so the tests share
// nothing but constants.
std::vector<StaticVertex> vertices_of(const quarn::Surface& surface) {
    const auto raw = surface.data->data()->vertex_buffer().raw_data();
    std::vector<StaticVertex> out(raw.size() / sizeof(StaticVertex));
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

// Compares as raw bytes, so a change in any vertex attribute counts, even one that float equality
// would pass over, such as 0.0 against -0.0.
std::vector<std::uint8_t> bytes_of(const quarn::Surface& surface) {
    const auto raw = surface.data->data()->vertex_buffer().raw_data();
    return {raw.begin(), raw.end()};
}

std::size_t triangles_of(const quarn::Surface& surface) {
    return surface.data->data()->geometry_buffer().triangles().size();
}

// The reference is to the mesh held by the graph, not to a copy, so it must not outlive the graph.
const quarn::Mesh& mesh_of(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    const auto* mesh = graph[h].cast<quarn::Mesh>();
    EXPECT_NE(mesh, nullptr);
    return *mesh;
}

const glm::vec3 CENTRE{1.0f, 2.0f, 3.0f};
// Uncut, 720 puffs of 112 triangles would make 80,640, so about a quarter of the triangles are
// left out as covered.
constexpr std::size_t GOLDEN_VERTICES = 42'234, GOLDEN_TRIANGLES = 60'337;

// Edges by their ends' positions, so a seam's or a pole's copies are one end
// (closer than a millimetre).
struct PositionPairLess {
    // Rounds to whole millimetres: 1.23441 and 1.23439 both become 1234. Snapping first keeps the
    // order consistent for std::map, which a plain "closer than" test would not, as closeness does
    // not carry over from neighbour to neighbour.
    static glm::vec3 snapped(glm::vec3 p) { return glm::round(p * 1000.0f); }
    static bool less(glm::vec3 a, glm::vec3 b) {
        a = snapped(a);
        b = snapped(b);
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    }
    // Orders by the first end, then by the second. The two ends are not swapped here, so the
    // caller must put the lesser one first, or an edge and its reverse become two keys.
    bool operator()(const std::pair<glm::vec3, glm::vec3>& a, const std::pair<glm::vec3, glm::vec3>& b) const {
        if (less(a.first, b.first)) return true;
        if (less(b.first, a.first)) return false;
        return less(a.second, b.second);
    }
};

// Worked out by hand from the seed and the three multiplier/increment pairs.
TEST(SmokeRandom, GoldenValues) {
    const std::uint32_t s = sv::seed_of(CENTRE);
    EXPECT_EQ(s, 0xBDB781D9u);
    // The seed is const, so the three draws start from the same value and differ only by their
    // multiplier/increment pair.
    EXPECT_FLOAT_EQ(sv::unit_draw(s, sv::LCG_A), 0.6667175889015198f);
    EXPECT_FLOAT_EQ(sv::unit_draw(s, sv::LCG_B), 0.36948949098587036f);
    EXPECT_FLOAT_EQ(sv::unit_draw(s, sv::LCG_D), 0.7756197452545166f);
    EXPECT_EQ(sv::seed_of({0, 0, 0}), 0x9E3779B9u);
}

TEST(SmokeVolume, GrenadeCloudSplitsItsPuffsIntoThreeRotors) {
    quarn::Scene scene = quarn::Scene::create();
    auto& graph = scene.graph;
    // Alphas of 0 and 7 go in, and 255 is expected back in fade_materials: the build must replace
    // the caller's alpha, not pass it on.
    const quarn::Color puff{200, 200, 205, 0}, core{150, 150, 155, 7};
    const auto volume = sv::build(graph, CENTRE, 6.0f, puff, core, 720);

    ASSERT_EQ(volume.rotors.size(), 3u);
    std::size_t vertices = 0, triangles = 0;
    for (const auto& rotor : volume.rotors) {
        const auto& mesh = mesh_of(graph, rotor.handle);
        EXPECT_EQ(graph[rotor.handle].base().name().view(), "SmokeRotor");
        EXPECT_EQ(graph[rotor.handle].base().local_transform().position().get(), CENTRE);
        ASSERT_EQ(mesh.surfaces().size(), 1u);
        vertices += vertices_of(mesh.surfaces()[0]).size();
        triangles += triangles_of(mesh.surfaces()[0]);
        // All three rotors must share the first one's material, because fade_materials has a
        // single entry for the puffs and fading it has to reach every rotor.
        EXPECT_EQ(mesh.surfaces()[0].material, mesh_of(graph, volume.rotors[0].handle).surfaces()[0].material);
        EXPECT_NEAR(glm::length(rotor.axis), 1.0f, 1e-6f);
    }
    // 720 puffs of 112 triangles, less those inside another puff of their group.
    EXPECT_EQ(vertices, GOLDEN_VERTICES);
    EXPECT_EQ(triangles, GOLDEN_TRIANGLES);
    EXPECT_FLOAT_EQ(volume.rotors[0].angular_speed, 0.035f);
    // The middle rotor turns the other way from its two neighbours, so the sign matters as much as
    // the size.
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

    // One entry for the puffs and one for the core, in that order; the checks below index them by
    // position.
    ASSERT_EQ(volume.fade_materials.size(), 2u);
    EXPECT_EQ(std::get<1>(volume.fade_materials[0]), quarn::Color::rgba(200, 200, 205, 255));
    EXPECT_EQ(std::get<1>(volume.fade_materials[1]), quarn::Color::rgba(150, 150, 155, 255));
    EXPECT_EQ(std::get<0>(volume.fade_materials[0]), mesh_of(graph, volume.rotors[0].handle).surfaces()[0].material);

    ASSERT_EQ(volume.nodes.size(), 1u);
    const auto& core_mesh = mesh_of(graph, volume.nodes[0]);
    EXPECT_EQ(graph[volume.nodes[0]].base().name().view(), "SmokeCore");
    EXPECT_EQ(graph[volume.nodes[0]].base().local_transform().position().get(), CENTRE);
    // Surface 0 is the outer shell and surface 1 the one facing inwards. Both use the same
    // material, so one fade entry covers them together.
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
    // No frame runs in this test, so the nodes' hierarchical data is brought up to date by hand
    // before the renderer's walk.
    graph.update_hierarchical_data_recursively(graph.root());
    std::vector<quarn::SurfaceResource> core, puffs;
    for (const auto& s : mesh_of(graph, volume.nodes[0]).surfaces()) core.push_back(*s.data);
    for (const auto& r : volume.rotors) puffs.push_back(*mesh_of(graph, r.handle).surfaces()[0].data);

    quarn::ObserverInfo observer;
    // A box 100 units wide and high and 200 deep is far larger than a cloud of radius 6, so a
    // surface absent from a pass was left out by the pass and not by the view.
    observer.projection_matrix = glm::ortho(-50.0f, 50.0f, -50.0f, 50.0f, -100.0f, 100.0f);
    struct Case {
        const char* pass;
        bool puffs_drawn;
    };
    for (const Case k : {Case{"GBuffer", true}, Case{"Forward", true}, Case{"DirectionalShadow", false},
                         Case{"SpotShadow", false}, Case{"PointShadow", false}}) {
        SCOPED_TRACE(k.pass);
        // A fresh cache for each pass keeps one pass's surfaces from affecting the next.
        quarn::DynamicSurfaceCache cache;
        const auto drawn =
            quarn::RenderDataBundleStorage::from_graph(graph, quarn::BitMask::all(), 0.0f, observer, k.pass, false, cache);
        const auto has = [&](const quarn::SurfaceResource& surface) {
            for (const auto& b : drawn.bundles())
                if (b.data == surface) return true;
            return false;
        };
        for (const auto& s : core) EXPECT_TRUE(has(s));
        // Checks both ways: the puffs must be present in the camera's passes and absent from the
        // shadow passes, so drawing them everywhere or nowhere fails.
        for (const auto& s : puffs) EXPECT_EQ(has(s), k.puffs_drawn);
    }
}

TEST(SmokeVolume, PuffsSitOnTheSphereSmallAtTheTopAndLargeAtTheBottom) {
    // Puffs are dealt to the groups in turn, so group 0 gets a third, rounded up: of 4 puffs it
    // takes numbers 0 and 3, hence 2.
    struct Case {
        float radius;
        std::uint32_t count;
        std::size_t per_rotor;
    } cases[] = {{6.0f, 720, 240}, {12.5f, 1500, 500}, {2.0f, 4, 2}};
    for (const auto& c : cases) {
        quarn::Scene scene = quarn::Scene::create();
        const auto volume = sv::build(scene.graph, CENTRE, c.radius, {1, 2, 3, 255}, {4, 5, 6, 255}, c.count);
        ASSERT_EQ(volume.rotors.size(), 3u);
        const auto groups = sv::puff_groups(CENTRE, c.radius, c.count);
        EXPECT_EQ(groups[0].size(), c.per_rotor) << c.count;
        for (std::size_t g = 0; g < 3; ++g) {
            const auto built = vertices_of(mesh_of(scene.graph, volume.rotors[g].handle).surfaces()[0]);
            const auto made = sv::group_geometry(groups[g], true).vertices;
            EXPECT_EQ(built, made) << c.count;
            // Puff centres are relative to the cloud's own centre, which is the node's position,
            // so their length alone must equal the radius.
            for (const sv::Puff& p : groups[g])
                EXPECT_NEAR(glm::length(p.centre), c.radius, 1e-4f * c.radius) << c.count;
        }
        const sv::Puff top = groups[0].front();
        // The last puff has index count - 1 and so lies in group (count - 1) % 3: for 720 that is
        // 719 % 3 = 2, the group whose back is read below.
        const sv::Puff bottom = groups[(c.count - 1) % 3].back();
        if (c.count < 720) continue;  // few puffs reach neither pole
        EXPECT_LT(top.size, 0.45f) << c.count;
        // The bound works out at 0.675, well above the 0.45 that the top puff must stay under, so
        // the two checks cannot both pass for puffs of one size.
        EXPECT_GE(bottom.size, 1.5f * 0.6f * 0.75f - 1e-5f) << c.count;
    }
    // Golden first and last puffs of the grenade's cloud.
    const auto groups = sv::puff_groups(CENTRE, 6.0f, 720);
    const sv::Puff first = groups[0].front(), last = groups[2].back();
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
    // A shift of a millimetre along X must be enough to change the seed, and with it each rotor's
    // bytes and phase.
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
    // Three puffs dealt to three groups leave exactly one in each, so rotor 1 holds the puff with
    // index 1 alone and nothing is cut from it.
    const auto volume = sv::build(scene.graph, CENTRE, 6.0f, {}, {}, 3);
    const auto& surface = mesh_of(scene.graph, volume.rotors[1].handle).surfaces()[0];
    const auto v = vertices_of(surface);
    // One puff: nothing covers it. The top pole is one vertex, the bottom
    // pole's copies only the dropped triangles used leave.
    ASSERT_EQ(v.size(), 72u);
    EXPECT_EQ(triangles_of(surface), 112u);
    const sv::Puff p = sv::puff_groups(CENTRE, 6.0f, 3)[1][0];
    std::size_t on_x = 0, on_top = 0;
    for (const StaticVertex& x : v) {
        EXPECT_NEAR(glm::length(x.normal), 1.0f, 1e-5f);
        // The normal doubles as the point on the unit sphere: scaling it by the puff's size and
        // adding the centre must give the vertex back.
        EXPECT_NEAR(glm::distance(x.position, p.centre + p.size * x.normal), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(glm::vec3(x.tangent), x.normal), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::length(glm::vec3(x.tangent)), 1.0f, 1e-5f);
        EXPECT_EQ(x.tangent.w, 1.0f);
        EXPECT_EQ(x.tex_coord, glm::vec2(0.0f));
        // The tangent falls back to Y near ±X.
        if (glm::distance(x.normal, glm::vec3(1, 0, 0)) < 1e-6f) {
            ++on_x;
            // The values fit the normal crossed with a reference axis. With X as reference the
            // product would vanish here, so Y is used: (1,0,0) x (0,1,0) = (0,0,1).
            EXPECT_NEAR(glm::distance(glm::vec3(x.tangent), glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
        }
        if (x.normal == glm::vec3(0, 1, 0)) {
            ++on_top;
            // Away from X the reference is the X axis itself: (0,1,0) x (1,0,0) = (0,0,-1).
            EXPECT_NEAR(glm::distance(glm::vec3(x.tangent), glm::vec3(0, 0, -1)), 0.0f, 1e-6f);
        }
    }
    // These counts also prove that the two branches above were reached, without which their checks
    // would pass unseen.
    EXPECT_EQ(on_x, 2u);  // and its copy on the seam
    EXPECT_EQ(on_top, 1u);
    // No triangle has two corners on a pole, and the sphere stays closed:
    // every edge has two triangles.
    const auto& tris = surface.data->data()->geometry_buffer().triangles();
    std::map<std::pair<glm::vec3, glm::vec3>, int, PositionPairLess> edges;
    for (const auto& t : tris) {
        const glm::vec3 a = v[t[0]].position, b = v[t[1]].position, c = v[t[2]].position;
        // The cross product's length is twice the triangle's area, so the limit scales with the
        // size squared. A triangle with two corners on a pole would have almost no area and fail.
        EXPECT_GT(glm::length(glm::cross(b - a, c - a)), 1e-6f * p.size * p.size);
        for (int e = 0; e < 3; ++e) {
            glm::vec3 x = v[t[e]].position, y = v[t[(e + 1) % 3]].position;
            // Neighbouring triangles run along their shared edge in opposite directions; putting
            // the lesser end first gives both the same key.
            if (PositionPairLess::less(y, x)) std::swap(x, y);
            ++edges[{x, y}];
        }
    }
    // A count of 1 would be a hole and 3 or more a fold. With 112 triangles of three edges, each
    // shared by two, a closed puff has 168 edges.
    for (const auto& [edge, count] : edges) EXPECT_EQ(count, 2);
}

// The nearest triangle facing the ray (as the back-face cull keeps them),
// or infinity.
float first_hit(const sv::PuffGeometry& g, glm::vec3 from, glm::vec3 dir) {
    float best = std::numeric_limits<float>::infinity();
    for (const auto& t : g.triangles) {
        const glm::vec3 a = g.vertices[t[0]].position, b = g.vertices[t[1]].position, c = g.vertices[t[2]].position;
        const glm::vec3 e1 = b - a, e2 = c - a;
        // Skips triangles that face away, lie edge-on or have no area. What remains has a det
        // above zero, so the divisions below cannot be by zero.
        if (glm::dot(glm::cross(e1, e2), dir) >= 0.0f) continue;
        const glm::vec3 p = glm::cross(dir, e2);
        const float det = glm::dot(e1, p);
        const glm::vec3 s = from - a;
        // u and w are the hit's weights towards corners b and c. The point is inside when neither
        // is negative and their sum is at most 1.
        const float u = glm::dot(s, p) / det;
        if (u < 0.0f || u > 1.0f) continue;
        const glm::vec3 q = glm::cross(s, e1);
        const float w = glm::dot(dir, q) / det;
        if (w < 0.0f || u + w > 1.0f) continue;
        const float d = glm::dot(e2, q) / det;
        // Hits behind the start are dropped. As dir has unit length, d is a distance, and the
        // smallest one wins.
        if (d > 0.0f) best = std::min(best, d);
    }
    return best;
}

// What a group leaves out is never what a ray from outside meets first, for
// the grenade's cloud and the bomb's; and it is a good part of the group.
TEST(SmokeVolume, CoveredTrianglesAreNeverTheFirstHitFromOutside) {
    struct Case {
        float radius;
        std::uint32_t count;
    } cases[] = {{6.0f, 720}, {12.5f, 1500}};
    for (const auto& c : cases) {
        const auto groups = sv::puff_groups(CENTRE, c.radius, c.count);
        // The flag decides whether covered triangles are cut: false keeps them all for reference,
        // true gives what the game draws.
        const auto all = sv::group_geometry(groups[0], false), kept = sv::group_geometry(groups[0], true);
        EXPECT_EQ(all.triangles.size(), groups[0].size() * 112u);
        // At least a tenth must go: group 0 of the grenade's cloud has 240 * 112 = 26,880
        // triangles, so fewer than 24,192 may be kept.
        EXPECT_LT(kept.triangles.size(), all.triangles.size() * 9 / 10) << c.count;
        EXPECT_LT(kept.vertices.size(), all.vertices.size()) << c.count;
        std::uint32_t s = 12345u, hits = 0;
        const auto draw = [&s] {
            s = s * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly, so the draw lies in [0, 1) and then in [-1, 1).
            // The fixed start gives the same rays on every run.
            return float(s >> 8) * 0x1p-24f * 2.0f - 1.0f;
        };
        for (int ray = 0; ray < 300; ++ray) {
            // Rays start at twice the radius, outside the cloud. The small offset keeps three zero
            // draws from handing normalize a zero vector.
            const glm::vec3 from = glm::normalize(glm::vec3(draw(), draw(), draw()) + 1e-3f) * (2.0f * c.radius);
            const glm::vec3 to = glm::vec3(draw(), draw(), draw()) * (1.2f * c.radius);
            const glm::vec3 dir = glm::normalize(to - from);
            const float expected = first_hit(all, from, dir), got = first_hit(kept, from, dir);
            // Two misses are compared apart, since infinity minus infinity is not a number and
            // gives no distance to check.
            if (std::isinf(expected)) {
                EXPECT_TRUE(std::isinf(got)) << c.count << " ray " << ray;
                continue;
            }
            ++hits;
            EXPECT_NEAR(got, expected, 1e-4f * c.radius) << c.count << " ray " << ray;
        }
        // Guards against passing on misses alone: over a third of the 300 rays must really meet
        // the cloud.
        EXPECT_GT(hits, 100u) << c.count;
    }
}

TEST(SmokeVolume, InnerCoreShellFacesTheCentre) {
    quarn::Scene scene = quarn::Scene::create();
    const float radius = 6.0f;
    const auto volume = sv::build(scene.graph, CENTRE, radius, {}, {}, 3);
    const auto& inner = mesh_of(scene.graph, volume.nodes[0]).surfaces()[1];
    const auto v = vertices_of(inner);
    // The counts fit a grid of 15 by 15 points, with 14 * 14 * 2 = 392 triangles.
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
        // Triangles of no area, such as those collapsed at a pole, face nowhere and are counted
        // apart.
        if (glm::length(n) < 1e-6f) {
            ++degenerate;
            continue;
        }
        // a + b + c is three times the triangle's middle and points away from the centre, so a
        // negative product means that the face looks inwards.
        if (glm::dot(n, a + b + c) < 0.0f) ++facing_in;
    }
    EXPECT_EQ(facing_in + degenerate, 392u);
    // Without this, a shell made only of collapsed triangles would satisfy the sum above.
    EXPECT_GT(facing_in, 300u);
    const auto& outer = mesh_of(scene.graph, volume.nodes[0]).surfaces()[0];
    for (const StaticVertex& x : vertices_of(outer)) EXPECT_NEAR(glm::length(x.position), radius, 1e-4f);
}

}  // namespace smoke_volume_test
