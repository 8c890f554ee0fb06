#pragma once
// What occlusion tests found, per cell of 1 m around the position the
// observer stood at when it tested: for each node, whether it was seen.
#include <optional>
#include <unordered_map>

#include "engine/renderer/occlusion/cell_key.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {

class Node;

class NodeVisibilityMap {
public:
    // No entry, or recorded hidden: a seen node is never tested again from
    // this cell.
    bool needs_test(PoolHandle<Node> node) const;
    // Only a node recorded hidden is not visible; unknown nodes are drawn.
    bool is_visible(PoolHandle<Node> node) const;
    // None when the node has no entry.
    std::optional<bool> entry(PoolHandle<Node> node) const;
    void set(PoolHandle<Node> node, bool visible) { entries_[node] = visible; }
    bool empty() const { return entries_.empty(); }
    std::unordered_map<PoolHandle<Node>, bool>& entries() { return entries_; }

private:
    std::unordered_map<PoolHandle<Node>, bool> entries_;
};

class GridCache {
public:
    static constexpr CellGranularity kGranularity{1, 1, 1};

    // Never creates a cell.
    const NodeVisibilityMap* cell(glm::vec3 position) const;
    NodeVisibilityMap& get_or_insert_cell(glm::vec3 position) { return cells_[cell_key(position, kGranularity)]; }

private:
    // Cells live as long as the cache.
    std::unordered_map<CellKey, NodeVisibilityMap> cells_;
};

}  // namespace quarn
