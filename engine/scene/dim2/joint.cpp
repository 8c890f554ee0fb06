/*
 * Keeps a scene node's joint settings in step with one native joint in the 2D physics world.
 * sync_native drives the rest: it removes the native joint of a disabled node, creates one when
 * the handle names none, and otherwise pushes the values whose sync flag is set. The anchor frames
 * link these steps: create stores them, a move of the node clears them, and push_changes then
 * computes them again from the global transforms. Creation needs both bodies to exist in the
 * physics world already, so until then create returns without effect and a later sync tries again.
 */
#include "engine/scene/dim2/joint.hpp"

#include <cmath>

#include <fmt/core.h>

#include "engine/scene/dim2/rigid_body.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"

namespace quarn::dim2 {

void BallJoint::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::joint::BallJoint",
           meta::Doc{" Ball joint locks any translational moves between two objects on the axis between objects, "
                     "but allows rigid bodies to perform relative rotations. The real world example is a human "
                     "shoulder, pendulum, etc."});
    d.field("limits_enabled", limits_enabled,
            meta::Doc{" Whether angular limits are enabled or not. Default is `false`"});
    d.field("limits_angles", limits_angles, meta::Doc{" Allowed angles range for the joint (in radians)."});
}

void FixedJoint::describe(Describer& d) { d.type("quarn_impl::scene::dim2::joint::FixedJoint"); }

void PrismaticJoint::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::joint::PrismaticJoint",
           meta::Doc{" Prismatic joint prevents any relative movement between two rigid-bodies, except for "
                     "relative translations along one axis. The real world example is a sliders that used to "
                     "support drawers."});
    d.field("limits_enabled", limits_enabled,
            meta::Doc{" Whether linear limits along local X axis of the joint are enabled or not. Default is "
                      "`false`"});
    d.field("limits", limits, meta::Doc{" Allowed linear distance range along local X axis of the joint."});
}

void LocalFrame::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::joint::LocalFrame");
    d.field("position", position);
    d.field("rotation", rotation);
}

void JointLocalFrames::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::joint::JointLocalFrames");
    d.field("body1", body1);
    d.field("body2", body2);
}

// Motor and contacts flag come out at their defaults whatever the node holds, so a caller that
// replaces a live joint's description has to fill them in afterwards.
JointDesc convert_joint_params(const JointParams& params, const JointLocalFrames& frames) {
    JointDesc d;
    d.frame1 = {frames.body1.position, frames.body1.rotation};
    d.frame2 = {frames.body2.position, frames.body2.rotation};
    if (const auto* ball = std::get_if<BallJoint>(&params)) {
        d.kind = JointKind::Ball;
        // Disabled limits leave d.limits empty, which make_joint takes as an unlimited axis; a
        // stored range of -0.5 to 0.5 has no effect until limits_enabled is set.
        if (ball->limits_enabled) d.limits = std::pair{ball->limits_angles.start, ball->limits_angles.end};
    } else if (const auto* prismatic = std::get_if<PrismaticJoint>(&params)) {
        d.kind = JointKind::Prismatic;
        if (prismatic->limits_enabled) d.limits = std::pair{prismatic->limits.start, prismatic->limits.end};
    } else {
        // FixedJoint is the one alternative left; a kind added to JointParams would also land here
        // unless it gets its own branch.
        d.kind = JointKind::Fixed;
    }
    return d;
}

namespace physics {

JointLocalFrames calculate_local_frames(const glm::mat4& joint_global, const glm::mat4& body1_global,
                                        const glm::mat4& body2_global) {
    const Isometry joint = isometry_of(joint_global);
    auto frame = [&](const glm::mat4& body_global) {
        // With the joint at (3, 1) and an unrotated body at (1, 1) the anchor is (2, 0). If that
        // body is turned by 90 degrees, the anchor becomes (0, -2) and the frame's rotation -90
        // degrees.
        const Isometry f = isometry_of(body_global).inverse() * joint;
        return LocalFrame{f.translation, f.rotation};
    };
    return {frame(body1_global), frame(body2_global)};
}

}  // namespace physics

namespace {

// The result can be null and callers test it before use: a handle that names no node is an
// ordinary state, for instance while a joint's bodies are still unassigned.
const RigidBody* rigid_body_at(const ObjectPool<Node>& nodes, PoolHandle<Node> h) {
    const Node* node = nodes.try_borrow(h);
    return node ? node->cast<RigidBody>() : nullptr;
}

}  // namespace

Uuid Joint::type_uuid() {
    static const Uuid id = Uuid::from_literal("b8d66eda-b69f-4c57-80ba-d76665573565");
    return id;
}

