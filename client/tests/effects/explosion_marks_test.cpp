// What explosions leave: fragment streaks, scorch patches and blast shells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/core/game_new.hpp"
#include "client/effects/explosion_marks.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/material/material.hpp"
#include "foundation/shader/shader.hpp"

namespace explosion_marks_test {

namespace em = client::explosion_marks;

// The reference belongs to the graph's node, so use it before that node is removed.
const quarn::Mesh& mesh_of(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    const auto* mesh = graph[h].cast<quarn::Mesh>();
    EXPECT_NE(mesh, nullptr);
    return *mesh;
}

// A static box turned by `rotation` about its centre.
void add_turned_box(quarn::Graph& graph, glm::vec3 centre, glm::vec3 half, glm::quat rotation) {
    const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(
                                                  quarn::TransformBuilder()
                                                      .with_local_position(centre)
                                                      .with_local_rotation(rotation)
                                                      .build()))
                          .with_body_type(quarn::RigidBodyType::Static)
                          .build(graph);
    // The collider has no pose of its own. Linking it under the body is what gives it the centre
    // and the tilt; half holds half extents, so (5, 1, 5) is a box 10 by 2 by 10.
    const auto collider =
        quarn::ColliderBuilder(quarn::BaseBuilder()).with_shape(quarn::CuboidShape{half}).build(graph);
    graph.link_nodes(collider, body);
}

// Worked out by hand from the origin's bits and the finaliser.
TEST(FragmentBurst, DirectionsSpreadFromTopToBottom) {
    // The directions are hashed from the exact bits of these floats, so the expected vectors hold
    // for this origin only. Rewriting a coordinate, even by a rounding error, gives another burst.
    const glm::vec3 origin(1.0f, 2.3f, -4.0f);
    struct Case {
        std::uint32_t j, n;
        glm::vec3 want;
    } cases[] = {{0, 1, {0.26971047f, 0.96173934f, 0.04810102f}},
                 {5, 40, {0.51042873f, 0.74433422f, -0.43061477f}},
                 {39, 40, {0.19202636f, -0.96812205f, -0.16082778f}}};
    for (const auto& c : cases) {
        const glm::vec3 d = em::fragment_direction(origin, c.j, c.n);
        EXPECT_NEAR(glm::distance(d, c.want), 0.0f, 1e-5f) << c.j << "/" << c.n;
    }
    for (std::uint32_t n : {1u, 40u, 60u}) {
        EXPECT_GT(em::fragment_direction(origin, 0, n).y, 0.95f) << n;
        // Index 0 points nearly straight up and the last one nearly straight down. With n = 1 they
        // are the same fragment, which has already been required to point up, so the lower check
        // is left out.
        if (n > 1) { EXPECT_LT(em::fragment_direction(origin, n - 1, n).y, -0.95f) << n; }
        for (std::uint32_t j = 0; j < n; ++j) EXPECT_NEAR(glm::length(em::fragment_direction(origin, j, n)), 1.0f, 1e-5f);
    }
    // Moving the origin by a centimetre must change the pattern, so that two explosions close
    // together do not look like copies.
    EXPECT_NE(em::fragment_direction(origin, 5, 40), em::fragment_direction(origin + glm::vec3(0.01f, 0, 0), 5, 40));
}

TEST(FragmentBurst, StreaksStopAtTheFloorOrAtFullRange) {
    audio_test::AudioScene world;
    world.add_box({-20, -1, -20}, {20, 0, 20});
    world.tick();
    auto& graph = world.scene.graph;
    std::vector<client::BulletTracer> tracers(1);  // appended after what is there
    const glm::vec3 origin(0.5f, 0.3f, -0.25f);
    em::spawn_fragment_burst(graph, tracers, origin, 40, 2.5f, 0.18f, {255, 255, 250, 255}, {0.05f, 0.5f, 0.05f});
    ASSERT_EQ(tracers.size(), 41u);
    std::size_t floored = 0;
    for (std::uint32_t j = 0; j < 40; ++j) {
        // The slot before these was there already and must be skipped, so fragment j sits at j +
        // 1.
        const auto& t = tracers[j + 1];
        const glm::vec3 d = em::fragment_direction(origin, j, 40);
        EXPECT_EQ(t.start, origin);
        EXPECT_EQ(t.elapsed, 0.0f);
        EXPECT_EQ(t.duration, 0.18f);
        EXPECT_EQ(graph[t.node].base().name().view(), "FragmentStreak");
        // The way to the floor along d is the height divided by the downward part of d. From 0.3
        // up, d.y = -0.5 meets it after 0.6, while d.y = -0.1 would need 3.0 and so runs the full
        // 2.5. Testing the sign first keeps level and rising fragments out of the division.
        const bool meets_floor = d.y < 0.0f && origin.y / -d.y < 2.5f;
        if (meets_floor) {
            ++floored;
            EXPECT_NEAR(t.end.y, 0.0f, 1e-3f) << j;
        } else {
            EXPECT_NEAR(glm::distance(t.end, origin), 2.5f, 1e-4f) << j;
        }
        EXPECT_NEAR(glm::dot(glm::normalize(t.end - origin), d), 1.0f, 1e-4f) << j;
    }
    // Makes sure both outcomes really occurred. Without these bounds the loop could pass with a
    // burst that went all one way.
    EXPECT_GT(floored, 10u);
    EXPECT_LT(floored, 30u);
}

