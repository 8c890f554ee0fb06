/*
 * Turns code points into placed glyphs on demand. A request looks in the atlas of its pixel
 * height; on a miss the face rasterizes the glyph, its coverage is copied into the last page, and
 * its metrics and texture corners are cached. Pages fill in shelves, left to right and then
 * downwards, and packing does not go back to an earlier page.
 */
#include "foundation/ui/font_atlas.hpp"

#include <algorithm>

#include "foundation/texture/texture.hpp"
#include "foundation/ui/font_face.hpp"

namespace quarn {

Uuid FontAsset::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("692fec79-103a-483c-bb0b-9fc3a349cb48");
    return id;
}

// The pointer lasts only until glyph() adds a page at this height, since that can move the
// vector's elements.
FontAtlasPage* FontAsset::page(std::uint32_t height, std::size_t index) {
    const auto it = atlases_.find(height);
    if (it == atlases_.end() || index >= it->second.pages.size()) return nullptr;
    return &it->second.pages[index];
}

std::expected<FontAsset, std::string> FontAsset::from_bytes(std::vector<std::uint8_t> bytes, std::uint32_t page_size) {
    auto face = FontFace::from_bytes(std::move(bytes));
    if (!face) return std::unexpected(face.error());
    FontAsset font(page_size);
    font.face_ = std::move(*face);
    return font;
}

FontAtlas& FontAsset::atlas(std::uint32_t height) {
    auto [it, made] = atlases_.try_emplace(height);
    // Metrics are filled in only for a new entry and stay 0 without a face.
    if (made && face_) {
        const FontLineMetrics m = face_->line_metrics(height);
        it->second.ascender = m.ascender;
        it->second.descender = m.descender;
        it->second.line_height = m.line_height;
    }
    return it->second;
}

const FontGlyph* FontAsset::glyph(char32_t code_point, std::uint32_t height) {
    if (!face_ || height == 0) return nullptr;
    FontAtlas& a = atlas(height);
    if (auto it = a.glyphs.find(code_point); it != a.glyphs.end()) return &it->second;
    std::optional<RasterGlyph> raster = face_->rasterize(code_point, height);
    if (!raster) return nullptr;
    // One pixel of space around each glyph keeps neighbours out of its
    // filtered edge.
    const std::uint32_t w = raster->width + 1, h = raster->height + 1;
    // A glyph that passes fits an empty page, so the packing below needs at most one new page.
    if (w > page_size_ || h > page_size_) return nullptr;
    FontGlyph g;
    g.offset = {raster->left, raster->top};
    g.size = {float(raster->width), float(raster->height)};
    g.advance = raster->advance;
    // A blank glyph such as a space takes no page room, yet is still cached for its advance.
    if (raster->width > 0 && raster->height > 0) {
        if (a.pages.empty()) a.pages.push_back(FontAtlasPage{std::vector<std::uint8_t>(std::size_t(page_size_) * page_size_, 0), std::nullopt, true});
        // With a page edge of 1024 and shelf_x at 1000, a glyph 30 wide needs 31; 1031 is over, so
        // a new shelf starts below the tallest glyph of this one.
        if (a.shelf_x + w > page_size_) {
            a.shelf_y += a.shelf_height;
            a.shelf_x = 0;
            a.shelf_height = 0;
        }
        if (a.shelf_y + h > page_size_) {
            a.pages.push_back(FontAtlasPage{std::vector<std::uint8_t>(std::size_t(page_size_) * page_size_, 0), std::nullopt, true});
            a.shelf_x = a.shelf_y = a.shelf_height = 0;
        }
        FontAtlasPage& page = a.pages.back();
        for (std::uint32_t row = 0; row < raster->height; ++row)
            std::copy_n(raster->pixels.begin() + std::ptrdiff_t(row) * raster->width, raster->width,
                        page.pixels.begin() + std::ptrdiff_t(a.shelf_y + row) * page_size_ + a.shelf_x);
        page.modified = true;
        const float edge = float(page_size_);
        g.page_index = a.pages.size() - 1;
        g.tex_min = {float(a.shelf_x) / edge, float(a.shelf_y) / edge};
        g.tex_max = {float(a.shelf_x + raster->width) / edge, float(a.shelf_y + raster->height) / edge};
        a.shelf_x += w;
        a.shelf_height = std::max(a.shelf_height, h);
    }
    // The pointer survives later insertions: an unordered_map rehash leaves its elements in place.
    return &a.glyphs.emplace(code_point, g).first->second;
}

void FontAsset::describe_fields(Describer& d) { d.type("quarn::FontAsset"); }

VisitResult FontAsset::visit(std::string_view, FieldVisitor&) {
    return std::unexpected(FieldVisitError::custom("Font atlases cannot be stored or read."));
}

}  // namespace quarn
