#pragma once
// Textures on the CPU side: texel data of every mip level plus the sampling
// settings. Made and changed without a GPU; the renderer uploads them and
// follows the two modification counters.
//
// Data layout: mip levels in order, largest first; each level holds its
// texels row by row, top row first (a volume slice by slice, a cube the six
// faces in the order +X, -X, +Y, -Y, +Z, -Z). A level is max(1, size >> level)
// texels on each axis; block-compressed kinds store 4x4 blocks.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/resource/resource_data.hpp"
#include "foundation/texture/cache_index.hpp"
#include "foundation/util/uuid.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

// Largest size of a texture on any axis; also the limit of decoded images.
inline constexpr std::uint32_t kMaxTextureDimension = 16384;

class TextureKind {
public:
    enum class Type : std::uint8_t { Line, Rectangle, Cube, Volume };

    constexpr TextureKind() = default;
    static constexpr TextureKind line(std::uint32_t length) { return {Type::Line, length, 1, 1}; }
    static constexpr TextureKind rectangle(std::uint32_t width, std::uint32_t height) {
        return {Type::Rectangle, width, height, 1};
    }
    static constexpr TextureKind cube(std::uint32_t size) { return {Type::Cube, size, size, 1}; }
    static constexpr TextureKind volume(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
        return {Type::Volume, width, height, depth};
    }

    constexpr Type type() const { return type_; }
    // A line is length x 1 x 1, a rectangle and a cube face w x h x 1.
    constexpr std::uint32_t width() const { return width_; }
    constexpr std::uint32_t height() const { return height_; }
    constexpr std::uint32_t depth() const { return depth_; }
    constexpr std::uint32_t faces() const { return type_ == Type::Cube ? 6 : 1; }

    // The size of a mip level: max(1, size >> level) on every axis in use.
    TextureKind mip(std::uint32_t level) const;
    // Levels down to 1 texel on the longest axis.
    std::uint32_t full_mip_chain() const;

    // "Rectangle { width: 512, height: 256 }"
    std::string to_string() const;

    constexpr bool operator==(const TextureKind&) const = default;

private:
    constexpr TextureKind(Type t, std::uint32_t w, std::uint32_t h, std::uint32_t d)
        : type_(t), width_(w), height_(h), depth_(d) {}

    Type type_ = Type::Rectangle;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t depth_ = 1;
};

// Declared in the order that numbers them.
enum class TexturePixelKind : std::uint32_t {
    R8,
    RGB8,
    RGBA8,
    RG8,
    R16,
    RG16,
    BGR8,
    BGRA8,
    RGB16,
    RGBA16,
    DXT1RGB,
    DXT1RGBA,
    DXT3RGBA,
    DXT5RGBA,
    R8RGTC,
    RG8RGTC,
    RGB32F,
    RGBA32F,
    Luminance8,
    LuminanceAlpha8,
    Luminance16,
    LuminanceAlpha16,
    RGB16F,
    R32F,
    R16F,
    SRGBA8,
    SRGB8,
};
inline constexpr std::uint32_t kTexturePixelKindCount = 27;

std::string_view pixel_kind_name(TexturePixelKind kind);
bool is_compressed(TexturePixelKind kind);
// Bytes of one texel, or of one 4x4 block for compressed kinds.
std::uint32_t pixel_kind_unit_bytes(TexturePixelKind kind);

// Bytes of one mip level (all faces of a cube); nullopt when the level does
// not fit 64 bits.
std::optional<std::uint64_t> mip_level_bytes(const TextureKind& kind, TexturePixelKind pixel_kind,
                                             std::uint32_t level);
// Bytes of levels 0 .. mip_count - 1.
std::optional<std::uint64_t> texture_data_bytes(const TextureKind& kind, TexturePixelKind pixel_kind,
                                                std::uint32_t mip_count);

enum class TextureMinificationFilter : std::uint32_t {
    Nearest,
    NearestMipMapNearest,
    NearestMipMapLinear,
    Linear,
    LinearMipMapNearest,
    LinearMipMapLinear,
};
enum class TextureMagnificationFilter : std::uint32_t { Nearest, Linear };
enum class TextureWrapMode : std::uint32_t { Repeat, ClampToEdge, ClampToBorder, MirroredRepeat, MirrorClampToEdge };

std::string_view to_string(TextureMinificationFilter f);
std::string_view to_string(TextureMagnificationFilter f);
std::string_view to_string(TextureWrapMode m);

