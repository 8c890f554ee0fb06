// What a mesh pushes for drawing: its surfaces per instance or streamed, or
// in Static mode the baked batch of its subtree.
#include <glm/mat4x4.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {

// The count a surface must stay below to be streamed in Dynamic mode: 255 vertices are streamed,
// 256 are pushed as an instance.
constexpr std::uint32_t STREAMED_VERTEX_LIMIT = 256;

bool passes_gates(const Mesh& mesh, const RenderCollectContext& context) {
    const Base& b = mesh.base;
    if (!context.render_mask.intersects(*b.render_mask())) return false;
    if (!b.global_visibility() || !b.is_globally_enabled()) return false;
    // A null frustum turns culling off, which the static bake relies on. The box tested is the one
    // stored at the last transform change, not one computed here.
    if (context.frustum && *b.frustum_culling() && !context.frustum->is_intersects_aabb(mesh.world_bounding_box()))
        return false;
    if (is_shadow_pass(context.render_pass_name) && !*b.cast_shadows()) return false;
    return true;
}

// The result has one matrix per bone, in list order, because vertices refer to bones by index.
// With bones A, a dead handle and C, the dead one gets the identity and C stays at index 2.
std::vector<glm::mat4> bone_matrices(const Surface& surface, const Graph* graph) {
    std::vector<glm::mat4> out;
    out.reserve(surface.bones->size());
    for (PoolHandle<Node> bone : *surface.bones) {
        const Node* node = graph ? graph->try_get(bone) : nullptr;
        // Read from right to left: the inverse bind pose takes a vertex into the bone's space,
        // then the bone's global transform takes it to where the bone is now.
        out.push_back(node ? node->base().global_transform() * node->base().inv_bind_pose_transform() : glm::mat4(1.0f));
    }
    return out;
}

// A subtree is baked once nothing in it is still loading, so the batch never
// misses geometry that arrives later.
bool subtree_settled(const Graph& graph, PoolHandle<Node> root) {
    std::vector<PoolHandle<Node>> stack{root};
    while (!stack.empty()) {
        const Node* node = graph.try_get(stack.back());
        stack.pop_back();
        if (!node) continue;
        // Only loading data holds the bake back. Surfaces whose load failed count as settled,
        // otherwise one broken resource would block the batch for good.
        if (const Mesh* mesh = node->cast<Mesh>())
            for (const Surface& s : mesh->surfaces())
                if (s.data->is_loading()) return false;
        const auto& children = node->base().children();
        stack.insert(stack.end(), children.begin(), children.end());
    }
    return true;
}

}  // namespace

MaterialResource BlendShapeMaterials::get(const SurfaceResource& data, const MaterialResource& material,
                                          const ResourceHandle<TextureAsset>& texture, std::string_view property) {
    // The texture and property name are part of the key, so replacing either gives a new copy
    // instead of rebinding one that earlier pushes may still use.
    for (const Entry& e : entries_)
        if (e.data == data && e.material == material && e.texture == texture && e.property == property) return e.copy;
    MaterialResource copy = deep_copy_material(material);
    // If the deep copy hands back the same resource, binding is skipped, as it would change the
    // material shared with other surfaces. The entry is stored either way, so the next call finds
    // it.
    if (copy != material)
        if (auto m = copy.data()) (void)m->bind_texture(property, texture);
    entries_.push_back({data, material, texture, std::string(property), copy});
    return copy;
}

