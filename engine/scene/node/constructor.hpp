#pragma once
// Node constructor registry entries: how to make each registered node type,
// by variant for editors and by default for the field-tree reader.
#include <functional>
#include <string>
#include <vector>

namespace quarn {

class Node;

struct NodeVariant {
    std::string name;
    // A new node named after the variant, not added to any graph.
    std::function<Node()> build;
};

struct NodeConstructor {
    std::vector<NodeVariant> variants;
    std::function<Node()> default_node;
    std::string group;
    std::string assembly_name = "quarn-impl";
};

}  // namespace quarn
