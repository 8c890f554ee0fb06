#pragma once
// Terrain textures: the chunk height map (one f32 per pixel with a
// one-pixel margin copied from the neighbours), hole masks and layer masks
// (one byte per pixel), their factories, the conversion of other pixel kinds
// into heights, the Lanczos resampler and the height-data accessors the seam
// operations use.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/resource/resource_handle.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

using TextureResource = ResourceHandle<TextureAsset>;

// R32F, clamped to the edge on S and T; nothing when the data is not
// exactly size.x x size.y values (or the size is refused).
std::optional<TextureResource> make_height_map_texture_internal(std::vector<float> heights, glm::uvec2 size);
// R8, clamped, nearest filtering; nothing when the bytes do not fit.
std::optional<TextureResource> make_hole_texture(std::vector<std::uint8_t> bytes, glm::uvec2 size);
// R8, clamped; every byte 255 when full, else 0.
TextureResource create_layer_mask(std::uint32_t width, std::uint32_t height, bool full);

// Heights of the first mip level of a 2D texture of the given size, or the
// warning that explains why it cannot be one.
std::expected<std::vector<float>, std::string> heights_from_texture(const TextureResource& texture,
                                                                     glm::uvec2 height_map_size);
// The f32 heights of a loaded R32F height map of the given size; nothing
// for anything else.
std::optional<std::vector<float>> read_height_map(const TextureResource& texture, glm::uvec2 size);

// Separable Lanczos-3 (columns, then rows), one byte per pixel, row-major;
// results clamped to 0..255 and rounded.
std::vector<std::uint8_t> resize_u8(std::span<const std::uint8_t> data, glm::uvec2 size, glm::uvec2 new_size);
// The same over normalised values, clamped to 0..1 without rounding.
std::vector<float> resize_f32(std::span<const float> data, glm::uvec2 size, glm::uvec2 new_size);

// Height data of a chunk addressed from its first vertex: x from -1 (the
// margin) to width - 2, y from -1 to height - 2.
class ChunkHeightData {
public:
    ChunkHeightData(std::span<const float> data, glm::uvec2 size) : data_(data), size_(size) {}
    bool is_valid_index(glm::ivec2 p) const;
    float operator[](glm::ivec2 p) const;

private:
    std::span<const float> data_;
    glm::uvec2 size_;
};

class ChunkHeightMutData {
public:
    ChunkHeightMutData(std::span<float> data, glm::uvec2 size) : data_(data), size_(size) {}
    bool is_valid_index(glm::ivec2 p) const;
    float& operator[](glm::ivec2 p);

private:
    std::span<float> data_;
    glm::uvec2 size_;
};

}  // namespace quarn
