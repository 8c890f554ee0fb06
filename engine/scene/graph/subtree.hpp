#pragma once
// Depth-first walks over one subtree of a graph.

#include <type_traits>
#include <vector>

#include "engine/scene/graph/graph.hpp"

namespace quarn {

// Which child a walk enters first; callers that look a node up by name keep
// the order their first match was found in.
enum class ChildOrder { LastFirst, StoredOrder };

// Visits `root` and every node under it, each before its children, passing
// over handles that name no node. `visit(handle, node)` returns void, or a
// bool where false ends the walk.
template <class Visit>
void walk_subtree(const Graph& graph, Graph::Handle root, Visit&& visit,
                  ChildOrder order = ChildOrder::LastFirst) {
    std::vector<Graph::Handle> stack{root};
    while (!stack.empty()) {
        const Graph::Handle h = stack.back();
        stack.pop_back();
        const Node* node = graph.try_get(h);
        if (!node) continue;
        if constexpr (std::is_same_v<std::invoke_result_t<Visit&, Graph::Handle, const Node&>, bool>) {
            if (!visit(h, *node)) return;
        } else {
            visit(h, *node);
        }
        const auto& children = node->base().children();
        if (order == ChildOrder::StoredOrder)
            stack.insert(stack.end(), children.rbegin(), children.rend());
        else
            stack.insert(stack.end(), children.begin(), children.end());
    }
}

// Every handle of the subtree, in the walk's order.
inline void append_subtree(const Graph& graph, Graph::Handle root, std::vector<Graph::Handle>& out) {
    walk_subtree(graph, root, [&](Graph::Handle h, const Node&) { out.push_back(h); });
}

}  // namespace quarn
