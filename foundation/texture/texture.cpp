/*
 * Computes the sizes of texture data, checks bytes against them, and holds the texture with its
 * sampler settings. The sizes build on each other: a shape gives the shape of a mip level, that
 * gives the bytes of the level, and their sum is what data_fits compares with the buffer. set_data
 * and the reading half of visit both pass pixel data through data_fits before storing it, and
 * mip_level_data relies on the same sums to find a level. Pixel changes and sampler changes raise
 * separate counters.
 */
#include "foundation/texture/texture.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "foundation/visit/visit_field.hpp"

namespace quarn {

template <>
struct EnumInfo<TexturePixelKind> {
    static constexpr std::string_view name = "TexturePixelKind";
    static constexpr std::uint32_t count = kTexturePixelKindCount;
};
template <>
struct EnumInfo<TextureMinificationFilter> {
    static constexpr std::string_view name = "MinificationFilter";
    // Equals the length of the name table in to_string for this filter; a new value needs both
    // extended.
    static constexpr std::uint32_t count = 6;
};
template <>
struct EnumInfo<TextureMagnificationFilter> {
    static constexpr std::string_view name = "MagnificationFilter";
    static constexpr std::uint32_t count = 2;
};
template <>
struct EnumInfo<TextureWrapMode> {
    static constexpr std::string_view name = "WrapMode";
    static constexpr std::uint32_t count = 5;
};

namespace {

struct PixelInfo {
    std::string_view name;
    // Bytes of one pixel, or of one 4x4 block when compressed is true.
    std::uint32_t unit_bytes;
    bool compressed;
};

// Indexed by the numeric value of TexturePixelKind, so the rows must keep the order of the enum. A
// row too few would still compile and leave the last entry with an empty name and zero bytes.
constexpr std::array<PixelInfo, kTexturePixelKindCount> kPixelInfo{{
    {"R8", 1, false},
    {"RGB8", 3, false},
    {"RGBA8", 4, false},
    {"RG8", 2, false},
    {"R16", 2, false},
    {"RG16", 4, false},
    {"BGR8", 3, false},
    {"BGRA8", 4, false},
    {"RGB16", 6, false},
    {"RGBA16", 8, false},
    {"DXT1RGB", 8, true},
    {"DXT1RGBA", 8, true},
    {"DXT3RGBA", 16, true},
    {"DXT5RGBA", 16, true},
    {"R8RGTC", 8, true},
    {"RG8RGTC", 16, true},
    {"RGB32F", 12, false},
    {"RGBA32F", 16, false},
    {"Luminance8", 1, false},
    {"LuminanceAlpha8", 2, false},
    {"Luminance16", 2, false},
    {"LuminanceAlpha16", 4, false},
    {"RGB16F", 6, false},
    {"R32F", 4, false},
    {"R16F", 2, false},
    {"SRGBA8", 4, false},
    {"SRGB8", 3, false},
}};

const PixelInfo& info(TexturePixelKind k) {
    const auto i = std::size_t(k);
    // A value outside the table reads as entry 0, R8, instead of running past the end. Code that
    // must refuse such a value has to test the range itself, as data_fits does.
    return kPixelInfo[i < kPixelInfo.size() ? i : 0];
}

std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

bool size_within_limits(const TextureKind& k) {
    // Both ends are allowed. A dimension of 0 fails even where the shape has no use for it, so
    // unused dimensions must read as at least 1.
    const auto ok = [](std::uint32_t s) { return s >= 1 && s <= kMaxTextureDimension; };
    return ok(k.width()) && ok(k.height()) && ok(k.depth());
}

bool data_fits(const TextureKind& kind, TexturePixelKind pixel_kind, std::size_t length, std::uint32_t mip_count) {
    // Comes first because info would otherwise measure an unknown kind as R8 and might accept it.
    if (std::uint32_t(pixel_kind) >= kTexturePixelKindCount) return false;
    if (!size_within_limits(kind)) return false;
    // Bounds the loop in texture_data_bytes before it runs, as the count may come straight from
    // read data.
    if (mip_count == 0 || mip_count > kind.full_mip_chain()) return false;
    const auto expected = texture_data_bytes(kind, pixel_kind, mip_count);
    // The length must match exactly: surplus bytes are refused just like missing ones, and so is a
    // size that overflowed.
    return expected && *expected == length;
}

}  // namespace

TextureKind TextureKind::mip(std::uint32_t level) const {
    const auto shrink = [level](std::uint32_t s) -> std::uint32_t {
        // Halves once per level, rounding down, and never goes below 1: 5 gives 2, 1, 1. Shifting
        // a 32-bit value by 32 or more is undefined, so those levels are handled apart.
        const std::uint32_t r = level >= 32 ? 0 : (s >> level);
        return r == 0 ? 1 : r;
    };
    TextureKind k = *this;
    k.width_ = shrink(width_);
    // A line keeps its height, and only a volume loses depth; a cube shrinks in height along with
    // its width.
    if (type_ != Type::Line) k.height_ = shrink(height_);
    if (type_ == Type::Volume) k.depth_ = shrink(depth_);
    return k;
}

std::uint32_t TextureKind::full_mip_chain() const {
    std::uint32_t longest = std::max({width_, height_, depth_});
    if (longest == 0) return 1;
    // The bit width counts the halvings down to 1, including the full size: 300 gives 9 levels,
    // 300, 150, 75, 37, 18, 9, 4, 2 and 1. For 0 it would be 0, hence the early return of 1.
    return std::uint32_t(std::bit_width(longest));
}

// Also used in the error messages of visit. Doubled braces print as single ones.
std::string TextureKind::to_string() const {
    switch (type_) {
        case Type::Line:
            return fmt::format("Line {{ length: {} }}", width_);
        case Type::Rectangle:
            return fmt::format("Rectangle {{ width: {}, height: {} }}", width_, height_);
        case Type::Cube:
            return fmt::format("Cube {{ size: {} }}", width_);
        case Type::Volume:
            return fmt::format("Volume {{ width: {}, height: {}, depth: {} }}", width_, height_, depth_);
    }
    return "Unknown";
}

std::string_view pixel_kind_name(TexturePixelKind kind) { return info(kind).name; }
bool is_compressed(TexturePixelKind kind) { return info(kind).compressed; }
std::uint32_t pixel_kind_unit_bytes(TexturePixelKind kind) { return info(kind).unit_bytes; }

// Size of one level over all its faces and depth slices, or nullopt if the product exceeds 64
// bits.
std::optional<std::uint64_t> mip_level_bytes(const TextureKind& kind, TexturePixelKind pixel_kind,
                                             std::uint32_t level) {
    const TextureKind m = kind.mip(level);
    const PixelInfo& p = info(pixel_kind);
    std::uint64_t w = m.width(), h = m.height();
    if (p.compressed) {
        // Rounds up to whole 4x4 blocks: a 5x5 DXT1RGB face needs 2 * 2 blocks of 8 bytes, 32 in
        // all, and a 1x1 level still takes a full block.
        w = (w + 3) / 4;
        h = (h + 3) / 4;
    }
    auto n = checked_mul(w, h);
    if (n) n = checked_mul(*n, m.depth());
    // The depth comes from the shrunken level, while the number of faces is the same at each
    // level.
    if (n) n = checked_mul(*n, m.faces());
    if (n) n = checked_mul(*n, p.unit_bytes);
    return n;
}

// Sums the levels from the largest down: a 4x4 RGBA8 face with 3 levels takes 64 + 16 + 4 = 84
// bytes. A mip_count of 0 gives 0, which is why data_fits refuses it separately.
std::optional<std::uint64_t> texture_data_bytes(const TextureKind& kind, TexturePixelKind pixel_kind,
                                                std::uint32_t mip_count) {
    std::uint64_t total = 0;
    for (std::uint32_t level = 0; level < mip_count; ++level) {
        const auto n = mip_level_bytes(kind, pixel_kind, level);
        if (!n || __builtin_add_overflow(total, *n, &total)) return std::nullopt;
    }
    return total;
}

std::string_view to_string(TextureMinificationFilter f) {
    static constexpr std::array<std::string_view, 6> names{"Nearest",     "NearestMipMapNearest", "NearestMipMapLinear",
                                                           "Linear",      "LinearMipMapNearest",  "LinearMipMapLinear"};
    // The remainder keeps the index inside the table, so an unknown value gets some valid name; 6
    // reads as Nearest.
    return names[std::size_t(f) % names.size()];
}

std::string_view to_string(TextureMagnificationFilter f) {
    return f == TextureMagnificationFilter::Nearest ? "Nearest" : "Linear";
}

std::string_view to_string(TextureWrapMode m) {
    static constexpr std::array<std::string_view, 5> names{"Repeat", "ClampToEdge", "ClampToBorder", "MirroredRepeat",
                                                           "MirrorClampToEdge"};
    return names[std::size_t(m) % names.size()];
}

Uuid TextureAsset::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("02c23a44-55fa-411a-bc39-eb7a5eadf15c");
    return id;
}