CollectFlow Mesh::collect_render_data(RenderCollectContext& context) {
    if (!passes_gates(*this, context) || !context.storage) return CollectFlow::Continue;
    const std::uint64_t sort_index = observer_sort_index(context.observer_info, base.global_position());
    if (batching_mode() == BatchingMode::Static) return collect_static_batch(context, sort_index);

    const ErasedPoolHandle self = base.self_handle().erased();
    const glm::mat4& global = base.global_transform();
    for (const Surface& surface : surfaces()) {
        const SurfaceResource& resource = *surface.data;
        if (resource.is_none()) continue;
        const bool skinned = !surface.bones->empty();
        // Bone matrices already lead to world space, so a skinned surface gets the identity; using
        // the node's transform as well would apply it on top of the bones.
        const glm::mat4 world = skinned ? glm::mat4(1.0f) : global;

        std::optional<ResourceHandle<TextureAsset>> blend_texture;
        {
            // Loading or failed data gives nothing here.
            auto data = resource.data();
            if (!data) continue;
            // Streaming writes transformed vertices straight into a shared buffer, which leaves no
            // place for bone matrices or blend weights. Surfaces that need those, or that are too
            // large, fall through to the instance path.
            const bool streamed = batching_mode() == BatchingMode::Dynamic && blend_shapes().empty() && !skinned &&
                                  data->vertex_buffer().vertex_count() < STREAMED_VERTEX_LIMIT &&
                                  context.dynamic_surface_cache;
            if (streamed) {
                const SurfaceData& source = *data;
                const VertexLayoutDescriptors layout = source.vertex_buffer().descriptors();
                auto fill = [&](VertexBufferRefMut& vertices, TriangleBufferRefMut& triangles) {
                    append_transformed(vertices, triangles, source, world);
                };
                context.storage->push_triangles(*context.dynamic_surface_cache, layout.view(), *surface.material,
                                                render_path(), sort_index, self, fill);
                continue;
            }
            if (const auto& c = data->blend_shapes_container(); c && c->blend_shape_storage)
                blend_texture = *c->blend_shape_storage;
        }

        const MaterialResource material =
            blend_texture ? blend_shape_materials_.get(resource, *surface.material, *blend_texture,
                                                       blend_shapes_property_name())
                          : *surface.material;
        SurfaceInstanceData instance = plain_instance(self);
        instance.world_transform = world;
        instance.bone_matrices = bone_matrices(surface, context.graph);
        instance.blend_shapes_weights.reserve(blend_shapes().size());
        // Percent to fraction: a weight of 25 becomes 0.25. The order follows the mesh's list, so
        // entry s is the weight of target s.
        for (const BlendShape& shape : blend_shapes()) instance.blend_shapes_weights.push_back(shape.weight / 100.0f);
        context.storage->push(resource, material, render_path(), sort_index, std::move(instance));
    }
    return CollectFlow::Continue;
}

// Bakes on the first suitable pass and replays the stored batches afterwards. While something is
// still loading the container stays empty, nothing is pushed, and the next call tries again.
CollectFlow Mesh::collect_static_batch(RenderCollectContext& context, std::uint64_t sort_index) {
    auto container = batch_container_.lock();
    // A shadow pass must not bake: the gates would leave out nodes that cast no shadows, and the
    // batch would then lack them in the other passes too. It can still draw a batch baked earlier.
    if (container->batches.empty() && !is_shadow_pass(context.render_pass_name) && context.graph &&
        subtree_settled(*context.graph, base.self_handle())) {
        RenderCollectContext nested = context;
        // The children push into this mesh's container instead of the frame's storage, so the lock
        // taken above has to last for the whole walk.
        nested.storage = &*container;
        // The batch outlives this view, so nodes outside the current frustum must go in as well.
        nested.frustum = nullptr;
        // Pushed in reverse so that the first child is popped first: children A, B are stored as
        // B, A, and A's own children come before B.
        std::vector<PoolHandle<Node>> stack(base.children().rbegin(), base.children().rend());
        while (!stack.empty()) {
            const PoolHandle<Node> h = stack.back();
            stack.pop_back();
            Node* node = context.graph->try_get(h);
            if (!node) invariant_failed("Mesh static batch: every node of the subtree is in the graph, got {}", h);
            nested.node = h.erased();
            (*node)->collect_render_data(nested);
            const auto& children = node->base().children();
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    for (const auto& [key, batch] : container->batches)
        context.storage->push(batch.data, batch.material, render_path(), sort_index, plain_instance(base.self_handle().erased()));
    // The descendants are drawn through the batch, so they must not be collected a second time on
    // their own.
    return CollectFlow::Skip;
}

}  // namespace quarn
