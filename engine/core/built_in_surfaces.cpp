/*
 * Builds triangle meshes from formulas. Each shape function fills its own Builder with vertices,
 * joins them by index into triangles, and lets build() pack the result into the static vertex
 * layout. A vertex has to be added before a triangle names it, because the winding is worked out
 * from the stored positions and normals.
 */
#include "engine/core/built_in_surfaces.hpp"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "foundation/log/fatal.hpp"

namespace quarn::built_in_surfaces {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct Vertex {
    glm::vec3 position;
    glm::vec2 uv;
    glm::vec3 normal;
    // Directions in which u and v grow; they give the tangent frame.
    glm::vec3 along_u;
    glm::vec3 along_v;
};

class Builder {
public:
    std::uint32_t add(Vertex v) {
        vertices_.push_back(v);
        return std::uint32_t(vertices_.size() - 1);
    }
    // Wound to face the way its vertices' normals point.
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const glm::vec3 face =
            glm::cross(vertices_[b].position - vertices_[a].position, vertices_[c].position - vertices_[a].position);
        const glm::vec3 n = vertices_[a].normal + vertices_[b].normal + vertices_[c].normal;
        // Swaps two corners when the face looks against its normals, so callers may give either
        // order. Corners (-0.5, -0.5), (0.5, -0.5), (0.5, 0.5) with normals +Z give a dot product
        // of 3 and stay; in reverse it is -3 and they swap.
        if (glm::dot(face, n) < 0.0f) std::swap(b, c);
        triangles_.push_back(TriangleDefinition{{a, b, c}});
    }
    // The corners must follow the outline, since a to c is the cut between the halves.
    void quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        triangle(a, b, c);
        triangle(a, c, d);
    }

    SurfaceData build(const glm::mat4& transform = glm::mat4(1.0f)) const {
        const glm::mat3 linear(transform);
        // The inverse transpose keeps normals at right angles to a stretched surface; the
        // transform must be invertible. Doubling x turns normal (1, 1, 0) into (0.5, 1, 0), still
        // square to the edge (1, -1, 0), which becomes (2, -1, 0).
        const glm::mat3 normal_matrix = glm::transpose(glm::inverse(linear));
        std::vector<std::uint8_t> bytes(vertices_.size() * kStaticVertexSize);
        for (std::size_t i = 0; i < vertices_.size(); ++i) {
            const Vertex& v = vertices_[i];
            const glm::vec3 p = glm::vec3(transform * glm::vec4(v.position, 1.0f));
            const glm::vec3 n = glm::normalize(normal_matrix * v.normal);
            glm::vec3 t = linear * v.along_u;
            // Takes out the part of the tangent that runs along the normal; if next to nothing is
            // left, the X axis stands in, which avoids dividing by zero.
            t = t - n * glm::dot(n, t);
            t = glm::length(t) > 1e-6f ? glm::normalize(t) : glm::vec3(1.0f, 0.0f, 0.0f);
            // The sign that gets the v direction back from cross(n, t). The quad has n = +Z and t
            // = +X, so the product is +Y, the way v grows: 1. The cylinder at angle 0 has n = +X
            // and t = +Z, giving -Y against v = +Y: -1.
            const float handedness = glm::dot(glm::cross(n, t), linear * v.along_v) < 0.0f ? -1.0f : 1.0f;
            // Position, first texture coordinates, normal, tangent, second
            // texture coordinates (the same as the first).
            const float record[14] = {p.x, p.y, p.z, v.uv.x, v.uv.y, n.x, n.y, n.z, t.x, t.y, t.z, handedness,
                                      v.uv.x, v.uv.y};
            static_assert(sizeof(record) == kStaticVertexSize);
            std::memcpy(bytes.data() + i * kStaticVertexSize, record, sizeof(record));
        }
        auto buffer = VertexBuffer::new_with_layout(static_vertex_layout(), std::uint32_t(vertices_.size()), std::move(bytes));
        if (!buffer) invariant_failed("built-in surface vertices fit the static layout, got {}", buffer.error().text());
        return SurfaceData(std::move(*buffer), TriangleBuffer(triangles_));
    }

private:
    std::vector<Vertex> vertices_;
    std::vector<TriangleDefinition> triangles_;
};

