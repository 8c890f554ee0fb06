#pragma once
// Blend shapes (morph targets): per-vertex offsets of position, normal and
// tangent, packed for all targets of a surface into one RGB16F volume
// texture. Row width W = min(vertices, 512); vertex v of target s takes the
// texels x = 3 (v mod W) + {0 position, 1 normal, 2 tangent}, y = v div W,
// z = s.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/reflect/describe.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

struct BlendShape {
    // Percent, 0 to 100.
    float weight = 100.0f;
    std::string name;

    void describe(Describer& d);
    bool operator==(const BlendShape&) const = default;
};

// IEEE 754 binary16 bit patterns.
using HalfVec3 = std::array<std::uint16_t, 3>;
HalfVec3 to_half3(float x, float y, float z);

struct InputBlendShapeData {
    std::string name;
    // Percent.
    float default_weight = 0.0f;
    // Vertices without an entry have a zero offset.
    std::map<std::uint32_t, HalfVec3> positions;
    std::map<std::uint32_t, HalfVec3> normals;
    std::map<std::uint32_t, HalfVec3> tangents;
};

struct BlendShapesContainer {
    static constexpr std::uint32_t kMaxRowVertices = 512;
    // Storage above this is refused by `fits`; importers check it first.
    static constexpr std::uint64_t kMaxStorageBytes = std::uint64_t{256} << 20;

    std::vector<BlendShape> blend_shapes;
    std::optional<ResourceHandle<TextureAsset>> blend_shape_storage;

    // Whether from_lists can store that many vertices and targets: texture
    // dimensions within the texture limits and the storage within
    // kMaxStorageBytes.
    static bool fits(std::uint32_t vertex_count, std::size_t target_count);
    // A vertex count of 0 gives the shapes without a storage texture. Sizes
    // that do not fit are a broken invariant.
    static BlendShapesContainer from_lists(std::uint32_t vertex_count, const std::vector<InputBlendShapeData>& inputs);

    void describe(Describer& d);
};

}  // namespace quarn
