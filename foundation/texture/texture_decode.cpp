/*
 * Turns the bytes of an image file into a TextureAsset with a full mip chain. decode_image picks
 * libwebp or stb_image by content and yields a tightly packed DecodedImage;
 * load_texture_from_memory then flips green if asked, builds the smaller levels, and hands the
 * result to TextureAsset::from_bytes, which checks the length again. The order matters, because
 * the levels are computed from the texels as they stand at that moment. Failures travel as
 * TextureError values, and library buffers are copied into vectors and released before a function
 * returns normally.
 */
#include "foundation/texture/texture_decode.hpp"

#include <fmt/core.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

// The one stb_image implementation of the program. Static, so that it cannot
// clash with a shared copy of the library. Its own size limit (2^24) stays:
// ours is checked on the header before stb_image sizes anything.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#define STBI_ONLY_HDR
#include <stb_image.h>

namespace quarn {
namespace {

TextureError error(TextureError::Kind kind, std::string message) { return TextureError{kind, std::move(message)}; }

// Returns nullopt when the size is acceptable. The limit itself passes: 16384x16384 is accepted,
// 16385x1 is TooLarge, 0x5 is Corrupt.
std::optional<TextureError> check_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0)
        return error(TextureError::Kind::Corrupt, fmt::format("image has an empty size {}x{}", width, height));
    if (width > kMaxTextureDimension || height > kMaxTextureDimension)
        return error(TextureError::Kind::TooLarge, fmt::format("image of {}x{} exceeds the limit of {} per side",
                                                               width, height, kMaxTextureDimension));
    return std::nullopt;
}

// Call this right after the stb_image call that failed, since a later call can replace the stored
// reason. The pointer is null when no failure was recorded.
std::string stb_reason() {
    const char* r = stbi_failure_reason();
    return r ? r : "unknown error";
}

std::expected<DecodedImage, TextureError> decode_webp(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h))
        return std::unexpected(error(TextureError::Kind::Corrupt, "invalid WebP image"));
    // A negative int cast to 64 unsigned bits becomes huge, so without this test -1 would be
    // reported as TooLarge instead of Corrupt.
    if (w < 0 || h < 0) return std::unexpected(error(TextureError::Kind::Corrupt, "invalid WebP image"));
    if (auto e = check_size(std::uint64_t(w), std::uint64_t(h))) return std::unexpected(std::move(*e));
    // libwebp sizes its buffer without touching it, so a truncated stream
    // that declares a large picture costs no memory before it fails.
    std::uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!pixels) return std::unexpected(error(TextureError::Kind::Corrupt, "WebP image failed to decode"));
    // The decoder writes w and h anew, so the header check does not cover them. Clamping a
    // negative value to 0 makes check_size answer Corrupt.
    if (auto e = check_size(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0)))) {
        WebPFree(pixels);
        return std::unexpected(std::move(*e));
    }
    DecodedImage img;
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(h);
    img.pixel_kind = TexturePixelKind::RGBA8;
    // The rows are packed without padding, so a 2x3 picture takes 2 * 3 * 4 = 24 bytes.
    img.bytes.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    WebPFree(pixels);
    return img;
}

// The default case takes 4 and every count outside 1 to 3. decode_image calls this before it tests
// its pixels and channel count, so the answer counts only once those tests have passed.
TexturePixelKind kind_for_channels(int channels, bool sixteen_bit) {
    switch (channels) {
        case 1: return sixteen_bit ? TexturePixelKind::Luminance16 : TexturePixelKind::Luminance8;
        case 2: return sixteen_bit ? TexturePixelKind::LuminanceAlpha16 : TexturePixelKind::LuminanceAlpha8;
        case 3: return sixteen_bit ? TexturePixelKind::RGB16 : TexturePixelKind::RGB8;
        default: return sixteen_bit ? TexturePixelKind::RGBA16 : TexturePixelKind::RGBA8;
    }
}

