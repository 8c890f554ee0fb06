#pragma once
// The glyph atlases of a font as the renderer reads them: per glyph height,
// square pages of one coverage byte per pixel. The renderer keeps a texture
// of each page and makes a new one when the toolkit marks the page modified.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/resource/resource_data.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

class TextureAsset;
class FontFace;
struct FontLineMetrics;

struct FontAtlasPage {
    // page size x page size bytes, row 0 first.
    std::vector<std::uint8_t> pixels;
    std::optional<ResourceHandle<TextureAsset>> texture;
    bool modified = true;
};

// A glyph placed in an atlas: its box from the pen on the baseline (y down)
// and its corners in the page, 0..1 across.
struct FontGlyph {
    glm::vec2 offset{0.0f};
    glm::vec2 size{0.0f};
    float advance = 0.0f;
    std::size_t page_index = 0;
    glm::vec2 tex_min{0.0f};
    glm::vec2 tex_max{0.0f};
};

struct FontAtlas {
    std::vector<FontAtlasPage> pages;
    std::unordered_map<char32_t, FontGlyph> glyphs;
    float ascender = 0.0f;
    float descender = 0.0f;
    float line_height = 0.0f;
    // Shelf packing in the last page.
    std::uint32_t shelf_x = 0;
    std::uint32_t shelf_y = 0;
    std::uint32_t shelf_height = 0;
};

class FontAsset final : public ResourceData {
public:
    static Uuid static_type_uuid();

    FontAsset() = default;
    explicit FontAsset(std::uint32_t page_size) : page_size_(page_size) {}
    // A font of TrueType or OpenType bytes whose glyphs are rasterized on
    // demand, per pixel size, into pages of the given edge.
    static std::expected<FontAsset, std::string> from_bytes(std::vector<std::uint8_t> bytes,
                                                            std::uint32_t page_size = kDefaultPageSize);
    static constexpr std::uint32_t kDefaultPageSize = 1024;

    bool has_face() const { return face_ != nullptr; }
    // The atlas of a pixel size, made (with its line metrics) on first use.
    FontAtlas& atlas(std::uint32_t height);
    // The glyph of a code point at a pixel size, rasterized into the pages
    // (which are then marked modified) when first asked for; none without a
    // face or when the glyph cannot be rendered.
    const FontGlyph* glyph(char32_t code_point, std::uint32_t height);

    // Edge of every page in pixels.
    std::uint32_t page_size() const { return page_size_; }
    // By glyph height.
    std::map<std::uint32_t, FontAtlas>& atlases() { return atlases_; }
    const std::map<std::uint32_t, FontAtlas>& atlases() const { return atlases_; }
    // Null when there is no atlas for the height or no such page.
    FontAtlasPage* page(std::uint32_t height, std::size_t index);

    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<FontAsset>(*this); }
    void describe_fields(Describer& d) override;
    // Atlases are made at run time; a font has no stored form here.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

private:
    std::uint32_t page_size_ = 0;
    std::map<std::uint32_t, FontAtlas> atlases_;
    std::shared_ptr<const FontFace> face_;
};

}  // namespace quarn
