// The 2D world on Box2D. Box2D objects live in arenas of slots {generation,
// object, owner}; the nodes hold index and generation only, so a handle to
// an object that Box2D destroyed with its body finds an empty or reused slot
// instead of freed memory.
//
// Where Box2D models things differently from the world's contract:
// - position-based kinematic bodies get the velocity (target - current) / dt
//   before each step (none at dt 0), and are put on the target and stopped
//   after it (Box2D caps the distance a body travels in one step);
// - continuous collision is Box2D's bullet flag, the rotation lock its fixed
//   rotation, the translation lock a revolute joint to a hidden static
//   anchor;
// - the additional mass is added after Box2D recomputes the mass from the
//   fixtures, its inertia scaled with it;
// - dominance is stored but Box2D has no such notion;
// - Box2D clears forces after every step, so a force acts for one step;
//   impulses are applied as velocity changes;
// - the 32-bit collision groups are tested in a contact filter, the solver
//   groups and the combine rules in PreSolve;
// - a capsule is two circles and a box in one collider; a triangle mesh is one
//   polygon per triangle;
// - the collider's pose is baked into its fixtures, which are rebuilt when
//   the pose changes (the handle is kept);
// - a ball joint is a revolute joint, a prismatic one slides along frame 1's
//   X axis, a fixed one is a weld joint; the contacts flag is set by
//   recreating the joint; motors drive a speed with a maximum force.
// Box2D's solver tolerances are compile-time constants, so the integration
// parameters give only the step, the velocity iterations (solver x PGS x 2)
// and the position iterations (stabilization).
#include "engine/scene/dim2/physics_world.hpp"
#include "engine/scene/graph/physics_worlds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <box2d/box2d.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "engine/scene/physics/rigid_body.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/math/nearest_rotation.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace dim2 {

namespace {

b2Vec2 b2(glm::vec2 v) { return {v.x, v.y}; }
glm::vec2 vec(const b2Vec2& v) { return {v.x, v.y}; }
// The z component of the 3D cross product: positive when b lies counterclockwise of a, and twice
// the signed area of the triangle they span.
float cross(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }
// Maps an angle to the range -pi to pi, so a difference of 270 degrees becomes -90 and a turn
// takes the short way round.
float wrap_angle(float a) { return std::remainder(a, 2.0f * std::numbers::pi_v<float>); }

// Box2D has a single kinematic type, so the two kinematic kinds differ only in
// BodySlot::desc.kind; code that treats them differently must test that and not the b2Body.
b2BodyType b2_kind(RigidBodyType t) {
    switch (t) {
        case RigidBodyType::Dynamic: return b2_dynamicBody;
        case RigidBodyType::Static: return b2_staticBody;
        case RigidBodyType::KinematicPositionBased:
        case RigidBodyType::KinematicVelocityBased: return b2_kinematicBody;
    }
    return b2_dynamicBody;
}

bool is_kinematic(RigidBodyType t) {
    return t == RigidBodyType::KinematicPositionBased || t == RigidBodyType::KinematicVelocityBased;
}

// Slot storage behind the handles. A slot's index stays fixed while it lives, which lets Box2D
// user data refer to it, but its address does not: allocate may grow the vector, so a Slot pointer
// or reference must not be held across it.
template <class Slot, class Tag>
struct Arena {
    std::vector<Slot> slots;
    std::vector<std::uint32_t> free_list;
    std::size_t live = 0;

    Slot* get(NativeHandle<Tag> h) {
        if (h.index >= slots.size()) return nullptr;
        Slot& s = slots[h.index];
        // Both tests count: live rejects a freed slot, and the generation rejects a handle from an
        // earlier use of the same index.
        return s.live && s.generation == h.generation ? &s : nullptr;
    }
    const Slot* get(NativeHandle<Tag> h) const { return const_cast<Arena*>(this)->get(h); }
    NativeHandle<Tag> allocate() {
        std::uint32_t index;
        if (!free_list.empty()) {
            index = free_list.back();
            free_list.pop_back();
        } else {
            index = std::uint32_t(slots.size());
            slots.emplace_back();
        }
        Slot& s = slots[index];
        // The generation survives the reset, since release has already raised it. Freed indices
        // are reused last in, first out.
        const std::uint32_t generation = s.generation;
        s = Slot{};
        s.generation = generation;
        s.live = true;
        ++live;
        return {index, generation};
    }
    // Expects a live slot; releasing one twice would put its index on the free list twice. If slot
    // 3 is freed at generation 0, it goes on at generation 1, and the old handle {3, 0} finds
    // nothing.
    void release(std::uint32_t index) {
        Slot& s = slots[index];
        const std::uint32_t generation = s.generation + 1;
        s = Slot{};
        s.generation = generation;
        free_list.push_back(index);
        --live;
    }
};

// desc holds what the caller asked for. Its pose and velocities go stale as the simulation runs,
// so body_state reads those from the b2Body instead.
struct BodySlot {
    std::uint32_t generation = 0;
    bool live = false;
    b2Body* body = nullptr;
    BodyDesc desc;
    // Translation lock: a static anchor and a revolute joint to it.
    b2Body* anchor = nullptr;
    b2Joint* lock = nullptr;
    // Target pose for the coming step; empty when none was set or it has been used up.
    std::optional<Isometry> next;
};

struct ColliderSlot {
    std::uint32_t generation = 0;
    bool live = false;
    // Owned by the parent's b2Body. The list is never empty for a collider handed out to a caller:
    // one whose fixtures are gone is released.
    std::vector<b2Fixture*> fixtures;
    ColliderDesc desc;
    BodyHandle parent;
};

// Keeps the full description and both body handles, because changes are made by destroying the
// b2Joint and building another from these fields.
struct JointSlot {
    std::uint32_t generation = 0;
    bool live = false;
    // Null while a body handle names no body.
    b2Joint* joint = nullptr;
    JointDesc desc;
    BodyHandle body1, body2;
    PoolHandle<Node> node;
};

Isometry isometry_of_body(const b2Body* b) {
    const b2Transform& t = b->GetTransform();
    // Box2D stores a rotation as sine and cosine, so the pose is taken over without computing an
    // angle.
    return {vec(t.p), UnitComplex{t.q.c, t.q.s}};
}

}  // namespace

