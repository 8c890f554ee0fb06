/*
 * Turns gizmo shapes into line segments appended to the shared `lines` list, and prints that list
 * as text. Both shapes are built in local space around the origin, and each end point goes through
 * the transform before it is stored, so `lines` holds transformed points. Nothing here clears the
 * list, so repeated calls pile up until its owner empties it.
 */
#include "engine/scene/debug_drawing.hpp"

#include <cmath>

#include <fmt/format.h>

#include "foundation/math/matrix.hpp"

namespace quarn {

namespace {
constexpr Color GIZMO_GREEN{0, 255, 0, 255};
constexpr float TWO_PI = 6.2831855f;
}  // namespace

void SceneDrawingContext::draw_cone(float radius, float height, const glm::mat4& transform, bool cap) {
    const glm::vec3 apex = transform_point_projective(transform, {0.0f, height * 0.5f, 0.0f});
    const glm::vec3 centre = transform_point_projective(transform, {0.0f, -height * 0.5f, 0.0f});
    // A sixteenth of a turn, about 0.393 rad or 22.5 degrees. With k = 0, p0 lies at (radius,
    // -height / 2, 0) before the transform.
    const float step = TWO_PI / 16.0f;
    for (int k = 0; k < 16; ++k) {
        // Both ends are computed anew, so the last segment ends at 16 steps.
        const float a0 = float(k) * step, a1 = float(k + 1) * step;
        const glm::vec3 p0 = transform_point_projective(
            transform, {radius * std::cos(a0), -height * 0.5f, radius * std::sin(a0)});
        const glm::vec3 p1 = transform_point_projective(
            transform, {radius * std::cos(a1), -height * 0.5f, radius * std::sin(a1)});
        // The cap triangle and the side triangle share the base edge, and each pushes it, which
        // gives six lines per segment instead of three.
        if (cap) {
            lines.push_back({centre, p0, GIZMO_GREEN});
            lines.push_back({p0, p1, GIZMO_GREEN});
            lines.push_back({p1, centre, GIZMO_GREEN});
        }
        lines.push_back({apex, p1, GIZMO_GREEN});
        lines.push_back({p1, p0, GIZMO_GREEN});
        lines.push_back({p0, apex, GIZMO_GREEN});
    }
}

void SceneDrawingContext::draw_circle(float radius, const glm::mat4& transform) {
    const float step = TWO_PI / 30.0f;
    for (int k = 0; k < 30; ++k) {
        const float a0 = float(k) * step, a1 = float(k + 1) * step;
        lines.push_back({transform_point_projective(transform, {radius * std::cos(a0), radius * std::sin(a0), 0.0f}),
                         transform_point_projective(transform, {radius * std::cos(a1), radius * std::sin(a1), 0.0f}),
                         GIZMO_GREEN});
    }
}

std::string SceneDrawingContext::debug_text() const {
    std::string out = "SceneDrawingContext { lines: [";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        // Doubled braces print as single ones. The separator goes before every entry but the
        // first, so an empty list gives "lines: []".
        out += fmt::format("{}Line {{ begin: [{}, {}, {}], end: [{}, {}, {}], color: Color {{ r: {}, g: {}, b: {}, a: {} }} }}",
                           i ? ", " : "", l.begin.x, l.begin.y, l.begin.z, l.end.x, l.end.y, l.end.z, l.color.r,
                           l.color.g, l.color.b, l.color.a);
    }
    return out + "] }";
}

}  // namespace quarn
