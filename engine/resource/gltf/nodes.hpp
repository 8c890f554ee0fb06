#pragma once
// The node steps of a glTF import: one scene node per glTF node (a Mesh when
// it names a mesh, else a Pivot), per-skin bind-pose pivots under joints on
// which skins disagree, bone binding of skinned meshes, and the hierarchy.
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/resource/gltf/document.hpp"
#include "engine/resource/gltf/import_context.hpp"
#include "engine/scene/node/node.hpp"

namespace quarn {

class Graph;

struct LocalTransform {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// From a column-major glTF `matrix` (a negative determinant gives a negative
// z scale). A zero or non-finite scale gives the identity rotation and a
// warning.
LocalTransform decompose_matrix(std::span<const double, 16> m);
// The node's matrix when it has one, else its translation, rotation and
// scale; the rotation normalised (the zero quaternion gives the identity and
// a warning).
LocalTransform gltf_local_transform(const GltfDocument& document, std::size_t node);

std::expected<Node, GltfLoadError> import_node(const GltfDocument& document, std::size_t node,
                                               const glm::mat4& inverse_bind_matrix, const ImportResults& results);

// Needs the skin and mesh tables. Adds every node to `graph`.
std::expected<std::vector<NodeFamily>, GltfLoadError> import_nodes(const GltfDocument& document, Graph& graph,
                                                                   const ImportResults& results);

// Needs the node table.
std::expected<void, GltfLoadError> link_child_nodes(const GltfDocument& document, Graph& graph,
                                                    const ImportResults& results);

}  // namespace quarn
