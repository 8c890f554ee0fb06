/*
 * Holds one table row per GPU pixel format and works out image sizes from it. The size functions
 * build on one another: a texture's size sums its levels, a level's size takes its halved
 * dimensions and the shape's kind, and a single image's size comes from the table row. Nothing
 * here calls GL or changes state; the GL names are only constants.
 */
#include "graphics_gl/pixel_format.hpp"

#include <epoxy/gl.h>

#include <algorithm>

namespace quarn_gl {

using quarn::GpuPixelFormat;

namespace {

// Sampling yields red in all three colour channels and an alpha of one: a stored 0.5 reads as
// (0.5, 0.5, 0.5, 1).
constexpr std::array<gl::Int, 4> kGreyFromRed{GL_RED, GL_RED, GL_RED, GL_ONE};
// The second stored channel serves as alpha: a stored (0.5, 0.2) reads as (0.5, 0.5, 0.5, 0.2).
constexpr std::array<gl::Int, 4> kGreyWithAlpha{GL_RED, GL_RED, GL_RED, GL_GREEN};

PixelFormatInfo plain(gl::Enum internal, gl::Enum format, gl::Enum type, std::uint32_t bytes, gl::Int alignment,
                      std::optional<std::array<gl::Int, 4>> swizzle = std::nullopt) {
    return {internal, format, type, bytes, false, alignment, swizzle};
}

// Transfer format, type and alignment are zero here, so check the compressed flag before using
// them for an upload.
PixelFormatInfo blocks(gl::Enum internal, std::uint32_t block_bytes) {
    return {internal, 0, 0, block_bytes, true, 0, std::nullopt};
}

// In GpuPixelFormat order. R11G11B10F moves its packed four bytes: the
// float triple the format names would be three times the texel size.
const std::array<PixelFormatInfo, 36> kFormats{
    plain(GL_R32F, GL_RED, GL_FLOAT, 4, 4),
    plain(GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, 4),
    plain(GL_R16F, GL_RED, GL_HALF_FLOAT, 2, 2),
    plain(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 4),
    plain(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 2),
    plain(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 4),
    plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4),
    plain(GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4),
    plain(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 1),
    plain(GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 1),
    plain(GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 4),
    plain(GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, 1),
    plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 2),
    plain(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 2, kGreyWithAlpha),
    plain(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 4, kGreyWithAlpha),
    plain(GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, 4),
    plain(GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, 4),
    plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1),
    plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, kGreyFromRed),
    plain(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 2, kGreyFromRed),
    plain(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 1, 1),
    plain(GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, 2),
    plain(GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 6, 2),
    plain(GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, 4),
    blocks(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8),
    blocks(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8),
    blocks(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16),
    blocks(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16),
    plain(GL_RGB32F, GL_RGB, GL_FLOAT, 12, 4),
    plain(GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 4),
    plain(GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 6, 2),
    plain(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, 4),
    blocks(GL_COMPRESSED_RED_RGTC1, 8),
    blocks(GL_COMPRESSED_RG_RGTC2, 16),
    plain(GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, 1),
    plain(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 4),
};

}  // namespace

// The enum value is the row index, so a new format needs its row at the same position. A value
// past the last row makes at() throw std::out_of_range.
const PixelFormatInfo& pixel_format_info(GpuPixelFormat format) { return kFormats.at(std::size_t(format)); }

std::uint64_t image_byte_size(GpuPixelFormat format, std::uint64_t width, std::uint64_t height, std::uint64_t depth) {
    const PixelFormatInfo& info = pixel_format_info(format);
    if (!info.compressed) return width * height * depth * info.bytes;
    // Rounds up, since a partly covered block is stored whole. A 5 x 5 image of 8-byte blocks
    // takes 2 x 2 x 1 blocks, or 32 bytes; a zero dimension still gives zero.
    const auto blocks_of = [](std::uint64_t n) { return (n + 3) / 4; };
    return blocks_of(width) * blocks_of(height) * blocks_of(depth) * info.bytes;
}

// An 8 x 2 texture has level 2 of 2 x 1. The test against 32 is needed because shifting a 32-bit
// value by 32 or more is undefined in C++.
LevelSize level_size(const quarn::TextureShape& shape, std::uint32_t level) {
    // GL keeps halving the longer side after the shorter one reaches one
    // texel, so an oblong texture's chain ends in 1 x 1 levels, never in
    // empty ones.
    const auto half = [&](std::uint32_t n) { return n == 0 ? 0u : std::max(level < 32 ? n >> level : 0u, 1u); };
    return {half(shape.width), half(shape.height), half(shape.depth)};
}

// The kind decides which dimensions count, so whatever a shape holds in the others has no effect
// on the size.
std::uint64_t level_byte_size(const quarn::TextureShape& shape, GpuPixelFormat format, std::uint32_t level) {
    const LevelSize s = level_size(shape, level);
    switch (shape.kind) {
        case quarn::TextureShape::Kind::Line: return image_byte_size(format, s.width, 1, 1);
        case quarn::TextureShape::Kind::Rectangle: return image_byte_size(format, s.width, s.height, 1);
        // Faces are square, so the width stands for both sides.
        case quarn::TextureShape::Kind::Cube: return 6 * image_byte_size(format, s.width, s.width, 1);
        case quarn::TextureShape::Kind::Volume: return image_byte_size(format, s.width, s.height, s.depth);
    }
    // Reached only when the kind holds a value outside the cases above.
    return 0;
}

// A 4 x 4 texture at four bytes per texel with three levels takes 64 + 16 + 4 = 84 bytes. Levels
// asked for beyond the 1 x 1 one each add another texel's worth.
std::uint64_t texture_byte_size(const quarn::TextureShape& shape, GpuPixelFormat format, std::uint32_t mip_count) {
    const std::uint32_t levels = std::clamp<std::uint32_t>(mip_count, 1, kMaxTextureLevels);
    std::uint64_t total = 0;
    for (std::uint32_t level = 0; level < levels; ++level) total += level_byte_size(shape, format, level);
    return total;
}

}  // namespace quarn_gl
