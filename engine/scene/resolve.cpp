// Finishing a graph read from a file: nodes connected, instances linked to
// their model resources and brought in line with them, light maps applied.
#include "engine/scene/resolve.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/resource/model.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "foundation/reflect/walk.hpp"

namespace quarn {

namespace {

using Handle = PoolHandle<Node>;

// A snapshot, so that relink_and_inherit can replace nodes in their slots without walking the pool
// it changes.
std::vector<Handle> live_handles(const Graph& graph) {
    std::vector<Handle> out;
    for (const auto& [h, node] : graph.pool().pairs()) out.push_back(h);
    return out;
}

std::string model_name(const ModelResource& model) {
    const auto& path = model.kind().path();
    return path.empty() ? model.resource_uuid().to_string() : path.generic_string();
}

// The model node standing for `node`, or none.
Handle find_model_node(const Model& model, const Node& node) {
    const Graph& mg = model.scene().graph;
    if (model.mapping() == NodeMappingMode::UseNames) {
        // The first match in pool order wins, so several model nodes of one name all resolve to
        // the same one. Names decide alone here, whatever handle the node had stored.
        for (const auto& [h, candidate] : mg.pool().pairs())
            if (candidate.base().name() == node.base().name()) return h;
        return Handle::none();
    }
    const Handle original = node.base().original_handle_in_resource();
    // The stored handle may date from an earlier state of the model, hence the check against its
    // present pool.
    return mg.is_valid_handle(original) ? original : Handle::none();
}

// The nodes of the instance under `root`: the root's subtree without the
// parts linked to other resources (or to none). Preorder.
std::vector<Handle> instance_nodes(const Graph& graph, Handle root) {
    std::vector<Handle> out;
    const auto& model = graph[root].base().resource();
    std::vector<Handle> stack{root};
    while (!stack.empty()) {
        const Handle h = stack.back();
        stack.pop_back();
        const Base& base = graph[h].base();
        // Skipping a node also skips its children, as they are never pushed: a node deeper down
        // that links to this model again is not part of the instance. The root passes unchecked,
        // and if it has no model it is the only node returned.
        if (h != root && !(base.resource() && model && *base.resource() == *model)) continue;
        out.push_back(h);
        // Pushed in reverse, so the first child is popped first and the order stays preorder.
        for (auto it = base.children().rbegin(); it != base.children().rend(); ++it) stack.push_back(*it);
    }
    return out;
}

// Returned as a list of its own, because callers remove and add nodes while they go through it. A
// handle in it can go stale on the way, when an instance nested in another is removed along with
// it, so callers test each one again.
std::vector<Handle> instance_roots(const Graph& graph) {
    std::vector<Handle> out;
    for (const auto& [h, node] : graph.pool().pairs())
        if (node.base().is_resource_instance_root() && node.base().resource()) out.push_back(h);
    return out;
}

// Model node -> instance node over the instance; a model node claimed twice
// keeps its first claimant.
NodeHandleRemap instance_map(const Graph& graph, Handle root) {
    NodeHandleRemap map;
    for (Handle h : instance_nodes(graph, root)) {
        const Handle original = graph[h].base().original_handle_in_resource();
        if (original.is_none()) continue;
        // The first claimant is the first in preorder, thus a node nearer the root wins over one
        // in its own subtree.
        if (auto first = map.try_get(original)) {
            EngineLog::warn(fmt::format("Nodes {} and {} of the instance at {} both stand for model node {}; the first "
                                        "one is kept.",
                                        to_string(*first), to_string(h), to_string(root), to_string(original)));
            continue;
        }
        map.insert(original, h);
    }
    return map;
}

}  // namespace

// Renews each node's link to its model node and then takes over the values the node has not
// modified. The link and the hook's changes go into the node's Base before the type check, since
// that Base is what a replaced node carries on.
void relink_and_inherit(Graph& graph, std::span<const std::type_index> ignored,
                        const std::function<void(const Node& model_node, Node& node)>& hook) {
    for (Handle h : live_handles(graph)) {
        Node& node = graph[h];
        const std::optional<ModelResource> resource = node.base().resource();
        if (!resource || !*resource) continue;
        ResourceDataRef<Model> model = resource->data();
        // Still loading or failed: the node keeps what it has.
        if (!model) continue;

        const Handle model_handle = find_model_node(*model, node);
        if (model_handle.is_none()) {
            EngineLog::warn(fmt::format("Node {} ({}) has no counterpart in model {}; it will be removed!",
                                        node.base().name_owned(), to_string(h), model_name(*resource)));
            // Only the link is cleared here. The removal comes in restore_instance_integrity,
            // which finds that no model node answers to the empty handle; the graph's own root is
            // kept even then.
            node.base_mut().set_original_handle_in_resource(Handle::none());
            continue;
        }
        const Node& model_node = model->scene().graph[model_handle];
        node.base_mut().set_original_handle_in_resource(model_handle);
        hook(model_node, node);

        if (node->type_id() != model_node->type_id()) {
            EngineLog::warn(fmt::format("The type of node {} ({}) differs from its model node's in {}; the node is "
                                        "replaced by a copy of the model node.",
                                        node.base().name_owned(), to_string(h), model_name(*resource)));
            // The clone's values are marked unmodified so that they count as inherited from the
            // model. The node's own Base goes in after that, which keeps its place in the
            // hierarchy and its own modified marks.
            Node fixed = model_node.clone();
            mark_inheritables_unmodified(*fixed, ignored);
            fixed.base_mut() = node.base();
            // Written into the same slot, so h stays valid and the handles by which parent,
            // children and others refer to the node still hold.
            graph.pool_mut()[h] = std::move(fixed);
        }
        // Looked up anew through h, as the slot may hold the replacement by now.
        inherit_unmodified(*graph[h], *model_node, ignored);
    }
    EngineLog::info("Finished relinking instances with their model resources and inheriting their properties.");
}

// For each instance root: drops the instance if its model failed, removes nodes the model no
// longer has, then copies in the ones the instance lacks. The pieces returned tell
// remap_instance_handles which nodes are fresh copies, so both need the same graph with no
// removals in between.
std::vector<RestoredPiece> restore_instance_integrity(Graph& graph, const InstantiationHook& instantiate) {
    std::vector<RestoredPiece> pieces;
    std::size_t instances = 0;
    std::size_t added = 0;
    for (Handle root : instance_roots(graph)) {
        // An earlier round may have removed this root together with the instance around it.
        if (!graph.is_valid_handle(root)) continue;
        const ModelResource resource = *graph[root].base().resource();
        if (resource.is_failed()) {
            if (root == graph.root()) continue;
            EngineLog::warn(fmt::format("Model {} of the instance at {} failed to load; the instance is removed!",
                                        model_name(resource), to_string(root)));
            graph.remove_node(root);
            continue;
        }
        ResourceDataRef<Model> model = resource.data();
        // A model still loading is no reason to remove anything; the instance is left as it is and
        // not counted.
        if (!model) continue;
        ++instances;
        const Graph& mg = model->scene().graph;

        // Nodes whose model nodes are gone go with their subtrees.
        for (Handle h : instance_nodes(graph, root)) {
            // In preorder a parent comes before its children, so a node may have gone with its
            // parent's subtree already.
            if (!graph.is_valid_handle(h) || mg.is_valid_handle(graph[h].base().original_handle_in_resource())) continue;
            if (h == graph.root()) continue;
            EngineLog::warn(fmt::format("Node {} ({}) of the instance at {} no longer exists in model {}; it is removed!",
                                        graph[h].base().name_owned(), to_string(h), to_string(root), model_name(resource)));
            graph.remove_node(h);
        }
        // The loop above can remove the instance root itself, when the model no longer has the
        // node it stands for.
        if (!graph.is_valid_handle(root) || mg.root().is_none()) continue;

        // Model nodes the instance lacks come in under their parents'
        // counterparts, each with its subtree.
        const NodeHandleRemap present = instance_map(graph, root);
        // Say the model is R with children A and B, and C under A, while the instance has only R
        // and B. R is present, so A and B are visited; A is lacking, so it is copied under R's
        // counterpart and brings C along, which is why the walk does not go below it; B is present
        // and adds nothing.
        std::vector<Handle> stack{mg.root()};
        while (!stack.empty()) {
            const Handle m = stack.back();
            stack.pop_back();
            if (present.contains(m)) {
                const auto& children = mg[m].base().children();
                for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
                continue;
            }
            const auto parent = present.try_get(mg[m].base().parent());
            // Children are pushed only below a present node, so a parent is missing just for the
            // model's root. If that has no counterpart, the instance gets nothing.
            if (!parent) continue;
            auto [copy, map] = instantiate(resource, *model, m);
            graph.link_nodes(copy, *parent);
            // After linking, so that the copy's global data is worked out under its new parent.
            graph.update_hierarchical_data_recursively(copy);
            added += map.size();
            pieces.push_back(RestoredPiece{root, copy, std::move(map)});
        }
    }
    EngineLog::info(fmt::format("Instance integrity restored: {} instances checked, {} nodes added.", instances, added));
    return pieces;
}

// Turns handles that point into the model's graph into handles of this graph. Left as they are,
// they would be read against the wrong pool and could name an unrelated node.
void remap_instance_handles(Graph& graph, std::span<const RestoredPiece> pieces) {
    for (Handle root : instance_roots(graph)) {
        if (!graph.is_valid_handle(root) || !graph[root].base().resource()->is_ok()) continue;
        // Built anew for each instance, so it covers the restored copies as well as the nodes that
        // were there before.
        const NodeHandleRemap map = instance_map(graph, root);
        FxHashSet<Handle> restored;
        for (const RestoredPiece& piece : pieces)
            if (piece.instance_root == root)
                for (const auto& [model_node, copy] : piece.map.entries()) restored.insert(copy);
        for (Handle h : instance_nodes(graph, root)) {
            // A restored copy holds the model's handles everywhere; other
            // nodes only in the values they took from the model.
            remap_node_handles(map, graph[h], UnmappedHandle::SetNone,
                               restored.contains(h) ? RemappedHandles::All : RemappedHandles::Inherited);
        }
    }
}

// The result is the key by which apply_lightmap looks up patches, so the order of the writes, the
// length prefixes and the constants are all part of the format: a change to any of them makes
// stored patches go unfound.
std::uint64_t surface_data_content_hash(const SurfaceData& data) {
    FxHasher t;
    const auto triangles = data.geometry_buffer().triangles();
    t.write_usize(triangles.size());
    for (const TriangleDefinition& tri : triangles) {
        t.write_usize(3);
        std::uint8_t bytes[12];
        // Lowest byte first whatever the machine's byte order: index 0x01020304 is hashed as 04 03
        // 02 01.
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t b = 0; b < 4; ++b) bytes[k * 4 + b] = std::uint8_t(tri[k] >> (8 * b));
        t.write_bytes(bytes, sizeof bytes);
    }
    FxHasher v;
    const auto raw = data.vertex_buffer().raw_data();
    v.write_usize(raw.size());
    v.write_bytes(raw.data(), raw.size());
    const std::uint64_t th = t.finish();
    // Not symmetric, so the two hashes cannot trade places. For th = 8 the shifts give 512 + 2 =
    // 514; overflow wraps, as the type is unsigned.
    return th ^ (v.finish() + 0x9E3779B9ull + (th << 6) + (th >> 2));
}

