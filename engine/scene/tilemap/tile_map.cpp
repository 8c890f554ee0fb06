/*
 * Creates, copies, stores and measures the tile map node. Its tiles live in a resource behind a
 * handle, and the bounds are worked out from that resource on each call, first in local space and
 * then through the node's global transform. The hidden positions and each effect have locks of
 * their own, which the debug text takes one after another.
 */
#include "engine/scene/tilemap/tile_map.hpp"

#include <limits>

#include <fmt/format.h>

#include "engine/scene/debug_form.hpp"
#include "engine/scene/graph/graph.hpp"

namespace quarn {

Uuid TileMap::type_uuid() {
    static const Uuid id = Uuid::from_literal("aa9a3385-a4af-4faf-a69a-8d3af1a3aa67");
    return id;
}

NodeConstructor TileMap::constructor() {
    // Both functions construct a new TileMap on each call, so nodes made through them do not share
    // tile data.
    return NodeConstructor{
        .variants = {{"Tile Map", [] { return Node::make(TileMap()); }}},
        .default_node = [] { return Node::make(TileMap()); },
        .group = "2D",
        .assembly_name = "quarn-impl",
    };
}

TileMap::TileMap()
    : base(BaseBuilder().with_name("Tile Map").build_base()),
      tiles(ResourceHandle<TileMapData>::new_embedded(TileMapData())) {}

// Copies share the tile set, the tile data and the effects; the hidden set
// starts empty.
TileMap::TileMap(const TileMap& o)
    : NodeImpl<TileMap>(o),
      base(o.base),
      tile_set(o.tile_set),
      tiles(o.tiles),
      tile_scale(o.tile_scale),
      active_brush(o.active_brush),
      before_effects(o.before_effects),
      after_effects(o.after_effects) {}

void TileMap::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" A tile map is a 2D image made of small blocks called tiles. Each tile is named by a "
                     "`TileDefinitionHandle`: the position of a page of the tile set and of a tile within it.\n\n"
                     " Rendering fetches each tile's material, bounds and colour from the tile map's tile set.\n\n"
                     " Optional `TileMapEffect` objects change how the tile map renders."},
           meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Transient{});
    d.field("tile_set", tile_set, meta::Display{"Tile Set"},
            meta::Doc{" The source of rendering data for tiles in this tile map."}, meta::Transient{});
    d.field("tile_scale", tile_scale, meta::Display{"Tile Scale"}, meta::Transient{});
    d.field("active_brush", active_brush, meta::Display{"Active Brush"}, meta::Transient{});
    d.field("tiles", tiles, meta::Hidden{}, meta::Transient{});
}

std::string TileMap::debug_text(bool) const {
    auto effects = [](const std::vector<std::shared_ptr<LockedTileMapEffect>>& list) {
        std::string out = "[";
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Copies of a tile map share their effects, so each is locked while it is read. The
            // effect's debug_text runs under this lock and must not take it again, as std::mutex
            // is not recursive.
            std::lock_guard guard(list[i]->lock);
            out += (i ? ", " : "") + (list[i]->effect ? list[i]->effect->debug_text() : std::string("None"));
        }
        return out + "]";
    };
    std::string hidden = "{";
    {
        // The enclosing block releases this lock before the effects are visited in the return
        // statement, so it is not held together with an effect's lock.
        std::lock_guard guard(hidden_lock_);
        bool first = true;
        // The set is unordered, so equal sets may list their positions in a different order.
        for (const glm::ivec2& p : hidden_tiles_) {
            hidden += fmt::format("{}({}, {})", first ? "" : ", ", p.x, p.y);
            first = false;
        }
    }
    hidden += "}";
    return fmt::format(
        "TileMap {{ base: {}, tile_set: {}, tiles: {}, tile_scale: {}, active_brush: {}, hidden_tiles: {}, "
        "before_effects: {}, after_effects: {} }}",
        base.debug_text(), debug_form::resource(*tile_set), debug_form::resource(*tiles),
        debug_form::vec2(*tile_scale), debug_form::resource(*active_brush), hidden, effects(before_effects),
        effects(after_effects));
}

VisitResult TileMap::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    // Written as 0, which is also the only value accepted on reading.
    std::uint8_t version = 0;
    QUARN_VISIT_TRY(v.value("Version", version));
    QUARN_VISIT_TRY(base.visit("Base", v));
    QUARN_VISIT_TRY(visit_field(v, "TileSet", tile_set));
    QUARN_VISIT_TRY(visit_field(v, "TileScale", tile_scale));
    QUARN_VISIT_TRY(visit_field(v, "ActiveBrush", active_brush));
    // Checked only after the fields above have been read, so an unknown version leaves them
    // already changed, and an error in one of them is reported instead of this one.
    if (v.is_reading() && version != 0) return std::unexpected(FieldVisitError::custom("Unknown version"));
    return visit_field(v, "Tiles", tiles);
}

BoundingBox TileMap::local_bounding_box() const {
    const ResourceHandle<TileMapData>& handle = tiles.get();
    if (!handle) return BoundingBox{};
    auto data = handle.data();
    if (!data) return BoundingBox{};
    // A map with no tile data, or whose data reports no bounds, gets a default box, as does an
    // empty handle.
    const std::optional<TileRect> rect = data->tile_bounds();
    if (!rect) return BoundingBox{};
    const float x0 = float(rect->position.x), y0 = float(rect->position.y);
    const float w = float(rect->size.x), h = float(rect->size.y);
    // Local x runs against tile x: column x covers -(x + 1) to -x, so the far edge of the
    // rectangle becomes the minimum. A rectangle at (2, 1) of size 3 by 2 gives x from -5 to -2
    // and y from 1 to 3. The box is flat, with z at 0.
    return BoundingBox::from_min_max(glm::vec3(-(x0 + w), y0, 0.0f), glm::vec3(-x0, y0 + h, 0.0f));
}

// Uses the global transform as it stands, so the result is only as current as that transform.
BoundingBox TileMap::world_bounding_box() const { return local_bounding_box().transform(base.global_transform()); }

std::expected<void, std::string> TileMap::validate(const Scene&) const {
    // Tests only whether the handle is set; a tile set that is assigned but has no data passes.
    if (!tile_set.get()) return std::unexpected(std::string("Tile set resource is not set. Tile map will not be rendered correctly!"));
    return {};
}

}  // namespace quarn
