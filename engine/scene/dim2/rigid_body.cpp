/*
 * Keeps a scene node and its native 2D body in step, in both directions. sync_native carries
 * settings and queued actions to the physics world, and on_global_transform_changed carries a
 * moved node's pose there. After a step, update brings the simulated pose back as a transform
 * local to the parent, along with velocities and the sleep state. All of them go through native_,
 * which is invalid until sync_native creates the body and again once the node is disabled or
 * removed.
 */
#include "engine/scene/dim2/rigid_body.hpp"

#include <cmath>

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/dim2/collider.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/nearest_rotation.hpp"

namespace quarn::dim2 {

Uuid RigidBody::type_uuid() {
    static const Uuid id = Uuid::from_literal("0b242335-75a4-4c65-9685-3e82a8979047");
    return id;
}

NodeConstructor RigidBody::constructor() {
    return NodeConstructor{
        .variants = {{"Rigid Body", [] { return Node::make(RigidBody()); }}},
        .default_node = [] { return Node::make(RigidBody()); },
        .group = "Physics 2D",
        .assembly_name = "quarn-impl",
    };
}

RigidBody::RigidBody() { base = BaseBuilder().with_name("Rigid Body 2D").build_base(); }

// Members are listed by hand, so a new setting must be added here or copies will take its default.
// The action queue and the cached parent inverse are left out on purpose of the list and start out
// fresh.
RigidBody::RigidBody(const RigidBody& other)
    : NodeImpl<RigidBody>(other),
      base(other.base),
      lin_vel_(other.lin_vel_),
      ang_vel_(other.ang_vel_),
      lin_damping_(other.lin_damping_),
      ang_damping_(other.ang_damping_),
      body_type_(other.body_type_),
      mass_(other.mass_),
      rotation_locked_(other.rotation_locked_),
      translation_locked_(other.translation_locked_),
      ccd_enabled_(other.ccd_enabled_),
      can_sleep_(other.can_sleep_),
      dominance_(other.dominance_),
      gravity_scale_(other.gravity_scale_),
      native_(BodyHandle::invalid()),
      reset_forces_(other.reset_forces_),
      sleeping_(other.sleeping_) {}

RigidBody& RigidBody::operator=(const RigidBody& other) {
    // The temporary is an rvalue, so the inner assignment picks the move overload instead of
    // calling this one again.
    if (this != &other) *this = RigidBody(other);
    return *this;
}

// Covers the settings only. The native handle, queue, sleep flag, force flag and cached inverse
// are runtime state and are not described.
void RigidBody::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("lin_vel", lin_vel_);
    d.field("ang_vel", ang_vel_);
    d.field("lin_damping", lin_damping_);
    d.field("ang_damping", ang_damping_);
    d.field("body_type", body_type_);
    d.field("mass", mass_, meta::Min{0.0}, meta::Step{0.05});
    d.field("rotation_locked", rotation_locked_);
    d.field("translation_locked", translation_locked_);
    d.field("ccd_enabled", ccd_enabled_);
    d.field("can_sleep", can_sleep_);
    d.field("dominance", dominance_);
    d.field("gravity_scale", gravity_scale_);
}

// Looks at the marks without taking them. It has to name the same values as push_changes: one
// missing here would not reach the world until something else caused a synchronisation.
bool RigidBody::any_marked() const {
    return body_type_.needs_sync() || lin_vel_.needs_sync() || ang_vel_.needs_sync() || mass_.needs_sync() ||
           lin_damping_.needs_sync() || ang_damping_.needs_sync() || ccd_enabled_.needs_sync() ||
           can_sleep_.needs_sync() || translation_locked_.needs_sync() || rotation_locked_.needs_sync() ||
           dominance_.needs_sync() || gravity_scale_.needs_sync();
}

// Builds the body from the current values in one go. The sync marks are not taken here, so values
// still marked are pushed once more by the next sync_native.
void RigidBody::create_body(PoolHandle<Node> self, PhysicsWorld& world) {
    BodyDesc d;
    d.kind = *body_type_;
    // The body starts at the node's global pose, since the physics world knows nothing of parents.
    d.position = isometry_of(base.global_transform());
    d.lin_vel = *lin_vel_;
    d.ang_vel = *ang_vel_;
    d.gravity_scale = *gravity_scale_;
    d.lin_damping = *lin_damping_;
    d.ang_damping = *ang_damping_;
    d.additional_mass = *mass_;
    d.translation_locked = *translation_locked_;
    d.rotation_locked = *rotation_locked_;
    d.dominance = *dominance_;
    d.can_sleep = *can_sleep_;
    d.ccd_enabled = *ccd_enabled_;
    d.owner = self;
    native_ = world.insert_body(d);
    EngineLog::info(fmt::format("Native rigid body was created for node {}", base.name().view()));
}

