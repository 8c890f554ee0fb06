/*
 * Creates scene nodes from glTF nodes, binds skinned meshes to their bones and links the
 * hierarchy. import_nodes runs first and returns a table indexed by glTF node; link_child_nodes
 * then reads that table from the import results. A joint used by several skins can need several
 * inverse bind matrices, while a scene node holds one. The first matrix therefore goes on the node
 * itself, and each further distinct one goes on a child pivot recorded in bind_variants. Bones are
 * looked up there by skin index, with the node itself as fallback.
 */
#include "engine/resource/gltf/nodes.hpp"

#include <tiny_gltf.h>

#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

constexpr std::string_view LOG_NODES = "quarn::resource::gltf";

// decompose_matrix divides by these values, so zero, infinity and NaN are ruled out beforehand.
bool is_usable_scale(float s) { return std::isfinite(s) && s != 0.0f; }

// Scales to unit length: (0, 0, 0, 2) becomes (0, 0, 0, 1). Components so large or so small that
// their squares overflow or vanish in float also end at the identity.
glm::quat normalized_or_identity(glm::quat q, std::string_view what) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!std::isfinite(length) || length == 0.0f) {
        log::warn(LOG_NODES, "glTF: {} has no usable rotation; the identity is used", what);
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    return glm::quat(q.w / length, q.x / length, q.y / length, q.z / length);
}

}  // namespace

// Splits the matrix into translation, column lengths as scale, and a rotation from the columns
// divided by that scale. Shear has no place in the result.
LocalTransform decompose_matrix(std::span<const double, 16> m) {
    LocalTransform t;
    t.position = glm::vec3(float(m[12]), float(m[13]), float(m[14]));
    const glm::vec3 c0{float(m[0]), float(m[1]), float(m[2])};
    const glm::vec3 c1{float(m[4]), float(m[5]), float(m[6])};
    const glm::vec3 c2{float(m[8]), float(m[9]), float(m[10])};
    const float det = glm::dot(c0, glm::cross(c1, c2));
    // Column lengths are never negative, so a mirroring shows only in the determinant and is put
    // on z. For a diagonal of (-2, 3, 4) the scale is (2, 3, -4), and the rotation becomes a half
    // turn about y. A NaN determinant makes z NaN, which the next test catches.
    const float sign = std::isnan(det) ? det : std::signbit(det) ? -1.0f : 1.0f;
    t.scale = glm::vec3(glm::length(c0), glm::length(c1), glm::length(c2) * sign);
    if (!is_usable_scale(t.scale.x) || !is_usable_scale(t.scale.y) || !is_usable_scale(t.scale.z)) {
        log::warn(LOG_NODES, "glTF: a node matrix has a zero or non-finite scale ({}, {}, {}); its rotation is the identity",
                  t.scale.x, t.scale.y, t.scale.z);
        // Position and the computed scale are kept; the rotation still has its default, the
        // identity.
        return t;
    }

    // R(row, col): column c of the matrix divided by scale c.
    const glm::vec3 cols[3] = {c0 / t.scale.x, c1 / t.scale.y, c2 / t.scale.z};
    auto R = [&](int r, int c) { return cols[c][r]; };
    const float trace = R(0, 0) + R(1, 1) + R(2, 2);
    float x, y, z, w;
    // The four branches solve for the largest suitable component first, so that f never divides by
    // a value near zero for a proper rotation. Here s is at least 1; the identity has trace 3,
    // which gives s = 2 and w = 1.
    if (trace >= 0.0f) {
        const float s = std::sqrt(trace + 1.0f), f = 0.5f / s;
        w = s / 2;
        x = (R(2, 1) - R(1, 2)) * f;
        y = (R(0, 2) - R(2, 0)) * f;
        z = (R(1, 0) - R(0, 1)) * f;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        // A half turn about x has the diagonal (1, -1, -1) and trace -1. This branch then gets s =
        // 2, x = 1 and w = 0, where the trace formula would divide by zero.
        const float s = std::sqrt(R(0, 0) - R(1, 1) - R(2, 2) + 1.0f), f = 0.5f / s;
        x = s / 2;
        y = (R(1, 0) + R(0, 1)) * f;
        z = (R(0, 2) + R(2, 0)) * f;
        w = (R(2, 1) - R(1, 2)) * f;
    } else if (R(1, 1) > R(2, 2)) {
        const float s = std::sqrt(R(1, 1) - R(0, 0) - R(2, 2) + 1.0f), f = 0.5f / s;
        y = s / 2;
        x = (R(1, 0) + R(0, 1)) * f;
        z = (R(2, 1) + R(1, 2)) * f;
        w = (R(0, 2) - R(2, 0)) * f;
    } else {
        const float s = std::sqrt(R(2, 2) - R(0, 0) - R(1, 1) + 1.0f), f = 0.5f / s;
        z = s / 2;
        x = (R(0, 2) + R(2, 0)) * f;
        y = (R(2, 1) + R(1, 2)) * f;
        w = (R(1, 0) - R(0, 1)) * f;
    }
    t.rotation = glm::quat(w, x, y, z);
    return t;
}

