/*
 * Opens a font held in memory with FreeType and answers queries about it. A face has one current
 * size and one glyph slot, so each query takes the mutex; line metrics and rasterizing select
 * their size first and copy the results out before unlocking.
 */
#include "foundation/ui/font_face.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fmt/core.h>

#include <cstring>
#include <mutex>

namespace quarn {

// The face points into bytes, so bytes has to outlive it and must not be reallocated. The
// destructor body runs before the members are destroyed, and releases the face ahead of the
// library it came from.
struct FontFace::State {
    std::vector<std::uint8_t> bytes;  // FreeType reads the face from these
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // FreeType faces are not safe to share across threads.
    mutable std::mutex mutex;
    mutable std::uint32_t current_size = 0;

    ~State() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    // Needs the mutex held and a size above 0: current_size starts at 0, so asking for 0 would
    // report success with no size chosen.
    bool set_size(std::uint32_t pixel_size) const {
        if (current_size == pixel_size) return true;
        if (FT_Set_Pixel_Sizes(face, 0, pixel_size) != 0) return false;
        current_size = pixel_size;
        return true;
    }
};

FontFace::FontFace(std::unique_ptr<State> state) : state_(std::move(state)) {}
FontFace::~FontFace() = default;

std::expected<std::shared_ptr<FontFace>, std::string> FontFace::from_bytes(std::vector<std::uint8_t> bytes) {
    auto state = std::make_unique<State>();
    state->bytes = std::move(bytes);
    // A failed return from here on drops the State, whose destructor frees what was already made.
    if (FT_Error e = FT_Init_FreeType(&state->library); e != 0)
        return std::unexpected(fmt::format("FreeType could not start (error {})", e));
    if (FT_Error e = FT_New_Memory_Face(state->library, state->bytes.data(), FT_Long(state->bytes.size()), 0, &state->face);
        e != 0)
        return std::unexpected(fmt::format("not a font FreeType can read (error {})", e));
    if (!(state->face->face_flags & FT_FACE_FLAG_SCALABLE)) return std::unexpected(std::string("the font is not scalable"));
    return std::shared_ptr<FontFace>(new FontFace(std::move(state)));
}

FontLineMetrics FontFace::line_metrics(std::uint32_t pixel_size) const {
    std::lock_guard lock(state_->mutex);
    if (pixel_size == 0 || !state_->set_size(pixel_size)) return {};
    const FT_Size_Metrics& m = state_->face->size->metrics;
    // FreeType gives 26.6 fixed point, 64 to the pixel: 832 becomes 13. Its descender is negative
    // below the baseline, so -192 becomes 3.
    return {float(m.ascender) / 64.0f, float(-m.descender) / 64.0f, float(m.height) / 64.0f};
}

std::optional<FontDesignMetrics> FontFace::design_metrics() const {
    std::lock_guard lock(state_->mutex);
    FT_Face face = state_->face;
    // The table belongs to the face, so its numbers are copied out; they are unscaled and need no
    // size set.
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (!hhea || face->units_per_EM == 0) return std::nullopt;
    return FontDesignMetrics{face->units_per_EM, hhea->Ascender, hhea->Descender};
}

std::optional<RasterGlyph> FontFace::rasterize(char32_t code_point, std::uint32_t pixel_size) const {
    std::lock_guard lock(state_->mutex);
    if (pixel_size == 0 || !state_->set_size(pixel_size)) return std::nullopt;
    FT_Face face = state_->face;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code_point));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return std::nullopt;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    RasterGlyph out;
    out.width = bitmap.width;
    out.height = bitmap.rows;
    out.left = float(slot->bitmap_left);
    // FreeType counts bitmap_top upwards: a bitmap starting 10 above the baseline gets top -10.
    out.top = -float(slot->bitmap_top);
    out.advance = float(slot->advance.x) / 64.0f;
    out.pixels.resize(std::size_t(out.width) * out.height);
    for (std::uint32_t row = 0; row < out.height; ++row) {
        // Source rows lie pitch bytes apart, which can exceed the width; the output is packed
        // tight.
        const unsigned char* src = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
        std::memcpy(out.pixels.data() + std::size_t(row) * out.width, src, out.width);
    }
    return out;
}

}  // namespace quarn
