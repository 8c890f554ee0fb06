#pragma once
// The scene node that ties two 2D rigid-body nodes together with one native
// joint: ball (rotation free), prismatic (sliding along the joint's X axis)
// or fixed, with limits and a motor. The joint's anchor frames are computed
// from the current transforms when it has none, and again after it moved.
#include <optional>
#include <string_view>
#include <variant>

#include "engine/scene/base.hpp"
#include "engine/scene/dim2/physics_world.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/joint.hpp"

namespace quarn::dim2 {

struct BallJoint {
    bool limits_enabled = false;
    // Radians.
    JointRange limits_angles;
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
    // Along the joint's X axis.
    JointRange limits;
    void describe(Describer& d);
    bool operator==(const PrismaticJoint&) const = default;
};

using JointParams = std::variant<BallJoint, FixedJoint, PrismaticJoint>;

struct LocalFrame {
    glm::vec2 position{0.0f};
    UnitComplex rotation;
    void describe(Describer& d);
    bool operator==(const LocalFrame&) const = default;
};

struct JointLocalFrames {
    LocalFrame body1;
    LocalFrame body2;
    void describe(Describer& d);
    bool operator==(const JointLocalFrames&) const = default;
};

// The native description of these parameters between the two frames:
// contacts on, no motor.
JointDesc convert_joint_params(const JointParams& params, const JointLocalFrames& frames);

namespace physics {

// The joint's frame in each body's space, (B1^-1 * J, B2^-1 * J), of the
// 2D isometries of the three global transforms: the frame's translation is
// the anchor in the body's own coordinates, where the solver reads it.
JointLocalFrames calculate_local_frames(const glm::mat4& joint_global, const glm::mat4& body1_global,
                                        const glm::mat4& body2_global);

}  // namespace physics

class Joint : public NodeImpl<Joint> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::dim2::joint::Joint";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    Joint() = default;
    // Copies keep the anchor frames but never share the native joint.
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
    const std::optional<JointLocalFrames>& local_frames() const { return local_frames_; }
    JointHandle native_handle() const { return native_; }

    void on_removed_from_graph(Graph& graph) override;
    void sync_native(PoolHandle<Node> self, NodeSyncContext& context) override;
    void on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;

    void describe(Describer& d);
    // The described form, except that an unknown joint kind fails the whole
    // joint instead of leaving the kind in place.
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
    std::optional<JointLocalFrames> local_frames_;
    JointHandle native_;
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
};

}  // namespace quarn::dim2

namespace quarn {
template <>
struct VariantInfo<dim2::JointParams> {
    static constexpr std::string_view name = "JointParams";
};
}  // namespace quarn