// Owns the Box2D world and the arenas, and is the world's listener for destruction, filtering and
// contacts. Fixtures and joints carry their slot index plus one as user data; that is how the
// callbacks find the slot, with 0 left to mean no slot.
struct PhysicsWorld::Native final : b2DestructionListener, b2ContactFilter, b2ContactListener {
    b2World world{b2Vec2(0.0f, -9.81f)};
    Arena<BodySlot, BodyTag> bodies;
    Arena<ColliderSlot, ColliderTag> colliders;
    Arena<JointSlot, JointTag> joints;
    // Position-based kinematic bodies with a target for the next step.
    std::vector<BodyHandle> kinematic_targets;

    // Box2D keeps these pointers, so a Native must stay at its address. PhysicsWorld holds it
    // through a unique_ptr, and moving the PhysicsWorld leaves it in place.
    Native() {
        world.SetDestructionListener(this);
        world.SetContactFilter(this);
        world.SetContactListener(this);
    }

    // Box2D destroys a body's fixtures and joints with it.
    void SayGoodbye(b2Joint* joint) override {
        const std::uintptr_t tag = joint->GetUserData().pointer;
        // Translation-lock joints carry no tag and have no slot to release.
        if (tag == 0) return;
        joints.release(std::uint32_t(tag - 1));
    }
    void SayGoodbye(b2Fixture* fixture) override {
        const std::uint32_t index = std::uint32_t(fixture->GetUserData().pointer - 1);
        ColliderSlot& slot = colliders.slots[index];
        // A body's fixtures are reported one at a time. A capsule collider with three fixtures
        // keeps its slot for the first two calls and loses it on the third.
        std::erase(slot.fixtures, fixture);
        if (slot.fixtures.empty()) colliders.release(index);
    }

    // Box2D offers the user data of non-const fixtures only.
    static std::uint32_t collider_index(const b2Fixture* f) {
        return std::uint32_t(const_cast<b2Fixture*>(f)->GetUserData().pointer - 1);
    }
    const ColliderSlot& collider_of(const b2Fixture* f) const { return colliders.slots[collider_index(f)]; }

