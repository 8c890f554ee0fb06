// The procedural shapes of surface data. Each is fixed vertex by vertex and
// triangle by triangle, so the renderer's unit quad and cube and the engine's
// built-in surfaces are the same on every build.
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/scene/mesh/raw_mesh_builder.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

struct ShapeVertex {
    glm::vec3 position;
    glm::vec2 uv;
    glm::vec3 normal;
};

// The float order must follow the static layout, since the bytes are later read by attribute
// offset. 3 + 2 + 3 + 4 + 2 floats make 56 bytes, which the assertion ties to kStaticVertexSize.
void append(std::vector<std::uint8_t>& bytes, const ShapeVertex& v) {
    // The static vertex record: position, uv0, normal, tangent (zero until
    // computed), uv1 (always zero).
    float record[14] = {v.position.x, v.position.y, v.position.z, v.uv.x, v.uv.y, v.normal.x, v.normal.y,
                        v.normal.z,   0.0f,         0.0f,         0.0f,   0.0f,   0.0f,       0.0f};
    static_assert(sizeof record == kStaticVertexSize);
    const auto* p = reinterpret_cast<const std::uint8_t*>(record);
    bytes.insert(bytes.end(), p, p + sizeof record);
}

SurfaceData from_records(std::vector<std::uint8_t> bytes, std::vector<TriangleDefinition> triangles) {
    // The count is derived from the byte length: the cube's 1344 bytes at 56 each give 24
    // vertices.
    const auto count = std::uint32_t(bytes.size() / kStaticVertexSize);
    auto vertices = VertexBuffer::new_with_layout(static_vertex_layout(), count, std::move(bytes));
    if (!vertices) invariant_failed("a procedural shape's vertices must fit the static layout: {}", vertices.error().text());
    return SurfaceData(std::move(*vertices), TriangleBuffer(std::move(triangles)));
}

// Stops before tangents and transform; callers that want them pass the result through finish().
SurfaceData from_vertex_list(std::span<const ShapeVertex> vertices, std::vector<TriangleDefinition> triangles) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(vertices.size() * kStaticVertexSize);
    for (const ShapeVertex& v : vertices) append(bytes, v);
    return from_records(std::move(bytes), std::move(triangles));
}

// Tangents come first because their calculation relies on the plain shape's normals. After a
// uniform scale by 2 those normals would be half as long, as the transform does not renormalise
// them.
SurfaceData finish(SurfaceData surface, const glm::mat4& m, std::string_view shape) {
    if (auto tangents = surface.calculate_tangents(); !tangents)
        invariant_failed("the {} shape must have tangents: {}", shape, tangents.error().text());
    if (auto r = surface.transform_geometry(m); !r)
        invariant_failed("the {} shape must take a transform: {}", shape, r.error().text());
    return surface;
}

}  // namespace

SurfaceData SurfaceData::make_unit_xy_quad() {
    const glm::vec3 n(0.0f, 0.0f, 1.0f);
    // v runs against y: the bottom edge has v = 1 and the top edge v = 0.
    const ShapeVertex vertices[] = {
        {{0, 0, 0}, {0, 1}, n}, {{1, 0, 0}, {1, 1}, n}, {{1, 1, 0}, {1, 0}, n}, {{0, 1, 0}, {0, 0}, n}};
    // Returned without finish(), so the tangents stay at the zeros append() wrote.
    return from_vertex_list(vertices, {{{0, 1, 2}}, {{0, 2, 3}}});
}

SurfaceData SurfaceData::make_cube(const glm::mat4& transform) {
    constexpr float h = 0.5f;
    const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    struct Face {
        glm::vec3 normal;
        glm::vec3 corners[4];
    };
    // Each face has its own four corners, 24 vertices in all, because a corner shared by three
    // faces would need three normals and uv pairs. Face f owns indices 4f to 4f + 3, so the order
    // of this table is tied to the triangle list below.
    const Face faces[6] = {
        {{0, 0, 1}, {{-h, -h, h}, {-h, h, h}, {h, h, h}, {h, -h, h}}},
        {{0, 0, -1}, {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}}},
        {{-1, 0, 0}, {{-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-h, -h, h}}},
        {{1, 0, 0}, {{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}}},
        {{0, 1, 0}, {{-h, h, h}, {-h, h, -h}, {h, h, -h}, {h, h, h}}},
        {{0, -1, 0}, {{-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}}},
    };
    std::vector<ShapeVertex> vertices;
    for (const Face& f : faces)
        for (int i = 0; i < 4; ++i) vertices.push_back({f.corners[i], uv[i], f.normal});
    // Opposite faces list their corners in the same pattern, so one of each pair is indexed in
    // reverse to face outward. For +Z, 2, 1, 0 gives edges (-1,0,0) and (-1,-1,0), whose cross
    // product is (0,0,1); for -Z, 4, 5, 6 gives (0,1,0) and (1,1,0), hence (0,0,-1).
    std::vector<TriangleDefinition> triangles = {
        {{2, 1, 0}},    {{3, 2, 0}},    {{4, 5, 6}},    {{4, 6, 7}},    {{10, 9, 8}},   {{11, 10, 8}},
        {{12, 13, 14}}, {{12, 14, 15}}, {{18, 17, 16}}, {{19, 18, 16}}, {{20, 21, 22}}, {{20, 22, 23}}};
    return finish(from_vertex_list(vertices, std::move(triangles)), transform, "cube");
}

