/*
 * Appends sphere shells to vertex and triangle lists owned by the caller, so several shells can
 * share one mesh.
 */
#include "client/presentation/game_grenade.hpp"

#include <cmath>
#include <numbers>

namespace client::game_grenade {

void make_double_shell_sphere(std::uint32_t rings, std::uint32_t segments, std::uint32_t vertices_per_ring,
                              float radius, bool inward, std::vector<quarn::StaticVertex>& vertices,
                              std::vector<quarn::TriangleDefinition>& triangles) {
    // Indices start after the vertices already present, which keeps earlier shells intact.
    const auto base = std::uint32_t(vertices.size());
    const float pi = std::numbers::pi_v<float>;
    for (std::uint32_t i = 0; i <= rings; ++i) {
        const float pol = float(i) * pi / float(rings);
        // The last column repeats the first at a full turn, hence segments + 1 vertices in each
        // ring.
        for (std::uint32_t j = 0; j <= segments; ++j) {
            const float az = float(j) * 2.0f * pi / float(segments);
            const glm::vec3 dir(std::cos(az) * std::sin(pol), std::cos(pol), std::sin(az) * std::sin(pol));
            quarn::StaticVertex v;
            v.position = dir * radius;
            v.normal = inward ? -dir : dir;
            vertices.push_back(v);
        }
    }
    for (std::uint32_t i = 0; i < rings; ++i) {
        for (std::uint32_t j = 0; j < segments; ++j) {
            // `b` lies one ring below `a`. With 8 segments and 9 vertices per ring, i = 1 and j =
            // 2 give base + 11 and base + 20; any other stride would join the wrong vertices.
            const std::uint32_t a = base + i * vertices_per_ring + j;
            const std::uint32_t b = a + vertices_per_ring;
            // Counter-clockwise seen from the side the normals face.
            if (inward) {
                triangles.push_back({{a, b, a + 1}});
                triangles.push_back({{a + 1, b, b + 1}});
            } else {
                triangles.push_back({{a, a + 1, b}});
                triangles.push_back({{a + 1, b + 1, b}});
            }
        }
    }
}

}  // namespace client::game_grenade