    // Replaces Box2D's own category and mask test. Box2D consults it when a contact is about to be
    // created or has been flagged for filtering, not on each step.
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        return collider_of(a).desc.collision_groups.test(collider_of(b).desc.collision_groups);
    }

    void PreSolve(b2Contact* contact, const b2Manifold*) override {
        const ColliderDesc& a = collider_of(contact->GetFixtureA()).desc;
        const ColliderDesc& b = collider_of(contact->GetFixtureB()).desc;
        if (!a.solver_groups.test(b.solver_groups)) {
            // Disabling lasts for the current step only, so this has to be decided anew each time
            // Box2D calls.
            contact->SetEnabled(false);
            return;
        }
        // Overwrites Box2D's own mixing of the two fixtures on each call, from the stored
        // descriptions. That is why the setters for rules and solver groups only need to store
        // their value.
        contact->SetFriction(combine_coefficients(a.friction, a.friction_combine_rule, b.friction,
                                                  b.friction_combine_rule));
        contact->SetRestitution(combine_coefficients(a.restitution, a.restitution_combine_rule, b.restitution,
                                                     b.restitution_combine_rule));
    }

    // Colliders' mass from Box2D, then the additional mass on top.
    void apply_mass(BodySlot& s) {
        b2Body* body = s.body;
        body->ResetMassData();
        if (body->GetType() != b2_dynamicBody || s.desc.additional_mass <= 0.0f) return;
        // Summed from the fixtures rather than read from the body, so that a body without massive
        // fixtures is recognised by a sum of zero.
        float own = 0.0f;
        for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            b2MassData m;
            f->GetMassData(&m);
            own += m.mass;
        }
        b2MassData data;
        body->GetMassData(&data);
        if (own > 0.0f) {
            // Fixtures of mass 2 with 1 added give a total of 3 and 1.5 times the inertia. The
            // centre of mass stays where the fixtures put it.
            const float total = own + s.desc.additional_mass;
            data.I *= total / own;
            data.mass = total;
        } else {
            // With no fixture mass to scale, the additional mass sits at the body's origin with no
            // inertia, so the body can be pushed but torque does not turn it.
            data = b2MassData{s.desc.additional_mass, b2Vec2(0.0f, 0.0f), 0.0f};
        }
        body->SetMassData(&data);
    }

    // Clears an existing lock first, so calling it with true on a locked body pins it again at its
    // present position. The joint goes before the anchor: destroying the anchor first would take
    // the joint with it and leave s.lock dangling.
    void set_translation_lock(BodySlot& s, bool locked) {
        s.desc.translation_locked = locked;
        if (s.lock) world.DestroyJoint(s.lock);
        if (s.anchor) world.DestroyBody(s.anchor);
        s.lock = nullptr;
        s.anchor = nullptr;
        if (!locked) return;
        b2BodyDef anchor_def;
        anchor_def.type = b2_staticBody;
        anchor_def.position = s.body->GetPosition();
        s.anchor = world.CreateBody(&anchor_def);
        // Both local anchors stay at their default, the bodies' origins, which coincide here. The
        // body can still rotate about its origin but not leave it.
        b2RevoluteJointDef def;
        def.bodyA = s.anchor;
        def.bodyB = s.body;
        s.lock = world.CreateJoint(&def);
    }

    b2Fixture* add_fixture(b2Body* body, std::uint32_t index, const ColliderDesc& d, const b2Shape& shape) {
        b2FixtureDef def;
        def.shape = &shape;
        def.friction = d.friction;
        def.restitution = d.restitution;
        def.density = d.density.value_or(1.0f);
        def.isSensor = d.is_sensor;
        def.userData.pointer = std::uintptr_t(index) + 1;
        // Box2D clones the shape, so the caller's shape may be a local variable. A collider
        // without a density gets 1.
        return body->CreateFixture(&def);
    }

    // Box2D welds close points and turns a degenerate polygon into a box: such
    // triangles make no fixture.
    static std::optional<b2PolygonShape> triangle_shape(glm::vec2 a, glm::vec2 b, glm::vec2 c) {
        if (0.5f * std::abs(cross(b - a, c - a)) < MIN_TRIANGLE_AREA) return std::nullopt;
        const float weld = 0.5f * b2_linearSlop;
        // Equal to the distance below which Box2D merges vertices; with its usual slop of 0.005 an
        // edge of 0.0025 or less is refused.
        if (glm::length(b - a) <= weld || glm::length(c - b) <= weld || glm::length(a - c) <= weld)
            return std::nullopt;
        const b2Vec2 points[3] = {b2(a), b2(b), b2(c)};
        b2PolygonShape shape;
        shape.Set(points, 3);
        // The hull step can still drop a nearly collinear point, and the box fallback has four
        // vertices, so any count but three means that the triangle was not kept.
        if (shape.m_count != 3) return std::nullopt;
        return shape;
    }

    // Bakes the collider's pose into each shape, because a Box2D fixture has no transform of its
    // own. The result is empty for a missing shape or when each piece is too small to keep;
    // callers then give up the collider.
    std::vector<b2Fixture*> make_fixtures(b2Body* body, std::uint32_t index, const ColliderDesc& d) {
        std::vector<b2Fixture*> out;
        if (!d.shape) return out;
        const Isometry& pose = d.position;
        auto add = [&](const b2Shape& shape) { out.push_back(add_fixture(body, index, d, shape)); };
        auto circle = [&](glm::vec2 center, float radius) {
            b2CircleShape shape;
            shape.m_p = b2(pose.apply(center));
            shape.m_radius = radius;
            add(shape);
        };
        auto triangle = [&](glm::vec2 a, glm::vec2 b, glm::vec2 c) {
            if (auto shape = triangle_shape(pose.apply(a), pose.apply(b), pose.apply(c))) add(*shape);
        };
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, shape2::Ball>) {
                    circle({0.0f, 0.0f}, s.radius);
                } else if constexpr (std::is_same_v<S, shape2::Cuboid>) {
                    b2PolygonShape shape;
                    shape.SetAsBox(s.half_extents.x, s.half_extents.y, b2(pose.translation), pose.rotation.angle());
                    add(shape);
                } else if constexpr (std::is_same_v<S, shape2::Capsule>) {
                    circle(s.begin, s.radius);
                    const glm::vec2 axis = s.end - s.begin;
                    const float length = glm::length(axis);
                    // Ends only the visitor, so the first circle stays: a capsule with next to no
                    // length is a ball.
                    if (length <= b2_linearSlop) return;
                    circle(s.end, s.radius);
                    b2PolygonShape box;
                    // From (0, 0) to (4, 0) with radius 1 this box is 4 by 2 and centred at (2,
                    // 0), and the two circles round off its ends.
                    box.SetAsBox(0.5f * length, s.radius, b2(pose.apply(0.5f * (s.begin + s.end))),
                                 pose.rotation.angle() + std::atan2(axis.y, axis.x));
                    add(box);
                } else if constexpr (std::is_same_v<S, shape2::Segment>) {
                    const glm::vec2 a = pose.apply(s.begin), b = pose.apply(s.end);
                    if (glm::length(b - a) <= b2_linearSlop) return;
                    b2EdgeShape shape;
                    // The edge collides from both sides and has no area, so it adds no mass to the
                    // body.
                    shape.SetTwoSided(b2(a), b2(b));
                    add(shape);
                } else if constexpr (std::is_same_v<S, shape2::Triangle>) {
                    triangle(s.a, s.b, s.c);
                } else {
                    // Triangles that are too thin are skipped one by one; the rest of the mesh is
                    // still built.
                    for (const auto& t : s.triangles) triangle(s.vertices[t[0]], s.vertices[t[1]], s.vertices[t[2]]);
                }
            },
            *d.shape);
        return out;
    }

    void destroy_fixtures(ColliderSlot& s) {
        BodySlot* body = bodies.get(s.parent);
        if (!body) return;
        for (b2Fixture* f : s.fixtures) body->body->DestroyFixture(f);
        // The destruction listener is not called for fixtures destroyed explicitly, so the list is
        // cleared here. The slot itself stays live; releasing it is up to the caller.
        s.fixtures.clear();
        apply_mass(*body);
    }

    // Replaces the fixtures; false (and none left) when the shape makes none.
    bool rebuild_fixtures(ColliderSlot& s, std::uint32_t index) {
        destroy_fixtures(s);
        BodySlot* body = bodies.get(s.parent);
        if (!body) return false;
        s.fixtures = make_fixtures(body->body, index, s.desc);
        apply_mass(*body);
        return !s.fixtures.empty();
    }

    // s must be the element inside the arena and not a copy, because its index is derived from its
    // address. The result is null when a body handle is dead or both name the same body.
    b2Joint* make_joint(const JointSlot& s) {
        BodySlot* a = bodies.get(s.body1);
        BodySlot* b = bodies.get(s.body2);
        if (!a || !b || a == b) return nullptr;
        const JointDesc& d = s.desc;
        // Box2D measures the joint angle as B's angle minus A's minus this reference. With A at 0,
        // B at 90 and the joint at 90 degrees, the frames are turned by 90 and 0, so the reference
        // is 90 and the pair starts at angle 0.
        const float reference = d.frame1.rotation.angle() - d.frame2.rotation.angle();
        b2JointUserData user;
        user.pointer = std::uintptr_t(&s - joints.slots.data()) + 1;
        auto finish = [&](b2JointDef& def) {
            def.bodyA = a->body;
            def.bodyB = b->body;
            def.collideConnected = d.contacts_enabled;
            def.userData = user;
            return world.CreateJoint(&def);
        };
        switch (d.kind) {
            case JointKind::Ball: {
                b2RevoluteJointDef def;
                def.localAnchorA = b2(d.frame1.translation);
                def.localAnchorB = b2(d.frame2.translation);
                def.referenceAngle = reference;
                if (d.limits) {
                    def.enableLimit = true;
                    def.lowerAngle = d.limits->first;
                    def.upperAngle = d.limits->second;
                }
                def.enableMotor = d.motor.enabled;
                // Caps the torque the solver may spend on reaching motorSpeed. The speed set here
                // is the plain target velocity; drive_motors replaces it before each step when the
                // motor has stiffness.
                def.maxMotorTorque = d.motor.max_force;
                def.motorSpeed = d.motor.target_vel;
                return finish(def);
            }
            case JointKind::Prismatic: {
                b2PrismaticJointDef def;
                def.localAnchorA = b2(d.frame1.translation);
                def.localAnchorB = b2(d.frame2.translation);
                // The slide axis is fixed to body 1, so it turns with that body.
                def.localAxisA = b2(d.frame1.rotate({1.0f, 0.0f}));
                def.referenceAngle = reference;
                if (d.limits) {
                    def.enableLimit = true;
                    def.lowerTranslation = d.limits->first;
                    def.upperTranslation = d.limits->second;
                }
                def.enableMotor = d.motor.enabled;
                def.maxMotorForce = d.motor.max_force;
                def.motorSpeed = d.motor.target_vel;
                return finish(def);
            }
            case JointKind::Fixed: {
                // The weld takes neither limits nor a motor; d.limits and d.motor are not read for
                // this kind.
                b2WeldJointDef def;
                def.localAnchorA = b2(d.frame1.translation);
                def.localAnchorB = b2(d.frame2.translation);
                def.referenceAngle = reference;
                return finish(def);
            }
        }
        return nullptr;
    }

    // Box2D cannot change a joint's bodies, anchors or contacts flag in place, so a changed
    // description means a new joint. The slot and its handle stay valid even if make_joint gives
    // null, and a later rebuild can bring the joint back.
    void rebuild_joint(JointSlot& s) {
        if (s.joint) {
            s.joint->GetUserData().pointer = 0;
            world.DestroyJoint(s.joint);
        }
        s.joint = make_joint(s);
    }

    // Radians for a ball joint, length along the axis for a prismatic one, and 0 for a fixed joint
    // or a slot without a native joint.
    static float joint_position(const b2Joint* j) {
        if (!j) return 0.0f;
        switch (j->GetType()) {
            case e_revoluteJoint: return static_cast<const b2RevoluteJoint*>(j)->GetJointAngle();
            case e_prismaticJoint: return static_cast<const b2PrismaticJoint*>(j)->GetJointTranslation();
            default: return 0.0f;
        }
    }

    // A motor with stiffness pulls its axis towards the target position.
    void drive_motors(float dt) {
        for (JointSlot& s : joints.slots) {
            if (!s.live || !s.joint || !s.desc.motor.enabled || s.desc.motor.stiffness == 0.0f) continue;
            const JointMotor& m = s.desc.motor;
            const float error = m.target_pos - joint_position(s.joint);
            // Stiffness 20 with damping 4 gives a gain of 5, so an error of 0.5 adds a speed of
            // 2.5. Without damping the gain is 1 / dt, which aims to close the whole error in one
            // step; at dt 0 it is 0 and only the target velocity remains.
            const float gain = m.damping > 0.0f ? m.stiffness / m.damping : (dt > 0.0f ? 1.0f / dt : 0.0f);
            const float speed = m.target_vel + gain * error;
            if (s.joint->GetType() == e_revoluteJoint) static_cast<b2RevoluteJoint*>(s.joint)->SetMotorSpeed(speed);
            else if (s.joint->GetType() == e_prismaticJoint)
                static_cast<b2PrismaticJoint*>(s.joint)->SetMotorSpeed(speed);
        }
    }

    // Runs before the solver step so that bodies in the way are pushed with a real velocity: a
    // target 1 unit away at dt 0.02 gives a speed of 50. Entries whose body is gone, has no target
    // or changed its kind are skipped.
    void steer_kinematic_bodies(float dt) {
        if (dt <= 0.0f) return;
        for (BodyHandle h : kinematic_targets) {
            BodySlot* s = bodies.get(h);
            if (!s || !s->next || s->desc.kind != RigidBodyType::KinematicPositionBased) continue;
            const Isometry now = isometry_of_body(s->body);
            s->body->SetLinearVelocity(b2((s->next->translation - now.translation) / dt));
            // Wrapping the difference makes a turn from 170 to -170 degrees go 20 degrees forward
            // and not 340 back.
            s->body->SetAngularVelocity(wrap_angle(s->next->rotation.angle() - now.rotation.angle()) / dt);
        }
    }

    void stop_kinematic_bodies(float dt) {
        // At dt 0 the targets are kept, and the next step with a positive dt uses them.
        if (dt <= 0.0f) return;
        for (BodyHandle h : kinematic_targets) {
            BodySlot* s = bodies.get(h);
            if (!s || s->desc.kind != RigidBodyType::KinematicPositionBased) continue;
            // Box2D moves a body at most b2_maxTranslation per step: land on
            // the target exactly.
            if (s->next) s->body->SetTransform(b2(s->next->translation), s->next->rotation.angle());
            s->next.reset();
            // Without this the body would coast on at the steering velocity in the next step,
            // though no new target was set.
            s->body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
            s->body->SetAngularVelocity(0.0f);
        }
        kinematic_targets.clear();
    }
};

