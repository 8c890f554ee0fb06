/*
 * Keeps colour points ordered by location and blends linearly between the two around a queried
 * location. Lookup is a binary search, so every path that fills the list must leave it sorted:
 * construction and reading sort it, and adding inserts in place.
 */
#include "foundation/math/color_gradient.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/visit/visit_field.hpp"

namespace quarn {

void GradientPoint::describe(Describer& d) {
    d.type("GradientPoint");
    d.field("location", location);
    d.field("color", color);
}

ColorGradient::ColorGradient(std::vector<GradientPoint> points) : points_(std::move(points)) { sort(); }

void ColorGradient::sort() {
    // Stable, so points sharing a location keep their given order.
    std::stable_sort(points_.begin(), points_.end(),
                     [](const GradientPoint& a, const GradientPoint& b) { return a.location < b.location; });
}

void ColorGradient::add_point(GradientPoint point) {
    // Inserts after points of equal location, matching the stable sort.
    auto at = std::upper_bound(points_.begin(), points_.end(), point.location,
                               [](float l, const GradientPoint& p) { return l < p.location; });
    points_.insert(at, point);
}

Color ColorGradient::get_color(float location) const {
    if (points_.empty()) return Color::WHITE;
    // The negated comparison also sends a NaN location to the first colour.
    if (points_.size() == 1 || !(location > points_.front().location)) return points_.front().color;
    if (location >= points_.back().location) return points_.back().color;
    // location lies strictly above the first point and below the last, so
    // the pair found has two distinct locations.
    auto upper = std::upper_bound(points_.begin(), points_.end(), location,
                                  [](float l, const GradientPoint& p) { return l < p.location; });
    const GradientPoint& a = *(upper - 1);
    const GradientPoint& b = *upper;
    const float k = (location - a.location) / (b.location - a.location);
    auto channel = [k](std::uint8_t c0, std::uint8_t c1) {
        // Truncation is toward zero: from 10 to 5 at k = 0.5 the step -2.5 becomes -2, giving 8.
        // The signed int difference allows falling channels.
        return std::uint8_t(int(c0) + int(std::trunc(float(int(c1) - int(c0)) * k)));
    };
    return Color{channel(a.color.r, b.color.r), channel(a.color.g, b.color.g), channel(a.color.b, b.color.b),
                 channel(a.color.a, b.color.a)};
}

void ColorGradient::describe(Describer& d) {
    d.type("ColorGradient");
    d.field("points", points_);
}

VisitResult ColorGradient::visit(std::string_view name, FieldVisitor& v) {
    QUARN_VISIT_TRY(visit_described(*this, name, v));
    // Stored points may be in any order, and get_color needs them sorted.
    if (v.is_reading()) sort();
    return {};
}

}  // namespace quarn