NodeConstructor Joint::constructor() {
    auto entry = [](const char* name, JointParams params) {
        // The closure holds the name as a bare pointer, so it must outlive the constructor entry,
        // as the string literals below do. The params are held by value, and each call builds a
        // new node from them.
        return NodeVariant{name, [name, params] {
                               return JointBuilder(BaseBuilder().with_name(name)).with_params(params).build_node();
                           }};
    };
    return NodeConstructor{
        .variants = {entry("Ball Joint 2D", BallJoint{}), entry("Prismatic Joint 2D", PrismaticJoint{}),
                     entry("Fixed Joint 2D", FixedJoint{})},
        .default_node = [] { return Node::make(Joint()); },
        .group = "Physics 2D",
        .assembly_name = "quarn-impl",
    };
}

// native_ starts invalid, so the copy's first sync_native goes to create and gets a joint of its
// own. A field added to the class must be added to this list too, or copies silently lose it.
Joint::Joint(const Joint& other)
    : NodeImpl<Joint>(other),
      base(other.base),
      params_(other.params_),
      motor_params_(other.motor_params_),
      body1_(other.body1_),
      body2_(other.body2_),
      contacts_enabled_(other.contacts_enabled_),
      local_frames_(other.local_frames_),
      native_(JointHandle::invalid()) {}

Joint& Joint::operator=(const Joint& other) {
    // Goes through the copy constructor and then the move assignment, so the rule about native_ is
    // written once.
    if (this != &other) *this = Joint(other);
    return *this;
}

void Joint::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Joint is used to restrict motion of two rigid bodies. There are numerous examples of joints "
                     "in real life: door hinge, ball joints in human arms, etc."},
           meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
    d.field("params", params_);
    d.field("motor_params", motor_params_);
    d.field("body1", body1_);
    d.field("body2", body2_);
    d.field("contacts_enabled", contacts_enabled_);
    // A damaged or missing region only costs the stored frames.
    d.field("local_frames", local_frames_, meta::Hidden{}, meta::Lenient{});
}

VisitResult Joint::visit(std::string_view name, FieldVisitor& v) {
    // Looks ahead at the stored variant index before the normal visit. JointParams has three
    // alternatives, so 0 to 2 pass and 3 fails the joint. A missing region is no error here and is
    // left to visit_described, which starts again from the same name once these region objects are
    // gone.
    if (v.is_reading() && v.has_region(name)) {
        auto region = v.enter_region(name);
        if (region && v.has_region("Params")) {
            auto params = v.enter_region("Params");
            if (params && v.has_region("Value")) {
                auto value = v.enter_region("Value");
                std::uint32_t id = 0;
                if (value && v.value("Id", id) && id >= std::variant_size_v<JointParams>)
                    return std::unexpected(FieldVisitError::unknown_id(VariantInfo<JointParams>::name, id));
            }
        }
    }
    return visit_described(*this, name, v);
}

void Joint::sync_native(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics2d;
    // remove_joint ignores a handle that names no live joint, so a node that stays disabled can
    // pass here on each sync. The anchor frames are kept, and enabling the node again rebuilds the
    // joint from them.
    if (!base.is_globally_enabled()) {
        world.remove_joint(native_);
        native_ = JointHandle::invalid();
        return;
    }
    // The handle also stops naming a joint when Box2D destroys it together with one of its bodies;
    // the node then takes the create path again.
    if (world.contains_joint(native_)) push_changes(context);
    else create(self, context);
}

void Joint::create(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics2d;
    const RigidBody* b1 = rigid_body_at(context.nodes, *body1_);
    const RigidBody* b2 = rigid_body_at(context.nodes, *body2_);
    // A body node may exist before its native body does. Returning with native_ still invalid
    // makes the next sync try again.
    if (!b1 || !b2 || !world.contains_body(b1->native_handle()) || !world.contains_body(b2->native_handle())) return;
    // Stored frames win over the current transforms, so a loaded or copied joint keeps its anchors
    // even if the bodies stand elsewhere now. The argument of value_or is evaluated in either
    // case.
    const JointLocalFrames frames = local_frames_.value_or(physics::calculate_local_frames(
        base.global_transform(), b1->base.global_transform(), b2->base.global_transform()));
    JointDesc desc = convert_joint_params(*params_, frames);
    desc.contacts_enabled = *contacts_enabled_;
    // Refused when both bodies are one; the next pass tries again.
    const JointHandle h = world.insert_joint(desc, b1->native_handle(), b2->native_handle(), self);
    if (!h.is_valid()) return;
    native_ = h;
    local_frames_ = frames;
    EngineLog::info(fmt::format("Native joint was created for node {}", base.name().view()));
}