// Takes the z turn out of a rotation made of turns about x, then y, then z. glm indexes by column,
// so r[0][2] is the third row of the first column, the negative sine of the y turn. At a y turn of
// 90 degrees the z turn is not determined, and 0 is returned.
float angle_about_z(const glm::mat3& r) {
    const float r20 = r[0][2];
    if (std::abs(r20) >= 1.0f) return 0.0f;
    const float c = std::cos(std::asin(-r20));
    return std::atan2(r[0][1] / c, r[0][0] / c);
}

// Reads the angle directly when the matrix is an even positive scale times a turn about z, and
// gives nothing otherwise. Scale 2 with a quarter turn has c 0, s 2 and z 2: both squares are 4,
// so the result is pi / 2. A mirrored plane or a NaN fails the comparisons.
std::optional<float> plane_turn_angle(const glm::mat3& m) {
    if (m[0][2] != 0.0f || m[1][2] != 0.0f || m[2][0] != 0.0f || m[2][1] != 0.0f) return std::nullopt;
    const float c = m[0][0], s = m[0][1], z = m[2][2];
    if (m[1][1] != c || m[1][0] != -s || !(z > 0.0f) || !std::isfinite(z)) return std::nullopt;
    // A very uneven scale is left to the fit, which then settles elsewhere.
    const float plane = c * c + s * s;
    if (!(std::abs(plane - z * z) <= 1e-4f * z * z)) return std::nullopt;
    return std::atan2(s, c);
}

// Keeps the x and y of the translation and the turn about z; scale and depth are dropped. Matrices
// that are not a plain turn in the plane go through the nearest rotation first.
Isometry isometry_of(const glm::mat4& global) {
    if (const std::optional<float> angle = plane_turn_angle(glm::mat3(global)))
        return {glm::vec2(global[3]), UnitComplex::from_angle(*angle)};
    const glm::mat3 r = glm::mat3_cast(nearest_rotation(glm::mat3(global)));
    return {glm::vec2(global[3]), UnitComplex::from_angle(angle_about_z(r))};
}

// Works on raw matrix elements, so the same tolerance applies to translation, rotation and scale
// alike.
bool moved_beyond_tolerance(const glm::mat4& new_global, const glm::mat4& current) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            // A NaN on either side counts as a move.
            if (!(std::abs(new_global[c][r] - current[c][r]) <= 0.001f)) return true;
    return false;
}