TEST(CharPatch, TurnIsTheSpotsOwnThenUpOntoTheNormal) {
    const glm::vec3 spot(1.5f, 0.0f, -2.25f);
    // Hand-worked turn of this spot: 2π × 3653632 / 2^24.
    const float turn = 1.36831086f;
    const glm::quat flat = em::char_patch_rotation(spot, {0, 1, 0});
    // A positive turn about +Y carries +X towards -Z, hence the minus sign. On flat ground the
    // second part of the rotation does nothing, so the spot's own turn can be seen alone.
    EXPECT_NEAR(glm::distance(flat * glm::vec3(1, 0, 0), glm::vec3(std::cos(turn), 0, -std::sin(turn))), 0.0f, 1e-5f);
    EXPECT_EQ(em::char_patch_rotation(spot, {0, 1, 0}), flat);
    EXPECT_NE(em::char_patch_rotation(spot + glm::vec3(0.5f, 0, 0), {0, 1, 0}), flat);

    // A wall, slanted faces and a ceiling. Straight down is the hard one: it is opposite to up, so
    // there is no single shortest turn and the cross product of the two is zero.
    const glm::vec3 normals[] = {glm::normalize(glm::vec3(0.3f, 1.0f, 0.0f)), glm::vec3(1, 0, 0),
                                 glm::normalize(glm::vec3(0.0f, -0.2f, 1.0f)), glm::vec3(0, -1, 0)};
    for (const glm::vec3 n : normals) {
        const glm::quat q = em::char_patch_rotation(spot, n);
        EXPECT_NEAR(glm::distance(q * glm::vec3(0, 1, 0), n), 0.0f, 1e-5f) << n.x << "," << n.y << "," << n.z;
    }
}

TEST(CharPatch, LaysADiscOnWhatLiesBelowOrNothing) {
    audio_test::AudioScene world;
    world.add_box({-5, -1, -5}, {5, 0, 5});
    // A 30° slope far to the side.
    const glm::quat tilt = glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1));
    add_turned_box(world.scene.graph, {40, -1, 0}, {5, 1, 5}, tilt);
    world.tick();
    auto& graph = world.scene.graph;
    const quarn::Color colour{18, 14, 12, 230};

    const auto patch = em::spawn_char_patch_below(graph, {1.5f, 0.4f, -2.25f}, 0.85f, colour, std::nullopt);
    ASSERT_TRUE(patch.has_value());
    const auto& node = graph[patch->handle];
    EXPECT_EQ(node.base().name().view(), "CharPatch");
    // The floor's top is at 0 and the patch lies 0.008 above it. Lying exactly in the surface, the
    // two would fight for the same depth.
    EXPECT_NEAR(glm::distance(node.base().local_transform().position().get(), glm::vec3(1.5f, 0.008f, -2.25f)), 0.0f,
                1e-4f);
    EXPECT_EQ(node.base().local_transform().scale().get(), glm::vec3(0.85f, 0.001f, 0.85f));
    EXPECT_EQ(patch->full_scale, glm::vec3(0.85f, 0.001f, 0.85f));
    EXPECT_EQ(patch->base_color, colour);
    EXPECT_EQ(patch->age, 0.0f);
    const auto& mesh = mesh_of(graph, patch->handle);
    EXPECT_EQ(mesh.render_path(), quarn::RenderPath::Deferred);
    EXPECT_FALSE(mesh.base.cast_shadows().get());
    ASSERT_EQ(mesh.surfaces().size(), 1u);
    // The patch keeps the same material the mesh draws with. The later fade writes its alpha
    // through the patch, and would have no visible effect on a separate copy.
    EXPECT_EQ(mesh.surfaces()[0].material, patch->material);
    const auto* diffuse = patch->material.data()->property("properties", "diffuseColor");
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(std::get<quarn::Color>(diffuse->data()), colour);
    const auto& disc = *mesh.surfaces()[0].data->data();
    // The disc is a fan: a centre at index 0 and sixteen rim vertices, one triangle for each rim
    // edge.
    EXPECT_EQ(disc.vertex_buffer().raw_data().size(), 17 * sizeof(quarn::StaticVertex));
    const auto tris = disc.geometry_buffer().triangles();
    ASSERT_EQ(tris.size(), 16u);
    // Every triangle faces up, the way its normals point, and the rim closes.
    std::vector<quarn::StaticVertex> v(17);
    std::memcpy(v.data(), disc.vertex_buffer().raw_data().data(), 17 * sizeof(quarn::StaticVertex));
    for (const auto& t : tris) {
        EXPECT_EQ(t[0], 0u);
        // The y of the cross product is positive only if the corners run anticlockwise seen from
        // above. A triangle wound the other way would be culled where back faces are not drawn.
        EXPECT_GT(glm::cross(v[t[1]].position - v[0].position, v[t[2]].position - v[0].position).y, 0.0f);
    }
    // The last triangle joins rim vertex 16 back to 1; an index of 17 here would be past the end
    // of the buffer. The texture coordinates below map positions from -1..1 onto 0..1.
    EXPECT_EQ(tris[15].indices, (std::array<std::uint32_t, 3>{0, 1, 16}));
    EXPECT_EQ(v[5].tex_coord, glm::vec2(0.5f + 0.5f * v[5].position.x, 0.5f + 0.5f * v[5].position.z));

    // The same spot gets the same turn.
    const auto again = em::spawn_char_patch_below(graph, {1.5f, 0.4f, -2.25f}, 0.85f, colour, std::nullopt);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(graph[again->handle].base().local_transform().rotation().get(),
              node.base().local_transform().rotation().get());

    const auto slope = em::spawn_char_patch_below(graph, {40, 5, 0}, 0.85f, colour, std::nullopt);
    ASSERT_TRUE(slope.has_value());
    const glm::quat q = graph[slope->handle].base().local_transform().rotation().get();
    // The patch's up must match the slope's own normal, here (-0.5, 0.866, 0), not the world's up.
    // The spot's turn is about that normal, so it does not disturb this check.
    EXPECT_NEAR(glm::distance(q * glm::vec3(0, 1, 0), tilt * glm::vec3(0, 1, 0)), 0.0f, 1e-4f);

    // No ground under the point means no patch at all, rather than one left hanging in the air.
    // The caller has to handle the empty result.
    EXPECT_FALSE(em::spawn_char_patch_below(graph, {100, 0.5f, 100}, 0.85f, colour, std::nullopt).has_value());
    // Beyond 100 m below.
    EXPECT_FALSE(em::spawn_char_patch_below(graph, {0, 101.5f, 0}, 0.85f, colour, std::nullopt).has_value());
}

