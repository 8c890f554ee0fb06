/*
 * Builds mesh nodes, exposes their fields to reflection and keeps their bounds up to date.
 * MeshBuilder gathers the parts and hands them over in one move, and the constructor variants go
 * through it as well. Geometry gives a cached local box, which a transform change carries into
 * world space and widens by the bones; the frustum test during render collection then reads that
 * world box. The batch container ties the batching mode to the bounds: it supplies the vertices in
 * Static mode and is emptied on a change to None or Dynamic.
 */
#include "engine/scene/mesh/mesh.hpp"

#include <glm/geometric.hpp>

#include "engine/core/built_in_resources.hpp"
#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/reflect/walk.hpp"

namespace quarn {

Uuid Mesh::type_uuid() {
    static const Uuid id = Uuid::from_literal("caaf9d7b-bd74-48ce-b7cc-57e9dc65c2e6");
    return id;
}

// Nothing is built here except the list of recipes. Each closure makes its node when called, so
// built-in surfaces and placeholder materials are fetched at that moment.
NodeConstructor Mesh::constructor() {
    using built_ins::BuiltInSurface;
    NodeConstructor c;
    c.group = "Mesh";
    c.default_node = [] { return Node::make(Mesh()); };
    c.variants.push_back({"Empty", [] { return MeshBuilder(BaseBuilder()).build_node(); }});
    const std::pair<std::string_view, BuiltInSurface> shapes[] = {{"Cube", BuiltInSurface::Cube},
                                                                  {"Cone", BuiltInSurface::Cone},
                                                                  {"Cylinder", BuiltInSurface::Cylinder},
                                                                  {"Sphere", BuiltInSurface::Sphere},
                                                                  {"Quad", BuiltInSurface::Quad}};
    for (const auto& [name, shape] : shapes) {
        // The captures are copies because the closure outlives both the loop variables and the
        // local array.
        c.variants.push_back({std::string(name), [name = std::string(name), shape] {
                                  const SurfaceResource data = built_ins::surface_built_in(shape).resource.typed<SurfaceData>();
                                  return MeshBuilder(BaseBuilder().with_name(name))
                                      .with_surfaces({SurfaceBuilder(data).with_material(placeholder_material()).build()})
                                      .build_node();
                              }});
    }
    return c;
}

void Mesh::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Common"});
    d.field("surfaces", surfaces_);
    d.field("render_path", render_path_);
    // Writes through reflection take the same path as direct calls, so choosing None or Dynamic
    // there drops the batches too. The closure holds `this` and must not be called once this mesh
    // is gone or has moved.
    d.field("batching_mode", batching_mode_, meta::Setter{[this](BatchingMode m) { set_batching_mode(m); }});
    d.field("blend_shapes_property_name", blend_shapes_property_name_, meta::Lenient{});
    d.field("blend_shapes", blend_shapes_);
}

BatchingMode Mesh::set_batching_mode(BatchingMode mode) {
    const BatchingMode previous = batching_mode_.set(mode);
    // Collection bakes only into an empty container, so Static to None and back to Static leads to
    // a fresh bake, while setting Static on a mesh that is Static already keeps the batches it
    // has.
    if (mode == BatchingMode::None || mode == BatchingMode::Dynamic) batch_container_.lock()->batches.clear();
    return previous;
}

Mesh MeshBuilder::build_mesh() && {
    Mesh mesh;
    mesh.base = std::move(base_builder_).build_base();
    mesh.surfaces_ = InheritableValue<std::vector<Surface>>::modified(std::move(surfaces_));
    mesh.render_path_ = InheritableValue<RenderPath>::modified(render_path_);
    mesh.batching_mode_ = InheritableValue<BatchingMode>::modified(batching_mode_);
    mesh.blend_shapes_property_name_ = std::move(blend_shapes_property_name_);
    mesh.blend_shapes_ = InheritableValue<std::vector<BlendShape>>::modified(std::move(blend_shapes_));
    // The surface list was marked as a whole above; this marks the values inside each surface. The
    // silent access is enough, since the list's own flag is already set.
    for (Surface& s : mesh.surfaces_.get_mut_silent()) mark_inheritables_modified(s);
    return mesh;
}

namespace {

// Positions of three 4-byte components, or nothing.
void add_positions(BoundingBox& box, const VertexBuffer& vertices) {
    const VertexAttribute* p = vertices.attribute(VertexAttributeUsage::Position);
    if (!p || p->size != 3 || component_size(p->data_type) != 4) return;
    for (std::uint32_t v = 0; v < vertices.vertex_count(); ++v)
        if (auto position = vertices.read_3_f32(v, VertexAttributeUsage::Position)) box.add_point(*position);
}

}  // namespace