std::optional<shape2::TriMesh> trimesh_from(std::vector<glm::vec2> vertices,
                                            std::vector<std::array<std::uint32_t, 3>> triangles) {
    std::erase_if(triangles, [&](const std::array<std::uint32_t, 3>& t) {
        // The indices are tested before they are used to read vertices. Vertices are never
        // removed, so the indices of the remaining triangles stay correct; with no triangle left
        // there is no mesh.
        if (t[0] >= vertices.size() || t[1] >= vertices.size() || t[2] >= vertices.size()) return true;
        const glm::vec2 a = vertices[t[0]], b = vertices[t[1]], c = vertices[t[2]];
        return 0.5f * std::abs(cross(b - a, c - a)) < MIN_TRIANGLE_AREA;
    });
    if (triangles.empty()) return std::nullopt;
    return shape2::TriMesh{std::move(vertices), std::move(triangles)};
}

PhysicsWorld::PhysicsWorld() : native_(std::make_unique<Native>()) {}
// Defined here, where Native is a complete type, as the unique_ptr needs for deletion.
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

// Copies the settings only. The new world has its own empty Native, so bodies, colliders and
// joints have to be inserted into it again, and the step counters are not taken over either.
PhysicsWorld::PhysicsWorld(const PhysicsWorld& other) : PhysicsWorld() {
    enabled = other.enabled;
    integration_parameters = other.integration_parameters;
    gravity = other.gravity;
}

PhysicsWorld& PhysicsWorld::operator=(const PhysicsWorld& other) {
    if (this != &other) *this = PhysicsWorld(other);
    return *this;
}

// The order is fixed: steering velocities and motor speeds must be in place before the solver
// runs, and kinematic bodies are put on their targets after it. The counters advance even when
// there is nothing to simulate.
void PhysicsWorld::step(float dt) {
    ++step_count;
    last_step_dt = dt;
    last_step_number = next_physics_step_number();
    Native& n = *native_;
    const IntegrationParameters& p = *integration_parameters;
    // gravity can be changed between steps, so it is handed over each time; the value given to
    // b2World at construction is only a start.
    n.world.SetGravity(b2(*gravity));
    // Most scenes have no 2D bodies; an empty world's step still walks its lists.
    if (n.world.GetBodyCount() == 0) {
        n.kinematic_targets.clear();
        return;
    }
    n.steer_kinematic_bodies(dt);
    n.drive_motors(dt);
    const auto velocity_iterations =
        std::int32_t(std::clamp<std::size_t>(p.num_solver_iterations * p.num_internal_pgs_iterations * 2, 1, 256));
    const auto position_iterations =
        std::int32_t(std::clamp<std::size_t>(p.num_internal_stabilization_iterations, 1, 256));
    n.world.Step(dt, velocity_iterations, position_iterations);
    n.stop_kinematic_bodies(dt);
}

void PhysicsWorld::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::physics::PhysicsWorld");
    d.field("enabled", enabled, meta::Display{"Enabled"},
            meta::Doc{" A flag that defines whether physics simulation is enabled or not."});
    d.field("integration_parameters", integration_parameters, meta::Display{"Integration Parameters"},
            meta::Doc{" A set of parameters that define behavior of every rigid body."});
    d.field("gravity", gravity, meta::Display{"Gravity"}, meta::Doc{" Current gravity vector. Default is (0.0, -9.81)"});
}

// Ignores the name passed in and stores under a fixed region name. Only the settings are visited,
// so simulated objects are not part of the stored form.
VisitResult PhysicsWorld::visit(std::string_view, FieldVisitor& v) {
    auto region = v.enter_region("PhysicsWorld2D");
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(visit_field(v, "Enabled", enabled));
    QUARN_VISIT_TRY(visit_field(v, "IntegrationParameters", integration_parameters));
    return visit_field(v, "Gravity", gravity);
}

// Bodies.

BodyHandle PhysicsWorld::insert_body(const BodyDesc& desc) {
    Native& n = *native_;
    const BodyHandle h = n.bodies.allocate();
    // The reference stays valid to the end: the lock's anchor is made directly in the Box2D world
    // and takes no arena slot.
    BodySlot& s = n.bodies.slots[h.index];
    s.desc = desc;
    b2BodyDef def;
    def.type = b2_kind(desc.kind);
    def.position = b2(desc.position.translation);
    def.angle = desc.position.rotation.angle();
    def.linearVelocity = b2(desc.lin_vel);
    def.angularVelocity = desc.ang_vel;
    def.gravityScale = desc.gravity_scale;
    def.linearDamping = desc.lin_damping;
    def.angularDamping = desc.ang_damping;
    def.allowSleep = desc.can_sleep;
    def.awake = true;
    def.bullet = desc.ccd_enabled;
    def.fixedRotation = desc.rotation_locked;
    def.userData.pointer = std::uintptr_t(h.index) + 1;
    s.body = n.world.CreateBody(&def);
    // The body has no fixtures yet, so additional mass is all it can have here; inserting
    // colliders computes the mass again.
    n.apply_mass(s);
    if (desc.translation_locked) n.set_translation_lock(s, true);
    return h;
}

bool PhysicsWorld::remove_body(BodyHandle h) {
    Native& n = *native_;
    BodySlot* s = n.bodies.get(h);
    if (!s) return false;
    // The hidden anchor is a body of its own and would stay in the world if only the locked body
    // were destroyed.
    n.set_translation_lock(*s, false);
    // Calls back into SayGoodbye for the attached joints and fixtures, which releases their slots.
    // Handles to those colliders and joints are dead once this returns.
    n.world.DestroyBody(s->body);
    n.bodies.release(h.index);
    return true;
}

bool PhysicsWorld::contains_body(BodyHandle h) const { return native_->bodies.get(h) != nullptr; }
std::size_t PhysicsWorld::body_count() const { return native_->bodies.live; }

