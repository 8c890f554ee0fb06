/*
 * Maps object boxes to the screen tiles they cover and records the object in each of those tiles.
 * screen_tile_range yields an inclusive range already limited to the grid, which add_object then
 * walks; reset_counts must come before a new round of adds, or the old entries keep their slots.
 */
#include "engine/renderer/occlusion/tile_buffer.hpp"

#include <algorithm>
#include <cmath>

#include <glm/vec4.hpp>

namespace quarn {

namespace {

// Truncated, saturating: NaN and negatives give 0.
std::uint32_t to_tile(float pixels) {
    const float t = pixels / float(kOcclusionTileSize);
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here.
    if (!(t > 0.0f)) return 0;
    if (t >= 4294967296.0f) return 0xFFFF'FFFFu;
    return std::uint32_t(t);
}

}  // namespace

// The extra tile takes positions exactly on the far edge: at width 1920 there are 121 columns, and
// x = 1920 falls in column 120.
glm::uvec2 tile_counts(glm::uvec2 frame_size) { return frame_size / kOcclusionTileSize + 1u; }

TileRange screen_tile_range(const BoundingBox& box, const glm::mat4& view_projection, glm::uvec2 frame_size) {
    const float w = float(frame_size.x), h = float(frame_size.y);
    glm::vec2 lo(3.4028235e38f), hi(-3.4028235e38f);
    for (const glm::vec3& corner : box.corners()) {
        const glm::vec4 clip = view_projection * glm::vec4(corner, 1.0f);
        // The sign of x survives for a corner behind the camera: x = 4, w = -2 gives 2, clamped to
        // the right edge, where plain division would give the left.
        const float aw = std::abs(clip.w);
        const float x = clip.x / aw, y = clip.y / aw;
        // NaN stays NaN through min and max of the clamp and saturates to 0.
        const float sx = std::min(std::max((x + 1.0f) * 0.5f, 0.0f), 1.0f) * w;
        const float sy = std::min(std::max((1.0f - y) * 0.5f, 0.0f), 1.0f) * h;
        lo = glm::min(lo, glm::vec2(sx, sy));
        hi = glm::max(hi, glm::vec2(sx, sy));
    }
    const glm::uvec2 last = tile_counts(frame_size) - 1u;
    return {std::min(to_tile(lo.x), last.x), std::min(to_tile(lo.y), last.y), std::min(to_tile(hi.x), last.x),
            std::min(to_tile(hi.y), last.y)};
}

void TileBuffer::reset_counts() {
    for (OcclusionTile& t : tiles_) t.count = 0;
}

// A full tile drops the object silently, so the order of calls decides which objects keep a slot.
void TileBuffer::add_object(std::uint32_t object, TileRange r) {
    for (std::uint32_t y = r.y0; y <= r.y1 && y < h_tiles_; ++y)
        for (std::uint32_t x = r.x0; x <= r.x1 && x < w_tiles_; ++x) {
            OcclusionTile& t = tiles_[std::size_t(y) * w_tiles_ + x];
            if (t.count < kObjectsPerTile) t.objects[t.count++] = object;
        }
}

}  // namespace quarn
