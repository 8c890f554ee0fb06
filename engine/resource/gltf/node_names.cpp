/*
 * Renames nodes that share a name, in two passes over the graph's pool. The first collects nodes
 * by name and hands each group of two or more to process_group, which adds a depth suffix and
 * then, for names still equal, an ancestor's name. The second pass changes nothing and reports
 * duplicates that remain. Groups run one after another on the live graph, so a later group sees
 * the new names of earlier ones.
 */
#include "engine/resource/gltf/node_names.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

namespace {

struct NodeName {
    PoolHandle<Node> handle;
    std::string name;
};

// The node's ancestors from its parent up to the root.
std::vector<PoolHandle<Node>> ancestors(const Graph& graph, PoolHandle<Node> node) {
    // The nearest ancestor comes first, so index 0 is the parent. The length test stops the walk
    // if the parent links form a loop.
    std::vector<PoolHandle<Node>> chain;
    for (PoolHandle<Node> up = graph[node].base().parent(); up.is_some(); up = graph[up].base().parent()) {
        if (!graph.is_valid_handle(up) || chain.size() > graph.pool().record_count()) break;
        chain.push_back(up);
    }
    return chain;
}

void separate_by_ancestors(Graph& graph, std::vector<NodeName*>& set) {
    std::vector<std::vector<PoolHandle<Node>>> chains;
    for (NodeName* member : set) chains.push_back(ancestors(graph, member->handle));
    // Level k compares all members at the same distance. With parents Arm and Arm and grandparents
    // L and R, level 0 fails and level 1 appends +L and +R. If one chain ends first, the names
    // stay as they are.
    for (std::size_t k = 0;; ++k) {
        std::vector<std::string> names;
        FxHashSet<std::string> distinct;
        for (const auto& chain : chains) {
            if (k >= chain.size()) return;
            names.push_back(graph[chain[k]].base().name_owned());
            distinct.insert(names.back());
        }
        if (distinct.size() == names.size()) {
            for (std::size_t i = 0; i < set.size(); ++i) set[i]->name += "+" + names[i];
            return;
        }
    }
}

void process_group(Graph& graph, const std::vector<PoolHandle<Node>>& group) {
    std::vector<NodeName> names;
    FxHashSet<PoolHandle<Node>> members(group.begin(), group.end());
    for (PoolHandle<Node> h : group) names.push_back({h, graph[h].base().name_owned()});

    for (NodeName& n : names) {
        // In a chain of three nodes named Bone, the top one keeps its name and those below become
        // Bone+1 and Bone+2. An ancestor outside the group ends the count.
        std::size_t depth = 0;
        for (PoolHandle<Node> up = graph[n.handle].base().parent(); members.contains(up);
             up = graph[up].base().parent()) {
            if (++depth > group.size()) break;
        }
        if (depth > 0) n.name += "+" + std::to_string(depth);
    }

    FxHashMap<std::string, std::vector<NodeName*>> regrouped;
    std::vector<std::string> order;
    for (NodeName& n : names) {
        auto [it, inserted] = regrouped.try_emplace(n.name);
        if (inserted) order.push_back(n.name);
        // These pointers go into names, which must not grow from here on.
        it->second.push_back(&n);
    }
    for (const std::string& text : order) {
        auto& set = regrouped[text];
        if (set.size() > 1) separate_by_ancestors(graph, set);
    }

    // Written last, so the ancestor lookups above still read this group's old names.
    for (const NodeName& n : names) graph[n.handle].base_mut().set_name(n.name);
}

}  // namespace

void resolve_name_conflicts(const std::filesystem::path& path, Graph& graph) {
    FxHashMap<std::string, std::vector<PoolHandle<Node>>> groups;
    std::vector<std::string> order;
    for (const auto& [handle, node] : graph.pool().pairs()) {
        auto [it, inserted] = groups.try_emplace(node.base().name_owned());
        // The order list keeps the renaming independent of hash order.
        if (inserted) order.push_back(it->first);
        it->second.push_back(handle);
    }
    for (const std::string& name : order) {
        const auto& group = groups[name];
        if (group.size() > 1) process_group(graph, group);
    }

    // A new name can also meet one that was already there, such as a node called Bone+1 from the
    // start, so the whole graph is checked again.
    FxHashSet<std::string> seen;
    for (const auto& [handle, node] : graph.pool().pairs()) {
        std::string name = node.base().name_owned();
        if (!seen.insert(name).second)
            EngineLog::err("A node with existing name " + name + " was found during the load of " + path.string() +
                           " resource! Do **NOT IGNORE** this message, please fix names in your model, otherwise engine "
                           "won't be able to correctly restore data from your resource!");
    }
}

}  // namespace quarn