std::optional<BodyState> PhysicsWorld::body_state(BodyHandle h) const {
    const BodySlot* s = native_->bodies.get(h);
    if (!s) return std::nullopt;
    const b2Body* b = s->body;
    BodyState out;
    out.desc = s->desc;
    out.desc.position = isometry_of_body(b);
    out.desc.lin_vel = vec(b->GetLinearVelocity());
    out.desc.ang_vel = b->GetAngularVelocity();
    out.next_position = s->next.value_or(out.desc.position);
    out.world_center = vec(b->GetWorldCenter());
    out.mass = b->GetMass();
    const bool dynamic = b->GetType() == b2_dynamicBody;
    // Zero stands for infinite mass: a static, kinematic or translation-locked body does not react
    // to impulses.
    out.effective_inv_mass = dynamic && !s->desc.translation_locked && out.mass > 0.0f ? 1.0f / out.mass : 0.0f;
    // Box2D reports the inertia about the body's origin; this moves it to the centre of mass. Mass
    // 2 with its centre at (3, 0) and inertia 20 gives 20 - 2 * 9 = 2, so the inverse is 0.5.
    const float inertia = b->GetInertia() - out.mass * b2Dot(b->GetLocalCenter(), b->GetLocalCenter());
    out.effective_inv_inertia = dynamic && !b->IsFixedRotation() && inertia > 0.0f ? 1.0f / inertia : 0.0f;
    out.sleeping = !b->IsAwake();
    return out;
}

std::optional<BodyMotion> PhysicsWorld::body_motion(BodyHandle h) const {
    const BodySlot* s = native_->bodies.get(h);
    if (!s) return std::nullopt;
    const b2Body* b = s->body;
    return BodyMotion{s->desc.kind, isometry_of_body(b), vec(b->GetLinearVelocity()), b->GetAngularVelocity(),
                      !b->IsAwake()};
}

namespace {

// False means only that the handle is dead. A setter that ignores its value, because the kind does
// not fit or nothing changed, still returns true.
template <class F>
bool with_body(PhysicsWorld::Native& n, BodyHandle h, F&& f) {
    BodySlot* s = n.bodies.get(h);
    if (!s) return false;
    f(*s, *s->body);
    return true;
}

}  // namespace

bool PhysicsWorld::set_body_kind(BodyHandle h, RigidBodyType kind) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        s.desc.kind = kind;
        // A target set for the old kind must not be applied later. The handle may remain in
        // kinematic_targets, where it is skipped.
        s.next.reset();
        b.SetType(b2_kind(kind));
        if (kind == RigidBodyType::Static) {
            b.SetLinearVelocity(b2Vec2(0.0f, 0.0f));
            b.SetAngularVelocity(0.0f);
        }
        // SetType recomputes the mass from the fixtures, so the additional mass has to be put
        // back.
        native_->apply_mass(s);
    });
}

bool PhysicsWorld::set_lin_vel(BodyHandle h, glm::vec2 v) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        // A position-based body gets its velocity from its target, and a static one has none, so
        // the call has no effect on them.
        if (s.desc.kind != RigidBodyType::Dynamic && s.desc.kind != RigidBodyType::KinematicVelocityBased) return;
        // Writing an unchanged velocity must not wake the body, or a caller that sends it each
        // frame would never let it sleep.
        if (vec(b.GetLinearVelocity()) == v) return;
        b.SetLinearVelocity(b2(v));
        b.SetAwake(true);
    });
}

bool PhysicsWorld::set_ang_vel(BodyHandle h, float w) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        if (s.desc.kind != RigidBodyType::Dynamic && s.desc.kind != RigidBodyType::KinematicVelocityBased) return;
        if (b.GetAngularVelocity() == w) return;
        b.SetAngularVelocity(w);
        b.SetAwake(true);
    });
}

bool PhysicsWorld::set_additional_mass(BodyHandle h, float mass) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        if (s.desc.additional_mass == mass) return;
        s.desc.additional_mass = mass;
        native_->apply_mass(s);
        if (s.desc.kind != RigidBodyType::Static) b.SetAwake(true);
    });
}

bool PhysicsWorld::set_lin_damping(BodyHandle h, float damping) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        s.desc.lin_damping = damping;
        b.SetLinearDamping(damping);
    });
}

bool PhysicsWorld::set_ang_damping(BodyHandle h, float damping) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        s.desc.ang_damping = damping;
        b.SetAngularDamping(damping);
    });
}

bool PhysicsWorld::set_ccd_enabled(BodyHandle h, bool on) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        s.desc.ccd_enabled = on;
        b.SetBullet(on);
    });
}

bool PhysicsWorld::set_can_sleep(BodyHandle h, bool can_sleep) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        s.desc.can_sleep = can_sleep;
        b.SetSleepingAllowed(can_sleep);
        b.SetAwake(true);
    });
}

bool PhysicsWorld::set_translation_locked(BodyHandle h, bool locked) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body&) {
        // Only a real change goes through; locking again would move the anchor to wherever the
        // body is now.
        if (s.desc.translation_locked != locked) native_->set_translation_lock(s, locked);
    });
}

bool PhysicsWorld::set_rotation_locked(BodyHandle h, bool locked) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        if (s.desc.rotation_locked == locked) return;
        s.desc.rotation_locked = locked;
        b.SetFixedRotation(locked);
        // SetFixedRotation also recomputes the mass, which drops the additional part.
        native_->apply_mass(s);
    });
}

bool PhysicsWorld::set_dominance(BodyHandle h, std::int8_t dominance) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body&) { s.desc.dominance = dominance; });
}

bool PhysicsWorld::set_gravity_scale(BodyHandle h, float scale) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        s.desc.gravity_scale = scale;
        b.SetGravityScale(scale);
    });
}

// Box2D clears forces after each step by itself.
bool PhysicsWorld::reset_forces(BodyHandle h) { return contains_body(h); }

bool PhysicsWorld::add_force(BodyHandle h, glm::vec2 force) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        // The last argument tells Box2D not to wake the body, and a sleeping body takes up no
        // force. A caller that wants it to move has to call wake_up first.
        if (force != glm::vec2(0.0f) && s.desc.kind == RigidBodyType::Dynamic) b.ApplyForceToCenter(b2(force), false);
    });
}

bool PhysicsWorld::add_torque(BodyHandle h, float torque) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        if (torque != 0.0f && s.desc.kind == RigidBodyType::Dynamic) b.ApplyTorque(torque, false);
    });
}

bool PhysicsWorld::add_force_at_point(BodyHandle h, glm::vec2 force, glm::vec2 point) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        // The point is in world coordinates; its offset from the centre of mass turns the force
        // into torque as well.
        if (force != glm::vec2(0.0f) && s.desc.kind == RigidBodyType::Dynamic) b.ApplyForce(b2(force), b2(point), false);
    });
}

