#pragma once
// The steps of Graph::resolve that bring the instances of model resources
// in a graph in line with their models. An instance is the subtree under an
// instance root (a node marked as one); its nodes are those linked to the
// root's model resource.
#include <cstdint>
#include <functional>
#include <span>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/surface_data.hpp"

namespace quarn {

class Model;
using ModelResource = ResourceHandle<Model>;

// For every node whose model resource is loaded: finds its model node (by
// name or by stored handle, as the model says), stores that node's handle
// in the node, calls the hook, replaces a node whose type differs from its
// model node's by a copy of the model node (keeping the node's Base), and
// lets every unchanged value of the node take the model node's, not
// descending into the ignored types. A node without model node is left
// without one, to be removed by restore_instance_integrity.
void relink_and_inherit(Graph& graph, std::span<const std::type_index> ignored,
                        const std::function<void(const Node& model_node, Node& node)>& hook);

// A copy of a model node (with its subtree) added to an instance.
struct RestoredPiece {
    PoolHandle<Node> instance_root;
    PoolHandle<Node> root;
    // Model node -> its copy.
    NodeHandleRemap map;
};

// Copies the subtree at `model_node` of the (locked) model into the graph;
// gives the copy's root and the map from model nodes to their copies.
using InstantiationHook = std::function<std::pair<PoolHandle<Node>, NodeHandleRemap>(
    const ModelResource& resource, const Model& model, PoolHandle<Node> model_node)>;

// Removes, with a warning, the nodes of instances whose model nodes are gone
// (with their subtrees) and whole instances whose model failed to load;
// adds a copy of every model node an instance lacks under the instance node
// of its parent. Gives the pieces added.
std::vector<RestoredPiece> restore_instance_integrity(Graph& graph, const InstantiationHook& instantiate);

// Makes the handles that instances took from their models name the
// instances' own nodes: every handle inside the restored pieces, and the
// handles inside unchanged values (taken from the model) of every other
// instance node. A handle naming no node of its instance becomes none.
void remap_instance_handles(Graph& graph, std::span<const RestoredPiece> pieces);

// The content hash of surface data, the key of its light map patch.
std::uint64_t surface_data_content_hash(const SurfaceData& data);

}  // namespace quarn
