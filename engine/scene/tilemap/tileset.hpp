#pragma once
// The tile set: a database of tile definitions arranged in pages, with the
// collider and property layers that give meaning to per-tile data. Tile maps
// store only handles and look everything else up here.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/scene/tilemap/property.hpp"
#include "engine/scene/tilemap/tile_collider.hpp"
#include "engine/scene/tilemap/tile_source.hpp"
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_loader.hpp"

namespace quarn {

// Maps keyed by UUID (a tile's colliders and properties) use the grid-map
// form.
template <class V, class H>
VisitResult field_tree_visit(FieldVisitor& v, std::string_view name, std::unordered_map<Uuid, V, H>& map) {
    return visit_keyed_map(v, name, map);
}

// The process-wide material that atlas pages start from (a deep copy each).
const MaterialResource& default_tile_material();

// Pixel corners of a tile within its material's texture; separate points so
// that a tile may be flipped or turned against its material.
struct TileBounds {
    glm::uvec2 left_top_corner{0};
    glm::uvec2 right_top_corner{0};
    glm::uvec2 right_bottom_corner{0};
    glm::uvec2 left_bottom_corner{0};

    void describe(Describer& d);
    bool operator==(const TileBounds&) const = default;
};

struct TileMaterialBounds {
    // A new tile-shader material binding nothing.
    MaterialResource material;
    TileBounds bounds;

    TileMaterialBounds();
    void describe(Describer& d);
    // Materials compare by resource UUID, so that a reloaded set is equal.
    bool operator==(const TileMaterialBounds& o) const {
        return material.resource_uuid() == o.material.resource_uuid() && bounds == o.bounds;
    }
};

struct TileData {
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tilemap::tileset::TileData";

    std::unordered_map<Uuid, TileCollider> colliders;
    Color color = Color::WHITE;
    std::unordered_map<Uuid, TileSetPropertyValue> properties;

    void describe(Describer& d);
    bool operator==(const TileData&) const = default;
};

struct TileDefinition {
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tilemap::tileset::TileDefinition";

    TileMaterialBounds material_bounds;
    TileData data;

    void describe(Describer& d);
    bool operator==(const TileDefinition&) const = default;
};

// One material carved into equal tiles.
struct TileMaterial {
    MaterialResource material;
    glm::uvec2 tile_size{16, 16};
    TileGridMap<TileData> tiles;

    // A deep copy of the default tile material.
    TileMaterial();
    void describe(Describer& d);
    bool operator==(const TileMaterial& o) const {
        return material.resource_uuid() == o.material.resource_uuid() && tile_size == o.tile_size && tiles == o.tiles;
    }
};

// Groups of 2 x 4 cells: the four quarter turns of a tile and the same
// flipped, so that any turn and flip is a move within the group.
struct TransformSetTiles {
    Tiles tiles;

    void describe(Describer& d);
    bool operator==(const TransformSetTiles&) const = default;
};

// Each maximal run of cells in a row is one animation, frames left to right.
struct AnimationTiles {
    float frame_rate = 12.0f;
    Tiles tiles;

    void describe(Describer& d);
    bool operator==(const AnimationTiles&) const = default;
};

// In "Id" order: Atlas, Freeform, Transform, Animation.
using TileSetPageSource = std::variant<TileMaterial, TileGridMap<TileDefinition>, TransformSetTiles, AnimationTiles>;

template <>
struct VariantInfo<TileSetPageSource> {
    static constexpr std::string_view name = "TileSetPageSource";
};

enum class TilePageKind { Atlas, Freeform, Transform, Animation };

struct TileSetPage {
    TileDefinitionHandle icon;
    TileSetPageSource source;

    TilePageKind kind() const { return TilePageKind(source.index()); }
    // Whether the page's own map has an entry at t (atlas data, free-form
    // definitions, transform or animation cells).
    bool has_tile(glm::ivec2 t) const;
    void describe(Describer& d);
    bool operator==(const TileSetPage&) const = default;
};

// What a position in a tile set means: a whole page, or a tile of it.
struct TileSetPosition {
    glm::ivec2 page{0};
    std::optional<glm::ivec2> tile;

    static TileSetPosition of_page(glm::ivec2 p) { return {p, std::nullopt}; }
    static TileSetPosition of_tile(glm::ivec2 p, glm::ivec2 t) { return {p, t}; }
    static TileSetPosition of_handle(const TileDefinitionHandle& h) { return {h.page_position(), h.tile_position()}; }
};

struct TileAnimation {
    TileDefinitionHandle start;
    std::int32_t length = 1;
    bool operator==(const TileAnimation&) const = default;
};

struct AnimationRef {
    std::size_t index = 0;
    std::int32_t offset = 0;
    bool operator==(const AnimationRef&) const = default;
};

// Which animation, and which frame of it, each animated handle is. Derived
// from the animation pages; never saved.
struct AnimationCache {
    std::unordered_map<TileDefinitionHandle, AnimationRef, TileDefinitionHandleHash> handle_to_animation;
    std::vector<TileAnimation> animations;
    bool operator==(const AnimationCache&) const = default;
};

class TileSet final : public ResourceData {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tilemap::tileset::TileSet";
    static Uuid static_type_uuid();

    AnimationCache animation_map;
    std::unordered_map<TileDefinitionHandle, TileDefinitionHandle, TileDefinitionHandleHash> transform_map;
    TileGridMap<TileSetPage> pages;
    std::vector<TileSetColliderLayer> colliders;
    std::vector<TileSetPropertyLayer> properties;
    bool change_flag = false;

    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<TileSet>(*this); }
    // Region "TileSet" in the text form.
    std::expected<void, std::string> save(const std::filesystem::path& path) override;
    void describe(Describer& d);
    void describe_fields(Describer& d) override { describe(d); }

    const TileSetPage* page(glm::ivec2 p) const { return pages.get(p); }
    // The handle of the tile that the position shows: a page goes to its
    // icon, a transform or animation cell to the handle stored in it (not
    // followed further), an existing atlas or free-form tile to itself.
    std::optional<TileDefinitionHandle> redirect_handle(const TileSetPosition& position) const;
    // The data of the tile the position shows.
    const TileData* get_tile_data(const TileSetPosition& position) const;
    // The frame the animation holding `handle` shows at `time`; none when the
    // handle is no frame of any animation.
    std::optional<TileDefinitionHandle> get_animated_version(float time, const TileDefinitionHandle& handle) const;

    // Derived indexes, rebuilt after loading.
    void rebuild_transform_map();
    void rebuild_animation_map();

    bool operator==(const TileSet& o) const {
        return pages == o.pages && colliders == o.colliders && properties == o.properties;
    }
};

// "tileset" files, any letter case.
class TileSetLoader final : public ResourceFormatLoader {
public:
    std::vector<std::string_view> extensions() const override { return {"tileset"}; }
    bool is_native_extension(std::string_view extension) const override;
    Uuid data_type_uuid() const override { return TileSet::static_type_uuid(); }
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
};

// Reads the whole file as a field tree with the hub in the reader's
// environment; the error texts begin with `what`.
std::expected<FieldVisitor, LoadError> read_resource_field_tree(const ResourceLoadContext& context,
                                                                std::string_view what);

}  // namespace quarn
