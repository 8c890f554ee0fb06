#pragma once
// Coloured world-space line segments drawn with a scene for debugging, and
// the two gizmo shapes the light nodes use. Whoever fills `lines` clears it.
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/math/color.hpp"

namespace quarn {

struct Line {
    glm::vec3 begin{0.0f};
    glm::vec3 end{0.0f};
    Color color;
    bool operator==(const Line&) const = default;
};

struct SceneDrawingContext {
    std::vector<Line> lines;

    // 16 segments around local +Y: the apex at height / 2, the base circle at
    // -height / 2; 48 lines, 96 with the cap.
    void draw_cone(float radius, float height, const glm::mat4& transform, bool cap);
    // 30 lines in the local XY plane around the origin.
    void draw_circle(float radius, const glm::mat4& transform);

    std::string debug_text() const;
};

}  // namespace quarn
