/*
 * Makes boxes, ramps, tubes, cylinders and a sky dome as MeshData. The flat shapes go through
 * add_face and add_triangle_face, which give each face its own vertices, while cylinder is a
 * two-ring tube. Winding is left to MeshData, which compares every triangle with the direction
 * passed along, so corner order matters only for going around the face.
 */
#include "tools/datagen/geometry/shapes.hpp"

#include <glm/gtc/constants.hpp>

#include <cmath>

namespace datagen {
namespace {

// One planar face: corners in order around the face, normal, and the two
// local axes its texture coordinates follow.
void add_face(MeshData& m, const std::array<glm::vec3, 4>& corners, glm::vec3 normal, glm::vec3 u_axis,
              glm::vec3 v_axis, float uv_tile) {
    // Vertices are not shared between faces, so edges stay hard and each face has its own mapping.
    // The axes should be unit vectors in the face's plane for uv_tile to be a true length. With
    // uv_tile 2, a corner at 1 along both axes gets uv (1, 0), as v falls along v_axis.
    std::array<std::uint32_t, 4> ids{};
    for (std::size_t i = 0; i < 4; ++i) {
        // +0.5: a face one tile wide maps exactly onto the texture
        const glm::vec2 uv(glm::dot(corners[i], u_axis) / uv_tile + 0.5f, 0.5f - glm::dot(corners[i], v_axis) / uv_tile);
        ids[i] = m.add_vertex(corners[i], normal, uv);
    }
    m.add_quad(ids[0], ids[1], ids[2], ids[3], normal);
}

void add_triangle_face(MeshData& m, const std::array<glm::vec3, 3>& corners, glm::vec3 normal, glm::vec3 u_axis,
                       glm::vec3 v_axis, float uv_tile) {
    std::array<std::uint32_t, 3> ids{};
    for (std::size_t i = 0; i < 3; ++i) {
        const glm::vec2 uv(glm::dot(corners[i], u_axis) / uv_tile + 0.5f, 0.5f - glm::dot(corners[i], v_axis) / uv_tile);
        ids[i] = m.add_vertex(corners[i], normal, uv);
    }
    m.add_triangle(ids[0], ids[1], ids[2], normal);
}

}  // namespace

// h holds half extents around the origin, so the full size is 2h.
MeshData box(glm::vec3 h, float uv_tile) {
    MeshData m;
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    // +x, -x
    add_face(m, {{{h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, h.y, h.z}, {h.x, -h.y, h.z}}}, X, -Z, Y, uv_tile);
    add_face(m, {{{-h.x, -h.y, -h.z}, {-h.x, -h.y, h.z}, {-h.x, h.y, h.z}, {-h.x, h.y, -h.z}}}, -X, Z, Y, uv_tile);
    // +y, -y
    add_face(m, {{{-h.x, h.y, -h.z}, {-h.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, -h.z}}}, Y, X, -Z, uv_tile);
    add_face(m, {{{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z}}}, -Y, X, Z, uv_tile);
    // +z, -z
    add_face(m, {{{-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, h.z}, {-h.x, h.y, h.z}}}, Z, X, Y, uv_tile);
    add_face(m, {{{-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, -h.y, -h.z}}}, -Z, -X, Y, uv_tile);
    return m;
}

MeshData box_between(glm::vec3 lo, glm::vec3 hi, float uv_tile) {
    // Texture coordinates are set before the shift, so they depend on the size and not on the
    // place. lo must not exceed hi on any axis, or faces would land opposite their normals. From
    // (0,0,0) to (4,2,2), the half size and the centre are both (2,1,1).
    MeshData m = box((hi - lo) * 0.5f, uv_tile);
    const glm::vec3 c = (hi + lo) * 0.5f;
    for (auto& p : m.positions) p += c;
    return m;
}

// A wedge that rises along +x from -h.y to h.y. It has no face at -x, where the slope meets the
// bottom.
MeshData ramp(glm::vec3 h, float uv_tile) {
    MeshData m;
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    // The slope direction turned by 90 degrees: h = (3, 4, 1) gives the direction (0.6, 0.8, 0)
    // and the normal (-0.8, 0.6, 0).
    const glm::vec3 slope_normal = glm::normalize(glm::vec3(-h.y, h.x, 0.0f));
    const glm::vec3 slope_dir = glm::normalize(glm::vec3(h.x, h.y, 0.0f));
    // sloped top
    add_face(m, {{{-h.x, -h.y, -h.z}, {-h.x, -h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, -h.z}}}, slope_normal, slope_dir,
             -Z, uv_tile);
    // bottom
    add_face(m, {{{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z}}}, -Y, X, Z, uv_tile);
    // high end
    add_face(m, {{{h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, h.y, h.z}, {h.x, -h.y, h.z}}}, X, -Z, Y, uv_tile);
    // sides
    add_triangle_face(m, {{{-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, h.z}}}, Z, X, Y, uv_tile);
    add_triangle_face(m, {{{-h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, -h.y, -h.z}}}, -Z, -X, Y, uv_tile);
    return m;
}

MeshData tube(const std::vector<TubeRing>& rings, int sides, bool cap_start, bool cap_end, bool skinned) {
    MeshData m;
    // Too few rings or sides give an empty mesh, not an error.
    if (rings.size() < 2 || sides < 3) return m;
    // Must come before the first vertex, so that add_vertex creates the joint and weight slots
    // set_skin overwrites.
    if (skinned) m.make_skinned();
    const float step = glm::two_pi<float>() / static_cast<float>(sides);
    auto set_skin = [&](std::uint32_t id, const TubeRing& r) {
        if (!skinned) return;
        m.joints[id] = r.joints;
        m.weights[id] = r.weights;
    };
    std::vector<std::uint32_t> first_of_ring;
    for (const auto& r : rings) {
        first_of_ring.push_back(m.vertex_count());
        // One vertex more than there are sides: the last repeats the first position with u = 1
        // instead of 0, so the texture does not run backwards across the seam. The modulo makes
        // both positions exactly equal.
        for (int j = 0; j <= sides; ++j) {
            const float a = step * static_cast<float>(j % sides);
            const float c = std::cos(a), s = std::sin(a);
            const glm::vec3 p = r.center + r.axis_a * (c * r.radius_a) + r.axis_b * (s * r.radius_b);
            // The normal of an ellipse divides by the radii where the position multiplies. With
            // radii 2 and 1 at 45 degrees it is about (0.45, 0.89) along the two axes. The floor
            // of 1e-4 avoids a division by zero when a ring shrinks to a point.
            glm::vec3 n = r.axis_a * (c / std::max(r.radius_a, 1e-4f)) + r.axis_b * (s / std::max(r.radius_b, 1e-4f));
            n = glm::normalize(n);
            const auto id = m.add_vertex(p, n, {static_cast<float>(j) / static_cast<float>(sides), r.v});
            set_skin(id, r);
        }
    }
    for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
        for (int j = 0; j < sides; ++j) {
            // With 4 sides a ring holds 5 vertices, so the first quad is 0, 1, 6, 5. The summed
            // normals tell add_quad which way is out.
            const std::uint32_t a = first_of_ring[i] + static_cast<std::uint32_t>(j);
            const std::uint32_t b = a + 1;
            const std::uint32_t c = first_of_ring[i + 1] + static_cast<std::uint32_t>(j) + 1;
            const std::uint32_t d = c - 1;
            const glm::vec3 out = m.normals[a] + m.normals[b] + m.normals[c] + m.normals[d];
            m.add_quad(a, b, c, d, out);
        }
    }
    // The cap repeats the rim with a flat normal, since the wall's normals point sideways. No seam
    // vertex is needed here, so the fan wraps with a modulo.
    auto cap = [&](const TubeRing& r, glm::vec3 outward) {
        const auto centre = m.add_vertex(r.center, outward, {0.5f, 0.5f});
        set_skin(centre, r);
        std::vector<std::uint32_t> ids;
        for (int j = 0; j < sides; ++j) {
            const float a = step * static_cast<float>(j);
            const float c = std::cos(a), s = std::sin(a);
            const glm::vec3 p = r.center + r.axis_a * (c * r.radius_a) + r.axis_b * (s * r.radius_b);
            ids.push_back(m.add_vertex(p, outward, {0.5f + 0.5f * c, 0.5f + 0.5f * s}));
            set_skin(ids.back(), r);
        }
        for (int j = 0; j < sides; ++j) m.add_triangle(centre, ids[j], ids[(j + 1) % sides], outward);
    };
    // Outward is the direction away from the neighbouring ring, so the two centres at a capped end
    // must differ.
    if (cap_start) cap(rings.front(), glm::normalize(rings[0].center - rings[1].center));
    if (cap_end) cap(rings.back(), glm::normalize(rings.back().center - rings[rings.size() - 2].center));
    return m;
}

