/*
 * Drives ragdolls through whole scene updates and checks what lands in the graph, the limb bodies
 * and the log. The fixture builds skeleton, limb bodies and ragdoll; a test then edits the ragdoll
 * or its bodies, runs updates and reads the result back from the nodes. While the ragdoll is
 * inactive the bones lead and the bodies follow; once it is active the bodies lead and the bones
 * follow. Failures show up as log lines with a fixed prefix, which the tests count. The tests
 * after the fixture need no scene: they cover construction defaults, the limb walk, and saving and
 * loading.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/node_constructor.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/ragdoll.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace physics_ragdoll_test {

using Handle = PoolHandle<Node>;

// Tests count this prefix in the captured log, so it has to match the logged wording exactly; with
// a mismatch the check for zero failures would pass without proving anything.
const char* const FAILED = "Operation failed! Reason: ";

// glm's quaternion constructor takes w first, so the default (1, 0, 0, 0) is no rotation.
Transform placed(glm::vec3 at, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
    return TransformBuilder().with_local_position(at).with_local_rotation(rotation).build();
}

// A ragdoll at (10, 0, 0) turned a quarter about Y, with a hips bone at
// the ragdoll's own pose and a spine bone one metre above it, both under a
// skeleton pivot; one limb body per bone under the ragdoll. Limb bodies come
// before the ragdoll in the pool, so their read-back runs before its update.
struct PhysicsRagdollScene : ::testing::Test {
    Scene scene = Scene::create();
    Graph& graph = scene.graph;
    log::Capture logs;
    // Declared ahead of the handles because members are initialised in declaration order, and the
    // hips and the ragdoll both read it.
    const glm::quat turn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));

    // The order of these initialisers is also the order of creation. Moving add_ragdoll() above
    // the limb bodies would change the pool order the tests rely on, and a bone has to come after
    // the parent it is linked to.
    Handle character = body("Character", RigidBodyType::Dynamic, {10, 0, 0});
    Handle hips_body = body("HipsBody", RigidBodyType::Dynamic, {0, 0, 0});
    Handle spine_body = body("SpineBody", RigidBodyType::Dynamic, {0, 0, 0});
    Handle skeleton = PivotBuilder(BaseBuilder().with_name("Skeleton")).build(graph);
    Handle hips = pivot("Hips", skeleton, placed({10, 0, 0}, turn));
    Handle spine = pivot("Spine", hips, placed({0, 1, 0}));
    Handle ragdoll = add_ragdoll();

    PhysicsRagdollScene() {
        // The character's own shape sits where the hips are; keep it out of the limbs' way.
        shape_of(character).set_is_sensor(true);
        // From here on a limb body's local transform is measured from the ragdoll's pose, not from
        // the world.
        for (Handle h : {hips_body, spine_body}) graph.link_nodes(h, ragdoll);
        // The limb tree mirrors the bones: the spine is a child limb of the hips as it is a child
        // pivot of them.
        rd().set_root_limb(Limb{hips, hips_body, {Limb{spine, spine_body, {}}}});
    }

    // The shape is linked as the body's first child, and shape_of() counts on finding it there.
    Handle body(std::string_view name, RigidBodyType type, glm::vec3 at) {
        const Handle h =
            RigidBodyBuilder(BaseBuilder().with_name(name).with_local_transform(placed(at))).with_body_type(type).build(graph);
        const Handle c =
            ColliderBuilder(BaseBuilder().with_name(std::string(name) + "Shape")).with_shape(BallShape{0.1f}).build(graph);
        graph.link_nodes(c, h);
        return h;
    }

    // t is local to the parent: the spine's (0, 1, 0) under the hips ends up at (10, 1, 0) in the
    // world, since a turn about Y leaves an offset along Y alone.
    Handle pivot(std::string_view name, Handle parent, Transform t) {
        const Handle h = PivotBuilder(BaseBuilder().with_name(name).with_local_transform(std::move(t))).build(graph);
        graph.link_nodes(h, parent);
        return h;
    }

    // Starts from a default Ragdoll, which is inactive, so the bones lead until a test calls
    // set_active(true). The node type's own constructor() would give an active one.
    Handle add_ragdoll() {
        Ragdoll r;
        r.base = BaseBuilder().with_name("Ragdoll").with_local_transform(placed({10, 0, 0}, turn)).build_base();
        return graph.add_node(Node::make(std::move(r)));
    }

    // These accessors look the node up on each call, so no reference is kept while a test adds
    // more nodes.
    Ragdoll& rd() { return *graph[ragdoll].cast<Ragdoll>(); }
    RigidBody& rb(Handle h) { return *graph[h].cast<RigidBody>(); }
    Collider& shape_of(Handle body) { return *graph[graph[body].base().children()[0]].cast<Collider>(); }

    void updates(int n) {
        for (int i = 0; i < n; ++i) scene.update({});
    }
};

// The option turns the limb shapes into sensors while the ragdoll is inactive. The second half
// shows that activation makes them solid again although the option stays on.
TEST_F(PhysicsRagdollScene, InactiveLimbBodiesFollowTheirBonesAsSensors) {
    rd().set_deactivate_colliders(true);
    updates(1);
    for (Handle h : {hips_body, spine_body}) {
        EXPECT_EQ(rb(h).body_type(), RigidBodyType::KinematicPositionBased);
        EXPECT_EQ(rb(h).lin_vel(), glm::vec3(0.0f));
        EXPECT_TRUE(shape_of(h).is_sensor());
    }
    // Local to the ragdoll: the hips sit at its pose, the spine a metre up.
    const Transform& hips_local = graph[hips_body].base().local_transform();
    EXPECT_NEAR(glm::length(hips_local.position().get()), 0.0f, 1e-5f);
    // A quaternion and its negative are the same rotation, so w may come out as 1 or -1 for no
    // rotation.
    EXPECT_NEAR(std::abs(hips_local.rotation().get().w), 1.0f, 1e-5f);
    const Transform& spine_local = graph[spine_body].base().local_transform();
    EXPECT_NEAR(glm::length(spine_local.position().get() - glm::vec3(0, 1, 0)), 0.0f, 1e-5f);
    // No character body is assigned: it is left alone.
    EXPECT_EQ(rb(character).body_type(), RigidBodyType::Dynamic);
    EXPECT_EQ(logs.count(FAILED), 0u);

    // Activating makes the limbs solid, dynamic bodies in the next update.
    rd().set_active(true);
    updates(1);
    for (Handle h : {hips_body, spine_body}) {
        EXPECT_EQ(rb(h).body_type(), RigidBodyType::Dynamic);
        EXPECT_FALSE(shape_of(h).is_sensor());
    }
}

TEST_F(PhysicsRagdollScene, ActivationHandsTheCharacterMotionToTheLimbsOnce) {
    rd().set_character_rigid_body(character);
    // Without gravity the character keeps the velocity set below, so the motion the limbs inherit
    // is known in advance.
    rb(character).set_gravity_scale(0.0f);
    rb(character).set_lin_vel({2, 0, 0});
    rb(character).set_ang_vel({0, 1, 0});
    updates(3);
    EXPECT_EQ(rb(character).body_type(), RigidBodyType::Dynamic);
    EXPECT_NEAR(rb(character).lin_vel().x, 2.0f, 1e-4f);

    rd().set_active(true);
    updates(1);
    for (Handle h : {hips_body, spine_body}) {
        EXPECT_NEAR(rb(h).lin_vel().x, 2.0f, 1e-4f);
        EXPECT_NEAR(rb(h).ang_vel().y, 1.0f, 1e-4f);
    }
    // The character body rides along with the root bone.
    EXPECT_EQ(rb(character).body_type(), RigidBodyType::KinematicPositionBased);
    EXPECT_EQ(rb(character).lin_vel(), glm::vec3(0.0f));
    EXPECT_EQ(graph[character].base().local_transform().position().get(), graph[hips].base().global_position());

    // Later updates leave the limbs their own motion.
    updates(20);
    // The character's velocity is zero by now. If the hand-over ran on each update, the limbs
    // would be stopped with it; instead x stays close to 2 and y turns negative as gravity pulls.
    // The wider tolerance leaves room for drift over 20 updates.
    for (Handle h : {hips_body, spine_body}) {
        EXPECT_NEAR(rb(h).lin_vel().x, 2.0f, 0.05f);
        EXPECT_LT(rb(h).lin_vel().y, -0.5f);
    }

    rd().set_active(false);
    updates(1);
    // A single update gives the character back to the simulation and stops the limb bodies.
    EXPECT_EQ(rb(character).body_type(), RigidBodyType::Dynamic);
    EXPECT_EQ(rb(hips_body).lin_vel(), glm::vec3(0.0f));
}

TEST_F(PhysicsRagdollScene, ActiveBonesFollowTheirBodies) {
    // This pre-rotation has to disappear: the active ragdoll writes the body's pose into the bone,
    // and a leftover 0.3 rad would turn the bone away from its body.
    graph[hips].base_mut().local_transform_mut().set_pre_rotation(glm::angleAxis(0.3f, glm::vec3(1, 0, 0)));
    rd().set_active(true);
    updates(100);
    for (auto [bone, body] : {std::pair(hips, hips_body), std::pair(spine, spine_body)}) {
        const glm::mat4& b = graph[bone].base().global_transform();
        const glm::mat4& p = graph[body].base().global_transform();
        // glm matrices are indexed column first, so c is the column and r the row.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_NEAR(b[c][r], p[c][r], 1e-4f) << c << "," << r;
    }
    const Transform& t = graph[hips].base().local_transform();
    EXPECT_EQ(t.pre_rotation().get(), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(t.post_rotation().get(), glm::quat(1, 0, 0, 0));
    // The limbs fell: the bones went with them.
    EXPECT_LT(graph[hips].base().global_position().y, -0.5f);
}

// The walk goes hips, orphan, below, later. All four bodies start Static, so a change to Dynamic
// marks a limb that the walk reached.
TEST_F(PhysicsRagdollScene, AFailingLimbEndsTheWalk) {
    const Handle orphan_body = body("OrphanBody", RigidBodyType::Static, {0, 0, 0});
    const Handle below_body = body("BelowBody", RigidBodyType::Static, {0, 0, 0});
    const Handle later_body = body("LaterBody", RigidBodyType::Static, {0, 0, 0});
    // Bone and body of this limb are both usable; it stays untouched because of its place after
    // the failing one.
    const Handle later_bone = pivot("Later", skeleton, placed({0, 0, 0}));
    // The scene root has no parent, which an active limb needs.
    Limb orphan{graph.root(), orphan_body, {Limb{spine, below_body, {}}}};
    rd().set_root_limb(Limb{hips, hips_body, {orphan, Limb{later_bone, later_body, {}}}});
    rd().set_active(true);
    rb(hips_body).set_body_type(RigidBodyType::Static);
    updates(1);
    EXPECT_EQ(logs.count(FAILED), 1u);
    EXPECT_EQ(rb(hips_body).body_type(), RigidBodyType::Dynamic);
    // Dynamic although its limb fails: the body type is switched before the missing parent ends
    // the walk.
    EXPECT_EQ(rb(orphan_body).body_type(), RigidBodyType::Dynamic);
    EXPECT_EQ(rb(below_body).body_type(), RigidBodyType::Static);
    EXPECT_EQ(rb(later_body).body_type(), RigidBodyType::Static);
}

// The ragdoll stays inactive here, so limbs are checked without activation too.
TEST_F(PhysicsRagdollScene, UnusableLimbsAreReportedEachUpdate) {
    const Handle not_a_body = pivot("NotABody", skeleton, placed({0, 0, 0}));
    struct Case {
        const char* name;
        Limb limb;
    };
    // The stale handle has the slot index of a live body but another generation, which is what
    // tells an outdated handle from a current one.
    const Case cases[] = {
        {"empty limb", Limb{}},
        {"stale body", Limb{hips, Handle{hips_body.index, hips_body.generation + 1}, {}}},
        {"not a rigid body", Limb{hips, not_a_body, {}}},
        {"the ragdoll itself", Limb{hips, ragdoll, {}}},
        {"missing bone", Limb{Handle{999, 1}, hips_body, {}}},
        {"bone is its own body", Limb{hips_body, hips_body, {}}},
    };
    for (const Case& c : cases) {
        rd().set_root_limb(c.limb);
        logs.clear();
        updates(2);
        // One line per update: a bad limb is reported once each time and is not silenced after the
        // first report. Clearing the log keeps earlier rows out of the count.
        EXPECT_EQ(logs.count(FAILED), 2u) << c.name;
    }
}

// A Ragdoll made directly starts switched off, while one made through the node constructor starts
// active, with prev_enabled set to match.
TEST(PhysicsRagdollNode, ConstructorsAndDefaults) {
    const Ragdoll plain;
    EXPECT_FALSE(plain.is_active());
    EXPECT_FALSE(plain.prev_enabled());
    EXPECT_EQ(plain.root_limb(), Limb{});
    EXPECT_FALSE(plain.is_deactivate_colliders());

    const NodeConstructor c = Ragdoll::constructor();
    ASSERT_EQ(c.variants.size(), 1u);
    const Node made = c.variants[0].build();
    const Ragdoll& r = *made.cast<Ragdoll>();
    EXPECT_EQ(r.base.name().view(), "Ragdoll");
    EXPECT_TRUE(r.is_active());
    EXPECT_TRUE(r.prev_enabled());
    EXPECT_EQ(r.root_limb(), Limb{});
}

TEST(PhysicsRagdollNode, LimbWalkIsDepthFirstAndStopsAtTheFirstFailure) {
    // The bone index is what tells these limbs apart; the generation is 1 throughout and the body
    // handle stays empty.
    auto limb = [](std::uint32_t i, std::vector<Limb> children = {}) { return Limb{{i, 1}, {}, std::move(children)}; };
    const Limb tree = limb(1, {limb(2, {limb(3)}), limb(4)});
    std::vector<std::uint32_t> seen;
    auto walk = [&](std::uint32_t failing) {
        seen.clear();
        return tree.iterate_recursive([&](const Limb& l) -> std::expected<void, std::string> {
            // Recorded before the check, so the failing limb itself appears in the list.
            seen.push_back(l.bone.index);
            if (l.bone.index == failing) return std::unexpected(std::string("stop"));
            return {};
        });
    };
    // No limb has index 0, so this walk runs to the end.
    EXPECT_TRUE(walk(0).has_value());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    // Failing at 2 skips its child 3 and also its sibling 4.
    EXPECT_EQ(walk(2).error(), "stop");
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2}));
}

// Passes the data through its binary form, so what is read back comes from the saved bytes and not
// from the visitor that wrote them.
FieldVisitor reread(FieldVisitor& w) { return *FieldVisitor::load_from_memory(*w.save_binary_to_memory()); }

TEST(PhysicsRagdollFieldTree, RoundTripWithItsKeys) {
    Ragdoll r;
    r.base = BaseBuilder().with_name("R").build_base();
    // The handles in this test all differ, so two fields swapped on the way would show up.
    r.set_character_rigid_body({7, 2});
    r.set_active(true);
    r.set_deactivate_colliders(true);
    r.set_root_limb(Limb{{1, 1}, {2, 1}, {Limb{{3, 1}, {4, 1}, {}}, Limb{{5, 1}, {6, 1}, {}}}});
    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Node", r));
    // The text form serves to look for the key names; the values are compared after the binary
    // trip below.
    const std::string text = *w.save_text_to_string();
    for (const char* key : {"Base", "CharacterRigidBody", "IsActive", "RootLimb", "DeactivateColliders",
                            "PrevEnabled", "Bone", "PhysicalBone", "Children", "Item1"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    FieldVisitor in = reread(w);
    Ragdoll back;
    ASSERT_TRUE(visit_field(in, "Node", back));
    EXPECT_EQ(back.character_rigid_body(), (Handle{7, 2}));
    EXPECT_TRUE(back.is_active());
    EXPECT_TRUE(back.is_deactivate_colliders());
    EXPECT_EQ(back.root_limb(), r.root_limb());
    EXPECT_EQ(back.base.name().view(), "R");
}

TEST(PhysicsRagdollFieldTree, ABrokenItemIsSkipped) {
    FieldVisitor w;
    {
        // A region lasts as long as its guard object, so the braces decide the nesting: both items
        // sit inside Node, and PrevEnabled is written once they are closed.
        auto node = w.enter_region("Node");
        {
            auto active = w.enter_region("IsActive");
            // Flags is a byte in the well-formed item below; a float under that name cannot be
            // read as one.
            float wrong = 1.0f;
            EXPECT_TRUE(w.value("Flags", wrong));
        }
        {
            auto deactivate = w.enter_region("DeactivateColliders");
            bool on = true;
            EXPECT_TRUE(w.value("Value", on));
            std::uint8_t flags = 1;
            EXPECT_TRUE(w.value("Flags", flags));
        }
        bool prev = true;
        EXPECT_TRUE(w.value("PrevEnabled", prev));
    }
    FieldVisitor in = reread(w);
    Ragdoll r;
    ASSERT_TRUE(visit_field(in, "Node", r));
    // The broken item leaves the default false, and visit_field still succeeds. The next two are
    // true where the default is false, which shows that reading went on.
    EXPECT_FALSE(r.is_active());
    EXPECT_TRUE(r.is_deactivate_colliders());
    EXPECT_TRUE(r.prev_enabled());
}

}  // namespace
}  // namespace quarn
