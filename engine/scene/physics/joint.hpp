#pragma once
// The scene node that ties two rigid-body nodes together with one library
// joint: ball, fixed, prismatic or revolute, with limits and a motor. The
// joint's axes and anchor are the joint node's own frame at the moment the
// anchor frames are computed.
#include <optional>
#include <string_view>
#include <variant>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/physics_world.hpp"

namespace quarn {

inline constexpr float JOINT_PI = 3.1415927f;

// A start and an end, as the limits of one axis.
struct JointRange {
    float start = -JOINT_PI;
    float end = JOINT_PI;
    void describe(Describer& d);
    bool operator==(const JointRange&) const = default;
};

struct BallJoint {
    bool x_limits_enabled = false;
    JointRange x_limits_angles;
    bool y_limits_enabled = false;
    JointRange y_limits_angles;
    bool z_limits_enabled = false;
    JointRange z_limits_angles;
    void describe(Describer& d);
    bool operator==(const BallJoint&) const = default;
};

struct FixedJoint {
    void describe(Describer& d);
    // No payload region at all.
    VisitResult visit(std::string_view, FieldVisitor&) { return {}; }
    bool operator==(const FixedJoint&) const = default;
};

struct PrismaticJoint {
    bool limits_enabled = false;
    // Metres along the joint's X axis.
    JointRange limits;
    void describe(Describer& d);
    bool operator==(const PrismaticJoint&) const = default;
};

struct RevoluteJoint {
    bool limits_enabled = false;
    // Radians about the joint's X axis.
    JointRange limits;
    void describe(Describer& d);
    bool operator==(const RevoluteJoint&) const = default;
};

using JointParams = std::variant<BallJoint, FixedJoint, PrismaticJoint, RevoluteJoint>;

template <>
struct VariantInfo<JointParams> {
    static constexpr std::string_view name = "JointParams";
};

struct JointMotorParams {
    float target_vel = 0.0f;
    float target_pos = 0.0f;
    float stiffness = 0.0f;
    float damping = 0.0f;
    float max_force = 0.0f;
    void describe(Describer& d);
    bool operator==(const JointMotorParams&) const = default;
};

struct LocalFrame {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    void describe(Describer& d);
    bool operator==(const LocalFrame&) const = default;
};

// The joint's anchor frame seen from body 1, then from body 2.
struct JointLocalFrames {
    LocalFrame body1;
    LocalFrame body2;
    void describe(Describer& d);
    bool operator==(const JointLocalFrames&) const = default;
};

// The library description of a joint of these parameters between the two
// anchor frames: locked and limited axes, no motor, contacts on.
NativeJointDesc convert_joint_params(const JointParams& params, const LocalFrame& frame1, const LocalFrame& frame2);

// The joint's frame (from its global transform) in the space of each body;
// scale in the transforms is dropped.
JointLocalFrames calculate_local_frames(const glm::mat4& joint_global, const glm::mat4& body1_global,
                                        const glm::mat4& body2_global);

class Joint : public NodeImpl<Joint> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::joint::Joint";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    Joint() = default;
    // Copies keep the anchor frames but never share the library joint.
    Joint(const Joint& other);
    Joint& operator=(const Joint& other);
    Joint(Joint&&) noexcept = default;
    Joint& operator=(Joint&&) noexcept = default;

    // Setters mark the value changed and needing sync; they give the old one.
    const JointParams& params() const { return *params_; }
    JointParams set_params(JointParams p) { return params_.set(std::move(p)); }
    const JointMotorParams& motor_params() const { return *motor_params_; }
    JointMotorParams set_motor_params(JointMotorParams p) { return motor_params_.set(p); }
    PoolHandle<Node> body1() const { return *body1_; }
    PoolHandle<Node> set_body1(PoolHandle<Node> h) { return body1_.set(h); }
    PoolHandle<Node> body2() const { return *body2_; }
    PoolHandle<Node> set_body2(PoolHandle<Node> h) { return body2_.set(h); }
    bool is_contacts_enabled() const { return *contacts_enabled_; }
    bool set_contacts_enabled(bool on) { return contacts_enabled_.set(on); }
    bool is_auto_rebind_enabled() const { return *auto_rebind_; }
    bool set_auto_rebind(bool on) { return auto_rebind_.set(on); }
    const std::optional<JointLocalFrames>& local_frames() const { return local_frames_; }
    ImpulseJointHandle native_handle() const { return native_; }

    void on_removed_from_graph(Graph& graph) override;
    void sync_native(PoolHandle<Node> self, NodeSyncContext& context) override;
    void on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;

    void describe(Describer& d);
    // The described form, except that an unknown joint kind fails the whole
    // joint instead of leaving the default kind in place.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

    Base base;

private:
    friend class JointBuilder;

    void create(PoolHandle<Node> self, NodeSyncContext& context);
    void push_changes(NodeSyncContext& context);

    InheritableValue<JointParams> params_;
    InheritableValue<JointMotorParams> motor_params_;
    InheritableValue<PoolHandle<Node>> body1_;
    InheritableValue<PoolHandle<Node>> body2_;
    InheritableValue<bool> contacts_enabled_{true};
    InheritableValue<bool> auto_rebind_{true};
    std::optional<JointLocalFrames> local_frames_;
    ImpulseJointHandle native_;
};

class JointBuilder {
public:
    explicit JointBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    JointBuilder with_params(JointParams p) && {
        params_ = std::move(p);
        return std::move(*this);
    }
    JointBuilder with_motor_params(JointMotorParams p) && {
        motor_params_ = p;
        return std::move(*this);
    }
    JointBuilder with_body1(PoolHandle<Node> h) && {
        body1_ = h;
        return std::move(*this);
    }
    JointBuilder with_body2(PoolHandle<Node> h) && {
        body2_ = h;
        return std::move(*this);
    }
    JointBuilder with_contacts_enabled(bool on) && {
        contacts_enabled_ = on;
        return std::move(*this);
    }
    JointBuilder with_auto_rebind(bool on) && {
        auto_rebind_ = on;
        return std::move(*this);
    }

    Joint build_joint() &&;
    Node build_node() && { return Node::make(std::move(*this).build_joint()); }
    // Adds the node at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    JointParams params_;
    JointMotorParams motor_params_;
    PoolHandle<Node> body1_;
    PoolHandle<Node> body2_;
    bool contacts_enabled_ = true;
    bool auto_rebind_ = true;
};

}  // namespace quarn
