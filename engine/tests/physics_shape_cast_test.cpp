/*
 * Casts shapes through a physics world and checks what they hit, when, and with which contact
 * points and normals. Tests build bodies and colliders as graph nodes, run a scene update to carry
 * them into the physics world, then sweep a shape and compare the result with numbers worked out
 * from the layout. Several tables spread their obstacles along z, so one scene can serve many
 * rows. The second fixture lines up obstacles of different kinds on one path, so the first
 * collider reported tells which ones a filter let through.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/collision_geometry.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/physics/shape_cast.hpp"
#include "engine/tests/physics_test_support.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {
namespace physics_shape_cast_test {

using Handle = PoolHandle<Node>;
using physics_test::box_mesh;
using physics_test::TestMesh;

// The player-sized probe of the movement step.
constexpr float RADIUS = 0.4f;
// Measured from the centre: a cylinder cast from y = 1 spans y 0.1 to 1.9.
constexpr float HALF_HEIGHT = 0.9f;
// Unit length, so with this velocity a time of impact equals the distance in metres.
const glm::vec3 RIGHT(1, 0, 0);

struct PhysicsShapeCast : ::testing::Test {
    Scene scene = Scene::create();
    Graph& graph = scene.graph;
    // Lives outside the scene: casts take it directly, and as no collider node holds it, it cannot
    // be hit itself.
    SharedNativeShape cylinder = make_cylinder_shape(HALF_HEIGHT, RADIUS);

    Handle body(std::string_view name, RigidBodyType type, glm::vec3 at = glm::vec3(0.0f)) {
        return RigidBodyBuilder(BaseBuilder().with_name(name).with_local_transform(
                                    TransformBuilder().with_local_position(at).build()))
            .with_body_type(type)
            .build(graph);
    }

    // The position is local to the parent body. The returned handle is the collider's, which is
    // what a cast reports, so tests compare hits with it and not with the body.
    Handle collider(std::string_view name, Handle parent, ColliderShape shape, glm::vec3 at = glm::vec3(0.0f),
                    bool sensor = false, InteractionGroups groups = {}) {
        const Handle h = ColliderBuilder(BaseBuilder().with_name(name).with_local_transform(
                                             TransformBuilder().with_local_position(at).build()))
                             .with_shape(std::move(shape))
                             .with_sensor(sensor)
                             .with_collision_groups(groups)
                             .build(graph);
        graph.link_nodes(h, parent);
        return h;
    }

    // A static box between lo and hi, as a cuboid or as a baked mesh.
    Handle static_box(std::string_view name, glm::vec3 lo, glm::vec3 hi, bool as_mesh, bool inward = false) {
        // The body stands at the centre of the box: for lo.x = 1 and hi.x = 1.5 that is 1.25, with
        // a half extent of 0.25. The winding flag has no effect on a cuboid.
        const Handle b = body(name, RigidBodyType::Static, 0.5f * (lo + hi));
        if (!as_mesh) return collider(name, b, CuboidShape{0.5f * (hi - lo)});
        TestMesh m = box_mesh(lo, hi, inward);
        m.base = BaseBuilder().with_name("Mesh").build_base();
        // The mesh is made from the corners as given, and its node is not placed under the body.
        // The tests expect the face at the same x as for a cuboid, so baking must not shift the
        // vertices by the body's position.
        const Handle mesh = graph.add_node(Node::make(std::move(m)));
        return collider(name, b, TrimeshShape{{GeometrySource{mesh}}});
    }

    // Has to run after nodes are added and before a cast, because the cast asks the physics world
    // and not the graph.
    void sync() { scene.update({}); }

    // max_toi is a time, so the reach is velocity times max_toi: 2.5 at speed 2 covers 5 m. The
    // node pool goes along for filters with a predicate, which need the collider node behind each
    // candidate.
    std::optional<ShapeCastResult> cast(const NativeShape& shape, glm::vec3 from, glm::vec3 velocity, float max_toi,
                                        bool stop_at_penetration, const ShapeCastFilter& filter = {},
                                        glm::quat rotation = glm::quat(1, 0, 0, 0)) {
        return graph.physics().cast_shape(graph.pool(), shape, NativePose{from, rotation}, velocity, max_toi,
                                          stop_at_penetration, filter);
    }
};

// Compares each component by itself, so a failure names the axis that is off.
void expect_near(glm::vec3 actual, glm::vec3 expected, float tolerance, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

// Wall type, face winding, a turn of the cylinder and its speed may change the time of the hit,
// but not the face, the normals or the depth at which it happens.
TEST_F(PhysicsShapeCast, CylinderMeetsAWallFace) {
    struct Case {
        const char* name;
        bool mesh_wall;
        glm::quat rotation;
        glm::vec3 velocity;
        bool inward = false;
    };
    const glm::quat quarter = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    const glm::quat none(1, 0, 0, 0);
    const glm::vec3 diagonal = glm::normalize(glm::vec3(1, 0, 1));
    const Case cases[] = {
        {"cuboid wall", false, none, RIGHT},
        {"mesh wall", true, none, RIGHT},
        {"turned cylinder", false, quarter, RIGHT},
        {"mesh wall, slanting in", true, none, diagonal},
        {"mesh wall, twice as fast", true, none, 2.0f * RIGHT},
        {"mesh wall wound inward", true, none, RIGHT, true},
    };
    // One wall per case, 10 apart along z; each face is 1.0 from the axis.
    std::vector<Handle> walls;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const float z = 10.0f * float(i);
        // Each wall is 4 m wide in steps of 10, so a slanted sweep cannot reach the next one: 2.5
        // at a z speed of 0.707 is less than 1.8 m.
        walls.push_back(
            static_box("Wall", {1.0f, -1.0f, z - 2.0f}, {1.5f, 3.0f, z + 2.0f}, cases[i].mesh_wall, cases[i].inward));
    }
    sync();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Handle wall = walls[i];
        const glm::vec3 from(0, 1, 10.0f * float(i));
        const auto hit = cast(*cylinder, from, c.velocity, 2.5f, true, {}, c.rotation);
        // The side meets the face after 0.6 m along x.
        const float toi = 0.6f / c.velocity.x;
        // The expected time is 0.6 for RIGHT, 0.3 at double speed and about 0.849 on the diagonal,
        // whose x speed is 0.707. The ASSERT guards the lines below, which dereference the hit.
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->collider, wall) << c.name;
        EXPECT_NEAR(hit->toi, toi, 1e-3f) << c.name;
        EXPECT_EQ(hit->status, ShapeCastStatus::Converged) << c.name;
        expect_near(hit->normal1, {-1, 0, 0}, 1e-4f, std::string(c.name) + " normal1");
        // The first witness is a world position. The wall's body stands at x = 1.25, so a point in
        // that body's frame would read -0.25 here.
        EXPECT_NEAR(hit->witness1.x, 1.0f, 1e-3f) << c.name;
        // Along a curved side the witness may slide a little.
        EXPECT_NEAR(hit->witness1.z, from.z + c.velocity.z * toi, 5e-3f) << c.name;
        // The swept shape's side, in its own (possibly turned) frame.
        const glm::vec3 side = glm::inverse(c.rotation) * RIGHT;
        // The second normal and witness are in the cylinder's own frame. For the quarter turn,
        // undoing the rotation sends +x to (0, 0, 1).
        expect_near(hit->normal2, side, 1e-4f, std::string(c.name) + " normal2");
        EXPECT_NEAR(glm::dot(hit->witness2, side), RADIUS, 1e-3f) << c.name;
        // Takes away the parts along the side direction and along the axis; what remains is the
        // sideways drift of the contact on the curved surface.
        EXPECT_NEAR(glm::length(hit->witness2 - side * glm::dot(hit->witness2, side) -
                                glm::vec3(0, hit->witness2.y, 0)),
                    0.0f, 5e-3f)
            << c.name;
        // The side meets the flat wall along its full height at once, so any height on the
        // cylinder is a right answer.
        EXPECT_LE(std::abs(hit->witness2.y), HALF_HEIGHT + 1e-3f) << c.name;
        // Short of the wall, or moving away: nothing.
        EXPECT_FALSE(cast(*cylinder, from, c.velocity, 0.95f * toi, true)) << c.name;
        EXPECT_FALSE(cast(*cylinder, from, -c.velocity, 2.5f, true)) << c.name;
    }
}

TEST_F(PhysicsShapeCast, StartingInsideAWall) {
    // A cuboid wall and a mesh wall, each with its face at x = 1 and too
    // thick for the far face to matter, met by a cylinder sunk 0.2 into it
    // and by one whose side has just crossed the face. Only the way it moves
    // and whether contact stops it decide.
    struct Wall {
        const char* name;
        bool mesh;
        // Where the cylinder's axis starts. Deep gives 1 - 0.4 + 0.2 = 0.8, with the side at x =
        // 1.2; grazing gives 0.6005, with the side half a millimetre past the face.
        float from_x;
    };
    const Wall walls[] = {
        {"cuboid, deep", false, 1.0f - RADIUS + 0.2f},
        {"cuboid, grazing", false, 1.0f - RADIUS + 5e-4f},
        {"mesh, deep", true, 1.0f - RADIUS + 0.2f},
        {"mesh, grazing", true, 1.0f - RADIUS + 5e-4f},
    };
    std::vector<Handle> handles;
    for (std::size_t i = 0; i < std::size(walls); ++i) {
        const float z = 10.0f * float(i);
        handles.push_back(static_box("Wall", {1.0f, -1.0f, z - 2.0f}, {3.0f, 3.0f, z + 2.0f}, walls[i].mesh));
    }
    sync();
    struct Case {
        glm::vec3 velocity;
        bool stop_at_penetration;
        bool hit;
    };
    // With stop_at_penetration set, an overlap at the start counts whichever way the shape moves.
    // Without it, an overlap is let go if the motion separates the two; standing still does not,
    // so it counts.
    const Case cases[] = {
        {RIGHT, true, true},
        {-RIGHT, true, true},
        {-RIGHT, false, false},  // leaving the wall
        {RIGHT, false, true},    // going deeper
        {glm::vec3(0.0f), false, true},
    };
    for (std::size_t i = 0; i < std::size(walls); ++i) {
        const Wall& w = walls[i];
        for (const Case& c : cases) {
            const auto hit = cast(*cylinder, {w.from_x, 1, 10.0f * float(i)}, c.velocity, 2.5f, c.stop_at_penetration);
            const std::string what = std::string(w.name) + ", velocity x " + std::to_string(c.velocity.x) +
                                     " stop " + std::to_string(c.stop_at_penetration);
            ASSERT_EQ(hit.has_value(), c.hit) << what;
            if (!hit) continue;
            EXPECT_EQ(hit->collider, handles[i]) << what;
            // Exactly zero, not nearly: an overlap at the start is reported without any advance.
            EXPECT_EQ(hit->toi, 0.0f) << what;
            EXPECT_EQ(hit->status, ShapeCastStatus::PenetratingOrWithinTargetDist) << what;
            // The normals are those of a cylinder arriving from outside, even with its side
            // already 0.2 beyond the face.
            expect_near(hit->normal1, {-1, 0, 0}, 1e-3f, what);
            expect_near(hit->normal2, {1, 0, 0}, 1e-3f, what);
        }
    }
}

// The casts here pass false for stop_at_penetration, so a probe standing on the floor, or sunk
// slightly into it, is still free to rise.
TEST_F(PhysicsShapeCast, GroundAndCeilingProbesOnAMeshFloor) {
    // Two floors with their top at y = 0, faces wound either way.
    const Handle floors[] = {static_box("Floor", {-10, -1, -10}, {10, 0, 10}, true, false),
                             static_box("InwardFloor", {20, -1, -10}, {40, 0, 10}, true, true)};
    sync();
    struct Case {
        const char* name;
        float height;  // of the cylinder's base above the floor
        glm::vec3 velocity;
        // Empty when the probe must find nothing; the status in that row is then not looked at.
        std::optional<float> toi;
        ShapeCastStatus status;
    };
    const Case cases[] = {
        {"falling onto it", 0.5f, {0, -1, 0}, 0.5f, ShapeCastStatus::Converged},
        {"falling, too short", 0.5f, {0, -0.1f, 0}, std::nullopt, {}},
        {"standing, down", 0.0f, {0, -1, 0}, 0.0f, ShapeCastStatus::PenetratingOrWithinTargetDist},
        {"standing, up", 0.0f, {0, 1, 0}, std::nullopt, {}},
        {"sunk in, up", -0.05f, {0, 1, 0}, std::nullopt, {}},
        {"above, up", 0.5f, {0, 1, 0}, std::nullopt, {}},
    };
    for (int f = 0; f < 2; ++f) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.name) + (f ? ", inward faces" : "");
            // The first floor is probed at x = 2, the second at x = 32. The centre is one half
            // height above the base, so a height of 0.5 puts it at y = 1.4. With a time limit of 1
            // the slow fall covers 0.1 of the 0.5 needed.
            const auto hit = cast(*cylinder, {2 + 30 * f, HALF_HEIGHT + c.height, 3}, c.velocity, 1.0f, false);
            ASSERT_EQ(hit.has_value(), c.toi.has_value()) << what;
            if (!hit) continue;
            EXPECT_EQ(hit->collider, floors[f]) << what;
            EXPECT_NEAR(hit->toi, *c.toi, 1e-3f) << what;
            EXPECT_EQ(hit->status, c.status) << what;
            expect_near(hit->normal1, {0, 1, 0}, 1e-3f, what);
            expect_near(hit->normal2, {0, -1, 0}, 1e-3f, what);
            EXPECT_NEAR(hit->witness1.y, 0.0f, 1e-3f) << what;
            // Given in the cylinder's frame, where the base is at -0.9, while the first witness
            // above is a world point on the floor at 0.
            EXPECT_NEAR(hit->witness2.y, -HALF_HEIGHT, 1e-3f) << what;
        }
    }
}

TEST_F(PhysicsShapeCast, ThinDiscLandsEverywhereOnLargeMeshTriangles) {
    // A wide floor (two 60 m triangles on top) and two patches meeting in a
    // seam at x = 40. Near touching range the library's separating axis for
    // a flat triangle is noise; the sweep must still find the floor, facing
    // up, on a face, on the diagonal edge and on the seam.
    static_box("Floor", {-30, -1, -30}, {30, 0, 30}, true);
    static_box("PatchWest", {35, -1, -5}, {40, 0, 5}, true);
    // Wound the other way from its neighbour, so a disc on the seam touches faces of both windings
    // at once.
    static_box("PatchEast", {40, -1, -5}, {45, 0, 5}, true, true);
    sync();
    // The first argument is half the height, so this disc is 2 mm thick.
    const SharedNativeShape disc = make_cylinder_shape(0.001f, 0.28f);
    struct Case {
        const char* name;
        glm::vec3 at;
    };
    // Whichever way the top square is split, one of (7, 7) and (7, -7) lies on the diagonal, and
    // the centre lies on both possible ones. At z = 4.9 the disc, with its radius of 0.28, also
    // hangs over the patch edge at 5.
    const Case cases[] = {
        {"face", {-20, 0, 5}}, {"face", {-19.738708f, 0, 5}}, {"face", {-10, 0, 5}}, {"diagonal", {7, 0, 7}},
        {"diagonal", {7, 0, -7}}, {"corner", {0, 0, 0}}, {"seam", {40, 0, 0}}, {"seam", {40, 0, 4.9f}},
    };
    for (const Case& c : cases) {
        // From about a millimetre to a full metre, which covers both the near-touching range and a
        // real sweep.
        for (const float drop : {0.0011f, 0.05f, 0.5f, 1.0f}) {
            const std::string what = std::string(c.name) + " at x " + std::to_string(c.at.x) + " z " +
                                     std::to_string(c.at.z) + " from " + std::to_string(drop);
            // Adding the half height puts the disc's base exactly one drop above the floor, and at
            // speed 1 that makes the drop the expected time.
            const auto hit = cast(*disc, c.at + glm::vec3(0, 0.001f + drop, 0), {0, -1, 0}, 2.0f, false);
            ASSERT_TRUE(hit.has_value()) << what;
            EXPECT_NEAR(hit->toi, drop, 2e-4f) << what;
            expect_near(hit->normal1, {0, 1, 0}, 1e-4f, what);
        }
    }
}

// Each shape starts at the origin and meets the wall face at x = 1, so it travels 1 minus its own
// reach.
TEST_F(PhysicsShapeCast, SweptShapesOfEveryKind) {
    const Handle wall = static_box("Wall", {1.0f, -2.0f, -2.0f}, {1.5f, 2.0f, 2.0f}, false);
    sync();
    // The vertex (0.3, 0, 0) sets the reach of both shapes built from these points.
    const std::vector<glm::vec3> tetra = {{-0.2f, -0.2f, -0.2f}, {0.3f, 0, 0}, {0, 0.3f, 0}, {0, 0, 0.3f}};
    const std::vector<IndexedTriangle> faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    struct Case {
        const char* name;
        SharedNativeShape shape;
        float reach;  // farthest extent along +x
    };
    // A capsule reaches its farther end point plus the radius: 0.5 + 0.1 = 0.6 for the lying one,
    // 0.2 + 0.1 = 0.3 for the off-centre one. The cone stands along y, so its radius counts.
    const Case cases[] = {
        {"ball", make_ball_shape(0.3f), 0.3f},
        {"cuboid", make_cuboid_shape({0.2f, 0.5f, 0.5f}), 0.2f},
        {"cone", make_cone_shape(0.5f, 0.25f), 0.25f},
        {"upright capsule", make_capsule_shape({0, -0.5f, 0}, {0, 0.5f, 0}, 0.25f), 0.25f},
        {"lying capsule", make_capsule_shape({-0.5f, 0, 0}, {0.5f, 0, 0}, 0.1f), 0.6f},
        {"off-centre capsule", make_capsule_shape({0.1f, 0, 0}, {0.2f, 0.5f, 0}, 0.1f), 0.3f},
        {"segment", make_segment_shape({-0.3f, 0, 0}, {0.3f, 0.2f, 0}), 0.3f},
        {"triangle", make_triangle_shape({0.35f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}), 0.35f},
        {"convex parts", make_convex_decomposition_shape(tetra, faces), 0.3f},
        {"mesh", make_trimesh_shape(tetra, faces), 0.3f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.shape) << c.name;
        const auto hit = cast(*c.shape, {0, 0, 0}, RIGHT, 2.5f, true);
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->collider, wall) << c.name;
        EXPECT_NEAR(hit->toi, 1.0f - c.reach, 2e-3f) << c.name;
        // Looser than in the cylinder tests: any status except Failed will do, as long as time and
        // contact are right.
        EXPECT_NE(hit->status, ShapeCastStatus::Failed) << c.name;
        EXPECT_NEAR(hit->witness1.x, 1.0f, 2e-3f) << c.name;
        EXPECT_NEAR(hit->witness2.x, c.reach, 2e-3f) << c.name;
        expect_near(hit->normal1, {-1, 0, 0}, 1e-3f, c.name);
    }
}

TEST_F(PhysicsShapeCast, CylinderThroughAPlayersCapsuleStopsAtTheStart) {
    // Crowded players: the probe's axis beside or on another player's axis.
    const Handle other = collider("Other", body("OtherBody", RigidBodyType::KinematicPositionBased, {0, 0, 0}),
                                  CapsuleShape{{0, 0.4f, 0}, {0, 1.4f, 0}, 0.4f});
    sync();
    // Both radii are 0.4, so axes less than 0.8 apart overlap, and these offsets are all deep
    // inside. At 0 the axes coincide and no sideways direction out is shorter than another.
    for (const float x : {0.0f, 0.1f, -0.25f}) {
        for (const glm::vec3 velocity : {RIGHT, -RIGHT, glm::vec3(0, 0, 1)}) {
            const std::string what = "at x " + std::to_string(x) + " moving " + std::to_string(velocity.x) + ", " +
                                     std::to_string(velocity.z);
            const auto hit = cast(*cylinder, {x, 1, 0}, velocity, 2.5f, true);
            ASSERT_TRUE(hit) << what;
            EXPECT_EQ(hit->collider, other) << what;
            EXPECT_EQ(hit->toi, 0.0f) << what;
            EXPECT_EQ(hit->status, ShapeCastStatus::PenetratingOrWithinTargetDist) << what;
            // With coinciding axes the direction of the normal is open, so its length is checked
            // and its direction is not.
            EXPECT_NEAR(glm::length(hit->normal1), 1.0f, 1e-4f) << what;
        }
    }
}

TEST_F(PhysicsShapeCast, CylinderPassingAPlayersCapsule) {
    // A slanted sweep past another player's capsule, which it grazes within
    // a millimetre or misses by one, beside its path or at the end of its
    // reach. The side meets the capsule when the axes are 0.8 apart.
    const glm::vec3 dir = glm::normalize(glm::vec3(1, 0, 1));
    // Horizontal and at right angles to the sweep: (-0.707, 0, 0.707) against (0.707, 0, 0.707).
    const glm::vec3 across = glm::vec3(-dir.z, 0, dir.x);
    struct Case {
        const char* name;
        // Where the capsule's axis stands as seen from the start: distance along the sweep and
        // distance to its side.
        float ahead, aside;
        bool hit;
    };
    // Each pair of rows lies a millimetre to either side of a limit. In the last two, contact
    // would come at 2.499 and 2.501 with a reach of 2.5.
    const Case cases[] = {
        {"grazed beside the path", 1.5f, 0.799f, true},
        {"missed beside the path", 1.5f, 0.801f, false},
        {"met at the end of the reach", 2.5f + 0.799f, 0.0f, true},
        {"beyond the reach", 2.5f + 0.801f, 0.0f, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Capsules of earlier rows stay in the scene; 20 m between rows keeps them out of this
        // sweep's reach.
        const glm::vec3 from(0, 1, 20.0f * float(i));
        const glm::vec3 axis = from + dir * c.ahead + across * c.aside;
        const Handle other = collider("Other", body("OtherBody", RigidBodyType::KinematicPositionBased,
                                                    {axis.x, 0, axis.z}),
                                      CapsuleShape{{0, 0.4f, 0}, {0, 1.4f, 0}, 0.4f});
        // Needed in each round, since each one adds a new capsule to the graph.
        sync();
        const auto hit = cast(*cylinder, from, dir, 2.5f, true);
        ASSERT_EQ(hit.has_value(), c.hit) << c.name;
        if (!hit) continue;
        EXPECT_EQ(hit->collider, other) << c.name;
        EXPECT_EQ(hit->status, ShapeCastStatus::Converged) << c.name;
        // A right triangle with the contact distance 0.8 as its long side: contact comes that far
        // before the closest point. For 1.5 ahead and 0.799 aside this is 1.5 - sqrt(0.64 -
        // 0.638401), about 1.46.
        const float expected = c.ahead - std::sqrt(0.8f * 0.8f - c.aside * c.aside);
        EXPECT_NEAR(hit->toi, expected, 2e-3f) << c.name;
    }
}

TEST_F(PhysicsShapeCast, MaxTimeZeroReportsOnlyTouchingShapes) {
    struct Case {
        float gap;
        bool hit;
    };
    // Exact touching counts as contact and a gap of 5 cm does not; a negative gap means overlap.
    const Case cases[] = {{0.0f, true}, {0.05f, false}, {-0.05f, true}};
    std::vector<Handle> boxes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The gap is counted from the cylinder's side, so -0.05 puts the face at x = 0.35, inside
        // the radius of 0.4.
        const float face = RADIUS + cases[i].gap, z = 10.0f * float(i);
        boxes.push_back(static_box("Box", {face, -1, z - 1}, {face + 1, 3, z + 1}, false));
    }
    sync();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Handle box = boxes[i];
        // With no time to move, the velocity cannot close the gap of the second row.
        const auto hit = cast(*cylinder, {0, 1, 10.0f * float(i)}, RIGHT, 0.0f, true);
        ASSERT_EQ(hit.has_value(), c.hit) << "gap " << c.gap;
        if (!hit) continue;
        EXPECT_EQ(hit->collider, box);
        EXPECT_EQ(hit->toi, 0.0f);
        EXPECT_EQ(hit->status, ShapeCastStatus::PenetratingOrWithinTargetDist);
    }
}

// Obstacles along +x, nearest first: the probe's own collider (on a
// kinematic body at the start), a sensor, a dynamic body with two colliders,
// a kinematic body, a static wall; and a pivot.
struct PhysicsShapeCastFilter : PhysicsShapeCast {
    // own_body and dynamic_body are rigid bodies and pivot is a plain node; the others are
    // colliders, the kind of handle a cast reports.
    Handle own_body, own, sensor, dynamic_body, dynamic_a, dynamic_b, kinematic, wall, pivot;

    PhysicsShapeCastFilter() {
        // Ignores its argument. A plate is 0.2 thick along x and 2 wide, so the cylinder cannot
        // slip past it.
        auto plate = [](float) { return CuboidShape{{0.1f, 1.0f, 1.0f}}; };
        own_body = body("OwnBody", RigidBodyType::KinematicPositionBased, {0, 1, 0});
        own = collider("Own", own_body, CylinderShape{HALF_HEIGHT, RADIUS});
        const Handle sensor_body = body("SensorBody", RigidBodyType::Static, {1, 1, 0});
        // The one collider with groups of its own: it belongs to bit 0b100 and accepts all others,
        // so a filter can pick it out by that bit.
        sensor = collider("Sensor", sensor_body, plate(0), {}, true, InteractionGroups::of(0b100, 0xFFFF'FFFFu));
        dynamic_body = body("DynamicBody", RigidBodyType::Dynamic, {2, 1, 0});
        dynamic_a = collider("DynamicA", dynamic_body, plate(0));
        // Half a metre behind DynamicA on the same body, so excluding that body has to remove both
        // plates before the kinematic one comes first.
        dynamic_b = collider("DynamicB", dynamic_body, plate(0), {0.5f, 0, 0});
        const Handle kinematic_body = body("KinematicBody", RigidBodyType::KinematicVelocityBased, {3, 1, 0});
        kinematic = collider("Kinematic", kinematic_body, plate(0));
        wall = static_box("Wall", {4, -1, -2}, {5, 3, 2}, false);
        pivot = PivotBuilder(BaseBuilder().with_name("Pivot")).build(graph);
        // Keep the dynamic body in place for the casts.
        graph.physics().enabled.set(false);
        // Simulation is switched off before this first update, so the nodes reach the physics
        // world without gravity moving the dynamic body.
        sync();
    }

    std::optional<Handle> first_hit(const ShapeCastFilter& filter) {
        // Starts on top of the probe's own collider and reaches past the wall, so each obstacle is
        // on the path and the filter alone decides which comes first.
        const auto hit = cast(*cylinder, {0, 1, 0}, RIGHT, 10.0f, true, filter);
        if (!hit) return std::nullopt;
        return hit->collider;
    }
};

// A filter without designated initializers, which g++ 12 warns about.
ShapeCastFilter make_filter(std::uint32_t flags, std::optional<Handle> exclude_collider = {},
                            std::optional<Handle> exclude_rigid_body = {},
                            std::optional<InteractionGroups> groups = {},
                            std::optional<ShapeCastPredicate> predicate = {}) {
    // Arguments left out stay empty, and an empty field sets no limit.
    ShapeCastFilter f;
    f.predicate = predicate;
    f.flags = flags;
    f.groups = groups;
    f.exclude_collider = exclude_collider;
    f.exclude_rigid_body = exclude_rigid_body;
    return f;
}

TEST_F(PhysicsShapeCastFilter, ExclusionsFlagsGroupsAndPredicate) {
    using namespace shape_cast_flags;
    // The predicate receives the Collider node, so it can judge by node data such as the name.
    const auto not_sensor_named = [&](Handle, const Collider& c) { return c.base.name().view() != "Sensor"; };
    const auto reject_all = [](Handle, const Collider&) { return false; };
    struct Case {
        const char* name;
        ShapeCastFilter filter;
        std::optional<Handle> expected;
    };
    // Each row expects the first collider left in the order Own, Sensor, DynamicA, DynamicB,
    // Kinematic, Wall. Excluding kinematic bodies drops Own as well as Kinematic, because the
    // probe's body is kinematic, and so gives Sensor. The mask ending in FFFB has all bits but
    // 0b100, the sensor's. Handles of the wrong kind, or stale ones, exclude nothing, so Own stays
    // first.
    const Case cases[] = {
        {"nothing excluded", make_filter(0), own},
        {"own collider", make_filter(0, own), sensor},
        {"own body", make_filter(0, {}, own_body), sensor},
        {"kinematic bodies", make_filter(EXCLUDE_KINEMATIC), sensor},
        {"sensors", make_filter(EXCLUDE_SENSORS, own), dynamic_a},
        {"solids", make_filter(EXCLUDE_SOLIDS), sensor},
        {"sensors and a dynamic body", make_filter(EXCLUDE_SENSORS, own, dynamic_body),
         kinematic},
        {"sensors and dynamic bodies", make_filter(EXCLUDE_SENSORS | EXCLUDE_DYNAMIC, own), kinematic},
        {"all but fixed bodies", make_filter(EXCLUDE_KINEMATIC | EXCLUDE_DYNAMIC | EXCLUDE_SENSORS), wall},
        {"fixed bodies and sensors", make_filter(EXCLUDE_FIXED | EXCLUDE_SENSORS, own), dynamic_a},
        {"everything", make_filter(ALL), std::nullopt},
        {"groups without the sensor's", make_filter(0, own, {}, InteractionGroups::of(0xFFFF'FFFFu, 0xFFFF'FFFBu)),
         dynamic_a},
        {"groups with the sensor's", make_filter(0, own, {}, InteractionGroups::of(0xFFFF'FFFFu, 0b100)),
         sensor},
        {"a body named as collider", make_filter(0, own_body), own},
        {"a collider named as body", make_filter(0, {}, own), own},
        {"a pivot named in both", make_filter(0, pivot, pivot), own},
        {"a stale handle", make_filter(0, Handle{own.index, own.generation + 1}), own},
        {"predicate", make_filter(0, own, {}, {}, not_sensor_named), dynamic_a},
        {"predicate refusing all", make_filter(0, {}, {}, {}, reject_all), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(first_hit(c.filter), c.expected) << c.name;
}

TEST_F(PhysicsShapeCastFilter, PredicateSeesEachCandidateNodeOnce) {
    std::vector<std::string> seen;
    const auto record = [&](Handle h, const Collider& c) {
        // Compares addresses, not contents: the predicate is handed the node in the pool and not a
        // copy.
        EXPECT_EQ(graph[h].cast<Collider>(), &c);
        seen.emplace_back(c.base.name().view());
        return true;
    };
    // The probe overlaps Own from the start, yet all six colliders are offered to the predicate,
    // each of them once.
    const auto hit = cast(*cylinder, {0, 1, 0}, RIGHT, 10.0f, true, make_filter(0, {}, {}, {}, record));
    ASSERT_TRUE(hit);
    // The order in which candidates are offered is not under test, so the names are sorted before
    // comparing.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"DynamicA", "DynamicB", "Kinematic", "Own", "Sensor", "Wall"}));
}

TEST_F(PhysicsShapeCastFilter, NodeTakenOutOfThePoolIsSkipped) {
    // While a node is out (its own update is running), a cast with a
    // predicate passes over its collider instead of stopping the program.
    const auto accept = [](Handle, const Collider&) { return true; };
    // The node now lives in this local and its handle leads to nothing until put_back, while its
    // collider stays in the physics world.
    Node out = graph.pool_mut().take_out(sensor);
    const auto hit = cast(*cylinder, {0, 1, 0}, RIGHT, 10.0f, true, make_filter(0, own, {}, {}, accept));
    // Put back before the first ASSERT, which leaves the test at once when it fails.
    graph.pool_mut().put_back(sensor, std::move(out));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, dynamic_a);
    // Without a predicate nothing is looked up, and the collider is reported.
    out = graph.pool_mut().take_out(sensor);
    const auto plain = cast(*cylinder, {0, 1, 0}, RIGHT, 10.0f, true, make_filter(0, own));
    graph.pool_mut().put_back(sensor, std::move(out));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->collider, sensor);
}

TEST_F(PhysicsShapeCastFilter, BrokenInvariantsStopTheProgram) {
    // While this is alive a fatal stop arrives as a FatalError exception, so the test can catch it
    // and go on.
    ScopedFatalThrow throwing;
    const auto accept = [](Handle, const Collider&) { return true; };
    // Two single bits that a filter does not accept as flags; they must stop the cast instead of
    // being ignored.
    for (std::uint32_t flags : {32u, 0x8000'0000u})
        EXPECT_THROW(cast(*cylinder, {0, 1, 0}, RIGHT, 1.0f, true, make_filter(flags)), FatalError) << flags;

    // Library colliders whose user data leads nowhere, or to a non-collider.
    struct Case {
        const char* name;
        Handle user_data;
        const char* text;
    };
    const Case cases[] = {
        {"dead node", Handle{9999, 1}, "must lead back to a live Collider node"},
        {"pivot", pivot, "must lead back to a Collider node"},
    };
    // The stray colliders are attached to this body directly in the physics world, so they have no
    // node of their own.
    const RigidBodyHandle body_native = graph[own_body].cast<RigidBody>()->native_handle();
    for (const Case& c : cases) {
        NativeColliderDesc d;
        d.shape = make_ball_shape(0.1f);
        // Relative to the body at (0, 1, 0), so the stray sits at (0.5, 1, 0), in the path of a
        // cast from x = -1.
        d.position.translation = {0.5f, 0, 0};
        // User data is how a collider in the physics world is traced back to its node; here it
        // carries a handle that leads to no collider.
        d.user_data = NativeUserData::from_node(c.user_data);
        const ColliderHandle stray = graph.physics().insert_collider(d, body_native);
        ASSERT_TRUE(stray.is_valid());
        try {
            // The predicate matters even though it accepts everything: having one is what forces
            // the lookup through the user data.
            cast(*cylinder, {-1, 1, 0}, RIGHT, 10.0f, true, make_filter(0, {}, {}, {}, accept));
            // Reached when the cast returns normally, which is the failure here.
            ADD_FAILURE() << c.name << ": no stop";
        } catch (const FatalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.name << ": " << e.what();
        }
        // Without a predicate the stray collider is reported as it is.
        const auto hit = cast(*cylinder, {-1, 1, 0}, RIGHT, 10.0f, true, {});
        ASSERT_TRUE(hit);
        // Removed again so that the next row meets its own stray and not this one, as each row
        // expects a different message.
        graph.physics().remove_collider(stray, false);
    }
}

}  // namespace
}  // namespace quarn
