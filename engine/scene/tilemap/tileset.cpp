/*
 * Resolves positions in a tile set to tile handles, tile data and animation frames, and loads and
 * saves the pages behind them. A data lookup goes through redirect_handle(), which turns a page or
 * cell position into a handle, and get_tile_data() then reads the atlas or free-form page that
 * handle names. The indexes transform_map and animation_map are computed from the pages and not
 * described as fields, so TileSetLoader::load() rebuilds both once the fields are read. Code that
 * later edits transform or animation pages has to call the matching rebuild again, as
 * get_animated_version() finds its animation through animation_map.
 */
#include "engine/scene/tilemap/tileset.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/core/built_in_resources.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn {

namespace {

// Makes a separate embedded material on every call, so its users do not share one object the way
// callers of default_tile_material() do.
MaterialResource new_tile_material() {
    return MaterialResource::new_embedded(MaterialAsset(built_ins::tile_shader().resource.typed<ShaderAsset>()));
}

// Start handles ordered from the top row down, then from the left; pages
// before tiles.
bool starts_before(const TileDefinitionHandle& a, const TileDefinitionHandle& b) {
    // Three-way compare: -1 when p comes first, 1 when q does, 0 when equal. Larger y is higher
    // up, so (5, 2) comes before (0, 1), and (0, 1) before (1, 1).
    const auto before = [](glm::i16vec2 p, glm::i16vec2 q) -> int {
        if (p.y != q.y) return p.y > q.y ? -1 : 1;
        if (p.x != q.x) return p.x < q.x ? -1 : 1;
        return 0;
    };
    // A nonzero result means the pages differ and settle the order; tiles are compared only within
    // one page. Equal handles give false both ways, which keeps this a strict ordering.
    if (int c = before(a.page, b.page)) return c < 0;
    return before(a.tile, b.tile) < 0;
}

// float -> i32 with saturation, NaN giving 0.
std::int32_t saturating_floor(float x) {
    // NaN fails every comparison below and would reach the cast, which is undefined for it.
    if (std::isnan(x)) return 0;
    const float f = std::floor(x);
    // -2^31 is exactly representable as a float, so this bound is exact.
    if (f <= float(INT32_MIN)) return INT32_MIN;
    // INT32_MAX has no exact float form and would round up to 2^31, so the limit is written as
    // that value. Anything at or above it would overflow the cast.
    if (f >= 2147483648.0f) return INT32_MAX;
    return std::int32_t(f);
}

}  // namespace

const MaterialResource& default_tile_material() {
    // Built once, on the first call, and shared from then on. The fixed UUID gives this material
    // the same identity in every run.
    static const MaterialResource m(UntypedResourceHandle::new_ok(
        Uuid::from_literal("36bf5b66-b4fa-4bca-80eb-33a271d8f825"), ResourceKind::embedded(),
        std::make_unique<MaterialAsset>(built_ins::tile_shader().resource.typed<ShaderAsset>())));
    return m;
}

void TileBounds::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::tileset::TileBounds",
           meta::Doc{" Specify the pixel coordinates of each corner of a tile within some material. The corners are "
                     "separate points so that a tile may be flipped, rotated or otherwise transformed with respect to "
                     "its material."});
    d.field("left_top_corner", left_top_corner,
            meta::Doc{" The position of the tile's left-top corner within its source material."});
    d.field("right_top_corner", right_top_corner,
            meta::Doc{" The position of the tile's right-top corner within its source material."});
    d.field("right_bottom_corner", right_bottom_corner,
            meta::Doc{" The position of the tile's right-bottom corner within its source material."});
    d.field("left_bottom_corner", left_bottom_corner,
            meta::Doc{" The position of the tile's left-bottom corner within its source material."});
}

// Gets its own material for each object, whereas TileMaterial starts from a copy of the shared
// default.
TileMaterialBounds::TileMaterialBounds() : material(new_tile_material()) {}

