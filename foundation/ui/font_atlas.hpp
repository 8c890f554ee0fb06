#pragma once
// The glyph atlases of a font as the renderer reads them: per glyph height,
// square pages of one coverage byte per pixel. The renderer keeps a texture
// of each page and makes a new one when the toolkit marks the page modified.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/resource/resource_data.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

class TextureAsset;

struct FontAtlasPage {
    // page size x page size bytes, row 0 first.
    std::vector<std::uint8_t> pixels;
    std::optional<ResourceHandle<TextureAsset>> texture;
    bool modified = true;
};

struct FontAtlas {
    std::vector<FontAtlasPage> pages;
};

class FontAsset final : public ResourceData {
public:
    static Uuid static_type_uuid();

    FontAsset() = default;
    explicit FontAsset(std::uint32_t page_size) : page_size_(page_size) {}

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
};

}  // namespace quarn