bool PhysicsWorld::apply_impulse(BodyHandle h, glm::vec2 impulse) {
    const std::optional<BodyState> state = body_state(h);
    if (!state) return false;
    if (impulse == glm::vec2(0.0f) || state->desc.kind != RigidBodyType::Dynamic) return true;
    // An impulse of 6 on mass 3 adds a speed of 2. A translation-locked body has an inverse mass
    // of 0 and keeps its velocity.
    native_->bodies.get(h)->body->SetLinearVelocity(b2(state->desc.lin_vel + impulse * state->effective_inv_mass));
    return true;
}

bool PhysicsWorld::apply_torque_impulse(BodyHandle h, float impulse) {
    const std::optional<BodyState> state = body_state(h);
    if (!state) return false;
    if (impulse == 0.0f || state->desc.kind != RigidBodyType::Dynamic) return true;
    native_->bodies.get(h)->body->SetAngularVelocity(state->desc.ang_vel + impulse * state->effective_inv_inertia);
    return true;
}

bool PhysicsWorld::apply_impulse_at_point(BodyHandle h, glm::vec2 impulse, glm::vec2 point) {
    const std::optional<BodyState> state = body_state(h);
    if (!state) return false;
    if (impulse == glm::vec2(0.0f) || state->desc.kind != RigidBodyType::Dynamic) return true;
    apply_impulse(h, impulse);
    // The lever arm runs from the centre of mass: an impulse of (0, 3) applied 2 to the right of
    // it gives an angular impulse of 6.
    const float torque = cross(point - state->world_center, impulse);
    if (torque != 0.0f) apply_torque_impulse(h, torque);
    return true;
}

bool PhysicsWorld::wake_up(BodyHandle h) {
    return with_body(*native_, h, [](BodySlot&, b2Body& b) { b.SetAwake(true); });
}

namespace {

bool set_next(PhysicsWorld::Native& n, BodyHandle h, const auto& change) {
    BodySlot* s = n.bodies.get(h);
    if (!s) return false;
    if (!is_kinematic(s->desc.kind)) return true;
    const Isometry now = isometry_of_body(s->body);
    // Starts from a target that is already pending, so setting the translation and then the
    // rotation before one step yields both and not just the last.
    Isometry next = s->next.value_or(now);
    change(next);
    s->next = next;
    // Keeps each handle in the list once, however often the target changes before the step.
    if (std::find(n.kinematic_targets.begin(), n.kinematic_targets.end(), h) == n.kinematic_targets.end())
        n.kinematic_targets.push_back(h);
    if (!(next == now)) s->body->SetAwake(true);
    return true;
}

}  // namespace

bool PhysicsWorld::set_next_kinematic_translation(BodyHandle h, glm::vec2 translation) {
    return set_next(*native_, h, [&](Isometry& next) { next.translation = translation; });
}

bool PhysicsWorld::set_next_kinematic_rotation(BodyHandle h, UnitComplex rotation) {
    return set_next(*native_, h, [&](Isometry& next) { next.rotation = rotation; });
}

bool PhysicsWorld::set_next_kinematic_position(BodyHandle h, const Isometry& position) {
    return set_next(*native_, h, [&](Isometry& next) { next = position; });
}

bool PhysicsWorld::set_position(BodyHandle h, const Isometry& position) {
    return with_body(*native_, h, [&](BodySlot& s, b2Body& b) {
        const Isometry now = isometry_of_body(&b);
        // A teleport overrides a pending kinematic target, even if the pose turns out to be
        // unchanged.
        s.next.reset();
        // The node's read-back pose comes back through its matrix with the
        // angle rounded: that is no move.
        if (now.translation == position.translation &&
            std::abs(wrap_angle(now.rotation.angle() - position.rotation.angle())) <= 1e-6f)
            return;
        b.SetTransform(b2(position.translation), position.rotation.angle());
        // The anchor moves along, or the lock would drag the body back to its old place.
        if (s.anchor) s.anchor->SetTransform(b2(position.translation), 0.0f);
    });
}

// Colliders.

ColliderHandle PhysicsWorld::insert_collider(const ColliderDesc& desc, BodyHandle parent) {
    Native& n = *native_;
    if (!n.bodies.get(parent)) return ColliderHandle::invalid();
    const ColliderHandle h = n.colliders.allocate();
    ColliderSlot& s = n.colliders.slots[h.index];
    s.desc = desc;
    s.parent = parent;
    // A shape that gives no fixtures leaves nothing to simulate, so the slot is handed back and
    // the caller gets an invalid handle.
    if (!n.rebuild_fixtures(s, h.index)) {
        n.colliders.release(h.index);
        return ColliderHandle::invalid();
    }
    return h;
}

bool PhysicsWorld::remove_collider(ColliderHandle h) {
    Native& n = *native_;
    ColliderSlot* s = n.colliders.get(h);
    if (!s) return false;
    // Must come before release, which resets the slot and with it the list of fixtures to destroy.
    n.destroy_fixtures(*s);
    n.colliders.release(h.index);
    return true;
}

bool PhysicsWorld::contains_collider(ColliderHandle h) const { return native_->colliders.get(h) != nullptr; }
std::size_t PhysicsWorld::collider_count() const { return native_->colliders.live; }

std::optional<ColliderState> PhysicsWorld::collider_state(ColliderHandle h) const {
    const ColliderSlot* s = native_->colliders.get(h);
    if (!s) return std::nullopt;
    ColliderState out{s->desc, s->parent, s->fixtures.size(), 0.0f};
    for (const b2Fixture* f : s->fixtures) {
        b2MassData m;
        f->GetMassData(&m);
        // Adds up the fixtures, so this is the collider's own share without the body's additional
        // mass.
        out.mass += m.mass;
    }
    return out;
}

namespace {

template <class F>
bool with_collider(PhysicsWorld::Native& n, ColliderHandle h, F&& f) {
    ColliderSlot* s = n.colliders.get(h);
    if (!s) return false;
    f(*s);
    return true;
}

}  // namespace

bool PhysicsWorld::set_collider_friction(ColliderHandle h, float friction) {
    return with_collider(*native_, h, [&](ColliderSlot& s) {
        s.desc.friction = friction;
        // Kept equal to desc, though the value used for a contact comes from desc in PreSolve.
        for (b2Fixture* f : s.fixtures) f->SetFriction(friction);
    });
}

bool PhysicsWorld::set_collider_restitution(ColliderHandle h, float restitution) {
    return with_collider(*native_, h, [&](ColliderSlot& s) {
        s.desc.restitution = restitution;
        for (b2Fixture* f : s.fixtures) f->SetRestitution(restitution);
    });
}