// A 16-element matrix takes precedence over the separate properties. A property with another
// element count than expected keeps its LocalTransform default. The caller must pass a valid node
// index.
LocalTransform gltf_local_transform(const GltfDocument& document, std::size_t node) {
    const tinygltf::Node& n = document.model().nodes[node];
    LocalTransform t;
    if (n.matrix.size() == 16) {
        t = decompose_matrix(std::span<const double, 16>(n.matrix.data(), 16));
    } else {
        if (n.translation.size() == 3)
            t.position = glm::vec3(float(n.translation[0]), float(n.translation[1]), float(n.translation[2]));
        // glTF stores x, y, z, w, while the glm constructor used here takes w first.
        if (n.rotation.size() == 4)
            t.rotation = glm::quat(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]));
        if (n.scale.size() == 3) t.scale = glm::vec3(float(n.scale[0]), float(n.scale[1]), float(n.scale[2]));
    }
    // Both paths pass through here, so rounding in a matrix decomposition is evened out too.
    t.rotation = normalized_or_identity(t.rotation, fmt::format("node {}", node));
    return t;
}

// Builds the node without adding it to a graph. The inverse bind matrix comes from the caller
// because it belongs to a skin's use of the node, not to the glTF node.
std::expected<Node, GltfLoadError> import_node(const GltfDocument& document, std::size_t node,
                                               const glm::mat4& inverse_bind_matrix, const ImportResults& results) {
    const tinygltf::Node& n = document.model().nodes[node];
    const LocalTransform t = gltf_local_transform(document, node);
    BaseBuilder base = BaseBuilder()
                           .with_name(n.name)
                           .with_local_transform(TransformBuilder()
                                                     .with_local_scale(t.scale)
                                                     .with_local_position(t.position)
                                                     .with_local_rotation(t.rotation)
                                                     .build())
                           .with_inv_bind_pose_transform(inverse_bind_matrix);
    if (n.mesh < 0) return PivotBuilder(std::move(base)).build_node();

    const std::vector<MeshData>& meshes = required_table(results.meshes, "mesh");
    // The index comes from the document, so it is checked against the imported table before use.
    if (std::size_t(n.mesh) >= meshes.size()) return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::InvalidIndex));
    const MeshData& mesh = meshes[std::size_t(n.mesh)];
    return MeshBuilder(std::move(base)).with_blend_shapes(mesh.blend_shapes).with_surfaces(mesh.surfaces).build_node();
}

