/*
 * Appends two triangles per shape, sharing the diagonal from a to c, to the caller's list.
 */
#include "foundation/ui/vector_shapes.hpp"

#include <cmath>

#include <glm/geometric.hpp>

namespace quarn {

void add_vector_line(std::vector<VectorTriangle>& out, glm::vec2 begin, glm::vec2 end, float thickness, Color color) {
    const glm::vec2 d = end - begin;
    const float length = glm::length(d);
    // Also stops NaN, and keeps the division below from dividing by zero.
    if (!(length > 0.0f)) return;
    // Normal scaled to half the thickness: (0,0) to (10,0) at thickness 2 gives (0,1), so the quad
    // spans y -1 to 1.
    const glm::vec2 n = glm::vec2(-d.y, d.x) / length * (thickness * 0.5f);
    const glm::vec2 a = begin + n, b = end + n, c = end - n, e = begin - n;
    out.push_back({{a, b, c}, color});
    out.push_back({{a, c, e}, color});
}

void add_vector_rect(std::vector<VectorTriangle>& out, glm::vec2 top_left, glm::vec2 size, Color color) {
    const glm::vec2 a = top_left, b = top_left + glm::vec2(size.x, 0.0f), c = top_left + size,
                    e = top_left + glm::vec2(0.0f, size.y);
    out.push_back({{a, b, c}, color});
    out.push_back({{a, c, e}, color});
}

}  // namespace quarn