// Sampling settings; the defaults are the texture defaults.
struct SamplerProperties {
    TextureMinificationFilter minification_filter = TextureMinificationFilter::LinearMipMapLinear;
    TextureMagnificationFilter magnification_filter = TextureMagnificationFilter::Linear;
    TextureWrapMode s_wrap_mode = TextureWrapMode::Repeat;
    TextureWrapMode t_wrap_mode = TextureWrapMode::Repeat;
    TextureWrapMode r_wrap_mode = TextureWrapMode::Repeat;
    std::uint32_t base_level = 0;
    std::uint32_t max_level = 1000;
    float min_lod = -1000.0f;
    float max_lod = 1000.0f;
    float lod_bias = 0.0f;
    float anisotropy = 16.0f;

    bool operator==(const SamplerProperties&) const = default;
};

class TextureAsset final : public ResourceData {
public:
    static Uuid static_type_uuid();

    // An empty 0 x 0 RGBA8 rectangle (what a field-tree read starts from).
    TextureAsset() = default;

    // Refuses (nullopt) data whose length is not exactly the `mip_count`
    // levels of that kind and pixel kind, a zero or over-limit size, and a
    // mip count of 0 or beyond the full chain.
    static std::optional<TextureAsset> from_bytes(TextureKind kind, TexturePixelKind pixel_kind,
                                                  std::vector<std::uint8_t> bytes, std::uint32_t mip_count = 1);
    // Textures the renderer draws into; they hold no texel data.
    static TextureAsset new_render_target(std::uint32_t width, std::uint32_t height);
    static TextureAsset new_cube_render_target(std::uint32_t size);

    const TextureKind& kind() const { return kind_; }
    TexturePixelKind pixel_kind() const { return pixel_kind_; }
    std::uint32_t mip_count() const { return mip_count_; }
    bool is_render_target() const { return render_target_; }
    std::span<const std::uint8_t> data() const { return bytes_; }
    // The bytes of one level; empty for a level the data does not hold.
    std::span<const std::uint8_t> mip_level_data(std::uint32_t level) const;
    std::span<const std::uint8_t> first_mip_level_data() const { return mip_level_data(0); }

    // Replaces the texel data under the rules of from_bytes; false (and no
    // change) when they refuse it.
    bool set_data(TextureKind kind, TexturePixelKind pixel_kind, std::vector<std::uint8_t> bytes,
                  std::uint32_t mip_count = 1);
    // Writable texels; counts as a change of the data.
    std::span<std::uint8_t> data_mut();

    const SamplerProperties& sampler_properties() const { return sampler_; }
    void set_sampler_properties(const SamplerProperties& p);
    TextureMinificationFilter minification_filter() const { return sampler_.minification_filter; }
    TextureMagnificationFilter magnification_filter() const { return sampler_.magnification_filter; }
    TextureWrapMode s_wrap_mode() const { return sampler_.s_wrap_mode; }
    TextureWrapMode t_wrap_mode() const { return sampler_.t_wrap_mode; }
    TextureWrapMode r_wrap_mode() const { return sampler_.r_wrap_mode; }
    std::uint32_t base_level() const { return sampler_.base_level; }
    std::uint32_t max_level() const { return sampler_.max_level; }
    float min_lod() const { return sampler_.min_lod; }
    float max_lod() const { return sampler_.max_lod; }
    float lod_bias() const { return sampler_.lod_bias; }
    float anisotropy() const { return sampler_.anisotropy; }
    // Each setter counts as a change of the sampling settings.
    void set_minification_filter(TextureMinificationFilter f);
    void set_magnification_filter(TextureMagnificationFilter f);
    void set_s_wrap_mode(TextureWrapMode m);
    void set_t_wrap_mode(TextureWrapMode m);
    void set_r_wrap_mode(TextureWrapMode m);
    void set_base_level(std::uint32_t level);
    void set_max_level(std::uint32_t level);
    void set_min_lod(float lod);
    void set_max_lod(float lod);
    void set_lod_bias(float bias);
    void set_anisotropy(float anisotropy);

    std::uint64_t modifications_counter() const { return modifications_; }
    std::uint64_t sampler_properties_modifications() const { return sampler_modifications_; }
    CacheIndex& cache_index() const { return cache_index_; }

    // ResourceData
    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<TextureAsset>(*this); }
    void describe_fields(Describer& d) override;
    // Field-tree form: a region with the kind, pixel kind, sampling settings,
    // mip count, render-target flag and the bytes. Reading checks the bytes
    // against the rest like from_bytes; a refused read changes nothing.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

private:
    TextureKind kind_;
    TexturePixelKind pixel_kind_ = TexturePixelKind::RGBA8;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t mip_count_ = 1;
    bool render_target_ = false;
    SamplerProperties sampler_;
    std::uint64_t modifications_ = 0;
    std::uint64_t sampler_modifications_ = 0;
    mutable CacheIndex cache_index_;
};

}  // namespace quarn
