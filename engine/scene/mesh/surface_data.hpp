#pragma once
// The geometry of one mesh surface: vertices, triangles and optional blend
// shapes. A resource, so many surfaces (and every instance of a model) share
// one copy and the renderer uploads it once.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include <glm/mat4x4.hpp>

#include "engine/scene/mesh/blend_shape.hpp"
#include "engine/scene/mesh/raw_mesh_builder.hpp"
#include "engine/scene/mesh/triangle_buffer.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/resource/resource_data.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/texture/cache_index.hpp"

namespace quarn {

class SurfaceData final : public ResourceData {
public:
    static Uuid static_type_uuid();

    SurfaceData() = default;
    // No blend shapes; its own unassigned cache slot.
    SurfaceData(VertexBuffer vertex_buffer, TriangleBuffer geometry_buffer)
        : vertex_buffer_(std::move(vertex_buffer)), geometry_buffer_(std::move(geometry_buffer)) {}

    // The static vertex layout over the merged vertices; no blend shapes.
    static SurfaceData from_raw_mesh(RawMesh<StaticVertex> mesh);
    // Empty buffers of the layout with memory reserved (dynamic and batched
    // geometry grows into it).
    static SurfaceData with_reserved_layout(std::span<const VertexAttributeDescriptor> layout,
                                            std::size_t vertex_bytes, std::size_t triangles);

    // Shapes in the static vertex layout, faces wound counter-clockwise seen
    // from outside, tangents computed and then the transform applied.
    // Cylinder: axis Y from 0 to height, capped; n segments.
    static SurfaceData make_cylinder(unsigned segments, float radius, float height, const glm::mat4& transform);
    // The quad of the built-in "Quad Surface": the XY plane around the
    // origin, edge 1, facing -Z.
    static SurfaceData make_quad();
    // The torus of the built-in "Torus Surface": ring radius 1 in the XZ
    // plane, tube radius 0.25, 33 x 33 vertices.
    static SurfaceData make_torus();

    // Copies share the cache slot of their source.
    SurfaceData(const SurfaceData&) = default;
    SurfaceData& operator=(const SurfaceData&) = default;
    SurfaceData(SurfaceData&&) noexcept = default;
    SurfaceData& operator=(SurfaceData&&) noexcept = default;

    const VertexBuffer& vertex_buffer() const { return vertex_buffer_; }
    const TriangleBuffer& geometry_buffer() const { return geometry_buffer_; }
    VertexBufferRefMut modify_vertex_buffer() { return vertex_buffer_.modify(); }
    TriangleBufferRefMut modify_geometry_buffer() { return geometry_buffer_.modify(); }

    const std::optional<BlendShapesContainer>& blend_shapes_container() const { return blend_shapes_container_; }
    void set_blend_shapes_container(std::optional<BlendShapesContainer> c) { blend_shapes_container_ = std::move(c); }

    const CacheIndex& cache_index() const { return *cache_index_; }
    const std::shared_ptr<CacheIndex>& shared_cache_index() const { return cache_index_; }

    // Flat normals: each triangle writes its face normal to its three
    // vertices, so a shared vertex keeps the last one.
    std::expected<void, VertexFetchError> calculate_normals();
    // Tangent frames from positions, normals and the first texture
    // coordinates; a triangle with two equal corners is logged and used.
    std::expected<void, VertexFetchError> calculate_tangents();
    // Positions as points (divided by w), normals and tangent directions by
    // the inverse transpose (zero for a singular matrix), not renormalised.
    std::expected<void, VertexFetchError> transform_geometry(const glm::mat4& transform);

    // Procedural shapes in the static vertex layout; visible faces wind
    // counter-clockwise seen from outside. The transform is applied after the
    // tangents, so texture coordinates and handedness are the plain shape's.
    // The unit quad in the XY plane with corners (0, 0) and (1, 1), facing +Z;
    // no tangents.
    static SurfaceData make_unit_xy_quad();
    // Side 1, centred on the origin.
    static SurfaceData make_cube(const glm::mat4& transform);
    // Pole axis Z; the polar step divides by `slices` and the rings count
    // `stacks` (a closed sphere when both are equal).
    static SurfaceData make_sphere(std::uint32_t slices, std::uint32_t stacks, float radius,
                                   const glm::mat4& transform);
    // Base disc at y = 0, tip at (0, height, 0); normals not normalised.
    static SurfaceData make_cone(std::uint32_t sides, float radius, float height, const glm::mat4& transform);

    // ResourceData
    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<SurfaceData>(*this); }
    void describe_fields(Describer& d) override;
    // "VertexBuffer" and "GeometryBuffer"; a read refuses a triangle that
    // names a vertex at or past the vertex count.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;
    // The text field tree, the surface under "SurfaceData".
    std::expected<void, std::string> save(const std::filesystem::path& path) override;

private:
    VertexBuffer vertex_buffer_;
    TriangleBuffer geometry_buffer_;
    std::optional<BlendShapesContainer> blend_shapes_container_;
    std::shared_ptr<CacheIndex> cache_index_ = std::make_shared<CacheIndex>();
};

using SurfaceResource = ResourceHandle<SurfaceData>;

}  // namespace quarn
