#pragma once
// Image files to textures: JPEG, PNG, BMP, TGA, GIF (first frame) and
// Radiance HDR through stb_image, WebP through libwebp. The format is told
// by the content, not by a file name. Sizes are read from the header and
// checked against kMaxTextureDimension before any pixel buffer exists.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "foundation/texture/texture.hpp"

namespace quarn {

struct TextureError {
    enum class Kind { UnsupportedFormat, TooLarge, Corrupt };
    Kind kind;
    std::string message;

    const std::string& to_string() const { return message; }
};

// How smaller mip levels are made from larger ones.
enum class MipFilter : std::uint32_t { Nearest, Bilinear };

// Settings applied to a decoded texture; the defaults are the texture
// package's defaults.
struct TextureImportOptions {
    TextureMinificationFilter minification_filter = TextureMinificationFilter::LinearMipMapLinear;
    TextureMagnificationFilter magnification_filter = TextureMagnificationFilter::Linear;
    TextureWrapMode s_wrap_mode = TextureWrapMode::Repeat;
    TextureWrapMode t_wrap_mode = TextureWrapMode::Repeat;
    TextureWrapMode r_wrap_mode = TextureWrapMode::Repeat;
    float anisotropy = 16.0f;
    std::uint32_t base_level = 0;
    std::uint32_t max_level = 1000;
    float min_lod = -1000.0f;
    float max_lod = 1000.0f;
    float lod_bias = 0.0f;
    // Inverts green, for normal maps authored with the other handedness.
    bool flip_green_channel = false;
    MipFilter mip_filter = MipFilter::Bilinear;

    SamplerProperties sampler_properties() const;

    // The ".options" side-file form (see texture_loader.hpp).
    template <class V>
    void describe(V& v) {
        v.field("minification_filter", minification_filter);
        v.field("magnification_filter", magnification_filter);
        v.field("s_wrap_mode", s_wrap_mode);
        v.field("t_wrap_mode", t_wrap_mode);
        v.field("r_wrap_mode", r_wrap_mode);
        v.field("anisotropy", anisotropy);
        v.field("base_level", base_level);
        v.field("max_level", max_level);
        v.field("min_lod", min_lod);
        v.field("max_lod", max_lod);
        v.field("lod_bias", lod_bias);
        v.field("flip_green_channel", flip_green_channel);
        v.field("mip_filter", mip_filter);
    }

};

// One decoded picture, top row first. 8-bit images become Luminance8,
// LuminanceAlpha8, RGB8 or RGBA8 by their channel count, 16-bit PNGs the
// 16-bit kinds, Radiance HDR RGB32F, WebP always RGBA8 (alpha kept).
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TexturePixelKind pixel_kind = TexturePixelKind::RGBA8;
    std::vector<std::uint8_t> bytes;
};

bool is_webp(std::span<const std::uint8_t> bytes);

std::expected<DecodedImage, TextureError> decode_image(std::span<const std::uint8_t> bytes);

// Decodes, applies the green flip, builds the full mip chain with the
// options' filter and sets the sampling settings.
std::expected<TextureAsset, TextureError> load_texture_from_memory(std::span<const std::uint8_t> bytes,
                                                                   const TextureImportOptions& options = {});

// The mip levels below `image` (full chain, largest first, level 0 included)
// for the uncompressed kinds the decoders produce; nullopt for other kinds.
std::optional<std::vector<std::uint8_t>> build_mip_chain(const DecodedImage& image, MipFilter filter);

}  // namespace quarn
