#pragma once
// The rotation nearest to a 3x3 matrix (its rotational part), fitted
// iteratively from a start rotation. Works for non-orthogonal, scaled and
// singular matrices.
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

namespace quarn {

// Starts from the identity and turns by the axis-angle step
// sum(cross(R_i, A_i)) / |sum(dot(R_i, A_i))| (R_i, A_i the columns) until the
// step is shorter than `epsilon` or `max_iterations` steps were taken.
// Columns with a non-finite entry count as zero; the zero matrix gives the
// identity. When the identity start ends on a worse stationary point (a
// half-turn away, for example), the fit is redone from the orthonormalised
// columns. The result is a unit quaternion.
glm::quat nearest_rotation(const glm::mat3& m, float epsilon = 1.1920929e-7f, unsigned max_iterations = 16);

}  // namespace quarn