std::optional<TextureAsset> TextureAsset::from_bytes(TextureKind kind, TexturePixelKind pixel_kind,
                                                     std::vector<std::uint8_t> bytes, std::uint32_t mip_count) {
    TextureAsset t;
    if (!t.set_data(kind, pixel_kind, std::move(bytes), mip_count)) return std::nullopt;
    // set_data has just counted a change; a newly built texture starts again from 0.
    t.modifications_ = 0;
    return t;
}

// Creates a texture without pixel bytes, marked by render_target_. The size is not checked here,
// so the caller answers for it.
TextureAsset TextureAsset::new_render_target(std::uint32_t width, std::uint32_t height) {
    TextureAsset t;
    t.kind_ = TextureKind::rectangle(width, height);
    t.render_target_ = true;
    return t;
}

TextureAsset TextureAsset::new_cube_render_target(std::uint32_t size) {
    TextureAsset t;
    t.kind_ = TextureKind::cube(size);
    t.render_target_ = true;
    return t;
}

// The span points into bytes_, so it must not be kept across a call that replaces the data.
std::span<const std::uint8_t> TextureAsset::mip_level_data(std::uint32_t level) const {
    if (level >= mip_count_) return {};
    std::uint64_t offset = 0;
    // Levels lie one after another without gaps: in a 4x4 RGBA8 rectangle, level 2 starts at 64 +
    // 16 = 80.
    for (std::uint32_t l = 0; l < level; ++l) offset += mip_level_bytes(kind_, pixel_kind_, l).value_or(0);
    const std::uint64_t n = mip_level_bytes(kind_, pixel_kind_, level).value_or(0);
    // Subtracting after the first test avoids the overflow that offset + n could have. A render
    // target has no bytes and so yields an empty span.
    if (offset > bytes_.size() || n > bytes_.size() - offset) return {};
    return std::span<const std::uint8_t>(bytes_).subspan(std::size_t(offset), std::size_t(n));
}

