#pragma once
// Splits a simple polygon, given by its corners in order, into triangles by
// clipping ears. The corners may lie slightly off one plane: they are
// projected onto the plane of the polygon's average normal first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

namespace quarn {

// Ear clipping costs up to the cube of the corner count; a polygon with more
// corners than this is fanned from its first corner instead (right for the
// convex caps that have that many).
inline constexpr std::size_t EAR_CLIP_MAX_CORNERS = 128;

// Triples of corner numbers, wound as the polygon is. n corners give n - 2
// triangles (none for fewer than three); a polygon that is not simple still
// gets n - 2 triangles covering its corners.
std::vector<std::array<std::uint32_t, 3>> triangulate_polygon(std::span<const glm::vec3> corners);

}  // namespace quarn