void TileMaterialBounds::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::tileset::TileMaterialBounds",
           meta::Doc{" A tile's material resource and the rect within that material that should be rendered as the "
                     "tile."});
    d.field("material", material, meta::Doc{" Material of the tile."});
    d.field("bounds", bounds,
            meta::Doc{" A rectangle that defines pixel coordinates range for the tile within the material"});
}

void TileData::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Miscellaneous data that is stored with the tile definition."});
    // Each part is optional: a damaged one keeps what was read of it.
    d.field("colliders", colliders, meta::Doc{" Colliders of the tile."}, meta::Lenient{});
    // Lenient like its neighbours, so a bad color does not cost the tile its colliders or
    // properties.
    d.field("color", color, meta::Doc{" Color of the tile."}, meta::Lenient{});
    d.field("properties", properties,
            meta::Doc{" A custom set of properties. Properties could be used to assign additional information for "
                      "tiles, such surface type (for example, lava, ice, dirt, etc.), physics properties and so on."},
            meta::Lenient{});
}

void TileDefinition::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Doc{" Definition of a tile."});
    d.field("material_bounds", material_bounds, meta::Display{"Material Bounds"},
            meta::Doc{" The tile's material resource and the rect within that material that should be rendered as the "
                      "tile."},
            meta::Lenient{});
    d.field("data", data, meta::Doc{" Miscellaneous data that is stored with the tile definition."}, meta::Lenient{});
}

// Copying keeps a change to one atlas's material from reaching the shared default and, through it,
// other atlases.
TileMaterial::TileMaterial() : material(deep_copy_material(default_tile_material())) {}

void TileMaterial::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::tileset::TileMaterial",
           meta::Doc{" A material resource plus the size of each tile, so that the tile set can carve up the material "
                     "into tiles."});
    d.field("material", material, meta::Doc{" The source material."});
    d.field("tile_size", tile_size, meta::Display{"Tile Size"}, meta::Doc{" The size of each tile in pixels."});
    d.field("tiles", tiles, meta::Doc{" The tile data that goes along with each tile of the material."});
}

void TransformSetTiles::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::tileset::TransformSetTiles",
           meta::Doc{" The tile data for transform set pages of a [`TileSet`]. Cells form groups of 2 rows by 4 "
                     "columns: the left 2 x 2 block holds the four quarter turns of one tile, the right block the "
                     "same turns flipped horizontally."});
    // The field goes by "0", not by the member's name, so renaming the member must leave these
    // strings alone.
    d.field("0", tiles, meta::Display{"0"}, meta::Key{"0"}, meta::Lenient{});
}

void AnimationTiles::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::tileset::AnimationTiles",
           meta::Doc{" A page that contains no tile data, but contains handles referencing tiles on other pages and "
                     "specifies how tiles animate over time. Each run of cells in a row, left to right, is one "
                     "animation."});
    d.field("frame_rate", frame_rate, meta::Display{"Frame Rate"},
            meta::Doc{" The speed of the animation in frames per second."});
    d.field("tiles", tiles, meta::Lenient{});
}

// Looks only at the page's own cells. For a transform or animation page, true means that the cell
// holds a handle, not that the tile it refers to exists. The std::get calls rely on TilePageKind
// listing its values in the same order as the variant's alternatives, because kind() is a cast of
// the index.
bool TileSetPage::has_tile(glm::ivec2 t) const {
    switch (kind()) {
        case TilePageKind::Atlas: return std::get<TileMaterial>(source).tiles.contains(t);
        case TilePageKind::Freeform: return std::get<TileGridMap<TileDefinition>>(source).contains(t);
        case TilePageKind::Transform: return std::get<TransformSetTiles>(source).tiles.contains(t);
        case TilePageKind::Animation: return std::get<AnimationTiles>(source).tiles.contains(t);
    }
    return false;
}

