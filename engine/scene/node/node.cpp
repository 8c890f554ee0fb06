/*
 * Supplies the behaviour a node type gets when it overrides nothing, plus the Node box's debug
 * text and its link to a model resource. By default the event hooks do nothing, the bounds are a
 * unit cube and the work queries answer true, so a type takes part in updates unless it says
 * otherwise. should_be_rendered combines the world bounds with the mask, visibility and culling
 * state kept in the node's Base.
 */
#include "engine/scene/node/node.hpp"

#include <fmt/format.h>

#include "foundation/reflect/walk.hpp"

namespace quarn {

std::string NodeTrait::summary() const {
    const Base& b = base();
    std::string_view type = type_name();
    constexpr std::string_view prefix = "quarn_impl::scene::";
    // Shortens "quarn_impl::scene::mesh::Mesh" to "mesh::Mesh"; a name without the prefix stays
    // whole.
    if (type.starts_with(prefix)) type.remove_prefix(prefix.size());
    std::string out = fmt::format("{} {}<{}>", to_string(b.self_handle()), b.name().view(), type);
    const std::size_t children = b.children().size();
    if (children == 1) out += " 1 child";
    else if (children > 1) out += fmt::format(" {} children", children);
    if (!b.scripts().empty()) out += fmt::format(" {} scripts", b.scripts().size());
    if (b.is_resource_instance_root()) out += " root";
    if (b.original_handle_in_resource().is_some()) out += fmt::format(" from:{}", b.original_handle_in_resource());
    if (b.resource()) out += fmt::format(" {}", b.resource()->summary());
    return out;
}

BoundingBox NodeTrait::local_bounding_box() const { return BoundingBox::unit(); }

// Does not consult local_bounding_box, so a type that overrides only that one is still culled by
// the transformed unit cube.
BoundingBox NodeTrait::world_bounding_box() const { return BoundingBox::unit().transform(base().global_transform()); }

void NodeTrait::on_removed_from_graph(Graph&) {}
void NodeTrait::on_unlink(Graph&) {}
void NodeTrait::sync_native(PoolHandle<Node>, NodeSyncContext&) {}
void NodeTrait::on_global_transform_changed(const glm::mat4&, NodeSyncContext&) {}
void NodeTrait::on_local_transform_changed(NodeSyncContext&) {}
bool NodeTrait::is_alive() const { return true; }
void NodeTrait::update(NodeUpdateContext&) {}
CollectFlow NodeTrait::collect_render_data(RenderCollectContext&) { return CollectFlow::Continue; }

bool NodeTrait::should_be_rendered(const ViewFrustum* frustum, BitMask render_mask) const {
    const Base& b = base();
    if (!render_mask.intersects(*b.render_mask())) return false;
    if (!b.global_visibility() || !b.is_globally_enabled()) return false;
    // With no frustum given, or culling turned off on the node, the world box is not computed and
    // the node counts as visible.
    if (!frustum || !*b.frustum_culling()) return true;
    return frustum->is_intersects_aabb(world_bounding_box());
}

void NodeTrait::debug_draw(SceneDrawingContext&) {}

std::expected<void, std::string> NodeTrait::validate(const Scene&) const { return {}; }

bool NodeTrait::has_work_each_update() const { return true; }
bool NodeTrait::has_sync_work() const { return true; }
bool NodeTrait::has_update_work() const { return true; }

std::string Node::debug_text(bool alternate) const {
    if (!alternate) return fmt::format("Node({})", object_->debug_text(false));
    std::string inner = object_->debug_text(true);
    std::string indented = "    ";
    for (char c : inner) {
        indented += c;
        if (c == '\n') indented += "    ";
    }
    return fmt::format("Node(\n{},\n)", indented);
}

void Node::set_inheritance_data(PoolHandle<Node> original_handle, ResourceHandle<Model> model) {
    Base& b = object_->base_mut();
    b.set_resource(std::move(model));
    b.set_resource_instance_root(false);
    // Changes the flags only; the values keep what they held before the call.
    for_each_inheritable(*object_, [](InheritableFlags& flags, const std::type_info&) { flags.mark_unmodified(); });
    b.set_original_handle_in_resource(original_handle);
}

}  // namespace quarn
