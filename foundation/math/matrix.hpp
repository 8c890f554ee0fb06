#pragma once
// Small matrix helpers shared by the scene, renderer and physics code.
#include <optional>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace quarn {

// The inverse, or nothing when the determinant is exactly zero.
std::optional<glm::mat4> try_inverse(const glm::mat4& m);
std::optional<glm::mat3> try_inverse(const glm::mat3& m);

// M * (p, 1) divided by its w, except that a w of exactly zero leaves the
// result undivided.
glm::vec3 transform_point_projective(const glm::mat4& m, glm::vec3 p);

}  // namespace quarn