// The point at `angle` on the circle of `radius` around +Y at height y.
glm::vec3 around(float angle, float radius, float y) { return {radius * std::cos(angle), y, radius * std::sin(angle)}; }

void cap(Builder& b, unsigned sides, float y, float radius) {
    const glm::vec3 n(0.0f, y > 0.0f ? 1.0f : -1.0f, 0.0f);
    const std::uint32_t centre = b.add({{0.0f, y, 0.0f}, {0.5f, 0.5f}, n, {1, 0, 0}, {0, 0, 1}});
    for (unsigned i = 0; i <= sides; ++i) {
        const float a = 2.0f * kPi * float(i) / float(sides);
        const std::uint32_t v = b.add({around(a, radius, y), {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}, n,
                                       {1, 0, 0}, {0, 0, 1}});
        if (i > 0) b.triangle(centre, v - 1, v);
    }
}

}  // namespace

SurfaceData quad() {
    Builder b;
    const glm::vec3 n(0, 0, 1), u(1, 0, 0), v(0, 1, 0);
    const std::uint32_t q0 = b.add({{-0.5f, -0.5f, 0}, {0, 0}, n, u, v});
    const std::uint32_t q1 = b.add({{0.5f, -0.5f, 0}, {1, 0}, n, u, v});
    const std::uint32_t q2 = b.add({{0.5f, 0.5f, 0}, {1, 1}, n, u, v});
    const std::uint32_t q3 = b.add({{-0.5f, 0.5f, 0}, {0, 1}, n, u, v});
    b.quad(q0, q1, q2, q3);
    return b.build();
}

SurfaceData cylinder(unsigned sides) {
    Builder b;
    // The last column lies on the first but has s = 1 instead of 0; without it the closing quad
    // would run the texture backwards.
    for (unsigned i = 0; i <= sides; ++i) {
        const float a = 2.0f * kPi * float(i) / float(sides);
        const glm::vec3 n = around(a, 1.0f, 0.0f);
        const glm::vec3 u(-std::sin(a), 0.0f, std::cos(a));
        const float s = float(i) / float(sides);
        const std::uint32_t bottom = b.add({around(a, 0.5f, -0.5f), {s, 0}, n, u, {0, 1, 0}});
        const std::uint32_t top = b.add({around(a, 0.5f, 0.5f), {s, 1}, n, u, {0, 1, 0}});
        // Each pass adds two vertices, so minus 2 names the same end of the previous column: at i
        // = 1 the quad is 0, 2, 3, 1.
        if (i > 0) b.quad(bottom - 2, bottom, top, top - 2);
    }
    // The caps bring their own rim vertices, as their normals point along Y; sharing the wall's
    // would shade the edge as if it were round.
    cap(b, sides, 0.5f, 0.5f);
    cap(b, sides, -0.5f, 0.5f);
    return b.build();
}

SurfaceData torus(unsigned sides, unsigned rings) {
    Builder b;
    constexpr float ring_radius = 0.375f;
    constexpr float tube_radius = 0.125f;
    for (unsigned j = 0; j <= rings; ++j) {
        const float a = 2.0f * kPi * float(j) / float(rings);  // around the ring
        const glm::vec3 out = around(a, 1.0f, 0.0f);
        const glm::vec3 u(-std::sin(a), 0.0f, std::cos(a));
        for (unsigned i = 0; i <= sides; ++i) {
            const float t = 2.0f * kPi * float(i) / float(sides);  // around the tube
            const glm::vec3 n = out * std::cos(t) + glm::vec3(0, 1, 0) * std::sin(t);
            const glm::vec3 v = -out * std::sin(t) + glm::vec3(0, 1, 0) * std::cos(t);
            b.add({out * ring_radius + n * tube_radius, {float(j) / float(rings), float(i) / float(sides)}, n, u, v});
        }
    }
    const unsigned row = sides + 1;
    for (unsigned j = 0; j < rings; ++j)
        for (unsigned i = 0; i < sides; ++i) {
            // With 16 sides a row holds 17 vertices, so j = 1, i = 2 gives a = 19 and c = 36, and
            // the quad 19, 36, 37, 20.
            const std::uint32_t a = j * row + i, c = (j + 1) * row + i;
            b.quad(a, c, c + 1, a + 1);
        }
    return b.build();
}

}  // namespace quarn::built_in_surfaces