// Expects native_ to name a live joint, which sync_native has checked; the joint_state results are
// dereferenced on that ground. The order matters: new params replace the whole description, so
// motor and contacts are pushed after them.
void Joint::push_changes(NodeSyncContext& context) {
    PhysicsWorld& world = context.physics2d;
    const ObjectPool<Node>& nodes = context.nodes;
    const JointHandle h = native_;
    if (body1_.take_needs_sync()) {
        if (const RigidBody* b = rigid_body_at(nodes, *body1_)) world.set_joint_body1(h, b->native_handle());
    }
    if (body2_.take_needs_sync()) {
        if (const RigidBody* b = rigid_body_at(nodes, *body2_)) world.set_joint_body2(h, b->native_handle());
    }
    if (params_.take_needs_sync()) {
        // Takes the anchors from the native joint rather than from local_frames_, which may be
        // empty at this point after a move.
        const JointDesc current = world.joint_state(h)->desc;
        JointDesc desc = convert_joint_params(
            *params_, {{current.frame1.translation, current.frame1.rotation},
                       {current.frame2.translation, current.frame2.rotation}});
        // The contacts flag holds over a change of kind; the motor does not.
        desc.contacts_enabled = *contacts_enabled_;
        world.set_joint_desc(h, desc);
    }
    if (motor_params_.take_needs_sync()) {
        // The flag is already taken here, so the warning appears once per change and not on each
        // sync.
        if (std::holds_alternative<FixedJoint>(*params_)) {
            EngineLog::warn("Try to modify motor parameters for unsupported joint type, this operation will be ignored.");
        } else {
            const JointMotorParams& p = *motor_params_;
            world.set_joint_motor(h, JointMotor{true, p.target_vel, p.target_pos, p.stiffness, p.damping, p.max_force});
            const JointState state = *world.joint_state(h);
            // Box2D does not simulate bodies that are asleep, so both are woken for the new motor
            // to act.
            world.wake_up(state.body1);
            world.wake_up(state.body2);
        }
    }
    if (contacts_enabled_.take_needs_sync()) world.set_joint_contacts_enabled(h, *contacts_enabled_);
    // Empty frames mean that the node moved since they were computed. This runs last so that it
    // converts the params pushed above; with a body missing the frames stay empty and the next
    // sync tries again.
    if (!local_frames_) {
        const RigidBody* b1 = rigid_body_at(nodes, *body1_);
        const RigidBody* b2 = rigid_body_at(nodes, *body2_);
        if (b1 && b2) {
            const JointLocalFrames frames = physics::calculate_local_frames(
                base.global_transform(), b1->base.global_transform(), b2->base.global_transform());
            // Re-anchoring keeps the contacts flag and the motor.
            const JointDesc current = world.joint_state(h)->desc;
            JointDesc desc = convert_joint_params(*params_, frames);
            desc.contacts_enabled = current.contacts_enabled;
            desc.motor = current.motor;
            world.set_joint_desc(h, desc);
            local_frames_ = frames;
        }
    }
}

void Joint::on_global_transform_changed(const glm::mat4& m, NodeSyncContext&) {
    // Compares element by element with a tolerance of 0.001: a shift of 0.0005 keeps the anchors,
    // a shift of 0.01 drops them for push_changes to compute anew.
    if (moved_beyond_tolerance(m, base.global_transform())) local_frames_.reset();
}

void Joint::on_removed_from_graph(Graph& graph) {
    graph.physics2d().remove_joint(native_);
    native_ = JointHandle::invalid();
    EngineLog::info(fmt::format("Native joint 2D was removed for node: {}", base.name().view()));
}

// Reports the first problem only: with both bodies missing the message names the first one. It
// tests the node handles, not whether native bodies exist.
std::expected<void, std::string> Joint::validate(const Scene& scene) const {
    const ObjectPool<Node>& nodes = scene.graph.pool();
    if (!rigid_body_at(nodes, *body1_))
        return std::unexpected(
            std::string("2D Joint has invalid or unassigned handle to a first body, the joint will not operate!"));
    if (!rigid_body_at(nodes, *body2_))
        return std::unexpected(
            std::string("2D Joint has invalid or unassigned handle to a second body, the joint will not operate!"));
    return {};
}

// Consumes the builder. The joint has neither anchor frames nor a native handle yet, so create
// computes the frames from the transforms found at the first successful sync.
Joint JointBuilder::build_joint() && {
    Joint j;
    j.base = std::move(base_builder_).build_base();
    j.params_ = InheritableValue<JointParams>(std::move(params_));
    j.motor_params_ = InheritableValue<JointMotorParams>(motor_params_);
    j.body1_ = InheritableValue<PoolHandle<Node>>(body1_);
    j.body2_ = InheritableValue<PoolHandle<Node>>(body2_);
    j.contacts_enabled_ = InheritableValue<bool>(contacts_enabled_);
    return j;
}

PoolHandle<Node> JointBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn::dim2