void TileSetPage::describe(Describer& d) {
    d.type("quarn_impl::scene::tilemap::tileset::TileSetPage",
           meta::Doc{" A tile set can contain multiple pages of tiles, and each page may have its own independent "
                     "source of tile data."});
    d.field("icon", icon, meta::Doc{" The tile that represents this page in the editor"});
    d.field("source", source, meta::Doc{" The source of the page's data."});
}

Uuid TileSet::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("7b7e057b-a41e-4150-ab3b-0ae99f4024f0");
    return id;
}

// Only pages, colliders and properties are described. The two derived maps and change_flag are
// therefore not part of the field tree.
void TileSet::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" Tile set is a special storage for tile descriptions. It is a sort of database of tile "
                     "definitions: a tile map stores only handles, and everything a tile looks like or carries is "
                     "looked up here.\n\n Tiles are arranged in pages placed on a grid; a page is an atlas of one "
                     "material, a set of free-form definitions, a transform set or an animation.\n\n Property layers "
                     "give every tile custom values of a declared type.\n\n Collider layers give every tile a shape "
                     "in each layer.\n\n Changing a definition changes every tile that uses it."},
           meta::Assembly{"quarn-impl"});
    d.field("pages", pages, meta::Doc{" The set of pages, organized by position."});
    d.field("colliders", colliders,
            meta::Doc{" Collider layers, in the order in which the layers should be presented in the editor."});
    d.field("properties", properties,
            meta::Doc{" Property types in the order in which the layers should be presented in the editor."});
}

std::expected<void, std::string> TileSet::save(const std::filesystem::path& path) {
    FieldVisitor v;
    // The region name has to match the one TileSetLoader::load() visits. The tree is built in
    // memory first, so a failed visit returns before the file at path is touched.
    if (auto r = visit("TileSet", v); !r) return std::unexpected(r.error().message());
    if (auto r = v.save_text_to_file(path); !r) return std::unexpected(r.error().message());
    return {};
}

// Takes at most two steps: a page position becomes its icon's position, and a tile position is
// then resolved by page kind. The result is empty when the page or the cell is missing.
std::optional<TileDefinitionHandle> TileSet::redirect_handle(const TileSetPosition& position) const {
    const TileSetPage* p = page(position.page);
    if (!p) return std::nullopt;
    // The icon is itself resolved as a tile position, so an icon on a transform page yields the
    // handle stored in that cell. The recursion ends there because of_handle() fills in the tile.
    if (!position.tile) return redirect_handle(TileSetPosition::of_handle(p->icon));
    const glm::ivec2 t = *position.tile;
    switch (p->kind()) {
        case TilePageKind::Transform: {
            // The stored handle is returned without checking that its target exists;
            // get_tile_data() copes with a missing target itself.
            const TileDefinitionHandle* h = std::get<TransformSetTiles>(p->source).tiles.get(t);
            return h ? std::optional(*h) : std::nullopt;
        }
        case TilePageKind::Animation: {
            const TileDefinitionHandle* h = std::get<AnimationTiles>(p->source).tiles.get(t);
            return h ? std::optional(*h) : std::nullopt;
        }
        case TilePageKind::Atlas:
        case TilePageKind::Freeform:
            if (!p->has_tile(t)) return std::nullopt;
            // Cells are 32-bit but handles hold 16-bit coordinates, so a tile outside that range
            // gives an empty result even though the page has it.
            return TileDefinitionHandle::try_new(position.page, t);
    }
    return std::nullopt;
}

// The returned pointer refers into the page's own storage, so it must not be kept across changes
// to the pages. It is null when nothing resolves.
const TileData* TileSet::get_tile_data(const TileSetPosition& position) const {
    const std::optional<TileDefinitionHandle> r = redirect_handle(position);
    if (!r) return nullptr;
    const TileSetPage* p = page(r->page_position());
    if (!p) return nullptr;
    // An atlas stores the data directly for each cell, while a free-form page keeps it inside a
    // full definition.
    if (p->kind() == TilePageKind::Atlas) return std::get<TileMaterial>(p->source).tiles.get(r->tile_position());
    if (p->kind() == TilePageKind::Freeform) {
        const TileDefinition* def = std::get<TileGridMap<TileDefinition>>(p->source).get(r->tile_position());
        return def ? &def->data : nullptr;
    }
    // The handle led to another transform or animation page. Those hold no data of their own, and
    // redirection is not repeated.
    return nullptr;
}

