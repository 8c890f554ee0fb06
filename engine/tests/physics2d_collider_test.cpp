/*
 * Checks how 2D collider nodes become native colliders on their parent body. The scene tests
 * attach a collider to a body, update until the native one exists, then change a field, the shape,
 * the pose or the link and update again. A kept handle means the collider was changed in place; an
 * invalid or different one means it was dropped or rebuilt. Validation is checked by its exact
 * error text. The remaining tests save shapes and nodes to field trees and cover both complete and
 * damaged input.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "engine/tests/physics2d_test_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace physics2d_collider_test {

using physics2d_test::Handle;
using physics2d_test::Scene2D;

struct Colliders : ::testing::Test, Scene2D {
    glm::vec2 position(Handle h) { return glm::vec2(graph[h].base().local_transform().position().get()); }
    // The result is an optional, so a test asserts that it holds a value, or that the handle is
    // valid, before relying on its content.
    std::optional<dim2::ColliderState> native(Handle c) { return world().collider_state(col(c).native_handle()); }
};

TEST_F(Colliders, ADefaultBoxRestsOnStaticGround) {
    boxed_body("Ground", RigidBodyType::Static, {0.0f, 0.0f}, {5.0f, 0.5f});
    const Handle box = body("Box", RigidBodyType::Dynamic, {0.0f, 3.0f});
    const Handle c = collider("Collider 2D", box);
    // Two seconds are plenty: falling the 2 units from height 3 takes about 0.64 s, and the rest
    // is for settling.
    updates(2 * 192);
    // The ground's half height is 0.5 and so is the default box's, so the box's centre rests at
    // 0.5 + 0.5 = 1.0.
    EXPECT_NEAR(position(box).y, 1.0f, 0.03f);
    EXPECT_NEAR(rb(box).lin_vel().y, 0.0f, 0.01f);
    ASSERT_TRUE(native(c));
    // Default groups have every bit set on both sides, so an untouched collider filters nothing
    // out.
    EXPECT_EQ(native(c)->desc.collision_groups, InteractionGroups::of(0xFFFFFFFF, 0xFFFFFFFF));
    EXPECT_EQ(native(c)->desc.owner, c);
    EXPECT_TRUE(logs.contains("Native collider was created for node Collider 2D"));
}

TEST_F(Colliders, UnderTheRootNothingIsMade) {
    // The root is not a rigid body, so there is nothing to attach to. The node stays without a
    // native collider, and validation reports it.
    const Handle c = collider("Lost", graph.root());
    updates(2);
    EXPECT_FALSE(col(c).native_handle().is_valid());
    EXPECT_EQ(world().collider_count(), 0u);
    EXPECT_EQ(col(c).validate(scene).error(),
              "2D Collider must be a direct child of a 2D Rigid Body node, otherwise it will not have any effect!");
}

TEST_F(Colliders, DensityReachesOnlyRebuiltColliders) {
    const Handle b = body("B", RigidBodyType::Dynamic);
    const Handle c = collider("C", b);
    updates(1);
    updates(1);
    ASSERT_TRUE(native(c));
    // The default box covers 1 by 1, so with the default density its mass is 1.
    EXPECT_NEAR(native(c)->mass, 1.0f, 1e-5f);
    col(c).set_density(3.0f);
    updates(1);
    // A new density does not reach the existing collider. The value stays marked as pending, which
    // is how the node remembers it until a rebuild.
    EXPECT_NEAR(native(c)->mass, 1.0f, 1e-5f);
    EXPECT_TRUE(col(c).density_value().needs_sync());
    graph.isolate_node(c);
    // Cutting the link drops the native collider immediately, without an update. Linking it again
    // makes the next update build one with density 3, so its mass is 3 * 1 = 3.
    EXPECT_FALSE(col(c).native_handle().is_valid());
    graph.link_nodes(c, b);
    updates(1);
    EXPECT_NEAR(native(c)->mass, 3.0f, 1e-5f);
    // Body mass: the collider's and the node's own 1.0.
    EXPECT_NEAR(state(b).mass, 4.0f, 1e-4f);
}

TEST_F(Colliders, FieldChangesArePushedTogether) {
    const Handle b = body("B", RigidBodyType::Dynamic);
    const Handle c = collider("C", b);
    updates(2);
    const dim2::ColliderHandle h = col(c).native_handle();
    col(c).set_friction(0.7f);
    col(c).set_is_sensor(true);
    col(c).set_collision_groups(InteractionGroups::of(1, 2));
    updates(1);
    // The same handle shows that the three changes were applied to the existing collider, so other
    // holders of the handle are not affected.
    EXPECT_EQ(col(c).native_handle(), h);
    EXPECT_EQ(native(c)->desc.friction, 0.7f);
    EXPECT_TRUE(native(c)->desc.is_sensor);
    EXPECT_EQ(native(c)->desc.collision_groups, InteractionGroups::of(1, 2));
    EXPECT_FALSE(col(c).friction_value().needs_sync());
    EXPECT_FALSE(col(c).is_sensor_value().needs_sync());
}

TEST_F(Colliders, ShapesWithoutNativeFormDropTheCollider) {
    // Both shapes are empty: they name no geometry source, so no native shape can be built from
    // them.
    for (const dim2::ColliderShape& shape :
         {dim2::ColliderShape(dim2::TrimeshShape{}), dim2::ColliderShape(dim2::HeightfieldShape{})}) {
        const Handle b = body("B", RigidBodyType::Static);
        const Handle c = collider("C", b);
        updates(2);
        ASSERT_TRUE(col(c).native_handle().is_valid());
        // The collider exists with the default box first, so this tests replacing a working shape.
        // The old collider must go and not linger with its former outline.
        col(c).set_shape(shape);
        updates(1);
        EXPECT_FALSE(col(c).native_handle().is_valid());
        EXPECT_EQ(world().collider_count(), 0u);
        // The body goes before the next round so that the world's collider count starts from zero
        // again.
        graph.remove_node(b);
    }
}

TEST_F(Colliders, DisablingAnAncestorRemovesIt) {
    const Handle b = body("B", RigidBodyType::Dynamic);
    const Handle c = collider("C", b, dim2::CapsuleShape{});
    updates(2);
    const dim2::ColliderHandle first = col(c).native_handle();
    // A capsule is one collider of three parts.
    EXPECT_EQ(native(c)->part_count, 3u);
    // Only the collider node is switched here while its body stays enabled. It loses its native
    // collider at the next update and gets one with a new handle when enabled again.
    set_enabled(c, false);
    updates(1);
    EXPECT_FALSE(col(c).native_handle().is_valid());
    set_enabled(c, true);
    updates(1);
    EXPECT_TRUE(world().contains_collider(col(c).native_handle()));
    EXPECT_NE(col(c).native_handle(), first);
}

TEST_F(Colliders, LocalPoseOnTheBody) {
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        const char* what;
        glm::quat rotation;
        float angle;
    };
    // Only the turn in the XY plane counts. A quarter turn about Y takes the X axis out of that
    // plane, leaving no direction to measure an angle from, and the result must then be 0 for
    // either sign.
    const Case cases[] = {
        {"about Z", physics2d_test::about_z(90.0f), pi / 2},
        {"quarter turn about Y", glm::angleAxis(pi / 2, glm::vec3(0, 1, 0)), 0.0f},
        {"quarter turn back about Y", glm::angleAxis(-pi / 2, glm::vec3(0, 1, 0)), 0.0f},
    };
    for (const Case& c : cases) {
        Base base = BaseBuilder()
                        .with_local_transform(TransformBuilder()
                                                  .with_local_position({1, 2, 3})
                                                  .with_local_rotation(c.rotation)
                                                  .with_local_scale({4, 4, 4})
                                                  .build())
                        .build_base();
        const dim2::Isometry pose = dim2::collider_local_pose(base);
        // The Z position 3 and the scale 4 must have no effect: (1, 2, 3) becomes (1, 2), not (4,
        // 8).
        EXPECT_EQ(pose.translation, glm::vec2(1, 2)) << c.what;
        EXPECT_NEAR(pose.rotation.angle(), c.angle, 1e-5f) << c.what;
    }

    const Handle b = body("B", RigidBodyType::Static);
    const Handle c = collider("C", b);
    updates(2);
    const dim2::ColliderHandle h = col(c).native_handle();
    graph[c].base_mut().local_transform_mut().set_position({0.5f, 0.0f, 0.0f});
    updates(1);
    // Moving the collider node shifts the native collider in place, so the handle survives.
    EXPECT_EQ(col(c).native_handle(), h);
    EXPECT_EQ(native(c)->desc.position.translation, glm::vec2(0.5f, 0.0f));
}

TEST_F(Colliders, ValidationRunsTheMessagesTogether) {
    const Handle b = body("B", RigidBodyType::Static);
    // No node was made for these two handles. The live handle between them in the trimesh must add
    // no message of its own.
    const Handle dead1{40, 3}, dead2{41, 1};
    const Handle c = collider(
        "C", b, dim2::TrimeshShape{{dim2::GeometrySource{dead1}, dim2::GeometrySource{b}, dim2::GeometrySource{dead2}}});
    EXPECT_EQ(col(c).validate(scene).error(),
              "Trimesh shape data handle 40:3 is invalid!Trimesh shape data handle 41:1 is invalid!");
    const Handle m = collider("M", graph.root(), dim2::TileMapShape{{dead1}, InternedString("x")});
    // Both problems are reported in one string, the missing body first and then the shape's
    // source, with no separator between them.
    EXPECT_EQ(col(m).validate(scene).error(),
              "2D Collider must be a direct child of a 2D Rigid Body node, otherwise it will not have any effect!"
              "Tile map shape data handle 40:3 is invalid!");
}

// ---- field trees -------------------------------------------------------

template <class T>
std::expected<T, FieldVisitError> round_trip(T& value, T out = {}) {
    FieldVisitor w;
    EXPECT_TRUE(visit_field(w, "X", value));
    auto r = FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    if (auto read = visit_field(*r, "X", out); !read) return std::unexpected(read.error());
    return out;
}

TEST(Physics2DColliderFieldTree, ShapesRoundTripInEveryVariant) {
    const dim2::ColliderShape shapes[] = {
        dim2::BallShape{2.0f},
        dim2::CuboidShape{{1.0f, 3.0f}},
        dim2::CapsuleShape{{1, 2}, {3, 4}, 0.25f},
        dim2::SegmentShape{{1, 2}, {3, 4}},
        dim2::TriangleShape{{1, 2}, {3, 4}, {5, 6}},
        dim2::TrimeshShape{{dim2::GeometrySource{{3, 1}}, dim2::GeometrySource{{7, 2}}}},
        dim2::HeightfieldShape{{{2, 5}}},
        dim2::TileMapShape{{{4, 4}}, InternedString("Walls")},
    };
    // The loop takes a copy because round_trip needs a non-const reference, as the same visit
    // function serves reading and writing.
    for (dim2::ColliderShape shape : shapes) {
        auto back = round_trip(shape);
        ASSERT_TRUE(back) << debug_text(shape);
        EXPECT_EQ(*back, shape) << debug_text(shape);
    }
}

TEST(Physics2DColliderFieldTree, BrokenShapesFail) {
    // Builds a saved shape by hand, with a chosen kind id and optionally without its radius. The
    // inner braces close the regions before the tree is saved.
    auto tree = [](std::uint32_t id, bool with_radius) {
        FieldVisitor w;
        {
            auto r = w.enter_region("X");
            EXPECT_TRUE(w.value("Id", id));
            auto payload = w.enter_region("0");
            glm::vec2 p(0.0f);
            EXPECT_TRUE(w.value("Begin", p));
            EXPECT_TRUE(w.value("End", p));
            float radius = 1.0f;
            if (with_radius) {
                EXPECT_TRUE(w.value("Radius", radius));
            }
        }
        return *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    };
    dim2::ColliderShape shape;
    // Eight kinds are in use and 2 is the capsule, so 8 is the first id with no kind behind it.
    auto unknown = tree(8, true);
    EXPECT_EQ(visit_field(unknown, "X", shape).error().message(), "Unknown ID for type `ColliderShape`: `8`");
    auto no_radius = tree(2, false);
    // A payload with a missing field fails as a whole; the radius is not filled in with a default.
    EXPECT_FALSE(visit_field(no_radius, "X", shape));
    auto capsule = tree(2, true);
    EXPECT_TRUE(visit_field(capsule, "X", shape));
    // The same shape object went through both failed reads, and a complete tree must still load
    // into it correctly.
    EXPECT_EQ(shape, dim2::ColliderShape(dim2::CapsuleShape{{0, 0}, {0, 0}, 1.0f}));
}

TEST(Physics2DColliderFieldTree, NodesReadWhatTheyCanAndCopiesStartEmpty) {
    // A node saved with only its base: every field at its default, unmarked.
    FieldVisitor w;
    {
        auto r = w.enter_region("Node");
        Base base = BaseBuilder().with_name("Only base").build_base();
        ASSERT_TRUE(base.visit("Base", w));
    }
    auto r = FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    dim2::Collider read;
    ASSERT_TRUE(visit_field(*r, "Node", read));
    EXPECT_EQ(read.base.name().view(), "Only base");
    EXPECT_EQ(read.shape(), dim2::ColliderShape(dim2::CuboidShape{}));
    // Missing fields are no error for a node. They must also stay unmodified, or a loaded node
    // would look as if its defaults had been set on purpose.
    EXPECT_FALSE(read.shape_value().is_modified());
    EXPECT_FALSE(read.friction_value().is_modified());

    // A shape of an unknown kind leaves the node's shape as it was.
    FieldVisitor w2;
    {
        auto node = w2.enter_region("Node");
        Base base;
        ASSERT_TRUE(base.visit("Base", w2));
        {
            auto shape = w2.enter_region("Shape");
            {
                auto value = w2.enter_region("Value");
                // Read directly, an unknown id is an error. Inside a collider node it is
                // tolerated: the read succeeds, the shape stays the default box, and the friction
                // stored after it is still picked up.
                std::uint32_t id = 9;
                ASSERT_TRUE(w2.value("Id", id));
            }
            std::uint8_t flags = 1;
            ASSERT_TRUE(w2.value("Flags", flags));
        }
        InheritableValue<float> friction(0.5f);
        ASSERT_TRUE(visit_field(w2, "Friction", friction));
    }
    auto r2 = FieldVisitor::load_from_memory(*w2.save_binary_to_memory());
    dim2::Collider back;
    ASSERT_TRUE(visit_field(*r2, "Node", back));
    EXPECT_EQ(back.shape(), dim2::ColliderShape(dim2::CuboidShape{}));
    EXPECT_EQ(back.friction(), 0.5f);

    dim2::Collider c;
    c.set_shape(dim2::BallShape{3.0f});
    // A copy takes the field values with it but holds no native handle; it gets its own collider
    // once it is synchronised in a scene.
    const Node copy = Node::make(c).clone();
    EXPECT_FALSE(copy.cast<dim2::Collider>()->native_handle().is_valid());
    EXPECT_EQ(copy.cast<dim2::Collider>()->shape(), c.shape());
}

}  // namespace physics2d_collider_test
}  // namespace quarn
