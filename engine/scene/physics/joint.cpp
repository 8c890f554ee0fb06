/*
 * Keeps one library joint in step with a scene node. Each sync pass goes through sync_native,
 * which removes the library joint of a disabled node, pushes changed values to an existing one, or
 * tries to create a missing one. The anchor frames in local_frames_ link the steps: they are
 * computed from the global transforms when absent, reused while present, and dropped when the node
 * moves with auto rebind on, so that the next push computes them again. The conversion from joint
 * parameters to locked and limited axes is a free function used by both creation and updates.
 */
#include "engine/scene/physics/joint.hpp"

#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/nearest_rotation.hpp"

namespace quarn {

void JointRange::describe(Describer& d) {
    d.type("quarn_impl::scene::joint::JointRange");
    d.field("start", start);
    d.field("end", end);
}

void BallJoint::describe(Describer& d) {
    d.type("quarn_impl::scene::joint::BallJoint",
           meta::Doc{" Ball joint locks any translational moves between two objects on the axis between objects, "
                     "but allows rigid bodies to perform relative rotations. The real world example is a human "
                     "shoulder, pendulum, etc."});
    d.field("x_limits_enabled", x_limits_enabled, meta::Doc{"Whether X angular limits are enabled or not. Default is `false`"});
    d.field("x_limits_angles", x_limits_angles,
            meta::Doc{"Allowed angle range around local X axis of the joint (in radians)."});
    d.field("y_limits_enabled", y_limits_enabled, meta::Doc{"Whether Y angular limits are enabled or not. Default is `false`"});
    d.field("y_limits_angles", y_limits_angles,
            meta::Doc{"Allowed angle range around local Y axis of the joint (in radians)."});
    d.field("z_limits_enabled", z_limits_enabled, meta::Doc{"Whether Z angular limits are enabled or not. Default is `false`"});
    d.field("z_limits_angles", z_limits_angles,
            meta::Doc{"Allowed angle range around local Z axis of the joint (in radians)."});
}

void FixedJoint::describe(Describer& d) {
    d.type("quarn_impl::scene::joint::FixedJoint",
           meta::Doc{" Fixed joint locks any relative movement between two bodies, as if they were welded "
                     "together."});
}

void PrismaticJoint::describe(Describer& d) {
    d.type("quarn_impl::scene::joint::PrismaticJoint",
           meta::Doc{" Prismatic joint prevents any relative movement between two rigid-bodies, except for "
                     "relative translations along one axis. The real world example is a sliders that used to "
                     "support drawers."});
    d.field("limits_enabled", limits_enabled,
            meta::Doc{"Whether linear limits along local joint X axis are enabled or not. Default is `false`"});
    d.field("limits", limits,
            meta::Doc{"The min and max relative position of the attached bodies along local X axis of the joint."});
}

void RevoluteJoint::describe(Describer& d) {
    d.type("quarn_impl::scene::joint::RevoluteJoint",
           meta::Doc{" Revolute joint prevents any relative movement between two rigid-bodies, except relative "
                     "rotations along one axis. The real world example is wheels, fans, gates, etc."});
    d.field("limits_enabled", limits_enabled,
            meta::Doc{"Whether angular limits around local X axis of the joint are enabled or not. Default is "
                      "`false`"});
    d.field("limits", limits, meta::Doc{"Allowed angle range around local X axis of the joint (in radians)."});
}

void JointMotorParams::describe(Describer& d) {
    d.type("quarn_impl::scene::joint::JointMotorParams", meta::Doc{" Parameters for a joint motor."});
    d.field("target_vel", target_vel, meta::Doc{"The target velocity of the motor."});
    d.field("target_pos", target_pos, meta::Doc{"The target position of the motor."});
    d.field("stiffness", stiffness, meta::Doc{"The stiffness coefficient of the motor\u2019s spring-like equation."});
    d.field("damping", damping, meta::Doc{"The damping coefficient of the motor\u2019s spring-like equation."});
    d.field("max_force", max_force, meta::Doc{"The maximum force this motor can deliver."});
}

void LocalFrame::describe(Describer& d) {
    d.type("quarn_impl::scene::joint::LocalFrame");
    d.field("position", position);
    d.field("rotation", rotation);
}

void JointLocalFrames::describe(Describer& d) {
    d.type("quarn_impl::scene::joint::JointLocalFrames");
    d.field("body1", body1);
    d.field("body2", body2);
}

namespace {

// Axis numbers index the description's limits and motors, and are also the bit positions in
// locked_axes: linear X, Y, Z are bits 0 to 2, angular X, Y, Z bits 3 to 5.
constexpr std::uint8_t LINEAR_X = 0;
constexpr std::uint8_t ANGULAR_X = 3;
constexpr std::uint8_t ANGULAR_Y = 4;
constexpr std::uint8_t ANGULAR_Z = 5;

std::pair<float, float> limit_of(const JointRange& r) { return {r.start, r.end}; }

NativePose pose_of(const LocalFrame& f) { return {f.position, f.rotation}; }

struct RigidTransform {
    glm::vec3 translation;
    glm::quat rotation;
};

// The fourth column is the translation. The upper 3x3 part may carry scale, so it is replaced by
// the nearest pure rotation before it becomes a quaternion.
RigidTransform rigid_of(const glm::mat4& m) { return {glm::vec3(m[3]), nearest_rotation(glm::mat3(m))}; }

// Null both when the handle yields no node and when the node has no RigidBody component, so
// callers need just one test for an unassigned, dead or wrong handle.
const RigidBody* rigid_body_at(const ObjectPool<Node>& nodes, PoolHandle<Node> h) {
    const Node* node = nodes.try_borrow(h);
    return node ? node->query_component<RigidBody>() : nullptr;
}

const Base* base_of_rigid_body(const ObjectPool<Node>& nodes, PoolHandle<Node> h) {
    const RigidBody* body = rigid_body_at(nodes, h);
    return body ? &body->base : nullptr;
}

// The motorised axes of each kind; none for the fixed joint.
std::vector<std::uint8_t> motor_axes(const JointParams& params) {
    struct Visitor {
        std::vector<std::uint8_t> operator()(const BallJoint&) const { return {ANGULAR_X, ANGULAR_Y, ANGULAR_Z}; }
        std::vector<std::uint8_t> operator()(const FixedJoint&) const { return {}; }
        std::vector<std::uint8_t> operator()(const PrismaticJoint&) const { return {LINEAR_X}; }
        std::vector<std::uint8_t> operator()(const RevoluteJoint&) const { return {ANGULAR_X}; }
    };
    // The visitor has no catch-all overload, so a kind added to JointParams does not compile until
    // it is given its axes here and in convert_joint_params.
    return std::visit(Visitor{}, params);
}

}  // namespace

// Builds a fresh description each time and carries nothing over from an existing joint. Whatever
// the parameters and the two frames don't hold has to be set by the caller afterwards.
NativeJointDesc convert_joint_params(const JointParams& params, const LocalFrame& frame1, const LocalFrame& frame2) {
    NativeJointDesc d;
    d.frame1 = pose_of(frame1);
    d.frame2 = pose_of(frame2);
    d.contacts_enabled = true;
    struct Visitor {
        NativeJointDesc& d;
        void operator()(const BallJoint& j) const {
            // Bits 0 to 2: the three translations are locked and the three rotations stay free.
            d.locked_axes = 0x07;
            // A disabled limit leaves the axis entry as the description starts out, so the stored
            // angles have no effect until the flag is on.
            if (j.x_limits_enabled) d.limits[ANGULAR_X] = limit_of(j.x_limits_angles);
            if (j.y_limits_enabled) d.limits[ANGULAR_Y] = limit_of(j.y_limits_angles);
            if (j.z_limits_enabled) d.limits[ANGULAR_Z] = limit_of(j.z_limits_angles);
        }
        void operator()(const FixedJoint&) const { d.locked_axes = 0x3F; }
        void operator()(const PrismaticJoint& j) const {
            // All six bits except bit 0, LINEAR_X: the bodies can only slide along X.
            d.locked_axes = 0x3E;
            // JointRange has the same defaults for each kind, so limits switched on without a
            // range of their own allow a slide of about 3.14 metres either way.
            if (j.limits_enabled) d.limits[LINEAR_X] = limit_of(j.limits);
        }
        void operator()(const RevoluteJoint& j) const {
            // 0x37 is binary 110111, all bits except bit 3, ANGULAR_X: the bodies can only turn
            // about X.
            d.locked_axes = 0x37;
            if (j.limits_enabled) d.limits[ANGULAR_X] = limit_of(j.limits);
        }
    };
    std::visit(Visitor{d}, params);
    return d;
}

// Expresses one world frame in two body spaces. Taken back to the world through the transforms
// used here, both results meet in the joint's own frame, so the joint starts without an error to
// correct.
JointLocalFrames calculate_local_frames(const glm::mat4& joint_global, const glm::mat4& body1_global,
                                        const glm::mat4& body2_global) {
    const RigidTransform joint = rigid_of(joint_global);
    auto frame_for = [&](const glm::mat4& body_global) {
        const RigidTransform body = rigid_of(body_global);
        // The conjugate equals the inverse only for a unit quaternion, which a rotation from
        // rigid_of is.
        const glm::quat inverse = glm::conjugate(body.rotation);
        // For a joint at (3, 0, 0) and an unrotated body at (1, 0, 0) the position is (2, 0, 0);
        // with the body turned 90 degrees about Y it is (0, 0, 2). The offset is not divided by
        // the body's scale, so it stays in world units.
        return LocalFrame{inverse * (joint.translation - body.translation), inverse * joint.rotation};
    };
    return {frame_for(body1_global), frame_for(body2_global)};
}

Uuid Joint::type_uuid() {
    static const Uuid id = Uuid::from_literal("439d48f5-e3a3-4255-aa08-353c1ca42e3b");
    return id;
}

NodeConstructor Joint::constructor() {
    // Each variant's callback captures its name and parameters by value and builds a new node per
    // call, so nodes made from one entry share no state. The name is a bare pointer and must
    // outlive the entry, as the string literals below do.
    auto entry = [](const char* name, JointParams params) {
        return NodeVariant{name, [name, params] {
                                          return JointBuilder(BaseBuilder().with_name(name))
                                              .with_params(params)
                                              .build_node();
                                      }};
    };
    return NodeConstructor{
        .variants = {entry("Revolute Joint", RevoluteJoint{}), entry("Ball Joint", BallJoint{}),
                     entry("Prismatic Joint", PrismaticJoint{}), entry("Fixed Joint", FixedJoint{})},
        .default_node = [] { return Node::make(Joint()); },
        .group = "Physics",
        .assembly_name = "quarn-impl",
    };
}

// Written out only because of native_: a copied handle would let two nodes change and remove the
// same library joint. The copy gets its own on a later sync pass. A new member has to be added to
// this list by hand, or copies silently lose it.
Joint::Joint(const Joint& other)
    : NodeImpl<Joint>(other),
      base(other.base),
      params_(other.params_),
      motor_params_(other.motor_params_),
      body1_(other.body1_),
      body2_(other.body2_),
      contacts_enabled_(other.contacts_enabled_),
      auto_rebind_(other.auto_rebind_),
      local_frames_(other.local_frames_),
      native_(ImpulseJointHandle::invalid()) {}

Joint& Joint::operator=(const Joint& other) {
    // The temporary goes through the copy constructor and is then taken by move assignment, so the
    // rule about native_ is kept in one place and the operator does not call itself. Without the
    // self test, j = j would forget the handle of its own library joint.
    if (this != &other) *this = Joint(other);
    return *this;
}

// native_ is left out of the description, since a handle has meaning only in the physics world
// that issued it.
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
    d.field("auto_rebind", auto_rebind_);
    // A damaged region only costs the stored frames.
    d.field("local_frames", local_frames_, meta::Hidden{}, meta::Lenient{});
}

