/*
 * Packs the sparse offsets of blend shapes into one volume texture and keeps the list of shapes
 * beside it. Each vertex takes three neighbouring texels in a row, for position, normal and
 * tangent, and each target takes one depth slice. The row width and row count come from a single
 * helper, which both the size check and the packing use, so they agree on the layout. A mesh
 * without vertices or targets gets the list but no texture.
 */
#include "engine/scene/mesh/blend_shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/scene/animation/property_path.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/math/half_float.hpp"

namespace quarn {

namespace {

struct StorageSize {
    std::uint32_t width = 0;   // vertices per row
    std::uint32_t height = 0;  // rows
};

// Vertices fill a row up to the limit and then wrap to the next. If the limit were 100, 250
// vertices would take 3 rows, leaving 50 of the 300 slots unused.
StorageSize storage_size(std::uint32_t vertex_count) {
    const std::uint32_t w = std::min(vertex_count, BlendShapesContainer::kMaxRowVertices);
    // Returning here avoids dividing zero by zero below.
    if (w == 0) return {};
    const float h = std::ceil(float(vertex_count) / float(w));
    // Saturating conversion; NaN gives 0.
    const std::uint32_t rows = !(h > 0.0f) ? 0 : h >= 4294967295.0f ? UINT32_MAX : std::uint32_t(h);
    return {w, rows};
}

// Animation tracks reach a mesh's weights by paths like
// "blend_shapes[2].weight".
[[maybe_unused]] const bool blend_shape_paths_registered = (register_property_path_type<BlendShape>(), true);

}  // namespace

HalfVec3 to_half3(float x, float y, float z) {
    return {float_to_half(x), float_to_half(y), float_to_half(z)};
}

void BlendShape::describe(Describer& d) {
    d.type("quarn_impl::scene::mesh::buffer::BlendShape", meta::Doc{" A target shape for blending."});
    d.field("weight", weight, meta::Min{0.0}, meta::Max{100.0}, meta::Step{1.0}, meta::Doc{" Weight of the shape."});
    d.field("name", name, meta::ReadOnly{}, meta::Doc{" A name of the shape."});
}

bool BlendShapesContainer::fits(std::uint32_t vertex_count, std::size_t target_count) {
    const StorageSize s = storage_size(vertex_count);
    // No vertices means no texture is built, so any number of targets fits.
    if (s.width == 0) return true;
    // The width is widened to 64 bits before it is tripled, so the product cannot wrap around and
    // pass the test.
    if (std::uint64_t(s.width) * 3 > kMaxTextureDimension || s.height > kMaxTextureDimension ||
        target_count > kMaxTextureDimension)
        return false;
    // 18 bytes per vertex and target: three texels of three half floats, two bytes apiece.
    return std::uint64_t(s.width) * s.height * target_count * 18 <= kMaxStorageBytes;
}

BlendShapesContainer BlendShapesContainer::from_lists(std::uint32_t vertex_count,
                                                      const std::vector<InputBlendShapeData>& inputs) {
    BlendShapesContainer container;
    // Filled in input order, so a shape's index in the list is also its depth slice in the
    // texture.
    for (const InputBlendShapeData& input : inputs) container.blend_shapes.push_back({input.default_weight, input.name});

    const StorageSize s = storage_size(vertex_count);
    if (s.width == 0 || inputs.empty()) return container;
    if (!fits(vertex_count, inputs.size()))
        invariant_failed("BlendShapesContainer::from_lists: the storage fits the texture limits, got {} vertices "
                         "and {} targets",
                         vertex_count, inputs.size());

    const std::uint64_t slice = std::uint64_t(s.width) * s.height;
    const std::uint64_t slots = slice * inputs.size();
    // Zero filled because the maps are sparse: a vertex missing from a map keeps a zero offset.
    std::vector<std::uint8_t> bytes(slots * 18, 0);
    for (std::size_t target = 0; target < inputs.size(); ++target) {
        const InputBlendShapeData& input = inputs[target];
        const std::pair<const std::map<std::uint32_t, HalfVec3>*, std::size_t> maps[] = {
            {&input.positions, 0}, {&input.normals, 6}, {&input.tangents, 12}};
        for (const auto& [map, byte_offset] : maps) {
            for (const auto& [vertex, offset] : *map) {
                // With 300 slots per slice, vertex 5 of target 2 gets slot 605. Its position
                // starts at byte 10890, its normal at 10896 and its tangent at 10902.
                const std::uint64_t slot = target * slice + vertex;
                if (slot >= slots) continue;
                std::memcpy(bytes.data() + slot * 18 + byte_offset, offset.data(), 6);
            }
        }
    }

    // The dimensions must mirror the slot order used above: texels along a row, then rows, then
    // targets as depth.
    auto texture = TextureAsset::from_bytes(
        TextureKind::volume(s.width * 3, s.height, std::uint32_t(inputs.size())), TexturePixelKind::RGB16F,
        std::move(bytes));
    if (!texture)
        invariant_failed("BlendShapesContainer::from_lists: the storage texture accepts its own bytes, got {} x {} x {}",
                         s.width * 3, s.height, inputs.size());
    container.blend_shape_storage = ResourceHandle<TextureAsset>::new_embedded(std::move(*texture));
    return container;
}

void BlendShapesContainer::describe(Describer& d) {
    d.type("quarn_impl::scene::mesh::buffer::BlendShapesContainer");
    d.field("blend_shapes", blend_shapes, meta::Doc{" A list of blend shapes."});
    d.field("blend_shape_storage", blend_shape_storage,
            meta::Doc{" A volume texture that stores all blend shapes at once."});
}

}  // namespace quarn
