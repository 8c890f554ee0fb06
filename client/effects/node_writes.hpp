#pragma once
// Transform writes of per-frame effects: a field is written (and so marked
// changed) only when its value really changes, NaN counting as a change.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/graph/graph.hpp"

namespace client::effects {

inline bool same(glm::vec3 a, glm::vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool same(const glm::quat& a, const glm::quat& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Each skips a handle that names no live node.
inline void write_position(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h, glm::vec3 v) {
    quarn::Node* node = graph.try_get(h);
    if (!node) return;
    if (!same(*node->base().local_transform().position(), v)) node->base_mut().local_transform_mut().set_position(v);
}
inline void write_scale(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h, glm::vec3 v) {
    quarn::Node* node = graph.try_get(h);
    if (!node) return;
    if (!same(*node->base().local_transform().scale(), v)) node->base_mut().local_transform_mut().set_scale(v);
}
// A quaternion and its negation are one rotation: neither is rewritten.
inline void write_rotation(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h, const glm::quat& q) {
    quarn::Node* node = graph.try_get(h);
    if (!node) return;
    const glm::quat stored = *node->base().local_transform().rotation();
    if (!same(stored, q) && !same(stored, -q)) node->base_mut().local_transform_mut().set_rotation(q);
}
inline void remove_if_live(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> h) {
    if (graph.is_valid_handle(h)) graph.remove_node(h);
}

}  // namespace client::effects
