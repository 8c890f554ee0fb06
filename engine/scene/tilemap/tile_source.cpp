/*
 * Implements the range-sensitive arithmetic behind tile handles, tile rectangles and atlas pixel
 * corners, plus their debug text and description. Sums and products that could leave 32 bits are
 * formed in 64 bits, then clamped or rejected before narrowing.
 */
#include "engine/scene/tilemap/tile_source.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quarn {

std::optional<TileDefinitionHandle> TileDefinitionHandle::try_new(glm::ivec2 page, glm::ivec2 tile) {
    // Checked before narrowing, because 32768 would wrap to -32768, the component value that marks
    // an empty handle.
    if (!fits_i16(page) || !fits_i16(tile)) return std::nullopt;
    return TileDefinitionHandle{glm::i16vec2(page), glm::i16vec2(tile)};
}

std::string TileDefinitionHandle::debug_text() const {
    return fmt::format("TileDefinitionHandle({},{};{},{})", page.x, page.y, tile.x, tile.y);
}

void TileDefinitionHandle::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Doc{" Position of a tile definition within some tile set"});
    d.field("page", page, meta::Doc{" Position of the tile's page"});
    d.field("tile", tile, meta::Doc{" Position of the tile definition within the page"});
}

std::string Tiles::debug_text() const { return "Tiles(" + TileGridMap<TileDefinitionHandle>::debug_text() + ")"; }

bool TileRect::contains(glm::ivec2 p) const {
    return std::int64_t(position.x) <= p.x && std::int64_t(p.x) < std::int64_t(position.x) + size.x &&
           std::int64_t(position.y) <= p.y && std::int64_t(p.y) < std::int64_t(position.y) + size.y;
}

TileRect TileRect::extended_to(glm::ivec2 q) const {
    // 64-bit: the highest corner of a rectangle near the i32 limits.
    const std::int64_t x0 = std::min<std::int64_t>(position.x, q.x);
    const std::int64_t y0 = std::min<std::int64_t>(position.y, q.y);
    // x1 and y1 are the last tiles inside, hence the - 1 here and the + 1 in the size. Position 2
    // with size 3 extended to 7 spans 2 to 7, size 6.
    const std::int64_t x1 = std::max<std::int64_t>(std::int64_t(position.x) + size.x - 1, q.x);
    const std::int64_t y1 = std::max<std::int64_t>(std::int64_t(position.y) + size.y - 1, q.y);
    const auto clamp32 = [](std::int64_t n) { return std::int32_t(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX)); };
    return {glm::ivec2(std::int32_t(x0), std::int32_t(y0)), glm::ivec2(clamp32(x1 - x0 + 1), clamp32(y1 - y0 + 1))};
}

std::optional<AtlasRect> atlas_tile_rect(glm::ivec2 tile, glm::uvec2 tile_size) {
    if (tile.x < 0 || tile.y > -1) return std::nullopt;
    const std::uint64_t left = std::uint64_t(tile.x) * tile_size.x;
    // Atlas rows count downward from y = -1, which maps to row 0. Tile (2, -3) at 16 x 16 gives
    // left 32, top 32, right 48, bottom 48.
    const std::uint64_t top = std::uint64_t(-(std::int64_t(tile.y) + 1)) * tile_size.y;
    const std::uint64_t right = left + tile_size.x, bottom = top + tile_size.y;
    if (right > UINT32_MAX || bottom > UINT32_MAX) return std::nullopt;
    return AtlasRect{glm::uvec2(std::uint32_t(left), std::uint32_t(top)),
                     glm::uvec2(std::uint32_t(right), std::uint32_t(bottom))};
}

}  // namespace quarn
