#pragma once
// Which lights each observer could see from where it stood, learned from
// occlusion queries answered in later frames, kept per cell of space.
#include <optional>
#include <unordered_map>

#include <glm/vec3.hpp>

#include "foundation/graphics/backend.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {

class Graph;
class Node;

enum class Visibility : std::uint8_t { Pending, Occluded, Visible };

class ObserverVisibilityCache {
public:
    // None when the position's cell, or the node's entry in it, is unknown.
    std::optional<Visibility> visibility_info(glm::vec3 observer_position, PoolHandle<Node> node) const;
    GraphicsResult<void> begin_query(GraphicsBackend& backend, glm::vec3 observer_position, PoolHandle<Node> node);
    void end_query();
    // Takes in the answers that arrived and forgets far cells.
    void update(glm::vec3 observer_position);
};

struct ObserverData {
    ObserverVisibilityCache visibility_cache;
    glm::vec3 observer_position{0.0f};
};

class VisibilityCache {
public:
    // Made on first request, at the observer node's global position.
    ObserverData& observer_data(PoolHandle<Node> observer, const Graph& graph);
    // Once per scene and frame, after the scene's observers are drawn.
    void update_observers(const Graph& graph);

private:
    std::unordered_map<PoolHandle<Node>, ObserverData> observers_;
};

}  // namespace quarn
