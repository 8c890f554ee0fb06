/*
 * Keeps a rigid body node and its counterpart in the physics world in step, in both directions.
 * The function sync_native creates or removes the native body to match the node's enabled state,
 * pushes marked fields and runs queued actions. In turn, on_global_transform_changed sends a move
 * of the node to the world, and update brings the simulated pose and velocities back. They share
 * native_: while it is invalid, moves and read-backs do nothing, and the next sync of an enabled
 * node makes a new body.
 */
#include "engine/scene/physics/rigid_body.hpp"

#include <cmath>
#include <cstring>

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/nearest_rotation.hpp"

namespace quarn {

namespace {

NativeBodyKind native_kind(RigidBodyType t) {
    switch (t) {
        case RigidBodyType::Dynamic: return NativeBodyKind::Dynamic;
        case RigidBodyType::Static: return NativeBodyKind::Fixed;
        case RigidBodyType::KinematicPositionBased: return NativeBodyKind::KinematicPositionBased;
        case RigidBodyType::KinematicVelocityBased: return NativeBodyKind::KinematicVelocityBased;
    }
    // Reached only for a value outside the named kinds, such as one cast from a bad number.
    return NativeBodyKind::Dynamic;
}

// A native pose is only a position and a rotation, so the fourth column gives the position and the
// upper 3x3 part, which may carry scale, is reduced to a rotation.
NativePose pose_of(const glm::mat4& m) { return {glm::vec3(m[3]), nearest_rotation(glm::mat3(m))}; }

// The mass is passed on in both cases; centre of mass and inertia are filled in only for the
// Additional kind.
NativeAdditionalMass additional_mass(float mass, const RigidBodyMassPropertiesType& t) {
    NativeAdditionalMass m;
    m.mass = mass;
    if (t.kind == RigidBodyMassPropertiesType::Kind::Additional) {
        m.has_inertia = true;
        m.center_of_mass = t.center_of_mass;
        m.principal_inertia = t.principal_inertia;
    }
    return m;
}

}  // namespace

void RigidBodyMassPropertiesType::describe(Describer& d) {
    d.type("quarn_impl::scene::rigidbody::RigidBodyMassPropertiesType",
           meta::Doc{" Possible types of rigidbody mass properties"});
    if (kind == Kind::Additional) {
        d.field("Additional@center_of_mass", center_of_mass, meta::Display{"Center Of Mass"},
                meta::Doc{"Local to rigidbody center of mass"});
        d.field("Additional@principal_inertia", principal_inertia, meta::Display{"Principal Inertia"},
                meta::Doc{"Resistance of the rigid-body wrt. the angular movements"});
    }
}

// Serves both reading and writing. The id goes first because it decides whether the two vectors
// follow.
VisitResult RigidBodyMassPropertiesType::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t id = std::uint32_t(kind);
    QUARN_VISIT_TRY(v.value("Id", id));
    if (v.is_reading()) {
        // Checked before the cast, so an id such as 2 gives an error and leaves the object as it
        // was. Past this point the object is reset, so no vectors from an earlier value survive
        // the read.
        if (id > 1) return std::unexpected(FieldVisitError::unknown_id("RigidBodyMassPropertiesType", id));
        *this = {};
        kind = Kind(id);
    }
    if (kind == Kind::Additional) {
        QUARN_VISIT_TRY(v.value("CenterOfMass", center_of_mass));
        QUARN_VISIT_TRY(v.value("PrincipalInertia", principal_inertia));
    }
    return {};
}

Uuid RigidBody::type_uuid() {
    static const Uuid id = Uuid::from_literal("4be15a7c-3566-49c4-bba8-2f4ccc57ffed");
    return id;
}

NodeConstructor RigidBody::constructor() {
    return NodeConstructor{
        .variants = {{"Rigid Body",
                      [] { return RigidBodyBuilder(BaseBuilder().with_name("Rigid Body")).build_node(); }}},
        .default_node = [] { return Node::make(RigidBody()); },
        .group = "Physics",
        .assembly_name = "quarn-impl",
    };
}

// A copy starts with an invalid handle, and the next sync of an enabled copy creates its own body.
// A shared handle would let one node move or remove the other's body. Queued actions and both
// rotation memos are not carried over either. The list is written by hand, so a new field must be
// added here or copies will not receive it.
RigidBody::RigidBody(const RigidBody& other)
    : NodeImpl<RigidBody>(other),
      base(other.base),
      lin_vel_(other.lin_vel_),
      ang_vel_(other.ang_vel_),
      lin_damping_(other.lin_damping_),
      ang_damping_(other.ang_damping_),
      body_type_(other.body_type_),
      mass_(other.mass_),
      x_rotation_locked_(other.x_rotation_locked_),
      y_rotation_locked_(other.y_rotation_locked_),
      z_rotation_locked_(other.z_rotation_locked_),
      translation_locked_(other.translation_locked_),
      ccd_enabled_(other.ccd_enabled_),
      can_sleep_(other.can_sleep_),
      dominance_(other.dominance_),
      gravity_scale_(other.gravity_scale_),
      mass_properties_type_(other.mass_properties_type_),
      native_(RigidBodyHandle::invalid()),
      sleeping_(other.sleeping_),
      reset_forces_(other.reset_forces_) {}

