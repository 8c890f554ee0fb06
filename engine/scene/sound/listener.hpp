#pragma once
// Puts the scene's one sound listener at the node's position and
// orientation every tick.
#include "engine/scene/base.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"

namespace quarn::sound {

class Listener : public NodeImpl<Listener> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::sound::listener::Listener";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    Listener() = default;
    explicit Listener(Base base) : base(std::move(base)) {}

    void describe(Describer& d);
    // The empty box at the origin.
    BoundingBox local_bounding_box() const override;
    void sync_native(PoolHandle<Node> self, NodeSyncContext& context) override;

    Base base;
};

}  // namespace quarn::sound