// Channel layout of the uncompressed kinds the decoders make.
struct Layout {
    int channels;
    int bytes_per_channel;  // 1, 2, or 4 for float
};

// Gives nullopt for compressed, BGR, half-float and sRGB kinds. That makes build_mip_chain refuse
// the image and flip_green leave it alone. Only widths of 1, 2 and 4 bytes occur, which is why the
// switches on bytes_per_channel can treat their default as float.
std::optional<Layout> layout_of(TexturePixelKind k) {
    switch (k) {
        case TexturePixelKind::Luminance8:
        case TexturePixelKind::R8: return Layout{1, 1};
        case TexturePixelKind::LuminanceAlpha8:
        case TexturePixelKind::RG8: return Layout{2, 1};
        case TexturePixelKind::RGB8: return Layout{3, 1};
        case TexturePixelKind::RGBA8: return Layout{4, 1};
        case TexturePixelKind::Luminance16:
        case TexturePixelKind::R16: return Layout{1, 2};
        case TexturePixelKind::LuminanceAlpha16:
        case TexturePixelKind::RG16: return Layout{2, 2};
        case TexturePixelKind::RGB16: return Layout{3, 2};
        case TexturePixelKind::RGBA16: return Layout{4, 2};
        case TexturePixelKind::R32F: return Layout{1, 4};
        case TexturePixelKind::RGB32F: return Layout{3, 4};
        case TexturePixelKind::RGBA32F: return Layout{4, 4};
        default: return std::nullopt;
    }
}

// Copies through memcpy because texels lie in a byte array, where a direct read as T could break
// alignment and aliasing rules.
template <class T>
T load(const std::uint8_t* p) {
    T x;
    std::memcpy(&x, p, sizeof(T));
    return x;
}
template <class T>
void store(std::uint8_t* p, T x) {
    std::memcpy(p, &x, sizeof(T));
}

// Fills a dw x dh level from the sw x sh level above it, each texel from the 2x2 block at (2x,
// 2y). With an odd size the last column or row is not read: sw = 5 gives dw = 2, which reads
// columns 0 to 3.
template <class T>
void halve(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst, std::uint32_t dw,
           std::uint32_t dh, int channels, MipFilter filter) {
    const std::size_t px = std::size_t(channels) * sizeof(T);
    const auto at = [&](std::uint32_t x, std::uint32_t y, int c) {
        // The clamp takes effect when an axis is already down to 1 texel. A 4x1 level halves to
        // 2x1, and row 1 of each block then reads row 0 again, so the average is over two texels
        // counted twice.
        x = std::min(x, sw - 1);
        y = std::min(y, sh - 1);
        return load<T>(src + (std::size_t(y) * sw + x) * px + std::size_t(c) * sizeof(T));
    };
    for (std::uint32_t y = 0; y < dh; ++y) {
        for (std::uint32_t x = 0; x < dw; ++x) {
            std::uint8_t* out = dst + (std::size_t(y) * dw + x) * px;
            for (int c = 0; c < channels; ++c) {
                T v;
                if (filter == MipFilter::Nearest) {
                    // Nearest keeps the upper left texel of the block unchanged.
                    v = at(2 * x, 2 * y, c);
                } else if constexpr (std::is_floating_point_v<T>) {
                    v = (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                         at(2 * x + 1, 2 * y + 1, c)) *
                        T(0.25);
                } else {
                    // The sum needs more than 16 bits: four 16-bit values reach 4 * 65535 =
                    // 262140.
                    const std::uint32_t sum = std::uint32_t(at(2 * x, 2 * y, c)) + at(2 * x + 1, 2 * y, c) +
                                              at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c);
                    // Adding 2 rounds to the nearest value, halves upward: 10, 11, 11, 11 sum to
                    // 43, and 45 / 4 gives 11 where 43 / 4 would give 10. The maximum still fits
                    // T, as (1020 + 2) / 4 = 255.
                    v = T((sum + 2) / 4);
                }
                store<T>(out + std::size_t(c) * sizeof(T), v);
            }
        }
    }
}

