#pragma once
// The scene node that shows geometry: a list of surfaces plus how they are
// rendered and the current weights of their blend shapes.
#include <string>
#include <vector>

#include "engine/scene/base.hpp"
#include "engine/scene/mesh/batch_container.hpp"
#include "engine/scene/mesh/blend_shape.hpp"
#include "engine/scene/mesh/render_path.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "engine/scene/node/constructor.hpp"
#include "engine/scene/node/node.hpp"

namespace quarn {

// The material copies that carry a surface's blend-shape texture, one per
// (surface data, material, texture), reused from call to call. A copied mesh
// starts without them.
class BlendShapeMaterials {
public:
    BlendShapeMaterials() = default;
    BlendShapeMaterials(const BlendShapeMaterials&) {}
    BlendShapeMaterials& operator=(const BlendShapeMaterials&) { return *this; }

    // The copy of `material` with `property` bound to `texture`.
    MaterialResource get(const SurfaceResource& data, const MaterialResource& material,
                         const ResourceHandle<TextureAsset>& texture, std::string_view property);

private:
    struct Entry {
        SurfaceResource data;
        MaterialResource material;
        ResourceHandle<TextureAsset> texture;
        std::string property;
        MaterialResource copy;
    };
    std::vector<Entry> entries_;
};

class Mesh : public NodeImpl<Mesh> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::mesh::Mesh";
    static constexpr std::string_view DEFAULT_BLEND_SHAPES_PROPERTY_NAME = "blendShapesStorage";
    static Uuid type_uuid();
    static NodeConstructor constructor();

    Mesh() = default;

    const std::vector<Surface>& surfaces() const { return *surfaces_; }
    // Marks the local bounding box dirty; the list keeps its flags.
    std::vector<Surface>& surfaces_mut() {
        local_bounding_box_dirty_ = true;
        return surfaces_.get_mut_silent();
    }
    const InheritableValue<std::vector<Surface>>& surfaces_value() const { return surfaces_; }

    RenderPath render_path() const { return *render_path_; }
    RenderPath set_render_path(RenderPath path) { return render_path_.set(path); }
    BatchingMode batching_mode() const { return *batching_mode_; }
    // None and Dynamic drop the baked batch.
    BatchingMode set_batching_mode(BatchingMode mode);
    const BatchContainerWrapper& batch_container() const { return batch_container_; }
    const std::string& blend_shapes_property_name() const { return blend_shapes_property_name_; }
    const std::vector<BlendShape>& blend_shapes() const { return *blend_shapes_; }
    std::vector<BlendShape>& blend_shapes_mut() { return blend_shapes_.get_mut(); }

    bool local_bounding_box_dirty() const { return local_bounding_box_dirty_; }
    void set_local_bounding_box_dirty() { local_bounding_box_dirty_ = true; }

    // The box of every surface's vertex positions (of the baked batch in
    // Static mode), recomputed when stale. Surfaces whose data is not loaded
    // add nothing; a mesh without loaded geometry has the empty box.
    BoundingBox local_bounding_box() const override;
    // The local box carried by the global transform of the last transform
    // change, reaching every bone of a skinned mesh.
    BoundingBox world_bounding_box() const override;
    // Off where nothing reads the world box (a rig nobody draws): the box
    // then spans all space, so nothing culls the mesh, and a move walks no
    // bones. Turned on again, the box follows from the next move.
    void set_world_bounds_tracked(bool tracked);
    bool world_bounds_tracked() const { return world_bounds_tracked_; }
    void on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context) override;
    // Visibility, mask, frustum and shadow gates, then the surfaces (or, in
    // Static mode, the baked subtree).
    CollectFlow collect_render_data(RenderCollectContext& context) override;
    // Per vertex: tangent red, normal blue, bitangent green, 0.025 long.
    void debug_draw(SceneDrawingContext& context) override;

    void describe(Describer& d);

    Base base;

private:
    friend class MeshBuilder;

    InheritableValue<std::vector<Surface>> surfaces_;
    InheritableValue<RenderPath> render_path_{RenderPath::Deferred};
    InheritableValue<BatchingMode> batching_mode_{BatchingMode::None};
    std::string blend_shapes_property_name_{DEFAULT_BLEND_SHAPES_PROPERTY_NAME};
    InheritableValue<std::vector<BlendShape>> blend_shapes_;
    // Caches: not stored, not reflected.
    mutable bool local_bounding_box_dirty_ = true;
    mutable BoundingBox local_bounding_box_;
    BoundingBox world_bounding_box_;
    bool world_bounds_tracked_ = true;
    BatchContainerWrapper batch_container_;
    BlendShapeMaterials blend_shape_materials_;

    CollectFlow collect_static_batch(RenderCollectContext& context, std::uint64_t sort_index);
};

class MeshBuilder {
public:
    explicit MeshBuilder(BaseBuilder base_builder) : base_builder_(std::move(base_builder)) {}

    MeshBuilder with_surfaces(std::vector<Surface> surfaces) && {
        surfaces_ = std::move(surfaces);
        return std::move(*this);
    }
    MeshBuilder with_blend_shapes(std::vector<BlendShape> shapes) && {
        blend_shapes_ = std::move(shapes);
        return std::move(*this);
    }
    MeshBuilder with_render_path(RenderPath path) && {
        render_path_ = path;
        return std::move(*this);
    }
    MeshBuilder with_batching_mode(BatchingMode mode) && {
        batching_mode_ = mode;
        return std::move(*this);
    }
    MeshBuilder with_blend_shapes_property_name(std::string name) && {
        blend_shapes_property_name_ = std::move(name);
        return std::move(*this);
    }

    // Every inheritable value marked modified; the local box dirty.
    Mesh build_mesh() &&;
    Node build_node() && { return Node::make(std::move(*this).build_mesh()); }
    // Adds the mesh at the graph's next free handle.
    PoolHandle<Node> build(Graph& graph) &&;

private:
    BaseBuilder base_builder_;
    std::vector<Surface> surfaces_;
    RenderPath render_path_ = RenderPath::Deferred;
    BatchingMode batching_mode_ = BatchingMode::None;
    std::vector<BlendShape> blend_shapes_;
    std::string blend_shapes_property_name_{Mesh::DEFAULT_BLEND_SHAPES_PROPERTY_NAME};
};

}  // namespace quarn