namespace {

// Why the patch cannot be applied to the data, or nothing.
std::optional<std::string> patch_problem(const SurfaceData& data, const SurfaceDataPatch& patch) {
    // Checks the whole patch before anything is written, so apply_patch can do without checks of
    // its own and does not stop halfway on a bad index.
    const std::uint64_t vertices = data.vertex_buffer().vertex_count();
    for (std::uint32_t v : patch.additional_vertices)
        if (v >= vertices) return fmt::format("additional vertex {} is past the {} vertices", v, vertices);
    // With 100 vertices and 4 additional ones the total is 104: triangles may use 0 to 103 and 104
    // coordinate pairs are needed. An additional vertex itself may only name one of the first 100.
    const std::uint64_t total = vertices + patch.additional_vertices.size();
    if (patch.second_tex_coords.size() != total)
        return fmt::format("{} second texture coordinates for {} vertices", patch.second_tex_coords.size(), total);
    for (const auto& tri : patch.triangles)
        for (std::uint32_t i : tri)
            if (i >= total) return fmt::format("triangle index {} is past the {} vertices", i, total);
    // No such attribute is fine, as apply_patch adds it; one already there must be able to take
    // the two floats written per vertex.
    const VertexAttribute* second = data.vertex_buffer().attribute(VertexAttributeUsage::TexCoord1);
    if (second && (second->data_type != VertexAttributeDataType::F32 || second->size < 2))
        return std::string("the second texture coordinates are not two floats");
    return std::nullopt;
}

void apply_patch(SurfaceData& data, const SurfaceDataPatch& patch, std::uint8_t location) {
    VertexBufferRefMut vertices = data.modify_vertex_buffer();
    // Done first, so that a failure to add the attribute leaves triangles and vertices as they
    // were.
    if (!vertices.buffer().has_attribute(VertexAttributeUsage::TexCoord1)) {
        const VertexAttributeDescriptor second{VertexAttributeUsage::TexCoord1, VertexAttributeDataType::F32, 2, 0,
                                               location, false};
        if (auto added = vertices.add_attribute(second); !added) {
            EngineLog::warn("Unable to add second texture coordinates for a light map: " + added.error().text());
            return;
        }
    }
    {
        TriangleBufferRefMut triangles = data.modify_geometry_buffer();
        triangles.triangles().clear();
        for (const auto& t : patch.triangles) triangles.triangles().push_back(TriangleDefinition{{t[0], t[1], t[2]}});
    }
    // The patch's triangles count on the duplicates following the original vertices in this order.
    // The coordinates come after, because their indices run over the duplicates too.
    for (std::uint32_t v : patch.additional_vertices) (void)vertices.duplicate_vertex(v);
    for (std::uint32_t i = 0; i < patch.second_tex_coords.size(); ++i)
        (void)vertices.write_2_f32(i, VertexAttributeUsage::TexCoord1, patch.second_tex_coords[i]);
}

}  // namespace

