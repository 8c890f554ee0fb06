#pragma once
// A colour that varies along a line: points of (location, colour) kept in
// ascending location, blended channel by channel between neighbours.
#include <vector>

#include "foundation/math/color.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

struct GradientPoint {
    // Normally 0 to 1.
    float location = 0.0f;
    Color color;

    void describe(Describer& d);
    bool operator==(const GradientPoint&) const = default;
};

class ColorGradient {
public:
    ColorGradient() = default;
    // Sorted by location; equal locations keep their given order.
    explicit ColorGradient(std::vector<GradientPoint> points);

    // After the points at the same or a lower location.
    void add_point(GradientPoint point);
    const std::vector<GradientPoint>& points() const { return points_; }
    void clear() { points_.clear(); }

    // No points: opaque white. Before the first point its colour, after the
    // last point the last colour; between two neighbours each channel is
    // c0 + trunc((c1 - c0) x k), k the fraction of the way from the first.
    Color get_color(float location) const;

    // Stored as "Points", a list of {"Location", "Color"}; reading sorts.
    void describe(Describer& d);
    VisitResult visit(std::string_view name, FieldVisitor& v);
    bool operator==(const ColorGradient&) const = default;

private:
    void sort();

    std::vector<GradientPoint> points_;
};

}  // namespace quarn