// Inverts the second channel of each texel in place. Images with one or two channels stay as they
// are.
void flip_green(DecodedImage& img) {
    const auto layout = layout_of(img.pixel_kind);
    if (!layout || layout->channels < 3) return;
    const std::size_t px = std::size_t(layout->channels) * std::size_t(layout->bytes_per_channel);
    for (std::size_t off = 0; off + px <= img.bytes.size(); off += px) {
        // Green follows red, so it starts one channel width into the texel: byte 2 of a 6-byte
        // RGB16 texel.
        std::uint8_t* g = img.bytes.data() + off + layout->bytes_per_channel;
        switch (layout->bytes_per_channel) {
            // Each width mirrors its own full range: 200 becomes 55 in 8 bits, and 0.25 becomes
            // 0.75 in float.
            case 1: *g = std::uint8_t(255 - *g); break;
            case 2: store<std::uint16_t>(g, std::uint16_t(65535 - load<std::uint16_t>(g))); break;
            default: store<float>(g, 1.0f - load<float>(g)); break;
        }
    }
}

}  // namespace

// Copies field by field, so a setting added to SamplerProperties keeps its default here until it
// gets a line too. flip_green_channel and mip_filter are left out because they act on the texels,
// not on sampling.
SamplerProperties TextureImportOptions::sampler_properties() const {
    SamplerProperties s;
    s.minification_filter = minification_filter;
    s.magnification_filter = magnification_filter;
    s.s_wrap_mode = s_wrap_mode;
    s.t_wrap_mode = t_wrap_mode;
    s.r_wrap_mode = r_wrap_mode;
    s.base_level = base_level;
    s.max_level = max_level;
    s.min_lod = min_lod;
    s.max_lod = max_lod;
    s.lod_bias = lod_bias;
    s.anisotropy = anisotropy;
    return s;
}

// Bytes 4 to 7 hold the RIFF chunk size and are skipped. The second tag is needed because other
// formats, such as WAV, also start with RIFF. The length test comes first to keep both comparisons
// inside the data.
bool is_webp(std::span<const std::uint8_t> b) {
    return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

std::expected<DecodedImage, TextureError> decode_image(std::span<const std::uint8_t> bytes) {
    if (is_webp(bytes)) return decode_webp(bytes);
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > std::size_t(INT_MAX))
        return std::unexpected(error(TextureError::Kind::TooLarge, "image file larger than 2 GiB"));
    const auto* data = bytes.data();
    const int len = int(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &channels))
        return std::unexpected(
            error(TextureError::Kind::UnsupportedFormat, "unsupported or unreadable image: " + stb_reason()));
    if (auto e = check_size(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0))))
        return std::unexpected(std::move(*e));

    DecodedImage img;
    void* pixels = nullptr;
    std::size_t channel_bytes = 1;
    // HDR and 16-bit data are singled out first because the plain loader would reduce both to 8
    // bits per channel.
    if (stbi_is_hdr_from_memory(data, len)) {
        pixels = stbi_loadf_from_memory(data, len, &w, &h, &channels, 3);
        // stb_image reports the channel count of the file, not the 3 requested, while the byte
        // count below must match the returned buffer.
        channels = 3;
        channel_bytes = 4;
        img.pixel_kind = TexturePixelKind::RGB32F;
    } else if (stbi_is_16_bit_from_memory(data, len)) {
        pixels = stbi_load_16_from_memory(data, len, &w, &h, &channels, 0);
        channel_bytes = 2;
        img.pixel_kind = kind_for_channels(channels, true);
    } else {
        pixels = stbi_load_from_memory(data, len, &w, &h, &channels, 0);
        img.pixel_kind = kind_for_channels(channels, false);
    }
    if (!pixels) return std::unexpected(error(TextureError::Kind::Corrupt, "image failed to decode: " + stb_reason()));
    // The size is tested again because the load call rewrote w and h. The channel test keeps the
    // byte count below in step with the kind chosen above.
    if (auto e = check_size(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0))); e || channels < 1 ||
                                                                                        channels > 4) {
        stbi_image_free(pixels);
        return std::unexpected(e ? std::move(*e) : error(TextureError::Kind::Corrupt, "image has no channels"));
    }
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(h);
    // A 4x2 RGB16 picture gives 4 * 2 * 3 * 2 = 48 bytes.
    const std::size_t n = std::size_t(w) * std::size_t(h) * std::size_t(channels) * channel_bytes;
    const auto* p = static_cast<const std::uint8_t*>(pixels);
    img.bytes.assign(p, p + n);
    stbi_image_free(pixels);
    return img;
}