// Works in three steps: collect the skin records per joint, create the nodes with their pivots,
// then bind bones. Entry i of the returned table belongs to glTF node i. When an error is
// returned, nodes added before it remain in the graph.
std::expected<std::vector<NodeFamily>, GltfLoadError> import_nodes(const GltfDocument& document, Graph& graph,
                                                                   const ImportResults& results) {
    // Both tables are requested before the graph is touched; the bone binding further down
    // dereferences results.meshes directly.
    const auto& skins = required_table(results.skins, "skin");
    (void)required_table(results.meshes, "mesh");
    const auto& nodes = document.model().nodes;

    // The skin records of each joint node, in skin order and, within a
    // skin, in joint order.
    std::vector<std::vector<std::pair<std::size_t, const SkinBone*>>> records(nodes.size());
    for (std::size_t j = 0; j < skins.size(); ++j)
        for (const SkinBone& bone : skins[j]) {
            if (bone.joint_node_index >= nodes.size())
                return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::InvalidIndex));
            // The stored pointers lead into results.skins, which has to stay unchanged while
            // records is in use.
            records[bone.joint_node_index].emplace_back(j, &bone);
        }

    std::vector<NodeFamily> table;
    table.reserve(nodes.size());
    for (std::size_t e = 0; e < nodes.size(); ++e) {
        NodeFamily family;
        // The distinct matrices met so far, each with the first skin that used it.
        std::vector<std::pair<std::size_t, const glm::mat4*>> seen;
        for (const auto& [j, bone] : records[e]) {
            const glm::mat4& matrix = bone->inverse_bind_matrix;
            if (seen.empty()) {
                auto node = import_node(document, e, matrix, results);
                if (!node) return std::unexpected(node.error());
                family.node = graph.add_node(std::move(*node));
                seen.emplace_back(j, &matrix);
                continue;
            }
            // Exact comparison: NaN never matches.
            auto match = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return *s.second == matrix; });
            if (match != seen.end()) {
                // Suppose skins 0 to 3 use matrices A, B, A, B. The node holds A and a pivot for
                // skin 1 holds B. Skin 2 matches skin 0, which has no variant, so nothing is
                // recorded and the node serves it. Skin 3 matches skin 1 and shares its pivot.
                const std::size_t v = match->first;
                auto variant = std::find_if(family.bind_variants.begin(), family.bind_variants.end(),
                                            [&](const auto& b) { return b.first == v; });
                if (variant != family.bind_variants.end()) family.bind_variants.emplace_back(j, variant->second);
                continue;
            }
            const PoolHandle<Node> pivot = PivotBuilder(BaseBuilder()
                                                            .with_name(fmt::format("{}:{}", nodes[e].name, j))
                                                            .with_inv_bind_pose_transform(matrix))
                                               .build(graph);
            // As a child without a local transform of its own, the pivot follows the joint and
            // differs from it only in the bind matrix.
            graph.link_nodes(pivot, family.node);
            family.bind_variants.emplace_back(j, pivot);
            seen.emplace_back(j, &matrix);
        }
        // No skin uses this node, so it gets the identity as inverse bind matrix.
        if (seen.empty()) {
            auto node = import_node(document, e, glm::mat4(1.0f), results);
            if (!node) return std::unexpected(node.error());
            family.node = graph.add_node(std::move(*node));
        }
        table.push_back(std::move(family));
    }

    // Bone binding of skinned meshes.
    const auto& mesh_table = *results.meshes;
    // Needs a loop of its own, because a joint may have a higher node index than the mesh it
    // moves.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const int s = nodes[k].skin;
        if (s < 0) continue;
        Mesh* mesh = graph[table[k].node].cast<Mesh>();
        if (!mesh) continue;
        const auto& joints = document.model().skins[std::size_t(s)].joints;
        std::vector<PoolHandle<Node>> bones;
        bones.reserve(joints.size());
        // Vertices address bones by position in the skin's joint list, so this order must be kept.
        // The list is also complete where import_skins stopped early for lack of matrices; such
        // joints fall back to the node itself.
        for (int joint : joints) {
            const NodeFamily& family = table[std::size_t(joint)];
            auto variant = std::find_if(family.bind_variants.begin(), family.bind_variants.end(),
                                        [&](const auto& b) { return b.first == std::size_t(s); });
            bones.push_back(variant != family.bind_variants.end() ? variant->second : family.node);
        }
        // A vertex naming a bone the skin does not have would make the
        // renderer read past the bone list.
        const MeshData& data = mesh_table[std::size_t(nodes[k].mesh)];
        // With 3 bones the highest valid index is 2, so a maximum of 3 fails. Surfaces without
        // bone indices hold no value and are passed over.
        for (const auto& max_bone : data.max_bone_index)
            if (max_bone && *max_bone >= bones.size())
                return std::unexpected(GltfLoadError::from(SurfaceDataError::of(SurfaceDataError::Kind::InvalidBoneIndex)));
        for (Surface& surface : mesh->surfaces_mut()) surface.bones.set(bones);
        mesh->set_local_bounding_box_dirty();
    }
    return table;
}

std::expected<void, GltfLoadError> link_child_nodes(const GltfDocument& document, Graph& graph,
                                                    const ImportResults& results) {
    const auto& table = required_table(results.nodes, "node");
    const auto& nodes = document.model().nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Only the main nodes are linked here; the bind pivots already hang below their joints and
        // move along with them.
        for (int c : nodes[i].children) {
            if (c < 0 || std::size_t(c) >= table.size() || i >= table.size())
                return std::unexpected(GltfLoadError::of(GltfLoadError::Kind::InvalidIndex));
            graph.link_nodes(table[std::size_t(c)].node, table[i].node);
        }
    }
    return {};
}

}  // namespace quarn
