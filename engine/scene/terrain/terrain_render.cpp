// What a terrain pushes for drawing: per layer and chunk, the quadtree
// nodes chosen for the observer, each as one instance of the block (or of
// its uncovered quadrants) with a material that tells the shader which part
// of the height map the block covers.
#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/terrain/terrain.hpp"

namespace quarn {

namespace {

// The offset comes from the grid position and physical size, not from the chunk's position field.
glm::mat4 chunk_transform(const glm::mat4& global, const Chunk& c) {
    return glm::translate(global, glm::vec3(float(c.grid_position.x) * c.physical_size.x, 0.0f,
                                            float(c.grid_position.y) * c.physical_size.y));
}

void bind_texture(MaterialAsset& m, std::string_view name, const std::optional<TextureResource>& texture) {
    m.bind(name, MaterialTextureBinding{texture});
}

}  // namespace

CollectFlow Terrain::collect_render_data(RenderCollectContext& context) {
    if (!context.storage || !should_be_rendered(context.frustum, context.render_mask)) return CollectFlow::Continue;
    if (is_shadow_pass(context.render_pass_name) && !*base.cast_shadows()) return CollectFlow::Continue;

    // Done before any tree is locked below, so that selection sees heights edited since the last
    // build.
    for (const Chunk& c : *chunks_) c.refresh_stale_quad_tree();

    const glm::uvec2 hm = *height_map_size_;
    // Rules out unsigned wrapping and the division by zero that w or h of 0 would cause.
    if (hm.x <= 3 || hm.y <= 3) return CollectFlow::Continue;
    const glm::vec2 cs = *chunk_size_;
    const float w = float(hm.x - 3), h = float(hm.y - 3);
    const glm::mat4& global = base.global_transform();
    const ErasedPoolHandle self = base.self_handle().erased();
    std::vector<QuadTreeSelection> selection;

    for (std::size_t li = 0; li < layers_->size(); ++li) {
        const Layer& layer = (*layers_)[li];
        std::optional<MaterialAsset> layer_material;
        // A copy, so the bindings made per chunk do not alter the layer's own material.
        if (auto m = layer.material.data()) layer_material = *m;
        // A material still loading (or failed) leaves the layer out this frame.
        if (!layer_material) continue;
        for (const Chunk& c : *chunks_) {
            // A chunk without a mask for this layer does not draw it.
            if (li >= c.layer_masks.size()) continue;
            auto tree = c.quad_tree().lock();
            // Ranges are worked out per chunk because trees may differ in depth.
            const std::vector<float> ranges = level_ranges(tree->max_level, context.observer_info.z_far);
            const glm::mat4 transform = chunk_transform(global, c);
            selection.clear();
            tree->root.select(transform, hm, cs, context.frustum, context.observer_info.observer_position, ranges,
                              selection);
            if (selection.empty()) continue;

            MaterialAsset material = *layer_material;
            bind_texture(material, layer.mask_property_name, c.layer_masks[li]);
            bind_texture(material, layer.height_map_property_name, c.heightmap);
            bind_texture(material, layer.hole_mask_property_name, c.hole_mask);

            for (const QuadTreeSelection& entry : selection) {
                // Subtracting 1 from the position skips the margin pixel, and from the size turns
                // a vertex count into cells. On a 259-pixel map w is 256, so position 129 and size
                // 65 give offset 0.5 and extent 0.25.
                const glm::vec4 uv(float(entry.position.x - 1) / w, float(entry.position.y - 1) / h,
                                   float(entry.size.x - 1) / w, float(entry.size.y - 1) / h);
                (void)material.set_property("properties", layer.node_uv_offsets_property_name, MaterialValue(uv));
                // Each entry needs its own material resource, since the offsets differ per node
                // and material is overwritten in the next round.
                const MaterialResource entry_material = MaterialResource::new_embedded(material);
                // Stretches the unit block over the node's area: offset 0.5 and extent 0.25 on a
                // 16 m chunk put it 8 m in and make it 4 m wide. Y keeps scale 1 so heights are
                // not altered.
                const glm::mat4 instance_transform =
                    glm::scale(glm::translate(transform, glm::vec3(uv.x * cs.x, 0.0f, uv.y * cs.y)),
                               glm::vec3(uv.z * cs.x, 1.0f, uv.w * cs.y));
                const auto push = [&](ElementRange range) {
                    SurfaceInstanceData instance;
                    instance.world_transform = instance_transform;
                    instance.element_range = range;
                    instance.node_handle = self;
                    context.storage->push(geometry_.data, entry_material, RenderPath::Deferred, li,
                                          std::move(instance));
                };
                const auto& q = entry.active_quadrants;
                // A fully active node is one instance; otherwise each active quadrant becomes its
                // own. Indices must follow the quadrant order used by TerrainGeometry::make.
                if (q[0] && q[1] && q[2] && q[3]) {
                    push(ElementRange{ElementRange::Full{}});
                } else {
                    for (std::size_t i = 0; i < 4; ++i)
                        if (q[i]) push(geometry_.quadrants[i]);
                }
            }
        }
    }
    return CollectFlow::Continue;
}

// Draws each tree as last built, without refreshing it, and uses the chunk's own sizes instead of
// the terrain's.
void Terrain::debug_draw(SceneDrawingContext& context) {
    const glm::mat4& global = base.global_transform();
    for (const Chunk& c : *chunks_) {
        const glm::mat4 transform = chunk_transform(global, c);
        auto tree = c.quad_tree().lock();
        tree->root.debug_draw(transform, c.height_map_size, c.physical_size, context);
    }
}

}  // namespace quarn