bool TextureAsset::set_data(TextureKind kind, TexturePixelKind pixel_kind, std::vector<std::uint8_t> bytes,
                            std::uint32_t mip_count) {
    // Tested before any member changes, so a refused call leaves the texture as it was.
    if (!data_fits(kind, pixel_kind, bytes.size(), mip_count)) return false;
    kind_ = kind;
    pixel_kind_ = pixel_kind;
    bytes_ = std::move(bytes);
    mip_count_ = mip_count;
    // Supplying pixel data turns a render target into an ordinary texture.
    render_target_ = false;
    ++modifications_;
    return true;
}

std::span<std::uint8_t> TextureAsset::data_mut() {
    // Counts the call, not the writes: changes made later through a span already handed out go
    // uncounted, so call again for each round of edits. A span cannot change the length, which
    // keeps the bytes matching the shape.
    ++modifications_;
    return bytes_;
}

void TextureAsset::set_sampler_properties(const SamplerProperties& p) {
    sampler_ = p;
    ++sampler_modifications_;
}

// Each generated setter raises the sampler counter even when the value stays the same, and leaves
// the pixel counter alone.
#define QUARN_SAMPLER_SETTER(fn, field, type) \
    void TextureAsset::fn(type x) {           \
        sampler_.field = x;                   \
        ++sampler_modifications_;             \
    }
QUARN_SAMPLER_SETTER(set_minification_filter, minification_filter, TextureMinificationFilter)
QUARN_SAMPLER_SETTER(set_magnification_filter, magnification_filter, TextureMagnificationFilter)
QUARN_SAMPLER_SETTER(set_s_wrap_mode, s_wrap_mode, TextureWrapMode)
QUARN_SAMPLER_SETTER(set_t_wrap_mode, t_wrap_mode, TextureWrapMode)
QUARN_SAMPLER_SETTER(set_r_wrap_mode, r_wrap_mode, TextureWrapMode)
QUARN_SAMPLER_SETTER(set_base_level, base_level, std::uint32_t)
QUARN_SAMPLER_SETTER(set_max_level, max_level, std::uint32_t)
QUARN_SAMPLER_SETTER(set_min_lod, min_lod, float)
QUARN_SAMPLER_SETTER(set_max_lod, max_lod, float)
QUARN_SAMPLER_SETTER(set_lod_bias, lod_bias, float)
QUARN_SAMPLER_SETTER(set_anisotropy, anisotropy, float)
#undef QUARN_SAMPLER_SETTER