// The order matters: nodes are connected, linked to their models and given inherited values, then
// instances are completed, and only then are handles remapped, since the map needs every node in
// place. The light map comes last, so that it works on the final meshes and surfaces.
void Graph::resolve() {
    EngineLog::info("Resolving graph...");

    for (auto&& [h, node] : pool_.pairs()) node.base_mut().on_connected_to_graph(h, message_sender_, script_message_sender_);

    // A node without a model has nothing to inherit from, so its values all count as its own.
    for (auto&& [h, node] : pool_.pairs())
        if (!node.base().resource()) mark_inheritables_modified(*node);

    // Navigation mesh data is never inherited piecewise; resource references
    // are taken whole.
    const std::type_index ignored[] = {typeid(UntypedResourceHandle)};
    relink_and_inherit(*this, ignored, [](const Node& model_node, Node& node) {
        // Taken from the model for each relinked node, whether or not the node has modified
        // values.
        node.base_mut().set_inv_bind_pose_transform(model_node.base().inv_bind_pose_transform());
    });

    // Before the restoring step, which works out the global data of new copies from parents
    // already in the graph.
    if (root_.is_some()) update_hierarchical_data_recursively(root_);

    auto pieces = restore_instance_integrity(*this, [this](const ModelResource& resource, const Model& model, Handle m) {
        NodeHandleMap copies;
        const Handle copy = quarn::copy_node_raw(model.scene().graph, m, *this, copies, resource);
        // The copy records model node to new node, the same direction as instance_map, so
        // remap_instance_handles can read the new handles from the values.
        NodeHandleRemap map;
        for (const auto& [from, to] : copies) map.insert(from, to);
        return std::pair{copy, std::move(map)};
    });
    remap_instance_handles(*this, pieces);

    apply_lightmap();
    // Nodes may have been replaced in their slots by other types.
    busy_.clear();
    EngineLog::info("Graph resolved successfully!");
}

