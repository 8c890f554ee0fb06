#pragma once
// The map from source node handles to the handles of their copies, made
// while nodes are copied, and the rewriting of node handles inside copied
// values through it.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/pool/pool_handle.hpp"
#include "foundation/reflect/walk.hpp"
#include "engine/scene/graph/update_switches.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

class Graph;
class Node;

// What becomes of a handle the map has no entry for.
enum class UnmappedHandle {
    // None, with a warning: a handle copied unchanged would name whatever
    // node sits at that slot of the destination.
    SetNone,
    // Left as it is, for a later pass that knows where it belongs.
    Keep,
};

class NodeHandleRemap {
public:
    using Handle = PoolHandle<Node>;

    // A source met again keeps its first place and takes the new copy.
    void insert(Handle source, Handle copy);
    std::optional<Handle> try_get(Handle source) const;
    bool contains(Handle source) const { return index_.contains(source); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // In insertion order.
    const std::vector<std::pair<Handle, Handle>>& entries() const { return entries_; }

    // Rewrites the handle: mapped ones to their copies, none stays none.
    // Gives false for a handle without entry (then treated by `unmapped`).
    bool remap(Handle& handle, UnmappedHandle unmapped, std::string_view owner) const;

    // Rewrites every node handle inside the value (not inside resource
    // references).
    template <class T>
    void remap_inside(T& value, UnmappedHandle unmapped, std::string_view owner) const {
        remap_handles<Node>(value, [&](Handle& h) { remap(h, unmapped, owner); });
    }

private:
    std::vector<std::pair<Handle, Handle>> entries_;
    FxHashMap<Handle, std::size_t> index_;
};

// Which handles of a node a remapping rewrites.
enum class RemappedHandles {
    // All but the tree links (parent, children) and the link into the
    // model resource.
    All,
    // Only those inside unchanged inheritable values: the values a node
    // took from its model.
    Inherited,
};

// Rewrites the node's handles through the map.
void remap_node_handles(const NodeHandleRemap& map, Node& node, UnmappedHandle unmapped,
                        RemappedHandles which = RemappedHandles::All);

// Rewrites the node handles inside every copy named by the map (in map
// order), each copy being a live node of `destination`. The tree links of a
// node (parent, children) and its link into its model resource are the
// graph's and stay as they are.
void remap_handles(const NodeHandleRemap& map, Graph& destination,
                   UnmappedHandle unmapped = UnmappedHandle::SetNone);

}  // namespace quarn
