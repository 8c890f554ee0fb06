#pragma once
// How each GPU pixel format is stored, uploaded and read back, and how many
// bytes its images take.
#include <array>
#include <cstdint>
#include <optional>

#include "foundation/graphics/gpu_texture.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

struct PixelFormatInfo {
    gl::Enum internal_format;
    // 0 for block-compressed formats, which have no transfer pair.
    gl::Enum format;
    gl::Enum type;
    // Of one texel, or of one 4 x 4 block when compressed.
    std::uint32_t bytes;
    bool compressed;
    // Unpack row alignment; 0 when compressed.
    gl::Int alignment;
    // GL_TEXTURE_SWIZZLE_RGBA mask of the luminance formats.
    std::optional<std::array<gl::Int, 4>> swizzle;
};

const PixelFormatInfo& pixel_format_info(quarn::GpuPixelFormat format);

// One w x h x d image: texels times their size, or 4 x 4 (x 4) blocks.
std::uint64_t image_byte_size(quarn::GpuPixelFormat format, std::uint64_t width, std::uint64_t height,
                              std::uint64_t depth);

// Dimensions of a level: each halved per level, down to one texel (a zero
// dimension stays zero).
struct LevelSize {
    std::uint32_t width, height, depth;
};
LevelSize level_size(const quarn::TextureShape& shape, std::uint32_t level);

// Bytes of one level, all six faces for a cube.
std::uint64_t level_byte_size(const quarn::TextureShape& shape, quarn::GpuPixelFormat format, std::uint32_t level);

inline constexpr std::uint32_t kMaxTextureLevels = 64;

// All levels 0 .. mip_count - 1 (at most 64); a mip count of 0 counts as 1.
std::uint64_t texture_byte_size(const quarn::TextureShape& shape, quarn::GpuPixelFormat format,
                                std::uint32_t mip_count);

}  // namespace quarn_gl
