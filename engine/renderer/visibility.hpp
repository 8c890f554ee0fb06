#pragma once
// Which lights each observer could see from where it stood, learned from
// occlusion queries answered in later frames, kept per cell of 0.5 m.
//
// Per light and cell: absent, then Pending once a query is out, then
// Occluded or Visible with the first answer; Occluded may turn Visible,
// never back. Nothing waits for the GPU: answers are taken in by `update`.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/renderer/occlusion/cell_key.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {

class Graph;
class Node;

enum class Visibility : std::uint8_t { Pending, Occluded, Visible };

struct PendingVisibilityQuery {
    std::shared_ptr<BackendQuery> query;
    PoolHandle<Node> node;
    // Where the observer stood when the query was issued.
    glm::vec3 observer_position{0.0f};
};

class ObserverVisibilityCache {
public:
    static constexpr CellGranularity kGranularity{2, 2, 2};
    static constexpr float kMaxDistance = 100.0f;

    // None when the position's cell, or the node's entry in it, is unknown.
    std::optional<Visibility> visibility_info(glm::vec3 observer_position, PoolHandle<Node> node) const;
    // Starts an any-samples query for the node; a node new to the cell
    // becomes Pending.
    GraphicsResult<void> begin_query(GraphicsBackend& backend, glm::vec3 observer_position, PoolHandle<Node> node);
    // Ends the last query begun; stops the program when none was.
    void end_query();
    // Takes in the answers that arrived and forgets cells 100 m away or more.
    void update(glm::vec3 observer_position);

    const std::vector<PendingVisibilityQuery>& pending_queries() const { return pending_queries_; }
    std::size_t cell_count() const { return cells_.size(); }

private:
    std::vector<PendingVisibilityQuery> pending_queries_;
    // Answered queries, begun again before any new one is made: an occluded
    // light is queried every frame.
    std::vector<std::shared_ptr<BackendQuery>> idle_queries_;
    std::unordered_map<CellKey, std::unordered_map<PoolHandle<Node>, Visibility>> cells_;
};

struct ObserverData {
    ObserverVisibilityCache visibility_cache;
    glm::vec3 observer_position{0.0f};
};

class VisibilityCache {
public:
    // Made on first request, at the observer node's global position.
    ObserverData& observer_data(PoolHandle<Node> observer, const Graph& graph);
    // Once per scene and frame, after the scene's observers are drawn:
    // observers gone from this graph are forgotten with their queries.
    void update_observers(const Graph& graph);

    const std::unordered_map<PoolHandle<Node>, ObserverData>& observers() const { return observers_; }

private:
    std::unordered_map<PoolHandle<Node>, ObserverData> observers_;
};

}  // namespace quarn