void TextureAsset::describe_fields(Describer& d) { d.type("quarn::texture::Texture"); }

// Serves reading and writing alike. The fields pass through local copies, which a reading visitor
// fills; members are assigned only after all checks, so a failed read leaves the texture
// unchanged.
VisitResult TextureAsset::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());

    std::uint32_t type = std::uint32_t(kind_.type());
    std::uint32_t width = kind_.width(), height = kind_.height(), depth = kind_.depth();
    TexturePixelKind pixel_kind = pixel_kind_;
    std::uint32_t mip_count = mip_count_;
    bool render_target = render_target_;
    SamplerProperties s = sampler_;
    std::vector<std::uint8_t> bytes;
    // The pixel copy is needed only for writing; when reading, the vector starts empty and is
    // filled by blob.
    if (!v.is_reading()) bytes = bytes_;

    {
        auto k = v.enter_region("Kind");
        if (!k) return std::unexpected(std::move(k).error());
        QUARN_VISIT_TRY(v.value("Type", type));
        QUARN_VISIT_TRY(v.value("Width", width));
        QUARN_VISIT_TRY(v.value("Height", height));
        QUARN_VISIT_TRY(v.value("Depth", depth));
    }
    QUARN_VISIT_TRY(visit_field(v, "PixelKind", pixel_kind));
    QUARN_VISIT_TRY(visit_field(v, "MinificationFilter", s.minification_filter));
    QUARN_VISIT_TRY(visit_field(v, "MagnificationFilter", s.magnification_filter));
    QUARN_VISIT_TRY(visit_field(v, "SWrapMode", s.s_wrap_mode));
    QUARN_VISIT_TRY(visit_field(v, "TWrapMode", s.t_wrap_mode));
    QUARN_VISIT_TRY(visit_field(v, "RWrapMode", s.r_wrap_mode));
    QUARN_VISIT_TRY(v.value("BaseLevel", s.base_level));
    QUARN_VISIT_TRY(v.value("MaxLevel", s.max_level));
    QUARN_VISIT_TRY(v.value("MinLod", s.min_lod));
    QUARN_VISIT_TRY(v.value("MaxLod", s.max_lod));
    QUARN_VISIT_TRY(v.value("LodBias", s.lod_bias));
    QUARN_VISIT_TRY(v.value("Anisotropy", s.anisotropy));
    QUARN_VISIT_TRY(v.value("MipCount", mip_count));
    QUARN_VISIT_TRY(v.value("RenderTarget", render_target));
    QUARN_VISIT_TRY(v.blob("Bytes", bytes));
    // Writing ends here; what follows validates and stores values that were read.
    if (!v.is_reading()) return {};

    TextureKind kind;
    // The numbers are those written above by casting kind_.type(), so they must agree with the
    // order of TextureKind::Type. Dimensions a shape does not take are dropped, such as height and
    // depth for a cube.
    switch (type) {
        case 0: kind = TextureKind::line(width); break;
        case 1: kind = TextureKind::rectangle(width, height); break;
        case 2: kind = TextureKind::cube(width); break;
        case 3: kind = TextureKind::volume(width, height, depth); break;
        default: return std::unexpected(FieldVisitError::unknown_id("TextureKind", type));
    }
    if (render_target) {
        // A render target has no data to measure, so data_fits cannot judge it; it must instead
        // have a valid size, no bytes and a single level.
        if (!size_within_limits(kind) || !bytes.empty() || mip_count != 1)
            return std::unexpected(FieldVisitError::custom(
                fmt::format("invalid render-target texture {} with {} bytes", kind.to_string(), bytes.size())));
        kind_ = kind;
        bytes_.clear();
        mip_count_ = 1;
        render_target_ = true;
    } else {
        // The same test as in set_data, so stored data cannot bring in a texture that set_data
        // would refuse.
        if (!data_fits(kind, pixel_kind, bytes.size(), mip_count))
            return std::unexpected(FieldVisitError::custom(
                fmt::format("texture data of {} bytes does not match {} {} with {} mip levels", bytes.size(),
                            kind.to_string(), pixel_kind_name(pixel_kind), mip_count)));
        kind_ = kind;
        pixel_kind_ = pixel_kind;
        bytes_ = std::move(bytes);
        mip_count_ = mip_count;
        render_target_ = false;
    }
    pixel_kind_ = pixel_kind;
    sampler_ = s;
    // Both counters go up because a read replaces pixels and sampler settings together.
    ++modifications_;
    ++sampler_modifications_;
    return {};
}

}  // namespace quarn
