// The cylinder, the centred quad and the torus. Vertex lists, windings and
// the order of the finishing steps are fixed: tangents are computed on the
// untransformed shape, then the transform is applied.
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {

// The tangent starts as a zero placeholder that finish_static() fills in; the second uv set stays
// zero.
StaticVertex vertex(glm::vec3 position, glm::vec2 uv, glm::vec3 normal) {
    return StaticVertex{position, uv, normal, glm::vec4(0.0f), glm::vec2(0.0f)};
}

// Both steps read the normals, and the transform rewrites them without renormalising, so swapping
// the steps would change the tangents.
SurfaceData finish_static(SurfaceData surface, const glm::mat4& transform, std::string_view shape) {
    if (auto r = surface.calculate_tangents(); !r)
        invariant_failed("{}: the static layout has every attribute tangents need, got {}", shape, r.error().text());
    if (auto r = surface.transform_geometry(transform); !r)
        invariant_failed("{}: the static layout has every attribute a transform needs, got {}", shape,
                         r.error().text());
    return surface;
}

// Also computes tangents, so its callers return the result directly. The identity matrix makes the
// transform step keep the geometry as listed. Both callers pass a non-empty list, which the memcpy
// relies on.
SurfaceData from_vertex_list(std::span<const StaticVertex> vertices, std::vector<TriangleDefinition> triangles,
                             std::string_view shape) {
    std::vector<std::uint8_t> bytes(vertices.size_bytes());
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer = VertexBuffer::new_with_layout(static_vertex_layout(), std::uint32_t(vertices.size()), std::move(bytes));
    if (!buffer) invariant_failed("{}: static vertices fit their layout, got {}", shape, buffer.error().text());
    return finish_static(SurfaceData(std::move(*buffer), TriangleBuffer(std::move(triangles))), glm::mat4(1.0f), shape);
}

}  // namespace

// Every three add() calls form one triangle, so a segment yields four: top cap, bottom cap and two
// for the wall. Eight segments give 32 triangles. Rim points are added with separate cap and wall
// normals, which keeps the edge between them sharp.
SurfaceData SurfaceData::make_cylinder(unsigned segments, float r, float h, const glm::mat4& transform) {
    RawMeshBuilder<StaticVertex> builder;
    const float step = 2.0f * std::numbers::pi_v<float> / float(segments);
    const float du = 1.0f / float(segments);
    const auto add = [&](glm::vec3 p, glm::vec2 uv, glm::vec3 n) { builder.insert(vertex(p, uv, n)); };
    const glm::vec3 up(0, 1, 0), down(0, -1, 0);
    for (unsigned i = 0; i < segments; ++i) {
        const float a0 = float(i) * step, a1 = float(i + 1) * step;
        const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        const glm::vec2 rim0(0.5f * c0 + 0.5f, 0.5f * s0 + 0.5f), rim1(0.5f * c1 + 0.5f, 0.5f * s1 + 0.5f);
        // Wall normals are radial with length r. Neighbouring segments compute the same normal at
        // their common edge, so the wall shades smoothly.
        const glm::vec3 n0(r * c0, 0, r * s0), n1(r * c1, 0, r * s1);
        // The rim runs from angle a1 back to a0 so that the top cap faces up; the bottom cap uses
        // the opposite order to face down.
        add({r * c1, h, r * s1}, rim1, up);
        add({r * c0, h, r * s0}, rim0, up);
        add({0, h, 0}, {0.5f, 0.5f}, up);
        add({r * c0, 0, r * s0}, rim0, down);
        add({r * c1, 0, r * s1}, rim1, down);
        add({0, 0, 0}, {0.5f, 0.5f}, down);
        add({r * c0, 0, r * s0}, {float(i) * du, 0}, n0);
        add({r * c0, h, r * s0}, {float(i) * du, 1}, n0);
        add({r * c1, 0, r * s1}, {float(i + 1) * du, 0}, n1);
        add({r * c1, 0, r * s1}, {float(i + 1) * du, 0}, n1);
        add({r * c0, h, r * s0}, {float(i) * du, 1}, n0);
        add({r * c1, h, r * s1}, {float(i + 1) * du, 1}, n1);
    }
    return finish_static(from_raw_mesh(std::move(builder).build()), transform, "make_cylinder");
}

SurfaceData SurfaceData::make_quad() {
    const glm::vec3 n(0, 0, -1);
    // u grows towards -X, which is left to right for a viewer on the -Z side that the quad faces.
    // The first triangle gives the u direction (-1,0,0) and the v direction (0,1,0), so the stored
    // handedness is 1.
    const StaticVertex vertices[] = {
        vertex({-0.5f, 0.5f, 0}, {1, 1}, n),
        vertex({0.5f, 0.5f, 0}, {0, 1}, n),
        vertex({0.5f, -0.5f, 0}, {0, 0}, n),
        vertex({-0.5f, -0.5f, 0}, {1, 0}, n),
    };
    return from_vertex_list(vertices, {{{0, 1, 2}}, {{0, 2, 3}}}, "make_quad");
}

SurfaceData SurfaceData::make_torus() {
    constexpr unsigned SIDE = 32;
    constexpr float MAJOR = 1.0f, MINOR = 0.25f;
    std::vector<StaticVertex> vertices;
    vertices.reserve((SIDE + 1) * (SIDE + 1));
    const float step = 2.0f * std::numbers::pi_v<float> / float(SIDE);
    // s goes round the tube and t round the ring. Both loops include SIDE, so the closing row and
    // column repeat the first positions with a uv of 1 instead of 0; without them the texture
    // would run backwards across the last cell.
    for (unsigned s = 0; s <= SIDE; ++s) {
        const float a = float(s) * step;
        const float ca = std::cos(a), sa = std::sin(a);
        for (unsigned t = 0; t <= SIDE; ++t) {
            const float b = float(t) * step;
            const float cb = std::cos(b), sb = std::sin(b);
            // s = 0, t = 0 gives (1.25, 0, 0) with normal (1,0,0); a quarter turn of the tube, s =
            // 8, gives (1, 0.25, 0) with normal (0,1,0).
            const glm::vec3 p((MAJOR + MINOR * ca) * cb, MINOR * sa, (MAJOR + MINOR * ca) * sb);
            vertices.push_back(vertex(p, {float(t) / float(SIDE), float(s) / float(SIDE)}, {ca * cb, sa, ca * sb}));
        }
    }
    std::vector<TriangleDefinition> triangles;
    triangles.reserve(2 * SIDE * SIDE);
    for (unsigned s = 1; s <= SIDE; ++s) {
        for (unsigned t = 1; t <= SIDE; ++t) {
            // Vertices are stored row by row, 33 to a row, so `a` is the corner at (s, t) and `b`
            // the one at (s - 1, t). Starting at 1 keeps the - 1 terms in range. For s = t = 1, a
            // = 34 and b = 1 give the triangles 34, 0, 33 and 34, 1, 0, and the full grid gives
            // 2048.
            const std::uint32_t a = (SIDE + 1) * s + t, b = (SIDE + 1) * (s - 1) + t;
            triangles.push_back({{a, b - 1, a - 1}});
            triangles.push_back({{a, b, b - 1}});
        }
    }
    return from_vertex_list(vertices, std::move(triangles), "make_torus");
}

}  // namespace quarn