RigidBody& RigidBody::operator=(const RigidBody& other) {
    // The temporary is moved in, which needs a move assignment operator; with only this operator
    // the line would call itself without end.
    if (this != &other) *this = RigidBody(other);
    return *this;
}

void RigidBody::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Rigid body is a physics entity that responsible for the dynamics and kinematics of the solid. "
                     "Use this node when you need to simulate real-world physics in your game.\n\n # Sleeping\n\n "
                     "Rigid body that does not move for some time will go asleep. This means that the body will not "
                     "move unless it is woken up by some other moving body. This feature allows to save CPU "
                     "resources."},
           meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("lin_vel", lin_vel_);
    d.field("ang_vel", ang_vel_);
    d.field("lin_damping", lin_damping_);
    d.field("ang_damping", ang_damping_);
    d.field("body_type", body_type_);
    d.field("mass", mass_, meta::Min{0.0}, meta::Step{0.05});
    d.field("x_rotation_locked", x_rotation_locked_);
    d.field("y_rotation_locked", y_rotation_locked_);
    d.field("z_rotation_locked", z_rotation_locked_);
    d.field("translation_locked", translation_locked_);
    d.field("ccd_enabled", ccd_enabled_);
    d.field("can_sleep", can_sleep_);
    d.field("dominance", dominance_);
    d.field("gravity_scale", gravity_scale_);
    d.field("mass_properties_type", mass_properties_type_, meta::Lenient{});
}

// Builds the native body from the node's current values. The pose comes from the global transform,
// which must be up to date when this runs.
void RigidBody::create_body(PoolHandle<Node> self, PhysicsWorld& world) {
    NativeBodyDesc d;
    d.kind = native_kind(*body_type_);
    d.pose = pose_of(base.global_transform());
    d.lin_vel = *lin_vel_;
    d.ang_vel = *ang_vel_;
    d.gravity_scale = *gravity_scale_;
    d.lin_damping = *lin_damping_;
    d.ang_damping = *ang_damping_;
    d.can_sleep = *can_sleep_;
    d.ccd_enabled = *ccd_enabled_;
    d.dominance = *dominance_;
    d.locked_axes = {*translation_locked_, *x_rotation_locked_, *y_rotation_locked_, *z_rotation_locked_};
    d.additional_mass = additional_mass(*mass_, *mass_properties_type_);
    d.user_data = NativeUserData::from_node(self);
    native_ = world.insert_body(d);
    EngineLog::info(fmt::format("Native rigid body was created for node {}", base.name().view()));
}

// Sends the fields whose mark is set, and taking a mark clears it. The caller must first check
// that the world still holds the body, or the change would be lost along with its mark.
void RigidBody::push_changes(PhysicsWorld& world) {
    const RigidBodyHandle h = native_;
    if (body_type_.take_needs_sync()) world.set_body_kind(h, native_kind(*body_type_));
    if (lin_vel_.take_needs_sync()) world.set_lin_vel(h, *lin_vel_);
    if (ang_vel_.take_needs_sync()) world.set_ang_vel(h, *ang_vel_);
    // Mass and mass kind share one setter that takes both, so a change to either sends the pair.
    if (mass_.take_needs_sync()) world.set_additional_mass(h, additional_mass(*mass_, *mass_properties_type_));
    if (mass_properties_type_.take_needs_sync())
        world.set_additional_mass(h, additional_mass(*mass_, *mass_properties_type_));
    if (lin_damping_.take_needs_sync()) world.set_lin_damping(h, *lin_damping_);
    if (ang_damping_.take_needs_sync()) world.set_ang_damping(h, *ang_damping_);
    if (ccd_enabled_.take_needs_sync()) world.set_ccd_enabled(h, *ccd_enabled_);
    if (can_sleep_.take_needs_sync()) world.set_can_sleep(h, *can_sleep_);
    // Every flag is taken, so none stays pending.
    const bool translation = translation_locked_.take_needs_sync();
    const bool x = x_rotation_locked_.take_needs_sync();
    const bool y = y_rotation_locked_.take_needs_sync();
    const bool z = z_rotation_locked_.take_needs_sync();
    const bool locks = translation || x || y || z;
    if (locks)
        world.set_locked_axes(h, {*translation_locked_, *x_rotation_locked_, *y_rotation_locked_, *z_rotation_locked_});
    if (dominance_.take_needs_sync()) world.set_dominance(h, *dominance_);
    if (gravity_scale_.take_needs_sync()) world.set_gravity_scale(h, *gravity_scale_);
}

