#include "foundation/math/nearest_rotation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/geometric.hpp>

namespace quarn {

namespace {

glm::quat fit(const glm::mat3& a, glm::quat q, float epsilon, unsigned max_iterations) {
    for (unsigned i = 0; i < max_iterations; ++i) {
        const glm::mat3 r = glm::mat3_cast(q);
        glm::vec3 turn(0.0f);
        float agreement = 0.0f;
        for (int c = 0; c < 3; ++c) {
            turn += glm::cross(r[c], a[c]);
            agreement += glm::dot(r[c], a[c]);
        }
        // The small term keeps a zero agreement from dividing by zero.
        const glm::vec3 omega = turn * (1.0f / (std::fabs(agreement) + 1.0e-9f));
        const float w = glm::length(omega);
        if (!(w >= epsilon) || !std::isfinite(w)) break;
        q = glm::normalize(glm::angleAxis(w, omega / w) * q);
    }
    return q;
}

// How well the rotation matches: trace(R^T A), larger is nearer.
float agreement(const glm::quat& q, const glm::mat3& a) {
    const glm::mat3 r = glm::mat3_cast(q);
    return glm::dot(r[0], a[0]) + glm::dot(r[1], a[1]) + glm::dot(r[2], a[2]);
}

// A rotation from two orthonormalised columns and their cross product.
std::optional<glm::quat> orthonormal_guess(const glm::mat3& a) {
    constexpr float tiny = 1.0e-6f;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        const float li = glm::length(a[i]);
        if (!(li > tiny)) continue;
        const glm::vec3 ci = a[i] / li;
        const glm::vec3 rest = a[j] - glm::dot(a[j], ci) * ci;
        const float lj = glm::length(rest);
        if (!(lj > tiny)) continue;
        glm::mat3 r;
        r[i] = ci;
        r[j] = rest / lj;
        r[k] = glm::cross(r[i], r[j]);
        return glm::normalize(glm::quat_cast(r));
    }
    return std::nullopt;
}

}  // namespace

glm::quat nearest_rotation(const glm::mat3& m, float epsilon, unsigned max_iterations) {
    // The rotational part does not change with a positive uniform scale, so
    // the matrix is brought to unit size first: huge entries cannot overflow.
    glm::mat3 a(0.0f);
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c) {
        if (!std::isfinite(m[c].x) || !std::isfinite(m[c].y) || !std::isfinite(m[c].z)) continue;
        a[c] = m[c];
        largest = std::max({largest, std::fabs(m[c].x), std::fabs(m[c].y), std::fabs(m[c].z)});
    }
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    if (largest == 0.0f) return identity;
    a /= largest;

    glm::quat q = fit(a, identity, epsilon, max_iterations);
    if (auto guess = orthonormal_guess(a)) {
        // Only a clearly better start is followed, so ordinary inputs keep
        // the result of the identity start exactly.
        if (agreement(*guess, a) > agreement(q, a) + 1.0e-4f) {
            glm::quat q2 = fit(a, *guess, epsilon, max_iterations);
            if (agreement(q2, a) > agreement(q, a)) q = q2;
        }
    }
    return q;
}

}  // namespace quarn
