#pragma once
// Mesh and shape geometry of an FBX scene: control points, polygon vertex
// indices and the per-corner layers (normals, texture coordinates, material
// slots, tangents, binormals).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/resource/fbx/document.hpp"

namespace quarn {

enum class FbxMapping : std::uint8_t { ByPolygon, ByPolygonVertex, ByVertex, ByEdge, AllSame };
enum class FbxReference : std::uint8_t { Direct, IndexToDirect };

std::expected<FbxMapping, FbxError> fbx_mapping_from_string(std::string_view text);
std::expected<FbxReference, FbxError> fbx_reference_from_string(std::string_view text);

template <class T>
struct FbxLayerElement {
    std::vector<T> data;
    // IndexToDirect only; every entry is non-negative.
    std::vector<std::int32_t> index;
    FbxReference reference = FbxReference::Direct;
    FbxMapping mapping = FbxMapping::ByVertex;

    // The element of one corner, by the layer's mapping and reference.
    std::expected<const T*, FbxError> get(std::size_t vertex_index, std::size_t polygon_vertex_index) const {
        std::size_t i = mapping == FbxMapping::ByPolygonVertex ? polygon_vertex_index
                        : mapping == FbxMapping::AllSame       ? 0
                                                               : vertex_index;
        if (reference == FbxReference::IndexToDirect && mapping != FbxMapping::AllSame) {
            if (i >= index.size()) return std::unexpected(FbxError::of(FbxError::Kind::IndexOutOfBounds));
            i = std::size_t(index[i]);
        }
        return at(i);
    }
    // The element at a position taken through the index list when the
    // layer has one.
    std::expected<const T*, FbxError> at_position(std::size_t i) const {
        if (reference == FbxReference::IndexToDirect) {
            if (i >= index.size()) return std::unexpected(FbxError::of(FbxError::Kind::IndexOutOfBounds));
            i = std::size_t(index[i]);
        }
        return at(i);
    }

private:
    std::expected<const T*, FbxError> at(std::size_t i) const {
        if (i >= data.size()) return std::unexpected(FbxError::of(FbxError::Kind::IndexOutOfBounds));
        return &data[i];
    }
};

struct FbxMeshGeometry {
    std::vector<glm::vec3> vertices;
    // As stored: a polygon's last corner is the complement of its index.
    std::vector<std::int32_t> indices;
    std::vector<ErasedPoolHandle> deformers;
    std::optional<FbxLayerElement<glm::vec3>> normals;
    std::optional<FbxLayerElement<glm::vec2>> uvs;
    std::optional<FbxLayerElement<std::int32_t>> materials;
    std::optional<FbxLayerElement<glm::vec3>> tangents;
    std::optional<FbxLayerElement<glm::vec3>> binormals;

    // Never fails: an element it cannot read is logged and left at its
    // default.
    static FbxMeshGeometry read(PoolHandle<FbxNode> geometry, const FbxDocument& document);
};

struct FbxShapeGeometry {
    std::vector<glm::vec3> vertices;
    std::optional<std::vector<glm::vec3>> normals;
    std::optional<std::vector<glm::vec3>> tangents;
    std::optional<std::vector<glm::vec3>> binormals;
    // Mesh vertex index to its position in the lists above.
    std::unordered_map<std::int32_t, std::int32_t> indices;

    static std::expected<FbxShapeGeometry, FbxError> read(PoolHandle<FbxNode> geometry, const FbxDocument& document);
};

}  // namespace quarn
