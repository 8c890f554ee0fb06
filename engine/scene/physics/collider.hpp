/*
 * Keeps the collider's settings in InheritableValue wrappers: getters read the wrapped value,
 * while setters go through set(), which marks it for a later sync. The handle native_ ties the
 * node to its library collider, and the hooks for sync, transform changes and removal receive the
 * context or graph they work on as an argument. A builder gathers the same settings as plain
 * values and is then used up to produce a Collider, a Node or a node already added to a graph.
 */
#pragma once
// The scene node that gives its parent rigid body collision geometry: one
// library collider attached to the parent's body, kept in step with the
// node's fields.
#include <optional>
#include <string_view>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/coefficient_combine_rule.hpp"
#include "engine/scene/physics/collider_shape.hpp"
#include "engine/scene/physics/interaction_groups.hpp"
#include "engine/scene/physics/physics_world.hpp"

namespace quarn {

class Collider : public NodeImpl<Collider> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::collider::Collider";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    Collider() = default;
    // Copies have no library collider of their own yet.
    Collider(const Collider& other);
    Collider& operator=(const Collider& other);
    // Memberwise, so native_ travels with the values: the target takes over the link to the
    // library collider, where a copy starts without one.
    Collider(Collider&&) noexcept = default;
    Collider& operator=(Collider&&) noexcept = default;

    // Setters mark the value changed and needing sync; they give the old one.
    const ColliderShape& shape() const { return *shape_; }
    ColliderShape set_shape(ColliderShape s) { return shape_.set(std::move(s)); }
    float friction() const { return *friction_; }
    float set_friction(float v) { return friction_.set(v); }
    // An empty density is a state of its own, distinct from 0.0, so callers must test the optional
    // before using the number.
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
    // These hand out the wrapper itself, read-only, for callers that need its state as well as the
    // plain value that shape() and friction() return.
    const InheritableValue<ColliderShape>& shape_value() const { return shape_; }
    const InheritableValue<float>& friction_value() const { return friction_; }
    ColliderHandle native_handle() const { return native_; }

    void on_removed_from_graph(Graph& graph) override;
    void on_unlink(Graph& graph) override;
    void sync_native(PoolHandle<Node> self, NodeSyncContext& context) override;
    void on_local_transform_changed(NodeSyncContext& context) override;
    // Success carries no value; a failure carries its explanation as the error string.
    std::expected<void, std::string> validate(const Scene& scene) const override;

    void describe(Describer& d);

    // Public, unlike the settings below, so edits made to it directly do not pass through this
    // class's setters.
    Base base;

private:
    // Lets the builder reach the private wrappers, which have no other way in than the marking
    // setters.
    friend class ColliderBuilder;

    bool any_marked() const;
    void create(PoolHandle<Node> self, NodeSyncContext& context);
    void push_changes(PoolHandle<Node> self, NodeSyncContext& context);

    InheritableValue<ColliderShape> shape_;
    InheritableValue<float> friction_{0.0f};
    InheritableValue<std::optional<float>> density_;
    InheritableValue<float> restitution_{0.0f};
    InheritableValue<bool> is_sensor_{false};
    InheritableValue<InteractionGroups> collision_groups_;
    InheritableValue<InteractionGroups> solver_groups_;
    InheritableValue<CoefficientCombineRule> friction_combine_rule_{CoefficientCombineRule::Average};
    InheritableValue<CoefficientCombineRule> restitution_combine_rule_{CoefficientCombineRule::Average};
    // A plain handle rather than an InheritableValue: it links to a library object and is not a
    // setting.
    ColliderHandle native_;
};

class ColliderBuilder {
public:
    explicit ColliderBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    // The with_ methods can be called only on an rvalue: a chain of temporaries, or a named
    // builder passed through std::move. Each one moves the whole builder into its result, so a
    // named builder must not be used again after the call; carry on with the returned one. Calling
    // the same method twice keeps the later value.
    ColliderBuilder with_shape(ColliderShape s) && {
        shape_ = std::move(s);
        return std::move(*this);
    }
    ColliderBuilder with_friction(float v) && {
        friction_ = v;
        return std::move(*this);
    }
    // Passing std::nullopt clears a density set earlier in the chain.
    ColliderBuilder with_density(std::optional<float> v) && {
        density_ = v;
        return std::move(*this);
    }
    ColliderBuilder with_restitution(float v) && {
        restitution_ = v;
        return std::move(*this);
    }
    ColliderBuilder with_sensor(bool v) && {
        is_sensor_ = v;
        return std::move(*this);
    }
    ColliderBuilder with_collision_groups(InteractionGroups g) && {
        collision_groups_ = g;
        return std::move(*this);
    }
    ColliderBuilder with_solver_groups(InteractionGroups g) && {
        solver_groups_ = g;
        return std::move(*this);
    }
    ColliderBuilder with_friction_combine_rule(CoefficientCombineRule r) && {
        friction_combine_rule_ = r;
        return std::move(*this);
    }
    ColliderBuilder with_restitution_combine_rule(CoefficientCombineRule r) && {
        restitution_combine_rule_ = r;
        return std::move(*this);
    }

    Collider build_collider() &&;
    // Wraps the collider in a Node without adding it to a graph; the caller owns the result.
    Node build_node() && { return Node::make(std::move(*this).build_collider()); }
    // Adds the node at the graph's next free handle; link it under a rigid
    // body afterwards.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    // A default-constructed variant holds its first alternative, so without with_shape this is a
    // BallShape of radius 0.5. Reordering the alternatives of ColliderShape would change that
    // default.
    ColliderShape shape_;
    // The defaults from here on repeat the initializers in Collider: zero friction and
    // restitution, no sensor, Average for both combine rules. Change both places together, or a
    // built collider would start out different from a default-constructed one.
    float friction_ = 0.0f;
    std::optional<float> density_;
    float restitution_ = 0.0f;
    bool is_sensor_ = false;
    InteractionGroups collision_groups_;
    InteractionGroups solver_groups_;
    CoefficientCombineRule friction_combine_rule_ = CoefficientCombineRule::Average;
    CoefficientCombineRule restitution_combine_rule_ = CoefficientCombineRule::Average;
};

}  // namespace quarn
