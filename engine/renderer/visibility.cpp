/*
 * Moves occlusion queries from issue to answer. begin_query and end_query bracket the draw being
 * tested, and update later files the result under the cell the observer stood in at the time, then
 * recycles the query. Lookups use the same cell key, so nearby positions share answers.
 * VisibilityCache keeps one such cache per observer and drives its updates.
 */
#include "engine/renderer/visibility.hpp"

#include <glm/geometric.hpp>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

std::optional<Visibility> ObserverVisibilityCache::visibility_info(glm::vec3 observer_position,
                                                                   PoolHandle<Node> node) const {
    const auto cell = cells_.find(cell_key(observer_position, kGranularity));
    if (cell == cells_.end()) return std::nullopt;
    const auto entry = cell->second.find(node);
    if (entry == cell->second.end()) return std::nullopt;
    return entry->second;
}

GraphicsResult<void> ObserverVisibilityCache::begin_query(GraphicsBackend& backend, glm::vec3 observer_position,
                                                          PoolHandle<Node> node) {
    std::shared_ptr<BackendQuery> query;
    if (!idle_queries_.empty()) {
        query = std::move(idle_queries_.back());
        idle_queries_.pop_back();
    } else {
        auto made = backend.create_query();
        // On failure nothing has been added to the pending list, so end_query must not follow: it
        // would act on an earlier query or stop the program.
        if (!made) return std::unexpected(std::move(made).error());
        query = std::move(*made);
    }
    query->begin(QueryMode::AnySamplesPassed);
    pending_queries_.push_back(PendingVisibilityQuery{std::move(query), node, observer_position});
    // An existing entry is kept, so a light known as Occluded stays so while it is queried again.
    cells_[cell_key(observer_position, kGranularity)].try_emplace(node, Visibility::Pending);
    return {};
}

void ObserverVisibilityCache::end_query() {
    if (pending_queries_.empty()) stop("begin_query/end_query calls mismatch!");
    // Ends just the newest query, so pairs must not nest: an outer one would never be ended.
    pending_queries_.back().query->end();
}

void ObserverVisibilityCache::update(glm::vec3 observer_position) {
    std::erase_if(pending_queries_, [&](PendingVisibilityQuery& pending) {
        const std::optional<QueryOutcome> outcome = pending.query->try_get_result();
        const auto* any = outcome ? std::get_if<QueryOutcome::AnySamples>(&outcome->value) : nullptr;
        // Unanswered queries stay for a later update.
        if (!any) return false;
        // From here on every path must return true, since the pending entry no longer holds its
        // query.
        idle_queries_.push_back(std::move(pending.query));
        // The cell may have been evicted meanwhile: the answer is dropped.
        const auto cell = cells_.find(cell_key(pending.observer_position, kGranularity));
        if (cell == cells_.end()) return true;
        const auto entry = cell->second.find(pending.node);
        if (entry == cell->second.end()) return true;
        // A Visible entry matches neither branch, so a late negative answer can't hide the light
        // again.
        if (entry->second == Visibility::Pending)
            entry->second = any->passed ? Visibility::Visible : Visibility::Occluded;
        else if (entry->second == Visibility::Occluded && any->passed)
            entry->second = Visibility::Visible;
        return true;
    });
    std::erase_if(cells_, [&](const auto& cell) {
        const float distance = glm::distance(cell_center(cell.first, kGranularity), observer_position);
        // Negated so that a NaN distance also evicts the cell.
        return !(distance < kMaxDistance);
    });
}

ObserverData& VisibilityCache::observer_data(PoolHandle<Node> observer, const Graph& graph) {
    auto [it, inserted] = observers_.try_emplace(observer);
    // A known observer keeps its stored position here; update_observers moves it.
    if (inserted)
        if (const Node* node = graph.try_get(observer)) it->second.observer_position = node->base().global_position();
    return it->second;
}

void VisibilityCache::update_observers(const Graph& graph) {
    for (auto it = observers_.begin(); it != observers_.end();) {
        const Node* node = graph.try_get(it->first);
        if (!node) {
            // erase returns the next element, so this path skips the increment.
            it = observers_.erase(it);
            continue;
        }
        it->second.observer_position = node->base().global_position();
        it->second.visibility_cache.update(it->second.observer_position);
        ++it;
    }
}

}  // namespace quarn