SurfaceData SurfaceData::make_sphere(std::uint32_t slices, std::uint32_t stacks, float r, const glm::mat4& transform) {
    const float d_theta = std::numbers::pi_v<float> / float(slices);
    const float d_phi = kTwoPi / float(stacks);
    const float du = 1.0f / float(slices);
    const float dv = 1.0f / float(stacks);
    // The position doubles as the normal, which is radial because the sphere is centred on the
    // origin. Its length is therefore r, not 1.
    auto at = [](glm::vec3 p, glm::vec2 uv) { return ShapeVertex{p, uv, p}; };
    RawMeshBuilder<StaticVertex> mesh;
    const auto add_triangle = [&](const ShapeVertex& a, const ShapeVertex& b, const ShapeVertex& c) {
        for (const ShapeVertex* v : {&a, &b, &c})
            mesh.insert(StaticVertex{v->position, v->uv, v->normal, glm::vec4(0.0f), glm::vec2(0.0f)});
    };
    for (std::uint32_t i = 0; i < stacks; ++i) {
        // k0 and k3 are the radius and z of the ring where this row starts, k4 and k7 those of the
        // ring where it ends. With 4 slices and 4 stacks the polar step is 45 degrees, so row 0
        // starts at the +Z pole with k0 = 0 and row 3 ends at 180 degrees.
        const float k0 = r * std::sin(float(i) * d_theta), k3 = r * std::cos(float(i) * d_theta);
        const float k4 = r * std::sin(float(i + 1) * d_theta), k7 = r * std::cos(float(i + 1) * d_theta);
        const float v0 = float(i) * dv, v1 = float(i + 1) * dv;
        for (std::uint32_t j = 0; j < slices; ++j) {
            const float c0 = std::cos(float(j) * d_phi), s0 = std::sin(float(j) * d_phi);
            const float c1 = std::cos(float(j + 1) * d_phi), s1 = std::sin(float(j + 1) * d_phi);
            const float u0 = float(j) * du, u1 = float(j + 1) * du;
            // Each cell is split into two triangles. In the last row of a closed sphere the end
            // ring shrinks to the pole, and this triangle would have two equal corners.
            if (i != stacks - 1)
                add_triangle(at({k0 * c0, k0 * s0, k3}, {u0, v0}), at({k4 * c0, k4 * s0, k7}, {u0, v1}),
                                  at({k4 * c1, k4 * s1, k7}, {u1, v1}));
            // The first row starts at a pole, so this half is the collapsed one there. A sphere
            // with 4 slices and 4 stacks ends up with 2 * 4 * 3 = 24 triangles.
            if (i != 0)
                add_triangle(at({k4 * c1, k4 * s1, k7}, {u1, v1}), at({k0 * c1, k0 * s1, k3}, {u1, v0}),
                                  at({k0 * c0, k0 * s0, k3}, {u0, v0}));
        }
    }
    return finish(from_raw_mesh(std::move(mesh).build()), transform, "sphere");
}

SurfaceData SurfaceData::make_cone(std::uint32_t sides, float r, float height, const glm::mat4& transform) {
    const float d_phi = kTwoPi / float(sides);
    const float du = 1.0f / float(sides);
    const glm::vec3 down(0.0f, -1.0f, 0.0f);
    const glm::vec3 tip(0.0f, height, 0.0f);
    RawMeshBuilder<StaticVertex> mesh;
    const auto add_triangle = [&](const ShapeVertex& a, const ShapeVertex& b, const ShapeVertex& c) {
        for (const ShapeVertex* v : {&a, &b, &c})
            mesh.insert(StaticVertex{v->position, v->uv, v->normal, glm::vec4(0.0f), glm::vec2(0.0f)});
    };
    for (std::uint32_t i = 0; i < sides; ++i) {
        const float c0 = std::cos(float(i) * d_phi), s0 = std::sin(float(i) * d_phi);
        const float c1 = std::cos(float(i + 1) * d_phi), s1 = std::sin(float(i + 1) * d_phi);
        const glm::vec3 a(r * c0, 0.0f, r * s0), b(r * c1, 0.0f, r * s1);
        // The base disc maps to the circle inscribed in the unit uv square: a cosine of -1 gives u
        // = 0 and 1 gives u = 1. The order centre, a, b winds it to face down.
        add_triangle({{0, 0, 0}, {0.5f, 0.5f}, down}, {a, {0.5f * c0 + 0.5f, 0.5f * s0 + 0.5f}, down},
                          {b, {0.5f * c1 + 0.5f, 0.5f * s1 + 0.5f}, down});
        const glm::vec3 edge = b - a;
        // Both normals are the flat normal of this side, up to rounding: tip - a and tip - b
        // differ by `edge`, whose cross product with itself is zero. With 4 sides and radius and
        // height 1, a = (1,0,0) and b = (0,0,1) give (1,1,1) twice. The length is twice the side's
        // area.
        const glm::vec3 normal_a = glm::cross(tip - a, edge), normal_b = glm::cross(tip - b, edge);
        add_triangle({tip, {0.5f, 0.0f}, normal_a}, {b, {float(i + 1) * du, 1.0f}, normal_b},
                          {a, {float(i) * du, 1.0f}, normal_a});
    }
    return finish(from_raw_mesh(std::move(mesh).build()), transform, "cone");
}

}  // namespace quarn
