/*
 * Builds terrain textures from raw values, reads heights back out of textures and resamples pixel
 * grids. The factories share make_texture, which passes a refused texture on as an empty optional.
 * heights_from_texture converts many pixel formats and explains each refusal, while
 * read_height_map accepts a single format and copies it unchanged. Both public resize functions
 * run the same two-pass filter and differ in pixel type and final clamp. Grids are row-major
 * without padding between rows, and no state is kept between calls.
 */
#include "engine/scene/terrain/height_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/core.h>

#include "foundation/log/fatal.hpp"
#include "foundation/math/half_float.hpp"

namespace quarn {

namespace {

// The sampler is set while the texture is still a plain asset, before it is moved into the
// resource.
std::optional<TextureResource> make_texture(TextureKind kind, TexturePixelKind pixel_kind,
                                            std::vector<std::uint8_t> bytes, const SamplerProperties& sampler) {
    std::optional<TextureAsset> texture = TextureAsset::from_bytes(kind, pixel_kind, std::move(bytes));
    if (!texture) return std::nullopt;
    texture->set_sampler_properties(sampler);
    return TextureResource::new_embedded(std::move(*texture));
}

// With a repeating wrap, filtering at a border would blend in texels from the opposite side of the
// chunk.
SamplerProperties clamped_sampler() {
    SamplerProperties s;
    s.s_wrap_mode = TextureWrapMode::ClampToEdge;
    s.t_wrap_mode = TextureWrapMode::ClampToEdge;
    return s;
}

// Low byte first whatever the machine: the bytes 0x34, 0x12 give 0x1234.
std::uint16_t u16_at(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// memcpy allows any alignment of p. Unlike u16_at, the bytes are taken in the machine's own order.
float f32_at(const std::uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Where the height of a pixel sits inside its record, and how it widens.
enum class Channel { Byte, Word, Float, Half };
// stride is the size of a whole pixel in bytes and offset leads to the one channel used as height;
// the other channels are ignored.
struct Converter {
    std::uint32_t stride;
    std::uint32_t offset;
    Channel channel;
};

// An empty result means the format has no conversion, which heights_from_texture reports by the
// format's name.
std::optional<Converter> converter_of(TexturePixelKind kind) {
    using K = TexturePixelKind;
    switch (kind) {
        case K::R8: case K::Luminance8: return Converter{1, 0, Channel::Byte};
        case K::RGB8: return Converter{3, 0, Channel::Byte};
        // Both read the first byte of the record: blue for BGRA8.
        case K::RGBA8: case K::BGRA8: return Converter{4, 0, Channel::Byte};
        case K::RG8: case K::LuminanceAlpha8: return Converter{2, 0, Channel::Byte};
        // Red is the third byte here, so pixel 2 is read from byte 2 * 3 + 2 = 8.
        case K::BGR8: return Converter{3, 2, Channel::Byte};
        case K::R16: case K::Luminance16: return Converter{2, 0, Channel::Word};
        case K::RG16: case K::LuminanceAlpha16: return Converter{4, 0, Channel::Word};
        case K::RGB16: return Converter{6, 0, Channel::Word};
        case K::RGBA16: return Converter{8, 0, Channel::Word};
        case K::RGB32F: return Converter{12, 0, Channel::Float};
        case K::RGBA32F: return Converter{16, 0, Channel::Float};
        case K::R32F: return Converter{4, 0, Channel::Float};
        case K::RGB16F: return Converter{6, 0, Channel::Half};
        case K::R16F: return Converter{2, 0, Channel::Half};
        default: return std::nullopt;
    }
}

// The value at zero is the limit of sin(px) / px; without the branch it would be 0 / 0, a NaN.
float sinc(float x) {
    constexpr float PI = 3.1415927f;
    if (x == 0.0f) return 1.0f;
    const float px = PI * x;
    return std::sin(px) / px;
}

// The weights turn negative between the lobes, about -0.135 at 1.5. A resampled value can
// therefore overshoot its inputs, which is why the callers clamp.
float lanczos3(float x) { return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f; }

// The normalised weights of one output sample over inputs [first, first + weights.size()).
struct Tap {
    std::size_t first = 0;
    std::vector<float> weights;
};

// Weights for resampling one axis from n inputs to m outputs. Both must be at least 1: n - 1 would
// wrap at zero, and m is a divisor. resize_separable returns early for empty axes.
std::vector<Tap> lanczos_taps(std::uint32_t n, std::uint32_t m) {
    std::vector<Tap> taps(m);
    const float ratio = float(n) / float(m);
    // Shrinking widens the filter so that every input contributes; enlarging keeps it at its
    // natural width. From 8 to 4 the ratio is 2 and the support 6; from 4 to 8 the ratio is 0.5
    // and the support stays 3.
    const float scale = std::max(ratio, 1.0f);
    const float support = 3.0f * scale;
    for (std::uint32_t o = 0; o < m; ++o) {
        const float centre = (float(o) + 0.5f) * ratio;
        // The window is cut at the ends of the axis. For 8 to 4, output 0 has its centre at 1, so
        // the range -5 to 7 becomes inputs 0 to 6. The lower limit of left + 1 on the right end
        // keeps at least one input.
        const auto left = std::size_t(std::clamp(std::floor(centre - support), 0.0f, float(n - 1)));
        const auto right = std::size_t(std::clamp(std::ceil(centre + support), float(left + 1), float(n)));
        Tap& tap = taps[o];
        tap.first = left;
        float sum = 0.0f;
        for (std::size_t i = left; i < right; ++i) {
            // The distance is measured between pixel centres, hence the 0.5. In the same example
            // inputs 0 and 1 lie at -0.25 and 0.25 and weigh the same.
            const float w = lanczos3((float(i) - centre + 0.5f) / scale);
            tap.weights.push_back(w);
            sum += w;
        }
        // Dividing by the sum keeps a constant area constant, also at the borders where part of
        // the window is cut off.
        if (sum != 0.0f)
            for (float& w : tap.weights) w /= sum;
    }
    return taps;
}

// Columns first (unclamped), then rows, with `finish` clamping each result.
template <class T, class Finish>
std::vector<T> resize_separable(std::span<const T> data, glm::uvec2 size, glm::uvec2 new_size, Finish finish) {
    const std::size_t out_count = std::size_t(new_size.x) * new_size.y;
    // Equal sizes copy the pixels as they are: neither the filter nor finish runs.
    if (size == new_size) return std::vector<T>(data.begin(), data.begin() + std::ptrdiff_t(out_count));
    // An empty input gives zeros, and an empty output gives an empty vector. This also keeps zero
    // lengths away from lanczos_taps.
    if (size.x == 0 || size.y == 0 || new_size.x == 0 || new_size.y == 0) return std::vector<T>(out_count, T{});
    if (data.size() < std::size_t(size.x) * size.y)
        invariant_failed("resize: the data holds at least {} pixels, got {}", std::size_t(size.x) * size.y,
                         data.size());
    const std::vector<Tap> column_taps = lanczos_taps(size.y, new_size.y);
    // Has the old width and the new height. It must start at zero because the loop below adds into
    // it.
    std::vector<float> columns(std::size_t(size.x) * new_size.y);
    for (std::uint32_t y = 0; y < new_size.y; ++y) {
        const Tap& tap = column_taps[y];
        float* row = columns.data() + std::size_t(y) * size.x;
        for (std::size_t k = 0; k < tap.weights.size(); ++k) {
            const float w = tap.weights[k];
            // Adds a whole weighted input row at a time, so memory is read in order instead of
            // jumping down each column.
            const T* in = data.data() + (tap.first + k) * size.x;
            for (std::uint32_t x = 0; x < size.x; ++x) row[x] += w * float(in[x]);
        }
    }
    const std::vector<Tap> row_taps = lanczos_taps(size.x, new_size.x);
    std::vector<T> out(out_count);
    for (std::uint32_t y = 0; y < new_size.y; ++y) {
        const float* in = columns.data() + std::size_t(y) * size.x;
        T* row = out.data() + std::size_t(y) * new_size.x;
        for (std::uint32_t x = 0; x < new_size.x; ++x) {
            const Tap& tap = row_taps[x];
            float sum = 0.0f;
            for (std::size_t k = 0; k < tap.weights.size(); ++k) sum += tap.weights[k] * in[tap.first + k];
            // Clamping happens only here; doing it between the passes would discard overshoot that
            // the second pass may still cancel.
            row[x] = finish(sum);
        }
    }
    return out;
}

}  // namespace

std::optional<TextureResource> make_height_map_texture_internal(std::vector<float> heights, glm::uvec2 size) {
    // The cast widens before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    if (heights.size() != std::size_t(size.x) * size.y) return std::nullopt;
    std::vector<std::uint8_t> bytes(heights.size() * 4);
    // An empty vector may return a null pointer, which memcpy does not accept even for zero bytes.
    if (!heights.empty()) std::memcpy(bytes.data(), heights.data(), bytes.size());
    return make_texture(TextureKind::rectangle(size.x, size.y), TexturePixelKind::R32F, std::move(bytes),
                        clamped_sampler());
}

std::optional<TextureResource> make_hole_texture(std::vector<std::uint8_t> bytes, glm::uvec2 size) {
    if (bytes.size() != std::size_t(size.x) * size.y) return std::nullopt;
    SamplerProperties s = clamped_sampler();
    // Linear filtering would blend neighbouring mask bytes into values that are in neither of
    // them.
    s.minification_filter = TextureMinificationFilter::Nearest;
    s.magnification_filter = TextureMagnificationFilter::Nearest;
    return make_texture(TextureKind::rectangle(size.x, size.y), TexturePixelKind::R8, std::move(bytes), s);
}

TextureResource create_layer_mask(std::uint32_t width, std::uint32_t height, bool full) {
    std::vector<std::uint8_t> bytes(std::size_t(width) * height, full ? 255 : 0);
    std::optional<TextureResource> mask =
        make_texture(TextureKind::rectangle(width, height), TexturePixelKind::R8, std::move(bytes), clamped_sampler());
    // This factory returns no optional: a refused size is treated as a caller's error and ends in
    // invariant_failed.
    if (!mask) invariant_failed("create_layer_mask: a mask size is 1 to {} per axis, got {}x{}", kMaxTextureDimension,
                                width, height);
    return std::move(*mask);
}

std::expected<std::vector<float>, std::string> heights_from_texture(const TextureResource& texture,
                                                                     glm::uvec2 height_map_size) {
    auto data = texture.data();
    if (!data) return std::unexpected(std::string("The input texture is in invalid state (unloaded)!"));
    const TextureKind& kind = data->kind();
    // Comes before the size test, because width and height are read as those of a rectangle.
    if (kind.type() != TextureKind::Type::Rectangle)
        return std::unexpected("Height map can be set only from 2D textures! The input texture is " + kind.to_string());
    if (kind.width() != height_map_size.x || kind.height() != height_map_size.y)
        return std::unexpected(fmt::format("The size of the texture must match the height map size! Input texture "
                                           "size: {}x{}, but the height map size is {}x{}",
                                           kind.width(), kind.height(), height_map_size.x, height_map_size.y));
    const std::optional<Converter> c = converter_of(data->pixel_kind());
    if (!c)
        return std::unexpected(fmt::format(
            "Unable to convert input texture into single-channel height map!Input texture format is {}.",
            pixel_kind_name(data->pixel_kind())));
    const std::size_t count = std::size_t(kind.width()) * kind.height();
    const std::span<const std::uint8_t> bytes = data->first_mip_level_data();
    // Guarantees that every read in the loop stays inside the data: a 4x4 RGB8 texture needs 48
    // bytes.
    if (bytes.size() < count * c->stride)
        return std::unexpected(std::string("The input texture is in invalid state (unloaded)!"));
    std::vector<float> heights(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = bytes.data() + i * c->stride + c->offset;
        // Integer channels are scaled to 0..1, so byte 51 becomes 0.2 and word 65535 becomes 1.
        // Float and half values pass unscaled and may lie outside that range.
        switch (c->channel) {
            case Channel::Byte: heights[i] = float(*p) / 255.0f; break;
            case Channel::Word: heights[i] = float(u16_at(p)) / 65535.0f; break;
            case Channel::Float: heights[i] = f32_at(p); break;
            case Channel::Half: heights[i] = half_to_float(u16_at(p)); break;
        }
    }
    return heights;
}

// The bytes are copied without conversion, so the pixel kind and both dimensions must match
// exactly. An empty handle is turned away before its data is asked for.
std::optional<std::vector<float>> read_height_map(const TextureResource& texture, glm::uvec2 size) {
    if (!texture) return std::nullopt;
    auto data = texture.data();
    if (!data || data->pixel_kind() != TexturePixelKind::R32F ||
        data->kind() != TextureKind::rectangle(size.x, size.y))
        return std::nullopt;
    const std::span<const std::uint8_t> bytes = data->first_mip_level_data();
    std::vector<float> heights(std::size_t(size.x) * size.y);
    if (bytes.size() < heights.size() * 4) return std::nullopt;
    if (!heights.empty()) std::memcpy(heights.data(), bytes.data(), heights.size() * 4);
    return heights;
}

// The clamp comes before the cast because converting an out-of-range float to a byte is undefined.
// An overshoot of 260.3 becomes 255, and 127.5 rounds to 128.
std::vector<std::uint8_t> resize_u8(std::span<const std::uint8_t> data, glm::uvec2 size, glm::uvec2 new_size) {
    return resize_separable<std::uint8_t>(
        data, size, new_size, [](float v) { return std::uint8_t(std::round(std::clamp(v, 0.0f, 255.0f))); });
}

std::vector<float> resize_f32(std::span<const float> data, glm::uvec2 size, glm::uvec2 new_size) {
    return resize_separable<float>(data, size, new_size, [](float v) { return std::clamp(v, 0.0f, 1.0f); });
}

namespace {
// The 64-bit sums keep p + 1 from overflowing at the largest int and avoid comparing signed with
// unsigned. A 5x5 grid accepts -1 to 3 on each axis.
bool valid_height_index(glm::ivec2 p, glm::uvec2 size) {
    return p.x >= -1 && p.y >= -1 && std::int64_t(p.x) + 1 < std::int64_t(size.x) &&
           std::int64_t(p.y) + 1 < std::int64_t(size.y);
}
// Shifts both coordinates by the margin. In a 5x5 grid (-1, -1) is element 0, (0, 0) is 6 and (3,
// 3) is 24.
std::size_t height_index(glm::ivec2 p, glm::uvec2 size) {
    if (!valid_height_index(p, size)) invariant_failed("assertion failed: self.is_valid_index(position)");
    return std::size_t(p.y + 1) * size.x + std::size_t(p.x + 1);
}
}  // namespace

bool ChunkHeightData::is_valid_index(glm::ivec2 p) const { return valid_height_index(p, size_); }
// The index is checked against size_ alone, so the span must hold size.x * size.y values.
float ChunkHeightData::operator[](glm::ivec2 p) const { return data_[height_index(p, size_)]; }
bool ChunkHeightMutData::is_valid_index(glm::ivec2 p) const { return valid_height_index(p, size_); }
// The reference points into the caller's own storage, so a write changes the chunk's heights
// directly.
float& ChunkHeightMutData::operator[](glm::ivec2 p) { return data_[height_index(p, size_)]; }

}  // namespace quarn