// Taking a mark also clears it, so each changed value is sent once. Call this only with a handle
// the world still contains, or the marks would be used up for nothing.
void RigidBody::push_changes(PhysicsWorld& world) {
    const BodyHandle h = native_;
    if (body_type_.take_needs_sync()) world.set_body_kind(h, *body_type_);
    if (lin_vel_.take_needs_sync()) world.set_lin_vel(h, *lin_vel_);
    if (ang_vel_.take_needs_sync()) world.set_ang_vel(h, *ang_vel_);
    if (mass_.take_needs_sync()) world.set_additional_mass(h, *mass_);
    if (lin_damping_.take_needs_sync()) world.set_lin_damping(h, *lin_damping_);
    if (ang_damping_.take_needs_sync()) world.set_ang_damping(h, *ang_damping_);
    if (ccd_enabled_.take_needs_sync()) world.set_ccd_enabled(h, *ccd_enabled_);
    if (can_sleep_.take_needs_sync()) world.set_can_sleep(h, *can_sleep_);
    if (translation_locked_.take_needs_sync()) world.set_translation_locked(h, *translation_locked_);
    if (rotation_locked_.take_needs_sync()) world.set_rotation_locked(h, *rotation_locked_);
    if (dominance_.take_needs_sync()) world.set_dominance(h, *dominance_);
    if (gravity_scale_.take_needs_sync()) world.set_gravity_scale(h, *gravity_scale_);
}

// Picks the world call at compile time from the type held in the variant. Forces and torques also
// raise reset_forces_, so that the next synchronisation ends them; impulses and the other actions
// need no such follow-up.
void RigidBody::apply(const ApplyAction& action, PhysicsWorld& world) {
    const BodyHandle h = native_;
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, apply_action::Force>) {
                world.add_force(h, a.force);
                reset_forces_ = true;
            } else if constexpr (std::is_same_v<A, apply_action::Torque>) {
                world.add_torque(h, a.torque);
                reset_forces_ = true;
            } else if constexpr (std::is_same_v<A, apply_action::ForceAtPoint>) {
                world.add_force_at_point(h, a.force, a.point);
                reset_forces_ = true;
            } else if constexpr (std::is_same_v<A, apply_action::Impulse>) {
                world.apply_impulse(h, a.impulse);
            } else if constexpr (std::is_same_v<A, apply_action::TorqueImpulse>) {
                world.apply_torque_impulse(h, a.torque);
            } else if constexpr (std::is_same_v<A, apply_action::ImpulseAtPoint>) {
                world.apply_impulse_at_point(h, a.impulse, a.point);
            } else if constexpr (std::is_same_v<A, apply_action::WakeUp>) {
                world.wake_up(h);
            } else if constexpr (std::is_same_v<A, apply_action::NextTranslation>) {
                world.set_next_kinematic_translation(h, a.translation);
            } else if constexpr (std::is_same_v<A, apply_action::NextRotation>) {
                world.set_next_kinematic_rotation(h, a.rotation);
            } else {
                // This branch takes whatever type is left, now NextPosition. A new action needs
                // its own branch above, unless it too has a translation and a rotation meant for
                // this call.
                world.set_next_kinematic_position(h, Isometry{a.translation, a.rotation});
            }
        },
        action);
}

void RigidBody::sync_native(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics2d;
    if (!base.is_globally_enabled()) {
        // Disabling drops the body but not the settings or the queue, so enabling the node again
        // builds a new body from the node's values.
        world.remove_body(native_);
        native_ = BodyHandle::invalid();
        return;
    }
    if (!native_.is_valid()) {
        create_body(self, world);
        // Actions queued before the body existed are not applied in this call; they wait for the
        // next one.
        return;
    }
    // The usual exit for an idle body, taken before any locking. reset_forces_ is part of the test
    // because a force from the last round must end even when nothing new was asked for.
    if (!any_marked() && !reset_forces_ && !actions_.maybe_pending()) return;
    // One lock spans both applying and clearing; an action queued between the two would otherwise
    // be lost without being applied.
    auto actions = actions_.lock();
    // A stale handle keeps its marks and queue; no body is made again.
    if (!world.contains_body(native_)) return;
    push_changes(world);
    // Last round's forces go before the new actions are applied. In the other order the reset
    // would wipe out the forces just added, and the flag that apply raises for the next round
    // would be cleared.
    if (reset_forces_) {
        reset_forces_ = false;
        world.reset_forces(native_);
    }
    for (const ApplyAction& action : *actions) apply(action, world);
    actions_.clear(actions);
}

void RigidBody::on_global_transform_changed(const glm::mat4& m, NodeSyncContext& context) {
    // Compares with the matrix stored in base, so this has to run before base takes the new one.
    // Small differences are ignored, which keeps rounding from moving the body.
    if (!moved_beyond_tolerance(m, base.global_transform()) || !native_.is_valid()) return;
    context.physics2d.set_position(native_, isometry_of(m));
}

