#pragma once
// The screen in tiles of 16 x 16 pixels, each listing up to 32 objects
// whose projected box covers it, nearest first. The tile texture takes the
// tiles word for word: 33 R32UI texels a tile (count, then the objects),
// texel row y = tile row y, tile row 0 at the top edge of the frame.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "foundation/math/bounding_box.hpp"

namespace quarn {

inline constexpr std::uint32_t kOcclusionTileSize = 16;
inline constexpr std::uint32_t kObjectsPerTile = 32;

struct OcclusionTile {
    std::uint32_t count = 0;
    // Only the first `count` are valid.
    std::array<std::uint32_t, kObjectsPerTile> objects{};
};
static_assert(sizeof(OcclusionTile) == 33 * 4);

// Tiles a frame of that many pixels needs: always one more than size / 16,
// also for a multiple of 16.
glm::uvec2 tile_counts(glm::uvec2 frame_size);

// Inclusive range of tile columns and rows, rows from the top.
struct TileRange {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const TileRange&) const = default;
};

// The tiles the box's projection covers. Corners are divided by |w|, so a
// box that straddles the camera plane still projects to a finite rectangle,
// and the rectangle is clamped to the frame.
TileRange screen_tile_range(const BoundingBox& box, const glm::mat4& view_projection, glm::uvec2 frame_size);

class TileBuffer {
public:
    TileBuffer() = default;
    // All words zero.
    TileBuffer(std::uint32_t w_tiles, std::uint32_t h_tiles)
        : w_tiles_(w_tiles), h_tiles_(h_tiles), tiles_(std::size_t(w_tiles) * h_tiles) {}

    // Object words keep stale values; only the counts matter.
    void reset_counts();
    // Appends the object to every tile of the range that has a free slot.
    void add_object(std::uint32_t object, TileRange range);

    std::uint32_t w_tiles() const { return w_tiles_; }
    std::uint32_t h_tiles() const { return h_tiles_; }
    // Row-major, index y * w_tiles + x.
    std::span<const OcclusionTile> tiles() const { return tiles_; }
    const OcclusionTile& tile(std::uint32_t x, std::uint32_t y) const { return tiles_[std::size_t(y) * w_tiles_ + x]; }
    // The tile texture's texels, 132 bytes a tile.
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(tiles_.data()), tiles_.size() * sizeof(OcclusionTile)};
    }

private:
    std::uint32_t w_tiles_ = 0;
    std::uint32_t h_tiles_ = 0;
    std::vector<OcclusionTile> tiles_;
};

}  // namespace quarn
