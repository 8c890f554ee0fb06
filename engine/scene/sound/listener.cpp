#include "engine/scene/sound/listener.hpp"

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "engine/scene/graph/sound_context.hpp"

namespace quarn::sound {

Uuid Listener::type_uuid() {
    static const Uuid id = Uuid::from_literal("2c7dabc1-5666-4256-b020-01532701e4c6");
    return id;
}

NodeConstructor Listener::constructor() {
    return NodeConstructor{
        .variants = {{"Listener", [] { return Node::make(Listener(BaseBuilder().with_name("Listener").build_base())); }}},
        .default_node = [] { return Node::make(Listener()); },
        .group = "Sound",
        .assembly_name = "quarn-impl",
    };
}

void Listener::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"});
}

BoundingBox Listener::local_bounding_box() const { return BoundingBox::from_min_max(glm::vec3(0.0f), glm::vec3(0.0f)); }

void Listener::sync_native(PoolHandle<Node>, NodeSyncContext& context) {
    if (!base.is_globally_enabled()) return;
    const glm::mat4& m = base.global_transform();
    // Not normalised: the node's axes as they are. The renderer looks along
    // the z axis through a right-handed view, so the right ear is look × up
    // (up × look would be the left one and mirror every sound).
    const glm::vec3 look(m[2]);
    const glm::vec3 up(m[1]);
    const glm::vec3 side = glm::cross(look, up);
    auto state = context.sound_context.native().state();
    state->listener.position = glm::vec3(m[3]);
    // Rows side, up, look.
    state->listener.basis = glm::transpose(glm::mat3(side, up, look));
}

}  // namespace quarn::sound
