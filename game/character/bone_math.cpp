/*
 * Writes bone transforms only where the value differs, and supplies the angle and quaternion
 * arithmetic used with them. The three setters read the node through const access first and ask
 * for the mutable transform only once a difference is found. The rotation helpers touch no graph
 * and hold no state.
 */
#include "game/character/bone_math.hpp"

#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene/graph/graph.hpp"

namespace game::character {
namespace {

quarn::Transform* transform_of(quarn::Graph& graph, NodeHandle node) {
    quarn::Node* n = graph.try_get(node);
    return n ? &n->base_mut().local_transform_mut() : nullptr;
}

}  // namespace

bool set_local_position(quarn::Graph& graph, NodeHandle node, glm::vec3 position) {
    const quarn::Node* n = graph.try_get(node);
    if (!n || *n->base().local_transform().position() == position) return false;
    transform_of(graph, node)->set_position(position);
    return true;
}

bool set_local_rotation(quarn::Graph& graph, NodeHandle node, glm::quat rotation) {
    const quarn::Node* n = graph.try_get(node);
    if (!n) return false;
    const glm::quat current = *n->base().local_transform().rotation();
    if (current == rotation || current == -rotation) return false;
    transform_of(graph, node)->set_rotation(rotation);
    return true;
}

bool set_local_scale(quarn::Graph& graph, NodeHandle node, glm::vec3 scale) {
    const quarn::Node* n = graph.try_get(node);
    if (!n || *n->base().local_transform().scale() == scale) return false;
    transform_of(graph, node)->set_scale(scale);
    return true;
}

float wrap_angle(float x) {
    constexpr float pi = std::numbers::pi_v<float>;
    // fmod keeps the sign of its first argument, so an x of -4 gives -0.858 and needs the added
    // turn: 5.425, then 2.283 after the subtraction.
    float r = std::fmod(x + pi, 2.0f * pi);
    if (r < 0.0f) r += 2.0f * pi;
    return r - pi;
}

glm::quat rotation_between(glm::vec3 a, glm::vec3 b) {
    const float la = glm::length(a), lb = glm::length(b);
    // Written as negations so that a NaN length also ends in identity.
    if (!(la > 1e-12f) || !(lb > 1e-12f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    a /= la;
    b /= lb;
    const float d = glm::dot(a, b);
    // Near opposite directions 1 + d and the cross product both vanish, leaving nothing to
    // normalise.
    if (d <= -1.0f + 1e-6f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 axis = glm::cross(a, b);
    // This is the half-angle quaternion before scaling: at 90 degrees w is 1 and the axis has
    // length 1, which normalise to 0.707 each, a half angle of 45 degrees.
    return glm::normalize(glm::quat(1.0f + d, axis.x, axis.y, axis.z));
}

glm::quat partial(const glm::quat& q, float w) { return glm::slerp(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), q, w); }

namespace foot_ik {

glm::quat world_rot_from(const glm::mat4& m) {
    // Rotation-extraction iteration: each step turns the estimate by the
    // summed torque between its axes and the matrix columns, until the
    // torque vanishes. Starting from the direct conversion rather than from
    // identity: from identity, a half turn about any axis gives no torque
    // and the iteration would stay at identity.
    glm::dmat3 a{glm::dvec3(glm::vec3(m[0])), glm::dvec3(glm::vec3(m[1])), glm::dvec3(glm::vec3(m[2]))};
    for (int i = 0; i < 3; ++i) {
        const double len = glm::length(a[i]);
        // A zero column stays zero and adds no torque.
        if (len > 0.0) a[i] /= len;
    }
    glm::dquat q = glm::normalize(glm::quat_cast(a));
    for (int iter = 0; iter < 64; ++iter) {
        const glm::dmat3 r = glm::mat3_cast(q);
        const glm::dvec3 torque = glm::cross(r[0], a[0]) + glm::cross(r[1], a[1]) + glm::cross(r[2], a[2]);
        const double align = std::abs(glm::dot(r[0], a[0]) + glm::dot(r[1], a[1]) + glm::dot(r[2], a[2]));
        // For orthonormal columns a small angle t away, torque is 2 sin t and align about 3, so a
        // step removes two thirds of the error. The 1e-9 keeps the division finite when align is
        // zero.
        const glm::dvec3 omega = torque / (align + 1e-9);
        const double w = glm::length(omega);
        if (w < 1e-12) break;
        q = glm::normalize(glm::angleAxis(w, omega / w) * q);
    }
    return glm::quat(q);
}

}  // namespace foot_ik
}  // namespace game::character
