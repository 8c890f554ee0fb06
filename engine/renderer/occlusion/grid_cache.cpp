/*
 * Looks up recorded visibility by cell and then by node, without ever adding a record.
 */
#include "engine/renderer/occlusion/grid_cache.hpp"

namespace quarn {

std::optional<bool> NodeVisibilityMap::entry(PoolHandle<Node> node) const {
    const auto it = entries_.find(node);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// A missing entry counts as hidden here and as visible below, so an unknown node is both tested
// and drawn.
bool NodeVisibilityMap::needs_test(PoolHandle<Node> node) const { return !entry(node).value_or(false); }

bool NodeVisibilityMap::is_visible(PoolHandle<Node> node) const { return entry(node).value_or(true); }

const NodeVisibilityMap* GridCache::cell(glm::vec3 position) const {
    const auto it = cells_.find(cell_key(position, kGranularity));
    return it == cells_.end() ? nullptr : &it->second;
}

}  // namespace quarn
