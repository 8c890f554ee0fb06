#pragma once
// The vocabulary every tile-map type shares: the handle of a tile in a tile
// set, grids keyed by tile position, rectangles of tile positions, and the
// field-tree form of position-keyed maps.
//
// Coordinates: tile (x, y) covers (x, y)..(x + 1, y + 1) in tile space, and
// tile space maps onto the node's local space with x reversed. Tile map data
// is cut into chunks of 16 x 16 keyed by their lowest corner.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <glm/ext/vector_int2_sized.hpp>
#include <glm/vec2.hpp>

#include "foundation/reflect/describe.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

struct TilePositionHash {
    std::size_t operator()(const glm::ivec2& p) const noexcept {
        const std::uint64_t bits = std::uint64_t(std::uint32_t(p.x)) << 32 | std::uint32_t(p.y);
        return std::hash<std::uint64_t>{}(bits * 0x9E3779B97F4A7C15ull);
    }
};

// Which tile of which tile-set page.
struct TileDefinitionHandle {
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tilemap::tile_source::TileDefinitionHandle";

    glm::i16vec2 page{0};
    glm::i16vec2 tile{0};

    // All four components -32768: an empty cell, never drawn.
    static constexpr TileDefinitionHandle empty() {
        return {glm::i16vec2(INT16_MIN, INT16_MIN), glm::i16vec2(INT16_MIN, INT16_MIN)};
    }
    // The handle of 32-bit positions, when all four components fit 16 bits.
    static std::optional<TileDefinitionHandle> try_new(glm::ivec2 page, glm::ivec2 tile);

    bool is_empty() const { return *this == empty(); }
    glm::ivec2 page_position() const { return glm::ivec2(page); }
    glm::ivec2 tile_position() const { return glm::ivec2(tile); }
    // "TileDefinitionHandle(px,py;tx,ty)".
    std::string debug_text() const;

    void describe(Describer& d);
    bool operator==(const TileDefinitionHandle&) const = default;
};

struct TileDefinitionHandleHash {
    std::size_t operator()(const TileDefinitionHandle& h) const noexcept {
        const std::uint64_t bits = std::uint64_t(std::uint16_t(h.page.x)) | std::uint64_t(std::uint16_t(h.page.y)) << 16 |
                                   std::uint64_t(std::uint16_t(h.tile.x)) << 32 |
                                   std::uint64_t(std::uint16_t(h.tile.y)) << 48;
        return std::hash<std::uint64_t>{}(bits * 0x9E3779B97F4A7C15ull);
    }
};

// A 32-bit position lies in the 16-bit range of handle components.
inline bool fits_i16(glm::ivec2 p) { return p.x >= INT16_MIN && p.x <= INT16_MAX && p.y >= INT16_MIN && p.y <= INT16_MAX; }

// Map form shared by every hash map keyed by tile position (or by UUID):
// {"Count", "Item<n>" {"Key", "Value"}}. Reading empties the map first; a
// later key wins; items read before a failure stay.
template <class Map>
VisitResult visit_keyed_map(FieldVisitor& v, std::string_view name, Map& map) {
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    if (!v.is_reading()) {
        std::uint32_t count = std::uint32_t(map.size());
        QUARN_VISIT_TRY(v.value("Count", count));
        std::size_t i = 0;
        for (auto& [key, value] : map) {
            auto item = v.enter_region(visit_detail::ItemName(i++).view());
            if (!item) return std::unexpected(std::move(item).error());
            Key k = key;
            QUARN_VISIT_TRY(visit_field(v, "Key", k));
            QUARN_VISIT_TRY(visit_field(v, "Value", value));
        }
        return {};
    }
    std::uint32_t count = 0;
    QUARN_VISIT_TRY(v.value("Count", count));
    map.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        auto item = v.enter_region(visit_detail::ItemName(i).view());
        if (!item) return std::unexpected(std::move(item).error());
        Key key{};
        QUARN_VISIT_TRY(visit_field(v, "Key", key));
        Value value{};
        QUARN_VISIT_TRY(visit_field(v, "Value", value));
        map.insert_or_assign(key, std::move(value));
    }
    return {};
}

// A hash map from tile position to a value.
template <class V>
struct TileGridMap {
    using Map = std::unordered_map<glm::ivec2, V, TilePositionHash>;
    Map map;

    const V* get(glm::ivec2 p) const {
        auto it = map.find(p);
        return it == map.end() ? nullptr : &it->second;
    }
    V* get(glm::ivec2 p) {
        auto it = map.find(p);
        return it == map.end() ? nullptr : &it->second;
    }
    bool contains(glm::ivec2 p) const { return map.contains(p); }
    std::size_t size() const { return map.size(); }
    bool empty() const { return map.empty(); }

    // "...::TileGridMap<value type name>" for value types that name
    // themselves.
    static std::string_view type_name() {
        static const std::string name = [] {
            std::string n = "quarn_impl::scene::tilemap::tile_source::TileGridMap";
            if constexpr (requires { V::TYPE_NAME; }) n += "<" + std::string(V::TYPE_NAME) + ">";
            return n;
        }();
        return name;
    }
    void describe(Describer& d) {
        d.type(type_name(), meta::Doc{" A 2D grid that contains tile data."});
        d.field("0", map, meta::Display{"0"}, meta::Transient{});
    }
    // "TileGridMap({(x, y): value, ...})" for values with a debug text.
    std::string debug_text() const
        requires requires(const V& v) { v.debug_text(); }
    {
        std::string out = "TileGridMap({";
        bool first = true;
        for (const auto& [p, value] : map) {
            out += (first ? "" : ", ") + std::string("(") + std::to_string(p.x) + ", " + std::to_string(p.y) +
                   "): " + value.debug_text();
            first = false;
        }
        return out + "})";
    }
    VisitResult visit(std::string_view name, FieldVisitor& v) { return visit_keyed_map(v, name, map); }
    bool operator==(const TileGridMap&) const = default;
};

// A grid of tile positions each naming a tile.
struct Tiles : TileGridMap<TileDefinitionHandle> {
    std::string debug_text() const;
};

// Positions x <= p.x < x + size.x, y <= p.y < y + size.y.
struct TileRect {
    glm::ivec2 position{0};
    glm::ivec2 size{0};

    static TileRect at(glm::ivec2 p) { return {p, glm::ivec2(1)}; }
    bool contains(glm::ivec2 p) const;
    // The smallest rectangle holding this one and q. Sizes beyond i32 are
    // clamped.
    TileRect extended_to(glm::ivec2 q) const;
    bool operator==(const TileRect&) const = default;
};

// An absent rectangle extended by q becomes the rectangle at q.
inline void extend_to_contain(std::optional<TileRect>& rect, glm::ivec2 q) {
    rect = rect ? rect->extended_to(q) : TileRect::at(q);
}

// The pixel corner (left, top) and (right, bottom) of atlas tile (x, y) of a
// page of tile size w x h; nothing outside the atlas quadrant (x >= 0,
// y <= -1) or when a corner does not fit 32 bits.
struct AtlasRect {
    glm::uvec2 left_top;
    glm::uvec2 right_bottom;
};
std::optional<AtlasRect> atlas_tile_rect(glm::ivec2 tile, glm::uvec2 tile_size);

}  // namespace quarn
