#pragma once
// Lines and filled rectangles for a vector image, as its triangles.
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/math/color.hpp"
#include "foundation/ui/widget.hpp"

namespace quarn {

// A quad `thickness` wide centred on the segment; a segment of no length
// adds nothing.
void add_vector_line(std::vector<VectorTriangle>& out, glm::vec2 begin, glm::vec2 end, float thickness, Color color);
// Two triangles over (left, top, width, height).
void add_vector_rect(std::vector<VectorTriangle>& out, glm::vec2 top_left, glm::vec2 size, Color color);

}  // namespace quarn