// Plays the animation from the given handle's own frame, so tiles placed with different frames of
// one animation run out of step. With length 4, offset 2, 12 frames per second and time 0.25,
// position is 3 and n is (2 + 3) % 4 = 1, the second cell of the run.
std::optional<TileDefinitionHandle> TileSet::get_animated_version(float time, const TileDefinitionHandle& handle) const {
    auto entry = animation_map.handle_to_animation.find(handle);
    if (entry == animation_map.handle_to_animation.end()) return std::nullopt;
    const AnimationRef ref = entry->second;
    // The index may be older than the pages, which are public and can change without a rebuild.
    // These checks and the page checks below turn a stale entry into an empty result.
    if (ref.index >= animation_map.animations.size() || pages.empty()) return std::nullopt;
    const TileAnimation& animation = animation_map.animations[ref.index];
    const TileSetPage* p = page(animation.start.page_position());
    if (!p || p->kind() != TilePageKind::Animation) return std::nullopt;
    const AnimationTiles& frames = std::get<AnimationTiles>(p->source);
    const std::int32_t length = animation.length;
    if (length <= 0) return std::nullopt;
    float position = std::fmod(time * frames.frame_rate, float(length));
    // fmod keeps the sign of its input, so negative time is shifted up to count back from the end:
    // with length 4, -1 becomes 3.
    if (position < 0.0f) position += float(length);
    // Adding length to a tiny negative value can round to length itself, one past the last frame;
    // the clamp brings it back to length - 1. A NaN position becomes frame 0.
    const std::int32_t frame = std::clamp(saturating_floor(position), 0, length - 1);
    std::int64_t n = (std::int64_t(ref.offset) + frame) % length;
    if (n < 0) n += length;
    // Steps along the row from the start cell. What is returned is the handle stored there,
    // meaning the tile to draw, not the position of the animation cell.
    const TileDefinitionHandle* h =
        frames.tiles.get(glm::ivec2(std::int64_t(animation.start.tile.x) + n, animation.start.tile.y));
    return h ? std::optional(*h) : std::nullopt;
}

// Builds the reverse of the transform pages: from a stored tile handle to the cell that holds it.
// If several cells store the same handle, the one visited last wins.
void TileSet::rebuild_transform_map() {
    transform_map.clear();
    for (const auto& [position, p] : pages.map) {
        if (p.kind() != TilePageKind::Transform || !fits_i16(position)) continue;
        for (const auto& [cell, stored] : std::get<TransformSetTiles>(p.source).tiles.map)
            if (auto at = TileDefinitionHandle::try_new(position, cell)) transform_map[stored] = *at;
    }
}

