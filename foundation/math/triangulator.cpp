#include "foundation/math/triangulator.hpp"

#include <cmath>

#include <glm/common.hpp>
#include <glm/vec2.hpp>

namespace quarn {

namespace {

float cross2(glm::vec2 a, glm::vec2 b, glm::vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// Inside or on the edges of the counter-clockwise triangle abc.
bool inside(glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c) {
    return cross2(a, b, p) >= 0.0f && cross2(b, c, p) >= 0.0f && cross2(c, a, p) >= 0.0f;
}

// The corners in the polygon's plane, dropping the axis the normal (by
// Newell's method) leans on most.
std::vector<glm::vec2> project(std::span<const glm::vec3> corners) {
    glm::vec3 normal(0.0f);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const glm::vec3& a = corners[i];
        const glm::vec3& b = corners[(i + 1) % corners.size()];
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    const glm::vec3 n = glm::abs(normal);
    std::vector<glm::vec2> out;
    out.reserve(corners.size());
    for (const glm::vec3& c : corners) {
        if (n.x >= n.y && n.x >= n.z) out.emplace_back(c.y, c.z);
        else if (n.y >= n.z) out.emplace_back(c.z, c.x);
        else out.emplace_back(c.x, c.y);
    }
    return out;
}

}  // namespace

std::vector<std::array<std::uint32_t, 3>> triangulate_polygon(std::span<const glm::vec3> corners) {
    std::vector<std::array<std::uint32_t, 3>> triangles;
    const std::size_t n = corners.size();
    if (n < 3) return triangles;
    triangles.reserve(n - 2);
    if (n > EAR_CLIP_MAX_CORNERS) {
        for (std::size_t k = 1; k + 1 < n; ++k) triangles.push_back({0, std::uint32_t(k), std::uint32_t(k + 1)});
        return triangles;
    }
    std::vector<glm::vec2> p = project(corners);
    // Clipping runs on a counter-clockwise outline; the output keeps the
    // caller's winding.
    float area = 0.0f;
    for (std::size_t i = 0; i < n; ++i) area += p[i].x * p[(i + 1) % n].y - p[(i + 1) % n].x * p[i].y;
    if (area < 0.0f)
        for (glm::vec2& v : p) v.x = -v.x;

    std::vector<std::uint32_t> ring(n);
    for (std::size_t i = 0; i < n; ++i) ring[i] = std::uint32_t(i);
    std::size_t misses = 0;
    std::size_t i = 0;
    while (ring.size() > 3) {
        const std::size_t m = ring.size();
        const std::uint32_t a = ring[(i + m - 1) % m], b = ring[i % m], c = ring[(i + 1) % m];
        bool ear = cross2(p[a], p[b], p[c]) > 0.0f;
        for (std::size_t k = 0; ear && k < m; ++k) {
            const std::uint32_t q = ring[k];
            if (q == a || q == b || q == c) continue;
            if (p[q] == p[a] || p[q] == p[b] || p[q] == p[c]) continue;
            if (inside(p[q], p[a], p[b], p[c])) ear = false;
        }
        // A polygon with no ear left (degenerate or self-crossing) loses a
        // corner anyway, so the loop always ends.
        if (ear || misses >= m) {
            triangles.push_back({a, b, c});
            ring.erase(ring.begin() + std::ptrdiff_t(i % m));
            misses = 0;
            i = i % ring.size();
        } else {
            ++misses;
            i = (i + 1) % m;
        }
    }
    triangles.push_back({ring[0], ring[1], ring[2]});
    return triangles;
}

}  // namespace quarn