VisitResult Joint::visit(std::string_view name, FieldVisitor& v) {
    // Looks ahead at the stored kind before the normal read. JointParams has four alternatives, so
    // ids 0 to 3 pass and 4 fails. The regions are opened in nested scopes that end before
    // visit_described goes through the same data from the top. If a region or the id is absent,
    // nothing is decided here and the normal read deals with it.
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

// Safe to run on each pass, whatever the state: it compares the node with the world and takes one
// of three ways. Since local_frames_ survives disabling, a joint that is enabled again comes back
// with its old anchors unless a move has dropped them.
void Joint::sync_native(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics;
    if (!base.is_globally_enabled()) {
        world.remove_joint(native_);
        native_ = ImpulseJointHandle::invalid();
        return;
    }
    // Asks the world instead of testing the handle for validity, so a joint that the world no
    // longer holds is created again.
    if (world.contains_joint(native_)) push_changes(context);
    else create(self, context);
}

// Needs a joint that the world holds: the results of joint_state are dereferenced without a test,
// on the strength of the check in sync_native.
void Joint::push_changes(NodeSyncContext& context) {
    PhysicsWorld& world = context.physics;
    const ObjectPool<Node>& nodes = context.nodes;
    const ImpulseJointHandle h = native_;
    if (body1_.take_needs_sync()) {
        if (const RigidBody* b = rigid_body_at(nodes, *body1_)) world.set_joint_body1(h, b->native_handle());
    }
    if (body2_.take_needs_sync()) {
        if (const RigidBody* b = rigid_body_at(nodes, *body2_)) world.set_joint_body2(h, b->native_handle());
    }
    if (params_.take_needs_sync()) {
        // The anchors come from the library joint, not from local_frames_, which may be empty at
        // this point. Their rotations are normalised again before they go into the new
        // description.
        const NativeJointDesc current = world.joint_state(h)->desc;
        const LocalFrame f1{current.frame1.translation, glm::normalize(current.frame1.rotation)};
        const LocalFrame f2{current.frame2.translation, glm::normalize(current.frame2.rotation)};
        world.set_joint_desc(h, convert_joint_params(*params_, f1, f2));
    }
    if (motor_params_.take_needs_sync()) {
        // The axes follow the current kind, so a kind changed in the same pass already counts.
        // Only the fixed joint gives an empty list.
        const std::vector<std::uint8_t> axes = motor_axes(*params_);
        if (axes.empty()) {
            EngineLog::warn("Try to modify motor parameters for unsupported joint type, this operation will be ignored.");
        } else {
            const JointMotorParams& p = *motor_params_;
            const NativeJointMotor motor{true, p.target_vel, p.target_pos, p.stiffness, p.damping, p.max_force};
            // One set of parameters serves all axes: a ball joint gets the same target, stiffness
            // and force limit about X, Y and Z.
            for (std::uint8_t axis : axes) world.set_joint_motor(h, axis, motor);
            const NativeJointState state = *world.joint_state(h);
            if (world.wake_up(state.body1)) world.wake_up(state.body2);
        }
    }
    if (contacts_enabled_.take_needs_sync()) world.set_joint_contacts_enabled(h, *contacts_enabled_);
    // Empty after a move with auto rebind on. The anchors are then taken from where the joint and
    // the bodies are now. If either body is not found, local_frames_ stays empty and the next pass
    // tries again.
    if (!local_frames_) {
        const Base* b1 = base_of_rigid_body(nodes, *body1_);
        const Base* b2 = base_of_rigid_body(nodes, *body2_);
        if (b1 && b2) {
            JointLocalFrames frames =
                calculate_local_frames(base.global_transform(), b1->global_transform(), b2->global_transform());
            world.set_joint_desc(h, convert_joint_params(*params_, frames.body1, frames.body2));
            local_frames_ = frames;
        }
    }
}

// Does not take any needs-sync flag, so values that were flagged before the joint existed are
// still pushed on the pass after creation.
void Joint::create(PoolHandle<Node> self, NodeSyncContext& context) {
    PhysicsWorld& world = context.physics;
    const RigidBody* b1 = rigid_body_at(context.nodes, *body1_);
    const RigidBody* b2 = rigid_body_at(context.nodes, *body2_);
    // The body nodes may exist before their library bodies do. Returning quietly leaves native_
    // invalid, which makes the next sync pass try again.
    if (!b1 || !b2 || !world.contains_body(b1->native_handle()) || !world.contains_body(b2->native_handle())) return;
    // Frames that are already present, copied from another joint or read from storage, win over
    // the current transforms. Recomputing them would move the anchors to wherever the bodies
    // happen to be now.
    if (!local_frames_)
        local_frames_ =
            calculate_local_frames(base.global_transform(), b1->base.global_transform(), b2->base.global_transform());
    NativeJointDesc desc = convert_joint_params(*params_, local_frames_->body1, local_frames_->body2);
    // The conversion always switches contacts on, so the node's own setting has to be written
    // after it and before the insertion.
    desc.contacts_enabled = *contacts_enabled_;
    // Refused when both bodies are one; the next pass tries again.
    const ImpulseJointHandle h = world.insert_joint(desc, b1->native_handle(), b2->native_handle(), self);
    if (!h.is_valid()) return;
    native_ = h;
    EngineLog::info(fmt::format("Native joint was created for node {}", base.name().view()));
}

// Has to run while base still holds the previous global transform; if the new one were stored
// first, the two matrices would be equal and no move would be seen. It only drops the frames and
// leaves the computing to the sync pass. With auto rebind off the anchors stay fixed to the bodies
// however the node moves.
void Joint::on_global_transform_changed(const glm::mat4& m, NodeSyncContext&) {
    if (!*auto_rebind_) return;
    const glm::mat4& current = base.global_transform();
    // Compares element by element, so rotation and scale count as well as position. A shift of
    // 0.0005 along one axis keeps the frames, one of 0.002 drops them.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            // A NaN on either side counts as a move.
            if (!(std::abs(m[c][r] - current[c][r]) <= 0.001f)) {
                local_frames_.reset();
                return;
            }
}

void Joint::on_removed_from_graph(Graph& graph) {
    graph.physics().remove_joint(native_);
    // With the handle cleared, a node that is put into a graph again gets a new library joint
    // instead of using a stale handle.
    native_ = ImpulseJointHandle::invalid();
    EngineLog::info(fmt::format("Native joint was removed for node: {}", base.name().view()));
}

// Reports one problem at a time: with both handles bad, only the first body is mentioned. It tests
// the nodes alone, not whether their library bodies exist yet.
std::expected<void, std::string> Joint::validate(const Scene& scene) const {
    const ObjectPool<Node>& nodes = scene.graph.pool();
    if (!rigid_body_at(nodes, *body1_))
        return std::unexpected(
            std::string("3D Joint has invalid or unassigned handle to a first body, the joint will not operate!"));
    if (!rigid_body_at(nodes, *body2_))
        return std::unexpected(
            std::string("3D Joint has invalid or unassigned handle to a second body, the joint will not operate!"));
    return {};
}

// Uses up the builder, since the base and the parameters are moved out. The anchor frames and the
// library handle keep their defaults; they depend on the graph and the physics world, so the sync
// passes fill them in.
Joint JointBuilder::build_joint() && {
    Joint j;
    j.base = std::move(base_builder_).build_base();
    j.params_ = InheritableValue<JointParams>(std::move(params_));
    j.motor_params_ = InheritableValue<JointMotorParams>(motor_params_);
    j.body1_ = InheritableValue<PoolHandle<Node>>(body1_);
    j.body2_ = InheritableValue<PoolHandle<Node>>(body2_);
    j.contacts_enabled_ = InheritableValue<bool>(contacts_enabled_);
    j.auto_rebind_ = InheritableValue<bool>(auto_rebind_);
    return j;
}

PoolHandle<Node> JointBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
