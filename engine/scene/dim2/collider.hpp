#pragma once
// The scene node that gives its parent 2D rigid body collision geometry: one
// native collider attached to the parent's body, kept in step with the
// node's fields.
#include <optional>
#include <string_view>

#include "engine/scene/base.hpp"
#include "engine/scene/dim2/collider_shape.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/coefficient_combine_rule.hpp"
#include "engine/scene/physics/interaction_groups.hpp"

namespace quarn::dim2 {

class Collider : public NodeImpl<Collider> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::dim2::collider::Collider";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // Named "Collider 2D", a 1 x 1 box.
    Collider();
    // Copies have no native collider of their own yet.
    Collider(const Collider& other);
    Collider& operator=(const Collider& other);
    Collider(Collider&&) noexcept = default;
    Collider& operator=(Collider&&) noexcept = default;

    // Setters mark the value changed and needing sync; they give the old one.
    const ColliderShape& shape() const { return *shape_; }
    ColliderShape set_shape(ColliderShape s) { return shape_.set(std::move(s)); }
    float friction() const { return *friction_; }
    float set_friction(float v) { return friction_.set(v); }
    std::optional<float> density() const { return *density_; }
    std::optional<float> set_density(std::optional<float> v) { return density_.set(v); }
    float restitution() const { return *restitution_; }
    float set_restitution(float v) { return restitution_.set(v); }
    bool is_sensor() const { return *is_sensor_; }
    bool set_is_sensor(bool v) { return is_sensor_.set(v); }
    InteractionGroups collision_groups() const { return *collision_groups_; }
    InteractionGroups set_collision_groups(InteractionGroups g) { return collision_groups_.set(g); }
    InteractionGroups solver_groups() const { return *solver_groups_; }
    InteractionGroups set_solver_groups(InteractionGroups g) { return solver_groups_.set(g); }
    CoefficientCombineRule friction_combine_rule() const { return *friction_combine_rule_; }
    CoefficientCombineRule set_friction_combine_rule(CoefficientCombineRule r) { return friction_combine_rule_.set(r); }
    CoefficientCombineRule restitution_combine_rule() const { return *restitution_combine_rule_; }
    CoefficientCombineRule set_restitution_combine_rule(CoefficientCombineRule r) {
        return restitution_combine_rule_.set(r);
    }
    const InheritableValue<ColliderShape>& shape_value() const { return shape_; }
    const InheritableValue<float>& friction_value() const { return friction_; }
    const InheritableValue<bool>& is_sensor_value() const { return is_sensor_; }
    const InheritableValue<std::optional<float>>& density_value() const { return density_; }
    ColliderHandle native_handle() const { return native_; }

    void on_removed_from_graph(Graph& graph) override;
    void on_unlink(Graph& graph) override;
    void sync_native(PoolHandle<Node> self, NodeSyncContext& context) override;
    void on_local_transform_changed(NodeSyncContext& context) override;
    std::expected<void, std::string> validate(const Scene& scene) const override;

    void describe(Describer& d);

    Base base;

private:
    bool any_marked() const;
    void create(PoolHandle<Node> self, NodeSyncContext& context);
    void push_changes(PoolHandle<Node> self, NodeSyncContext& context);

    InheritableValue<ColliderShape> shape_{CuboidShape{}};
    InheritableValue<float> friction_{0.0f};
    InheritableValue<std::optional<float>> density_;
    InheritableValue<float> restitution_{0.0f};
    InheritableValue<bool> is_sensor_{false};
    InheritableValue<InteractionGroups> collision_groups_;
    InheritableValue<InteractionGroups> solver_groups_;
    InheritableValue<CoefficientCombineRule> friction_combine_rule_{CoefficientCombineRule::Average};
    InheritableValue<CoefficientCombineRule> restitution_combine_rule_{CoefficientCombineRule::Average};
    ColliderHandle native_;
};

// The collider's pose on its body: the local position's x and y and the
// angle about Z of the local rotation, atan2(m10, m00), or 0 when |m20| >= 1.
Isometry collider_local_pose(const Base& base);

}  // namespace quarn::dim2