// A disabled node loses its body, an enabled node without one gets it, and an enabled node with a
// body has its changes sent. After a creation, queued actions wait for the next call.
void RigidBody::sync_native(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics;
    if (!base.is_globally_enabled()) {
        if (native_.is_valid()) world.remove_body(native_);
        native_ = RigidBodyHandle::invalid();
        return;
    }
    if (!native_.is_valid()) {
        create_body(self, world);
        return;
    }
    // Looks at the marks without clearing them. A field that push_changes handles must be listed
    // here too, or a change to it alone would not get past the early return below.
    const bool marked = body_type_.needs_sync() || lin_vel_.needs_sync() || ang_vel_.needs_sync() ||
                        mass_.needs_sync() || mass_properties_type_.needs_sync() || lin_damping_.needs_sync() ||
                        ang_damping_.needs_sync() || ccd_enabled_.needs_sync() || can_sleep_.needs_sync() ||
                        translation_locked_.needs_sync() || x_rotation_locked_.needs_sync() ||
                        y_rotation_locked_.needs_sync() || z_rotation_locked_.needs_sync() ||
                        dominance_.needs_sync() || gravity_scale_.needs_sync();
    // An idle body leaves here without locking the queue. The reset_forces_ test is needed because
    // forces from an earlier sync must be cleared even when nothing else changed.
    if (!marked && !reset_forces_ && !actions_.maybe_pending()) return;
    auto actions = actions_.lock();
    // A stale handle keeps its marks for when the body is back.
    if (!world.contains_body(native_)) return;
    push_changes(world);
    const RigidBodyHandle h = native_;
    // A force lasts until the next sync that gets this far. If one sync adds (0,10,0), it raises
    // reset_forces_, and the next one clears that force before adding new ones. The flag is
    // lowered before the loop because the loop may raise it again.
    if (reset_forces_) {
        reset_forces_ = false;
        world.reset_forces(h);
    }
    for (const ApplyAction& action : *actions) {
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
                    // The remaining action carries both a translation and a rotation. A new action
                    // type without its own branch would land here and fail to compile if it lacks
                    // either member.
                    world.set_next_kinematic_position(h, {a.translation, a.rotation});
                }
            },
            action);
    }
    // Emptied after the loop, under the guard taken above, so the actions are not run again. The
    // return for a stale handle skips this and keeps them queued.
    actions_.clear(actions);
}

// Must be called while base still holds the old matrix, because the difference between the two
// decides whether the body is moved.
void RigidBody::on_global_transform_changed(const glm::mat4& m, NodeSyncContext& context) {
    const glm::mat4& current = base.global_transform();
    // Differences of up to 0.001 per element are ignored: a shift of 0.0005 is not sent, one of
    // 0.01 is.
    bool moved = false;
    for (int c = 0; c < 4 && !moved; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(m[c][r] - current[c][r]) > 0.001f) {
                moved = true;
                break;
            }
    if (!moved || !native_.is_valid()) return;
    // A body that only slides keeps its turn: the same bits give the same
    // rotation, so the fit is not run again.
    const glm::mat3 turn(m);
    PoseMemo& memo = pose_memo_;
    // A byte comparison treats 0.0 and -0.0 as different, which costs only a repeated fit. The
    // has_rotation test covers the first call, when the memo holds no result.
    if (!memo.has_rotation || std::memcmp(&memo.turn, &turn, sizeof turn) != 0) {
        memo.turn = turn;
        memo.rotation = nearest_rotation(turn);
        memo.has_rotation = true;
    }
    context.physics.set_pose(native_, NativePose{glm::vec3(m[3]), memo.rotation});
}

