#pragma once
// The switches of one graph update.
#include <optional>

#include "foundation/pool/pool_handle.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

class Node;

template <class T>
void fx_hash(FxHasher& h, const PoolHandle<T>& handle) {
    h.write_u32(handle.index);
    h.write_u32(handle.generation);
}

struct GraphUpdateSwitches {
    // When present, only these nodes get their per-node update.
    std::optional<FxHashSet<PoolHandle<Node>>> only_nodes;
    // When false, both worlds step with a zero time step.
    bool advance_physics = true;
    bool step_physics2d = true;
    bool step_physics = true;
    // Count lifetimes down and remove nodes that died.
    bool remove_dead_nodes = true;
    // Skip the whole update and keep the scene's sounds paused.
    bool paused = false;
    // Sync and update every node, also those that have nothing to do and
    // were not reported: the same results at a higher cost.
    bool visit_every_node = false;
};

}  // namespace quarn