MeshData cylinder(glm::vec3 from, glm::vec3 to, float radius, int sides) {
    const glm::vec3 axis = glm::normalize(to - from);
    // The helper must not be near parallel to the axis, or the cross product would shrink towards
    // zero. For an upright axis the x axis takes over. from and to must differ.
    const glm::vec3 helper = std::abs(axis.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 a = glm::normalize(glm::cross(helper, axis));
    const glm::vec3 b = glm::cross(axis, a);
    TubeRing r0{from, a, b, radius, radius, 0.0f};
    // v runs up to the length itself, so the texture repeats once per unit.
    TubeRing r1{to, a, b, radius, radius, glm::length(to - from)};
    return tube({r0, r1}, sides, true, true);
}

// Seen from inside: the normals point at the centre. segments and rings are divisors, so both must
// be at least 1.
MeshData inner_dome(float radius, int segments, int rings) {
    MeshData m;
    const float lowest = -0.12f;  // a little below the horizon hides the seam with the ground
    std::vector<std::uint32_t> first;
    for (int i = 0; i <= rings; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(rings);
        // In radians, from the lowest angle at t = 0 to straight up at t = 1, while v goes from 1
        // down to 0.
        const float elevation = lowest + (glm::half_pi<float>() - lowest) * t;
        first.push_back(m.vertex_count());
        for (int j = 0; j <= segments; ++j) {
            const float az = glm::two_pi<float>() * static_cast<float>(j % segments) / static_cast<float>(segments);
            const glm::vec3 dir(std::cos(elevation) * std::cos(az), std::sin(elevation), std::cos(elevation) * std::sin(az));
            m.add_vertex(dir * radius, -dir, {static_cast<float>(j) / static_cast<float>(segments), 1.0f - t});
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const std::uint32_t a = first[i] + static_cast<std::uint32_t>(j), b = a + 1;
            const std::uint32_t c = first[i + 1] + static_cast<std::uint32_t>(j) + 1, d = c - 1;
            const glm::vec3 inward = m.normals[a] + m.normals[b] + m.normals[c] + m.normals[d];
            // All vertices of the last ring share one position but keep their own u, so the second
            // half of a quad would have no area.
            if (i + 1 == rings) {
                // The top ring collapses to the zenith: one triangle per segment.
                m.add_triangle(a, b, d, inward);
            } else {
                m.add_quad(a, b, c, d, inward);
            }
        }
    }
    return m;
}

}  // namespace datagen