// Works in two passes: first the surface data, each resource once however many meshes share it,
// then the materials of each mesh in the map.
void Graph::apply_lightmap() {
    if (!lightmap_) return;
    const Lightmap& lightmap = *lightmap_;

    std::vector<SurfaceResource> datas;
    for (const auto& [h, entries] : lightmap.map) {
        const Node* node = try_get(h);
        const Mesh* mesh = node ? node->cast<Mesh>() : nullptr;
        if (!mesh) continue;
        for (const Surface& s : mesh->surfaces())
            if (s.data.get() && std::find(datas.begin(), datas.end(), s.data.get()) == datas.end()) datas.push_back(s.data.get());
    }
    for (const SurfaceResource& resource : datas) {
        ResourceDataRef<SurfaceData> data = resource.data();
        if (!data) continue;
        // Hashed as the data stands before the patch. Patched data hashes differently as a rule,
        // so a second resolve finds no patch for it and does not add the vertices twice.
        auto patch = lightmap.patches.find(surface_data_content_hash(*data));
        if (patch == lightmap.patches.end()) continue;
        if (auto problem = patch_problem(*data, patch->second.patch)) {
            EngineLog::warn("A light map patch is not applied: " + *problem);
            continue;
        }
        apply_patch(*data, patch->second.patch, lightmap.second_tex_coord_location);
    }

    for (const auto& [h, entries] : lightmap.map) {
        Node* node = try_get(h);
        Mesh* mesh = node ? node->cast<Mesh>() : nullptr;
        if (!mesh) {
            EngineLog::warn(fmt::format("The light map names node {}, which is no mesh of the graph; its entries are "
                                        "not applied.",
                                        to_string(h)));
            continue;
        }
        mesh->set_local_bounding_box_dirty();
        auto& surfaces = mesh->surfaces_mut();
        // Surfaces and entries pair up by index, and whatever is left over on either side is
        // ignored: with 3 surfaces and 2 entries the third surface keeps its material.
        const std::size_t n = std::min(surfaces.size(), entries.size());
        for (std::size_t i = 0; i < n; ++i) {
            // A copy for each surface, because the light map texture belongs to this surface
            // alone; bound to a shared material, it would show on all others that use it.
            MaterialResource material = deep_copy_material(surfaces[i].material.get());
            if (material) {
                if (auto copy = material.data())
                    (void)copy->bind_texture(lightmap.texture_name, entries[i].texture);
            }
            surfaces[i].material.set(std::move(material));
        }
    }
}

void Scene::resolve() {
    EngineLog::info("Starting resolve...");
    auto& sky = sky_box.get_mut();
    if (sky) {
        // A sky box that cannot be built is only logged, and the graph is resolved all the same.
        if (auto built = sky->create_cubemap(); !built) EngineLog::err("Operation failed! Reason: " + built.error().to_string());
    }
    graph.resolve();
    EngineLog::info("Resolve succeeded!");
}

}  // namespace quarn
