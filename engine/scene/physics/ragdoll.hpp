#pragma once
// The scene node that ties a tree of limbs (a bone paired with a rigid-body
// node) to a skeleton. Inactive, the limb bodies are kinematic and follow
// their bones; active, they are dynamic and the bones follow them. It makes
// no library objects itself: it only sets fields of the nodes it names.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"

namespace quarn {

struct Limb {
    PoolHandle<Node> bone;
    PoolHandle<Node> physical_bone;
    std::vector<Limb> children;

    void describe(Describer& d);
    bool operator==(const Limb&) const = default;

    // The step on this limb, then on each child depth first; the first
    // failure ends the walk and is returned.
    std::expected<void, std::string> iterate_recursive(
        const std::function<std::expected<void, std::string>(const Limb&)>& step) const;
};

class Ragdoll : public NodeImpl<Ragdoll> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::ragdoll::Ragdoll";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    // Setters mark the value changed; they give the old one.
    PoolHandle<Node> character_rigid_body() const { return *character_rigid_body_; }
    PoolHandle<Node> set_character_rigid_body(PoolHandle<Node> h) { return character_rigid_body_.set(h); }
    bool is_active() const { return *is_active_; }
    bool set_active(bool on) { return is_active_.set(on); }
    const Limb& root_limb() const { return *root_limb_; }
    Limb set_root_limb(Limb limb) { return root_limb_.set(std::move(limb)); }
    bool is_deactivate_colliders() const { return *deactivate_colliders_; }
    bool set_deactivate_colliders(bool on) { return deactivate_colliders_.set(on); }
    bool prev_enabled() const { return prev_enabled_; }

    void update(NodeUpdateContext& context) override;

    void describe(Describer& d);

    Base base;

private:
    struct Velocities {
        glm::vec3 lin, ang;
    };
    std::expected<void, std::string> limb_step(const Limb& limb, const std::optional<Velocities>& activation,
                                               NodeUpdateContext& context);
    void move_character_body(NodeUpdateContext& context);

    InheritableValue<PoolHandle<Node>> character_rigid_body_;
    InheritableValue<bool> is_active_{false};
    InheritableValue<Limb> root_limb_;
    InheritableValue<bool> deactivate_colliders_{false};
    bool prev_enabled_ = false;
};

}  // namespace quarn