TEST(BlastIndicator, StartsTinyWithItsColourAndPeakAlpha) {
    quarn::Scene scene = quarn::Scene::create();
    auto& graph = scene.graph;
    // Shader and surface are made once and handed to both indicators. The surface check below
    // expects the very same handle back, so a spawn must not build its own geometry.
    const auto shader =
        quarn::ResourceHandle<quarn::ShaderAsset>::new_embedded(client::game_new::make_blast_indicator_shader());
    const auto surface =
        quarn::ResourceHandle<quarn::SurfaceData>::new_embedded(client::game_new::make_blast_indicator_surface());
    struct Case {
        float radius, duration;
        glm::vec3 colour;
        const char* name;
        client::BlastCurve curve;
    } cases[] = {{15, 0.05f, {1, 0.45f, 0.08f}, "HEBlastIndicator", client::BlastCurve::Linear},
                 {25, 0.5f, {1, 0.35f, 0.05f}, "BombBlastShell", client::BlastCurve::BombShockWave}};
    for (const auto& c : cases) {
        // Radius and duration are only stored here. The node starts at a scale of 0.001, and
        // update_blast_indicators later grows it from the age and the curve, so a spawn at full
        // size would flash for one frame.
        const auto b = em::spawn_blast_indicator(graph, shader, surface, {1, 2, 3}, c.radius, c.duration, c.colour,
                                                 c.name, c.curve);
        EXPECT_EQ(b.age, 0.0f);
        EXPECT_EQ(b.duration, c.duration);
        EXPECT_EQ(b.target_radius, c.radius);
        EXPECT_EQ(b.peak_alpha, 0.55f);
        EXPECT_EQ(b.curve, c.curve);
        const auto& node = graph[b.node];
        EXPECT_EQ(node.base().name().view(), c.name);
        EXPECT_EQ(node.base().local_transform().position().get(), glm::vec3(1, 2, 3));
        EXPECT_EQ(node.base().local_transform().scale().get(), glm::vec3(0.001f));
        const auto& mesh = mesh_of(graph, b.node);
        EXPECT_FALSE(mesh.base.cast_shadows().get());
        ASSERT_EQ(mesh.surfaces().size(), 1u);
        EXPECT_EQ(mesh.surfaces()[0].data, surface);
        // The indicator and its mesh share one material, through which the colour and alpha
        // uniforms are set. Each blast can then fade on its own although the geometry is shared.
        EXPECT_EQ(mesh.surfaces()[0].material, b.material);
        EXPECT_EQ(*b.material.data()->property("properties", "color"), quarn::MaterialValue(c.colour));
        EXPECT_EQ(*b.material.data()->property("properties", "alpha"), quarn::MaterialValue(0.55f));
    }
}

}  // namespace explosion_marks_test