bool PhysicsWorld::set_collider_sensor(ColliderHandle h, bool is_sensor) {
    return with_collider(*native_, h, [&](ColliderSlot& s) {
        if (s.desc.is_sensor == is_sensor) return;
        s.desc.is_sensor = is_sensor;
        for (b2Fixture* f : s.fixtures) f->SetSensor(is_sensor);
    });
}

bool PhysicsWorld::set_collider_collision_groups(ColliderHandle h, InteractionGroups groups) {
    return with_collider(*native_, h, [&](ColliderSlot& s) {
        if (s.desc.collision_groups == groups) return;
        s.desc.collision_groups = groups;
        // Makes Box2D ask ShouldCollide again for contacts that already exist; otherwise a
        // touching pair would go on under the old groups.
        for (b2Fixture* f : s.fixtures) f->Refilter();
    });
}

bool PhysicsWorld::set_collider_solver_groups(ColliderHandle h, InteractionGroups groups) {
    return with_collider(*native_, h, [&](ColliderSlot& s) { s.desc.solver_groups = groups; });
}

bool PhysicsWorld::set_collider_friction_combine_rule(ColliderHandle h, CoefficientCombineRule rule) {
    return with_collider(*native_, h, [&](ColliderSlot& s) { s.desc.friction_combine_rule = rule; });
}

bool PhysicsWorld::set_collider_restitution_combine_rule(ColliderHandle h, CoefficientCombineRule rule) {
    return with_collider(*native_, h, [&](ColliderSlot& s) { s.desc.restitution_combine_rule = rule; });
}

bool PhysicsWorld::set_collider_shape(ColliderHandle h, SharedNativeShape shape) {
    Native& n = *native_;
    ColliderSlot* s = n.colliders.get(h);
    if (!s) return false;
    s->desc.shape = std::move(shape);
    // The return value stays true even if the new shape makes no fixtures. The collider is
    // released in that case, so contains_collider tells whether the handle still works.
    if (!n.rebuild_fixtures(*s, h.index)) n.colliders.release(h.index);
    return true;
}

bool PhysicsWorld::set_collider_position(ColliderHandle h, const Isometry& position) {
    Native& n = *native_;
    ColliderSlot* s = n.colliders.get(h);
    if (!s) return false;
    // An unchanged pose is filtered out because a rebuild destroys the fixtures together with
    // their contacts.
    if (s->desc.position == position) return true;
    s->desc.position = position;
    if (!n.rebuild_fixtures(*s, h.index)) n.colliders.release(h.index);
    return true;
}

// Joints.

JointHandle PhysicsWorld::insert_joint(const JointDesc& desc, BodyHandle body1, BodyHandle body2,
                                       PoolHandle<Node> node) {
    Native& n = *native_;
    // Box2D cannot join a body to itself, and both bodies must be live at insertion. Later body
    // changes are looser: they may leave the slot without a native joint.
    if (!n.bodies.get(body1) || !n.bodies.get(body2) || body1 == body2) return JointHandle::invalid();
    const JointHandle h = n.joints.allocate();
    JointSlot& s = n.joints.slots[h.index];
    s.desc = desc;
    s.body1 = body1;
    s.body2 = body2;
    s.node = node;
    // Last, because make_joint reads the description and the bodies from the slot.
    s.joint = n.make_joint(s);
    return h;
}

bool PhysicsWorld::remove_joint(JointHandle h) {
    Native& n = *native_;
    JointSlot* s = n.joints.get(h);
    if (!s) return false;
    if (s->joint) {
        // Box2D wakes the bodies on removal; keep their sleep as it was.
        b2Body* a = s->joint->GetBodyA();
        b2Body* b = s->joint->GetBodyB();
        // Read before the joint is destroyed, since that call is what wakes them.
        const bool a_awake = a->IsAwake(), b_awake = b->IsAwake();
        s->joint->GetUserData().pointer = 0;
        n.world.DestroyJoint(s->joint);
        a->SetAwake(a_awake);
        b->SetAwake(b_awake);
    }
    n.joints.release(h.index);
    return true;
}

bool PhysicsWorld::contains_joint(JointHandle h) const { return native_->joints.get(h) != nullptr; }
std::size_t PhysicsWorld::joint_count() const { return native_->joints.live; }

std::optional<PoolHandle<Node>> PhysicsWorld::node_of_joint(JointHandle h) const {
    const JointSlot* s = native_->joints.get(h);
    if (!s) return std::nullopt;
    return s->node;
}

std::optional<JointState> PhysicsWorld::joint_state(JointHandle h) const {
    const JointSlot* s = native_->joints.get(h);
    if (!s) return std::nullopt;
    return JointState{s->desc, s->body1, s->body2, s->node, Native::joint_position(s->joint)};
}

namespace {

// Stores the change first and then rebuilds the native joint from the slot. This happens on each
// call, even if the value is the same, and destroying the old joint wakes its bodies.
template <class F>
bool with_joint(PhysicsWorld::Native& n, JointHandle h, F&& f) {
    JointSlot* s = n.joints.get(h);
    if (!s) return false;
    f(*s);
    n.rebuild_joint(*s);
    return true;
}

}  // namespace

bool PhysicsWorld::set_joint_desc(JointHandle h, const JointDesc& desc) {
    // Replaces limits, motor and contacts flag along with the frames; a caller that wants to keep
    // some of them copies them from joint_state first.
    return with_joint(*native_, h, [&](JointSlot& s) { s.desc = desc; });
}

bool PhysicsWorld::set_joint_body1(JointHandle h, BodyHandle body) {
    // A handle that names no body, or the same body as the other side, is accepted: the slot then
    // has no native joint until a later change makes the pair valid.
    return with_joint(*native_, h, [&](JointSlot& s) { s.body1 = body; });
}

bool PhysicsWorld::set_joint_body2(JointHandle h, BodyHandle body) {
    return with_joint(*native_, h, [&](JointSlot& s) { s.body2 = body; });
}

bool PhysicsWorld::set_joint_motor(JointHandle h, const JointMotor& motor) {
    return with_joint(*native_, h, [&](JointSlot& s) { s.desc.motor = motor; });
}

bool PhysicsWorld::set_joint_contacts_enabled(JointHandle h, bool enabled) {
    return with_joint(*native_, h, [&](JointSlot& s) { s.desc.contacts_enabled = enabled; });
}

}  // namespace dim2
}  // namespace quarn
