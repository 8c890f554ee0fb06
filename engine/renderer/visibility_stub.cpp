// No query is issued yet: nothing is known about any light, so a caller that
// culls by this cache sees every light as unknown.
#include "engine/renderer/visibility.hpp"

#include "engine/scene/graph/graph.hpp"

namespace quarn {

std::optional<Visibility> ObserverVisibilityCache::visibility_info(glm::vec3, PoolHandle<Node>) const {
    return std::nullopt;
}
GraphicsResult<void> ObserverVisibilityCache::begin_query(GraphicsBackend&, glm::vec3, PoolHandle<Node>) {
    return {};
}
void ObserverVisibilityCache::end_query() {}
void ObserverVisibilityCache::update(glm::vec3) {}

ObserverData& VisibilityCache::observer_data(PoolHandle<Node> observer, const Graph& graph) {
    auto [it, inserted] = observers_.try_emplace(observer);
    if (inserted)
        if (const Node* node = graph.try_get(observer)) it->second.observer_position = node->base().global_position();
    return it->second;
}

void VisibilityCache::update_observers(const Graph&) {}

}  // namespace quarn
