/*
 * Checks how a gradient picks a colour for a location and that it survives being stored. The first
 * test runs a table of point lists through get_color; the second builds a gradient point by point,
 * writes it with a FieldVisitor and reads it into a fresh one for comparison.
 */
#include <gtest/gtest.h>

#include <limits>

#include "foundation/math/color_gradient.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace color_gradient_test {

struct Case {
    const char* name;
    std::vector<GradientPoint> points;
    float at;
    Color expected;
};

TEST(ColorGradient, EvaluatesByTheNeighbouringPoints) {
    const Color red{255, 0, 0, 255}, blue{0, 0, 255, 0}, grey{100, 100, 100, 100};
    // In the 0.75 row k is (0.75 - 0.5) / 0.5 = 0.5, so blue goes from 100 to 100 + trunc(77.5) =
    // 177 and the other channels drop by 50.
    const Case cases[] = {
        {"no points: opaque white", {}, 0.5f, Color::WHITE},
        {"one point", {{0.7f, grey}}, 0.1f, grey},
        {"before the first", {{0.2f, red}, {0.8f, blue}}, 0.0f, red},
        {"at the first", {{0.2f, red}, {0.8f, blue}}, 0.2f, red},
        {"after the last", {{0.2f, red}, {0.8f, blue}}, 1.0f, blue},
        // k = 0.5: 255 + trunc(-127.5) = 128, 0 + trunc(127.5) = 127.
        {"half way, truncated towards zero", {{0.2f, red}, {0.8f, blue}}, 0.5f, Color{128, 0, 127, 128}},
        {"between the second pair", {{0.0f, red}, {0.5f, grey}, {1.0f, blue}}, 0.75f, Color{50, 50, 177, 50}},
        {"points given out of order", {{1.0f, blue}, {0.0f, red}}, 1.0f, blue},
        {"NaN takes the first", {{0.0f, red}, {1.0f, blue}}, std::numeric_limits<float>::quiet_NaN(), red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColorGradient(c.points).get_color(c.at), c.expected);
    }
}

TEST(ColorGradient, StoredAsPointsAndReadBackSorted) {
    ColorGradient g;
    // The later location is added first, so finding 0.1 at the front shows that the points are
    // kept sorted.
    g.add_point({0.9f, Color{1, 2, 3, 4}});
    g.add_point({0.1f, Color{5, 6, 7, 8}});
    ASSERT_EQ(g.points().front().location, 0.1f);
    FieldVisitor w;
    ASSERT_TRUE(visit_field(w, "Gradient", g));
    const std::string text = w.save_text_to_string().value();
    // The text form is checked for its key names; the values are compared through the binary form
    // below.
    for (const char* key : {"Points", "Location", "Color"}) EXPECT_NE(text.find(key), std::string::npos) << key;
    FieldVisitor r = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    ColorGradient read;
    ASSERT_TRUE(visit_field(r, "Gradient", read));
    EXPECT_EQ(read, g);
}

}  // namespace color_gradient_test
}  // namespace quarn
