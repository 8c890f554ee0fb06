#pragma once
// Brushes: reusable arrangements of tiles from one tile set, in pages, with
// configuration data kept for macros (tools acting on tile maps).
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/tilemap/tile_source.hpp"
#include "engine/scene/tilemap/tileset.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

struct TileMapBrushPage {
    TileDefinitionHandle icon;
    Tiles tiles;

    void describe(Describer& d);
    bool operator==(const TileMapBrushPage&) const = default;
};

// One instance of a macro's configuration in a brush.
struct BrushMacroData {
    Uuid macro_id;
    std::string name;
    std::optional<UntypedResourceHandle> settings;

    void describe(Describer& d);
    bool operator==(const BrushMacroData&) const = default;
};

class TileMapBrush final : public ResourceData {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tilemap::brush::TileMapBrush";
    static Uuid static_type_uuid();

    ResourceHandle<TileSet> tile_set;
    TileGridMap<TileMapBrushPage> pages;
    std::vector<BrushMacroData> macros;
    bool change_flag = false;

    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<TileMapBrush>(*this); }
    // Region "TileMapBrush" in the text form.
    std::expected<void, std::string> save(const std::filesystem::path& path) override;
    void describe(Describer& d);
    void describe_fields(Describer& d) override { describe(d); }
    // "Macros" is optional on reading; a damaged macro is logged and left out.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;
};

// "tile_map_brush" files, any letter case.
class TileMapBrushLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"tile_map_brush"}; }
    bool is_native_extension(std::string_view extension) const override;
    Uuid data_type_uuid() const override { return TileMapBrush::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
    // Brush files are shipped in the binary form; others are copied.
    std::expected<void, std::string> convert(const std::filesystem::path& source,
                                             const std::filesystem::path& destination, ResourceIo& io) const override;
};

}  // namespace quarn
