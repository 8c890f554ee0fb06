/*
 * Moves brushes between memory, text files and the binary form through field visitors. One visit
 * method serves both directions and handles the tile set, then the pages, then the macros; save
 * runs it over an empty visitor, and load runs it over a tree read from the resource. An error in
 * the tile set or the pages fails the whole load, while a damaged macro costs only itself.
 * Conversion works on the field tree alone and builds no brush.
 */
#include "engine/scene/tilemap/brush.hpp"

#include <charconv>

#include <fmt/format.h>

#include "foundation/log/log.hpp"

namespace quarn {

namespace {

constexpr std::string_view LOG_BRUSH = "quarn::scene::tilemap::brush";

// Macro regions are named by their bare index.
struct IndexName {
    // A 64-bit index has at most 20 digits, so the 24-byte buffer holds it and the error code of
    // to_chars needs no check. No terminating zero is written, which is why the length is kept.
    explicit IndexName(std::size_t i) { len = std::size_t(std::to_chars(buf, buf + sizeof(buf), i).ptr - buf); }
    // The view points into this object's own buffer and must not outlive it. Passing it straight
    // from a temporary works because the temporary lives until the call has finished.
    std::string_view view() const { return {buf, len}; }
    char buf[24];
    std::size_t len;
};

// Two macros are stored as a Count of 2 followed by entries named 0 and 1. Writing stops at the
// first error and returns it; reading reports success whatever it finds.
VisitResult visit_macros(FieldVisitor& v, std::vector<BrushMacroData>& macros) {
    auto region = v.enter_region("Macros");
    if (!v.is_reading()) {
        if (!region) return std::unexpected(std::move(region).error());
        std::uint32_t count = std::uint32_t(macros.size());
        QUARN_VISIT_TRY(v.value("Count", count));
        for (std::size_t i = 0; i < macros.size(); ++i) QUARN_VISIT_TRY(visit_field(v, IndexName(i).view(), macros[i]));
        return {};
    }
    // A brush stored without this region still loads. This return and the one for an unreadable
    // count come before the clear, so the vector then keeps what it held.
    if (!region) return {};
    std::uint32_t count = 0;
    if (!v.value("Count", count)) return {};
    macros.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        BrushMacroData macro;
        // Each entry is read into a local, so a half-read macro does not reach the vector. With a
        // count of 3 and a failure at entry 1, entries 0 and 2 are kept as elements 0 and 1, and
        // the next save numbers them that way.
        if (auto r = visit_field(v, IndexName(i).view(), macro); !r) {
            log::error(LOG_BRUSH, "Failed to load brush tool data due to: {}", r.error().message());
            continue;
        }
        macros.push_back(std::move(macro));
    }
    return {};
}

}  // namespace

void TileMapBrushPage::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::brush::TileMapBrushPage");
    d.field("icon", icon);
    d.field("tiles", tiles);
}

void BrushMacroData::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::brush::BrushMacroData",
           meta::Doc{" A brush can have zero or more instances of a macro, and each instance has its own configuration "
                     "data."});
    d.field("macro_id", macro_id, meta::Display{"Macro Id"},
            meta::Doc{" The UUID of the macro that owns this instance data. This is used to identify the macro that "
                      "knows the type of this data. This same UUID will be shared by every data that is an instance "
                      "of the same macro."});
    d.field("name", name, meta::Doc{" The human-readable name of the instance."});
    d.field("settings", settings,
            meta::Doc{" The configuration of the macro, allowing its behaviour to be controlled. The macro is "
                      "responsible for determining the type of this resource and its content. The macro may also "
                      "choose to have no configuration settings."});
}

Uuid TileMapBrush::static_type_uuid() {
    // Parsed on the first call and then kept. The brush's type_uuid and the loader's
    // data_type_uuid both return this value, so they cannot drift apart.
    static const Uuid id = Uuid::from_literal("23ed39da-cb01-4181-a058-94dc77ecb4b2");
    return id;
}

void TileMapBrush::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Tile map brush is a set of tiles arranged in arbitrary shape, that can be used to draw on a tile "
                     "map."},
           meta::Assembly{"quarn-impl"});
    d.field("tile_set", tile_set, meta::Display{"Tile Set"},
            meta::Doc{" The tile set used by this brush. This must match the tile set of any tile map that this brush "
                      "is used to edit."});
    d.field("pages", pages, meta::Hidden{});
    d.field("macros", macros, meta::Doc{" Untyped data stored in this brush for use by some macro."},
            meta::Transient{});
}

VisitResult TileMapBrush::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // An error here or in the pages returns at once and can leave a brush partly filled on
    // reading, so a caller should discard the object after a failure, as load does.
    QUARN_VISIT_TRY(tile_set.visit("TileSet", v));
    QUARN_VISIT_TRY(pages.visit("Pages", v));
    return visit_macros(v, macros);
}

std::expected<void, std::string> TileMapBrush::save(const std::filesystem::path& path) {
    FieldVisitor v;
    // This root name must equal the one load passes to visit, or saved brushes would not be found
    // again on reading.
    if (auto r = visit("TileMapBrush", v); !r) return std::unexpected(r.error().message());
    if (auto r = v.save_text_to_file(path); !r) return std::unexpected(r.error().message());
    return {};
}

bool TileMapBrushLoader::is_native_extension(std::string_view extension) const {
    return equal_ignoring_case(extension, "tile_map_brush");
}

ResourceLoadResult TileMapBrushLoader::load(const ResourceLoadContext& context) const {
    // Filled while still privately owned, so a failed visit frees it and no partial brush gets
    // out. Only the visit error is wrapped with the path; an error from reading the tree is passed
    // on as it came.
    auto visitor = read_resource_field_tree(context, "tile map brush");
    if (!visitor) return std::unexpected(std::move(visitor).error());
    auto brush = std::make_unique<TileMapBrush>();
    if (auto r = brush->visit("TileMapBrush", *visitor); !r)
        return std::unexpected(LoadError::message(
            fmt::format("Unable to load tile map brush {}: {}", context.path.string(), r.error().message())));
    return brush;
}

std::expected<void, std::string> TileMapBrushLoader::convert(const std::filesystem::path& source,
                                                             const std::filesystem::path& destination,
                                                             ResourceIo& io) const {
    if (!is_native_extension(resource_extension(source))) return ResourceFormatLoader::convert(source, destination, io);
    auto bytes = io.load_file(source);
    if (!bytes) return std::unexpected(bytes.error().message);
    auto tree = FieldVisitor::load_from_memory(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!tree) return std::unexpected(tree.error().message());
    // The tree is written back without going through TileMapBrush::visit, so a macro entry that
    // load would leave out is not filtered here.
    auto binary = tree->save_binary_to_memory();
    if (!binary) return std::unexpected(binary.error().message());
    // No bytes are copied: the view refers to the buffer in binary, which has to stay alive until
    // write_file returns.
    const std::string_view out(reinterpret_cast<const char*>(binary->data()), binary->size());
    if (auto written = io.write_file(destination, out); !written) return std::unexpected(written.error().message);
    return {};
}

}  // namespace quarn