// Does nothing while the world is disabled or the node has no native body, so the node keeps its
// own transform and velocities.
void RigidBody::update(NodeUpdateContext& context) {
    PhysicsWorld& world = context.physics;
    if (!*world.enabled || !native_.is_valid()) return;
    // The map's fixed bodies are most of a scene's; their state is not read.
    const std::optional<NativeBodyKind> kind = world.body_kind(native_);
    if (!kind || *kind == NativeBodyKind::Fixed) return;
    const std::optional<NativeBodyMotion> state = world.body_motion(native_);
    if (!state || state->kind == NativeBodyKind::Fixed) return;
    const Node* parent = context.nodes.try_borrow(base.parent());
    const glm::mat4 parent_global = parent ? parent->base().global_transform() : glm::mat4(1.0f);
    // Compared as bytes: the same bits in give the same bits out.
    ReadBackMemo& memo = read_back_;
    // A parent that has not moved since the last read reuses its inverse. A matrix without an
    // inverse is replaced by the identity, and the world pose then serves as the local one.
    if (!memo.has_inverse || std::memcmp(&memo.parent_global, &parent_global, sizeof parent_global) != 0) {
        memo.parent_global = parent_global;
        memo.inverse = try_inverse(parent_global).value_or(glm::mat4(1.0f));
        memo.has_inverse = true;
    }
    const NativePose& pose = state->pose;
    // With a parent at (10,0,0) and the body at (12,1,0), both unrotated, the local position is
    // (2,1,0).
    const glm::mat4 local =
        memo.inverse * glm::translate(glm::mat4(1.0f), pose.translation) * glm::mat4_cast(pose.rotation);
    const glm::vec3 position(local[3]);
    const glm::mat3 turn(local);
    if (!memo.has_rotation || std::memcmp(&memo.turn, &turn, sizeof turn) != 0) {
        memo.turn = turn;
        memo.rotation = nearest_rotation(turn);
        memo.has_rotation = true;
    }
    const glm::quat rotation = memo.rotation;
    const Transform& t = base.local_transform();
    const bool position_changed = position != t.position().get();
    // A quaternion and its negative describe the same turn, so going from (1,0,0,0) to (-1,0,0,0)
    // is no change.
    const bool rotation_changed = rotation != t.rotation().get() && rotation != -t.rotation().get();
    if (position_changed || rotation_changed) {
        // Mutable access is taken only for a real change, so a body at rest leaves its transform
        // alone.
        Transform& tm = base.local_transform_mut();
        if (position_changed) tm.set_position(position);
        tm.set_rotation(rotation);
    }
    // Read back without the needs-sync mark, so it is not pushed again.
    lin_vel_.set_silent(state->lin_vel);
    lin_vel_.mark_modified();
    ang_vel_.set_silent(state->ang_vel);
    ang_vel_.mark_modified();
    sleeping_ = state->sleeping;
}

// The handle is invalidated after the removal, so a node that is synced again gets a new body
// instead of using a dead handle.
void RigidBody::on_removed_from_graph(Graph& graph) {
    graph.physics().remove_body(native_);
    native_ = RigidBodyHandle::invalid();
    EngineLog::info(fmt::format("Native rigid body was removed for node: {}", base.name().view()));
}

// Looks at direct children only, so a collider deeper down does not count. Triangle meshes and
// height fields are refused for dynamic bodies but not for the other kinds.
std::expected<void, std::string> RigidBody::validate(const Scene& scene) const {
    for (PoolHandle<Node> child : base.children()) {
        const Node* node = scene.graph.try_get(child);
        const Collider* collider = node ? node->cast<Collider>() : nullptr;
        if (!collider) continue;
        const bool static_only = std::holds_alternative<TrimeshShape>(collider->shape()) ||
                                 std::holds_alternative<HeightfieldShape>(collider->shape());
        if (static_only && *body_type_ == RigidBodyType::Dynamic)
            return std::unexpected(std::string(
                "The 3D rigid body is marked as dynamic, but uses the collider that cannot be dynamic. Consider "
                "making the rigid body static."));
        return {};
    }
    // Reached when no direct child is a collider, which includes a body without children.
    return std::unexpected(
        std::string("The 3D rigid body must have at least one 3D collider as a direct child node to work correctly!"));
}

// Uses up the builder, whose base part is moved out. No native body is made here; the first sync
// with the node enabled creates it.
RigidBody RigidBodyBuilder::build_rigid_body() && {
    RigidBody b;
    b.base = std::move(base_builder_).build_base();
    b.lin_vel_ = InheritableValue<glm::vec3>(lin_vel_);
    b.ang_vel_ = InheritableValue<glm::vec3>(ang_vel_);
    b.lin_damping_ = InheritableValue<float>(lin_damping_);
    b.ang_damping_ = InheritableValue<float>(ang_damping_);
    b.body_type_ = InheritableValue<RigidBodyType>(body_type_);
    b.mass_ = InheritableValue<float>(mass_);
    b.x_rotation_locked_ = InheritableValue<bool>(x_rotation_locked_);
    b.y_rotation_locked_ = InheritableValue<bool>(y_rotation_locked_);
    b.z_rotation_locked_ = InheritableValue<bool>(z_rotation_locked_);
    b.translation_locked_ = InheritableValue<bool>(translation_locked_);
    b.ccd_enabled_ = InheritableValue<bool>(ccd_enabled_);
    b.can_sleep_ = InheritableValue<bool>(can_sleep_);
    b.dominance_ = InheritableValue<std::int8_t>(dominance_);
    b.gravity_scale_ = InheritableValue<float>(gravity_scale_);
    b.mass_properties_type_ = InheritableValue<RigidBodyMassPropertiesType>(mass_properties_type_);
    b.sleeping_ = sleeping_;
    return b;
}

PoolHandle<Node> RigidBodyBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
