#pragma once
// A part of a texture in texture coordinates: corner (x, y) and size, (0, 0)
// the top-left of the texture, (1, 1) its bottom-right.
#include <glm/vec2.hpp>

#include "foundation/reflect/describe.hpp"

namespace quarn {

struct UvRect {
    glm::vec2 position{0.0f};
    glm::vec2 size{1.0f};

    float x() const { return position.x; }
    float y() const { return position.y; }
    float w() const { return size.x; }
    float h() const { return size.y; }

    // Region {"Position", "Size"}.
    void describe(Describer& d) {
        d.type("Rect");
        d.field("position", position);
        d.field("size", size);
    }
    bool operator==(const UvRect&) const = default;
};

}  // namespace quarn
