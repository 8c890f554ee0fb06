#include "engine/scene/mesh/mesh.hpp"

#include "engine/scene/graph/graph.hpp"
#include "foundation/reflect/walk.hpp"

namespace quarn {

Uuid Mesh::type_uuid() {
    static const Uuid id = Uuid::from_literal("caaf9d7b-bd74-48ce-b7cc-57e9dc65c2e6");
    return id;
}

NodeConstructor Mesh::constructor() {
    NodeConstructor c;
    c.group = "Mesh";
    c.default_node = [] { return Node::make(Mesh()); };
    // The shape variants get their surfaces with the built-in shapes; until
    // then each is an empty mesh named after its variant.
    for (std::string_view name : {"Empty", "Cube", "Cone", "Cylinder", "Sphere", "Quad"}) {
        c.variants.push_back({std::string(name), [name = std::string(name)] {
                                  return MeshBuilder(BaseBuilder().with_name(name)).build_node();
                              }});
    }
    return c;
}

void Mesh::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Common"});
    d.field("surfaces", surfaces_);
    d.field("render_path", render_path_);
    d.field("batching_mode", batching_mode_);
    d.field("blend_shapes_property_name", blend_shapes_property_name_, meta::Lenient{});
    d.field("blend_shapes", blend_shapes_);
}

Mesh MeshBuilder::build_mesh() && {
    Mesh mesh;
    mesh.base = std::move(base_builder_).build_base();
    mesh.surfaces_ = InheritableValue<std::vector<Surface>>::modified(std::move(surfaces_));
    mesh.render_path_ = InheritableValue<RenderPath>::modified(render_path_);
    mesh.batching_mode_ = InheritableValue<BatchingMode>::modified(batching_mode_);
    mesh.blend_shapes_property_name_ = std::move(blend_shapes_property_name_);
    mesh.blend_shapes_ = InheritableValue<std::vector<BlendShape>>::modified(std::move(blend_shapes_));
    for (Surface& s : mesh.surfaces_.get_mut_silent()) mark_inheritables_modified(s);
    return mesh;
}

BoundingBox Mesh::local_bounding_box() const {
    if (!local_bounding_box_dirty_) return local_bounding_box_;
    BoundingBox box;
    for (const Surface& surface : surfaces()) {
        const SurfaceResource& resource = *surface.data;
        if (resource.is_none()) continue;
        const ResourceDataRef<SurfaceData> data = resource.data();
        if (!data) continue;
        const VertexBuffer& vertices = data->vertex_buffer();
        for (std::uint32_t v = 0; v < vertices.vertex_count(); ++v)
            if (auto p = vertices.read_3_f32(v, VertexAttributeUsage::Position)) box.add_point(*p);
    }
    local_bounding_box_ = box;
    local_bounding_box_dirty_ = false;
    return box;
}

BoundingBox Mesh::world_bounding_box() const { return local_bounding_box().transform(base.global_transform()); }

PoolHandle<Node> MeshBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
