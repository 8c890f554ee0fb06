/*
 * Describes textures and samplers as data with usable defaults, and gives the interfaces through
 * which a back end exposes the live objects. A TextureSpec holds the shape, format, level range
 * and optional bytes of a new texture; set_data takes the same kind of values again, so an
 * existing texture can change shape and format as well as content. Sampling state is kept apart in
 * SamplerSpec, so one texture can be paired with different samplers.
 */
#pragma once
// GPU textures and samplers as the back end creates them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "foundation/graphics/graphics_error.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

// The factories fill unused dimensions with 1, which keeps the defaulted comparison meaningful.
// Kind takes part in it too, so rectangle(4, 4) and cube(4) differ although their dimensions
// match.
struct TextureShape {
    enum class Kind : std::uint32_t { Line, Rectangle, Cube, Volume };
    Kind kind = Kind::Rectangle;
    std::uint32_t width = 1;   // the length of a line, the edge of a cube
    std::uint32_t height = 1;
    std::uint32_t depth = 1;

    static constexpr TextureShape line(std::uint32_t length) { return {Kind::Line, length, 1, 1}; }
    static constexpr TextureShape rectangle(std::uint32_t w, std::uint32_t h) { return {Kind::Rectangle, w, h, 1}; }
    static constexpr TextureShape cube(std::uint32_t size) { return {Kind::Cube, size, size, 1}; }
    static constexpr TextureShape volume(std::uint32_t w, std::uint32_t h, std::uint32_t d) {
        return {Kind::Volume, w, h, d};
    }
    bool operator==(const TextureShape&) const = default;
};

// The DXT and RGTC formats store blocks of 4 by 4 pixels, so sizes round up to whole blocks: a 5
// by 5 DXT1 image takes 2 by 2 blocks of 8 bytes, 32 in all.
enum class GpuPixelFormat : std::uint32_t {
    R32F,
    R32UI,
    R16F,
    D32F,
    D16,
    D24S8,
    RGBA8,
    SRGBA8,
    RGB8,
    SRGB8,
    BGRA8,
    BGR8,
    RG8,
    LA8,
    LA16,
    RG16,
    RG16F,
    R8,
    L8,
    L16,
    R8UI,
    R16,
    RGB16,
    RGBA16,
    DXT1RGB,
    DXT1RGBA,
    DXT3,
    DXT5,
    RGB32F,
    RGBA32F,
    RGB16F,
    RGBA16F,
    RGTC1,
    RGTC2,
    R11G11B10F,
    RGB10A2,
};

// The data must cover mip_count levels: a 4 by 4 RGBA8 texture with 3 levels needs 64 + 16 + 4 =
// 84 bytes.
struct TextureSpec {
    std::string name;
    TextureShape shape;
    GpuPixelFormat pixel_kind = GpuPixelFormat::RGBA8;
    std::uint32_t mip_count = 1;
    std::uint32_t base_level = 0;
    std::uint32_t max_level = 1000;
    // Every level, one after another.
    std::optional<std::vector<std::uint8_t>> data{};
};

class BackendTexture {
public:
    virtual ~BackendTexture() = default;
    virtual std::expected<void, GraphicsError> set_data(TextureShape shape, GpuPixelFormat pixel_kind,
                                                        std::uint32_t mip_count,
                                                        std::optional<std::vector<std::uint8_t>> data) = 0;
    virtual TextureShape kind() const = 0;
    virtual GpuPixelFormat pixel_kind() const = 0;
};

struct SamplerSpec {
    TextureMagnificationFilter mag_filter = TextureMagnificationFilter::Linear;
    TextureMinificationFilter min_filter = TextureMinificationFilter::LinearMipMapLinear;
    float anisotropy = 1.0f;
    float min_lod = -1000.0f;
    float max_lod = 1000.0f;
    float lod_bias = 0.0f;
    TextureWrapMode s_wrap = TextureWrapMode::Repeat;
    TextureWrapMode t_wrap = TextureWrapMode::Repeat;
    TextureWrapMode r_wrap = TextureWrapMode::Repeat;
};

class BackendSampler {
public:
    virtual ~BackendSampler() = default;
};

}  // namespace quarn