std::optional<std::vector<std::uint8_t>> build_mip_chain(const DecodedImage& image, MipFilter filter) {
    const auto layout = layout_of(image.pixel_kind);
    if (!layout || image.width == 0 || image.height == 0) return std::nullopt;
    const TextureKind kind = TextureKind::rectangle(image.width, image.height);
    const std::uint32_t levels = kind.full_mip_chain();
    const auto total = texture_data_bytes(kind, image.pixel_kind, levels);
    const auto first = mip_level_bytes(kind, image.pixel_kind, 0);
    // The exact match of level 0 keeps the copy below and the reads in halve inside the image
    // bytes.
    if (!total || !first || *first != image.bytes.size()) return std::nullopt;

    // Sized once for all levels, so the pointers into it stay valid through the loop. A 4x2 RGBA8
    // image has levels 4x2, 2x1 and 1x1, hence 32 + 8 + 4 = 44 bytes.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(*total));
    std::memcpy(out.data(), image.bytes.data(), image.bytes.size());
    // Each level is made from the one before it in the same buffer. Source and target never
    // overlap, since the target starts where the source ends: offsets 0 and 32, then 32 and 40 in
    // the 4x2 example.
    std::size_t src_off = 0, dst_off = image.bytes.size();
    for (std::uint32_t level = 1; level < levels; ++level) {
        const TextureKind s = kind.mip(level - 1), d = kind.mip(level);
        const std::uint8_t* src = out.data() + src_off;
        std::uint8_t* dst = out.data() + dst_off;
        switch (layout->bytes_per_channel) {
            case 1: halve<std::uint8_t>(src, s.width(), s.height(), dst, d.width(), d.height(), layout->channels, filter); break;
            case 2: halve<std::uint16_t>(src, s.width(), s.height(), dst, d.width(), d.height(), layout->channels, filter); break;
            default: halve<float>(src, s.width(), s.height(), dst, d.width(), d.height(), layout->channels, filter); break;
        }
        src_off = dst_off;
        // The dereference relies on total having a value: when the sum of the levels fits 64 bits,
        // each level does.
        dst_off += std::size_t(*mip_level_bytes(kind, image.pixel_kind, level));
    }
    return out;
}

std::expected<TextureAsset, TextureError> load_texture_from_memory(std::span<const std::uint8_t> bytes,
                                                                   const TextureImportOptions& options) {
    auto img = decode_image(bytes);
    if (!img) return std::unexpected(std::move(img).error());
    // Must come before the chain is built, or the smaller levels would keep the old green.
    if (options.flip_green_channel) flip_green(*img);
    auto chain = build_mip_chain(*img, options.mip_filter);
    const TextureKind kind = TextureKind::rectangle(img->width, img->height);
    std::optional<TextureAsset> texture;
    if (chain) texture = TextureAsset::from_bytes(kind, img->pixel_kind, std::move(*chain), kind.full_mip_chain());
    // Covers both a refused chain and a refusal by from_bytes, as texture is empty in either case.
    if (!texture) return std::unexpected(error(TextureError::Kind::Corrupt, "decoded image has an invalid layout"));
    texture->set_sampler_properties(options.sampler_properties());
    // The move hands over the texel vector; returning the plain lvalue would copy it.
    return std::move(*texture);
}

}  // namespace quarn
