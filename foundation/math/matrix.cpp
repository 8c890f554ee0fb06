/*
 * Inverts matrices and transforms points through a perspective divide; only an exact zero takes
 * the special path, so a nearly singular matrix still yields an inverse, possibly with huge
 * entries.
 */
#include "foundation/math/matrix.hpp"

#include <glm/matrix.hpp>

namespace quarn {

std::optional<glm::mat4> try_inverse(const glm::mat4& m) {
    if (glm::determinant(m) == 0.0f) return std::nullopt;
    return glm::inverse(m);
}

std::optional<glm::mat3> try_inverse(const glm::mat3& m) {
    if (glm::determinant(m) == 0.0f) return std::nullopt;
    return glm::inverse(m);
}

glm::vec3 transform_point_projective(const glm::mat4& m, glm::vec3 p) {
    const glm::vec4 h = m * glm::vec4(p, 1.0f);
    const glm::vec3 xyz(h);
    return h.w == 0.0f ? xyz : xyz / h.w;
}

}  // namespace quarn