// Works in two passes: the first finds the runs of cells, the second maps each stored handle to
// one run and its offset in it.
void TileSet::rebuild_animation_map() {
    auto& animations = animation_map.animations;
    auto& index = animation_map.handle_to_animation;
    // Both are cleared together because the entries of index hold positions in animations.
    animations.clear();
    index.clear();
    for (const auto& [position, p] : pages.map) {
        if (p.kind() != TilePageKind::Animation || !fits_i16(position)) continue;
        const Tiles& tiles = std::get<AnimationTiles>(p.source).tiles;
        for (const auto& [cell, stored] : tiles.map) {
            if (!fits_i16(cell)) continue;
            // A cell with a left neighbour lies inside a run, so only the leftmost cell of each
            // run goes on. The range check above also keeps cell.x - 1 from overflowing.
            if (tiles.contains(glm::ivec2(cell.x - 1, cell.y))) continue;
            // Counted in 64 bits so that ++end cannot overflow at INT32_MAX. Cells at x = 3, 4 and
            // 5 stop at end = 6, giving length 3.
            std::int64_t end = std::int64_t(cell.x) + 1;
            while (end <= INT32_MAX && tiles.contains(glm::ivec2(std::int32_t(end), cell.y))) ++end;
            // Dereferencing is allowed because both the page position and the cell have passed
            // fits_i16().
            animations.push_back({*TileDefinitionHandle::try_new(position, cell), std::int32_t(end - cell.x)});
        }
    }
    for (std::size_t a = 0; a < animations.size(); ++a) {
        const TileAnimation& animation = animations[a];
        // The page is certain to exist and to be an animation page, since the first pass took the
        // start from it and pages has not changed since.
        const Tiles& tiles = std::get<AnimationTiles>(pages.get(animation.start.page_position())->source).tiles;
        for (std::int32_t k = 0; k < animation.length; ++k) {
            const glm::ivec2 cell(animation.start.tile.x + k, animation.start.tile.y);
            // A run can start within the 16-bit range and continue beyond it. Such cells count
            // towards the length but are not indexed.
            if (!fits_i16(cell)) continue;
            const TileDefinitionHandle* h = tiles.get(cell);
            if (!h) continue;
            // A handle may appear in several animations, or several times in one, but can have
            // only one entry. The first one seen goes in, and the rules below decide whether a
            // later one replaces it.
            auto [it, inserted] = index.try_emplace(*h, AnimationRef{a, k});
            if (inserted) continue;
            const AnimationRef old = it->second;
            // An animation that begins with this handle is preferred to one that merely contains
            // it.
            if (k != 0 && old.offset == 0) continue;
            // A first frame replaces a later frame. Between two of the same sort, the animation
            // whose start comes earlier wins, so the choice does not depend on the order in which
            // the maps are walked. Within one animation the starts are equal and the lower offset
            // stays.
            if ((k == 0 && old.offset != 0) || starts_before(animation.start, animations[old.index].start))
                it->second = AnimationRef{a, k};
        }
    }
}

// A read failure and a parse failure both come back as a LoadError with the same wording, such as
// "Unable to load tile set" followed by the path and the cause.
std::expected<FieldVisitor, LoadError> read_resource_field_tree(const ResourceLoadContext& context,
                                                                std::string_view what) {
    auto bytes = context.io->load_file(context.path);
    if (!bytes)
        return std::unexpected(
            LoadError::message(fmt::format("Unable to load {} {}: {}", what, context.path.string(), bytes.error().message)));
    auto visitor = FieldVisitor::load_from_memory(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!visitor)
        return std::unexpected(LoadError::message(
            fmt::format("Unable to load {} {}: {}", what, context.path.string(), visitor.error().message())));
    // Set before the visitor is handed back, so the hub is in place when the caller visits the
    // first field.
    if (context.hub) visitor->set_environment(context.hub);
    return std::move(*visitor);
}

bool TileSetLoader::is_native_extension(std::string_view extension) const {
    return equal_ignoring_case(extension, "tileset");
}

ResourceLoadResult TileSetLoader::load(const ResourceLoadContext& context) const {
    auto visitor = read_resource_field_tree(context, "tile set");
    if (!visitor) return std::unexpected(std::move(visitor).error());
    auto tile_set = std::make_unique<TileSet>();
    if (auto r = tile_set->visit("TileSet", *visitor); !r)
        return std::unexpected(LoadError::message(
            fmt::format("Unable to load tile set {}: {}", context.path.string(), r.error().message())));
    // Both rebuilds need the finished pages, so they come after the visit has succeeded.
    tile_set->rebuild_transform_map();
    tile_set->rebuild_animation_map();
    return tile_set;
}

}  // namespace quarn
