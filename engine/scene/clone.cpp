// One-to-one copies of graphs and scenes: every node of the copy sits at its
// source's handle, so handles kept anywhere stay valid for the copy.
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

Graph::Handle Graph::copy_node_raw(Handle node, Graph& destination, NodeHandleRemap& map) const {
    auto place = [&](Handle h) {
        Node copy = pool_.borrow(h).clone();
        Base& base = copy.base_mut();
        base.children_.clear();
        base.parent_ = Handle::none();
        destination.add_node_at_handle(std::move(copy), h);
        map.insert(h, h);
    };

    // Depth first with an explicit stack (a long chain of nodes must not
    // exhaust the call stack): a child is linked under its parent once its
    // own subtree is copied, children in order.
    struct Frame {
        Handle node;
        std::size_t next_child = 0;
    };
    place(node);
    std::vector<Frame> frames{{node}};
    while (!frames.empty()) {
        const Frame top = frames.back();
        const auto& children = pool_.borrow(top.node).base().children();
        if (top.next_child < children.size()) {
            const Handle child = children[top.next_child];
            place(child);
            frames.push_back({child});
            continue;
        }
        frames.pop_back();
        if (frames.empty()) break;
        destination.link_nodes(top.node, frames.back().node);
        ++frames.back().next_child;
    }
    (void)destination[node];
    return node;
}

Graph Graph::clone() const {
    NodeHandleRemap map;
    return clone(map);
}

Graph Graph::clone(NodeHandleRemap& map) const {
    Graph copy;
    copy.sound_context_ = sound_context_.deep_clone();
    copy.physics_ = physics_;
    // A copy of a world takes only its settings.
    copy.physics2d_ = physics2d_;
    copy.user_data_ = user_data_;

    const Handle root = copy_node_raw(root_, copy, map);
    remap_handles(map, copy);
    if (copy.root_ != root)
        invariant_failed("Graph::clone: the copy's root is the copy of the source's root, got {} for {}",
                         to_string(copy.root_), to_string(root));

    if (lightmap_) {
        Lightmap lightmap = *lightmap_;
        lightmap.map.clear();
        for (const auto& [node, entries] : lightmap_->map) {
            auto mapped = map.try_get(node);
            if (!mapped) continue;
            std::vector<LightmapEntry> remapped = entries;
            for (LightmapEntry& entry : remapped)
                for (Handle& light : entry.lights)
                    if (auto l = map.try_get(light)) light = *l;
            lightmap.map.insert_or_assign(*mapped, std::move(remapped));
        }
        copy.lightmap_ = std::move(lightmap);
    }
    return copy;
}

std::pair<Scene, NodeHandleRemap> Scene::clone_one_to_one() const {
    NodeHandleRemap map;
    Scene copy;
    copy.graph = graph.clone(map);
    copy.rendering_options = rendering_options;
    copy.drawing_context = drawing_context;
    copy.sky_box = sky_box;
    copy.hdri_probes = hdri_probes;
    copy.hdri_probe_geometries = hdri_probe_geometries;
    copy.active_hdri_probes = active_hdri_probes;
    copy.hdri_probe_blend = hdri_probe_blend;
    copy.enabled = enabled;
    return {std::move(copy), std::move(map)};
}

}  // namespace quarn