void RigidBody::update(NodeUpdateContext& context) {
    PhysicsWorld& world = context.physics2d;
    if (!*world.enabled || !native_.is_valid()) return;
    const std::optional<BodyMotion> state = world.body_motion(native_);
    // Static bodies are not moved by the simulation, so the node's transform stays in charge.
    // Their velocities and sleep flag are not read back either.
    if (!state || state->kind == RigidBodyType::Static) return;
    const Node* parent = context.nodes.try_borrow(base.parent());
    // A node without a reachable parent is treated as sitting in an unmoved frame.
    const glm::mat4 parent_global = parent ? parent->base().global_transform() : glm::mat4(1.0f);
    const Isometry& pose = state->position;
    glm::vec2 position = pose.translation;
    glm::quat rotation;
    if (parent_global == glm::mat4(1.0f)) {
        // In an unmoved frame the local pose is the body's own.
        const float turn = pose.rotation.angle();
        // A quaternion holds half the angle: a quarter turn about Z gives w = z = cos 45° = 0.707,
        // with x and y zero.
        rotation = glm::quat(std::cos(0.5f * turn), 0.0f, 0.0f, std::sin(0.5f * turn));
    } else {
        // The inverse is recomputed only when the parent's matrix changes. If the matrix has no
        // inverse, identity stands in and the global pose is used as the local one.
        const glm::mat4& inverse = parent_inverse_.get(
            parent_global, [](const glm::mat4& g) { return try_inverse(g).value_or(glm::mat4(1.0f)); });
        const glm::mat4 global = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(pose.translation, 0.0f)),
                                             pose.rotation.angle(), glm::vec3(0.0f, 0.0f, 1.0f));
        // Global is parent times local, so the inverse goes on the left. With the parent moved to
        // (10, 0) and the body at (12, 3), the local position is (2, 3).
        const glm::mat4 local = inverse * global;
        position = glm::vec2(local[3]);
        const std::optional<float> turn = plane_turn_angle(glm::mat3(local));
        // When no plane angle can be had from the matrix, nearest_rotation supplies the
        // quaternion, so rotation is set either way.
        rotation = turn ? glm::quat(std::cos(0.5f * *turn), 0.0f, 0.0f, std::sin(0.5f * *turn))
                        : nearest_rotation(glm::mat3(local));
    }
    const Transform& t = base.local_transform();
    const glm::vec3 current = t.position().get();
    const bool same_position = position == glm::vec2(current);
    // q and -q are the same rotation, so a mere change of sign does not count as movement.
    const bool same_rotation = rotation == t.rotation().get() || rotation == -t.rotation().get();
    if (!same_position || !same_rotation) {
        // Mutable access is taken only when something differs, leaving the transform of a resting
        // body untouched.
        Transform& tm = base.local_transform_mut();
        // The simulation has no depth, so the node keeps its own z. Scale is not written at all.
        tm.set_position(glm::vec3(position, current.z));
        tm.set_rotation(rotation);
    }
    // Read back without the needs-sync mark, so it is not pushed again.
    lin_vel_.set_silent(state->lin_vel);
    lin_vel_.set_flags(InheritableFlags::MODIFIED);
    ang_vel_.set_silent(state->ang_vel);
    ang_vel_.set_flags(InheritableFlags::MODIFIED);
    sleeping_ = state->sleeping;
}

void RigidBody::on_removed_from_graph(Graph& graph) {
    graph.physics2d().remove_body(native_);
    // With the handle invalid, a later sync_native creates a new body if the node is used in a
    // graph again.
    native_ = BodyHandle::invalid();
    EngineLog::info(fmt::format("Native rigid body was removed for node: {}", base.name().view()));
}

// Children that are gone or are not colliders are skipped. The first collider found settles the
// result, and running out of children means there is none.
std::expected<void, std::string> RigidBody::validate(const Scene& scene) const {
    for (PoolHandle<Node> child : base.children()) {
        const Node* node = scene.graph.try_get(child);
        const Collider* collider = node ? node->cast<Collider>() : nullptr;
        if (!collider) continue;
        // Triangle meshes and height fields are refused for dynamic bodies only; kinematic and
        // static ones may use them.
        const bool static_only = std::holds_alternative<TrimeshShape>(collider->shape()) ||
                                 std::holds_alternative<HeightfieldShape>(collider->shape());
        if (static_only && *body_type_ == RigidBodyType::Dynamic)
            return std::unexpected(std::string(
                "The 2D rigid body is marked as dynamic, but uses the collider that cannot be dynamic. Consider "
                "making the rigid body static."));
        return {};
    }
    return std::unexpected(
        std::string("The 2D rigid body must have at least one 2D collider as a direct child node to work correctly!"));
}

}  // namespace quarn::dim2
