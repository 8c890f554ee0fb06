#pragma once
// What one glTF import shares between its steps: the settings and services
// (ImportContext) and the tables the steps fill in document order, so that
// position i of a table belongs to glTF object i (ImportResults).
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/resource/gltf/buffer.hpp"
#include "engine/resource/model_import_options.hpp"
#include "engine/scene/mesh/blend_shape.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "foundation/material/material.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

class Node;
class ResourceHub;
class ResourceIo;

struct ImportContext {
    // As requested, relative to the working directory; external buffers and
    // texture searches are resolved against it.
    std::filesystem::path path;
    ModelImportOptions import_options;
    std::shared_ptr<ResourceIo> file_io;
    std::shared_ptr<ResourceHub> resource_hub;
    // No image is decoded, no texture requested, no texture bound.
    bool skip_textures = false;
    // Files that a model names must lie inside it; absent: the model's own
    // folder.
    std::optional<std::filesystem::path> data_root;
};

// One joint of one skin.
struct SkinBone {
    glm::mat4 inverse_bind_matrix{1.0f};
    std::size_t joint_node_index = 0;
};

struct MeshData {
    std::vector<Surface> surfaces;
    // Those of the first kept surface.
    std::vector<BlendShape> blend_shapes;
    // Parallel to `surfaces`: the highest bone index a skinned surface's
    // vertices use, checked against the skin when a node binds the mesh.
    std::vector<std::optional<std::uint8_t>> max_bone_index;
};

struct NodeFamily {
    PoolHandle<Node> node;
    // Per-skin bind-pose pivots under `node` (skin index, pivot).
    std::vector<std::pair<std::size_t, PoolHandle<Node>>> bind_variants;
};

struct ImportResults {
    std::vector<GltfBuffer> buffers;
    std::optional<std::vector<ResourceHandle<TextureAsset>>> textures;
    std::optional<std::vector<MaterialResource>> materials;
    std::optional<std::vector<std::vector<SkinBone>>> skins;
    std::optional<std::vector<MeshData>> meshes;
    std::optional<std::vector<NodeFamily>> nodes;
};

// An absent table read by a step is a broken invariant of the step order.
template <class T>
const T& required_table(const std::optional<T>& table, std::string_view name);

}  // namespace quarn