BoundingBox Mesh::local_bounding_box() const {
    // The cache is mutable, so this const method may write it. A caller that changes geometry
    // without going through `surfaces_mut` has to call `set_local_bounding_box_dirty`, or the old
    // box is returned here.
    if (!local_bounding_box_dirty_) return local_bounding_box_;
    BoundingBox box;
    if (batching_mode() == BatchingMode::Static) {
        auto container = batch_container_.lock();
        for (const auto& [key, batch] : container->batches)
            if (auto data = batch.data.data()) add_positions(box, data->vertex_buffer());
    } else {
        for (const Surface& surface : surfaces()) {
            const SurfaceResource& resource = *surface.data;
            if (resource.is_none()) continue;
            if (auto data = resource.data()) add_positions(box, data->vertex_buffer());
        }
    }
    local_bounding_box_ = box;
    local_bounding_box_dirty_ = false;
    return box;
}

BoundingBox Mesh::world_bounding_box() const { return world_bounding_box_; }

void Mesh::set_world_bounds_tracked(bool tracked) {
    world_bounds_tracked_ = tracked;
    if (!tracked) world_bounding_box_ = BoundingBox::from_min_max(glm::vec3(-3.4028235e38f), glm::vec3(3.4028235e38f));
}

void Mesh::on_global_transform_changed(const glm::mat4& new_global_transform, NodeSyncContext& context) {
    if (!world_bounds_tracked_) return;
    // The bones are added after the transform because their positions are already global; adding
    // them to the local box would transform them twice.
    BoundingBox box = local_bounding_box().transform(new_global_transform);
    // Surfaces of one skin list the same bones; a point the box holds
    // already leaves it as it is, so a list seen just before is skipped.
    const std::vector<PoolHandle<Node>>* added = nullptr;
    for (const Surface& surface : surfaces()) {
        const std::vector<PoolHandle<Node>>& bones = *surface.bones;
        // Just the last non-empty list is remembered. For lists A, A, B, A the second A is skipped
        // and the last one is walked again, which costs time but leaves the box unchanged.
        if (bones.empty() || (added && *added == bones)) continue;
        for (PoolHandle<Node> bone : bones)
            if (const Node* node = context.nodes.try_borrow(bone)) box.add_point(node->base().global_position());
        added = &bones;
    }
    world_bounding_box_ = box;
}

void Mesh::debug_draw(SceneDrawingContext& context) {
    using Usage = VertexAttributeUsage;
    const glm::mat4& m = base.global_transform();
    const glm::mat3 basis(m);
    const auto direction = [&](glm::vec3 d) {
        // The bottom row of the matrix applied to a direction. For an affine matrix that row is
        // (0, 0, 0, 1), so w is 0 and the division is skipped. With a projective matrix only the
        // sign of w survives the normalization below.
        const float w = m[0][3] * d.x + m[1][3] * d.y + m[2][3] * d.z;
        if (w != 0.0f) d /= w;
        return glm::normalize(basis * d) * 0.025f;
    };
    for (const Surface& surface : surfaces()) {
        if (surface.data->is_none()) continue;
        auto data = surface.data->data();
        if (!data) continue;
        const VertexBuffer& vertices = data->vertex_buffer();
        for (std::uint32_t v = 0; v < vertices.vertex_count(); ++v) {
            auto position = vertices.read_3_f32(v, Usage::Position);
            auto normal = vertices.read_3_f32(v, Usage::Normal);
            auto tangent = vertices.read_4_f32(v, Usage::Tangent);
            // Drawing needs all three; a surface without them draws nothing.
            if (!position || !normal || !tangent) break;
            glm::vec4 q = m * glm::vec4(*position, 1.0f);
            // An affine transform gives w = 1 and leaves the point as it is; the test avoids
            // dividing by zero for a projective one.
            const glm::vec3 p = q.w != 0.0f ? glm::vec3(q) / q.w : glm::vec3(q);
            const glm::vec3 n = direction(*normal);
            const glm::vec3 t = direction(glm::vec3(*tangent));
            // The sign of tangent.w picks the side the bitangent points to, as mirrored texture
            // coordinates need. Both inputs are 0.025 long, so at right angles their cross product
            // is only 0.000625 long, hence the second normalization.
            const glm::vec3 b = glm::normalize(glm::cross(n, t) * tangent->w) * 0.025f;
            context.lines.push_back({p, p + t, Color{255, 0, 0, 255}});
            context.lines.push_back({p, p + n, Color{0, 0, 255, 255}});
            context.lines.push_back({p, p + b, Color{0, 255, 0, 255}});
        }
    }
}

PoolHandle<Node> MeshBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
