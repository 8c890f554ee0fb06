// What a laid-out text tells about its lines (top, height, first character),
// read back from the tree, and lines and rectangles as vector triangles.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/ui/font_atlas.hpp"
#include "foundation/ui/vector_shapes.hpp"
#include "foundation/ui/widget_tree.hpp"

namespace ui_formatted_text_test {

using namespace quarn;

// The handle owns the parsed font as an embedded resource, so the test needs no resource manager.
ResourceHandle<FontAsset> dejavu() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto font = FontAsset::from_bytes(bytes);
    EXPECT_TRUE(font.has_value());
    return ResourceHandle<FontAsset>::new_embedded(std::move(*font));
}

TEST(UiFormattedText, LinesKnowTheirTopHeightAndFirstCharacter) {
    WidgetTree tree(glm::vec2(800.0f, 600.0f));
    tree.set_default_font(dejavu());
    TextWidget text;
    // By scalars, "three four five" takes 4 to 18 and its newline 19, so the last line starts at
    // 20 however often the middle wraps.
    text.text = "ab\n\nthree four five\né";
    text.wrap = true;
    text.font_size = 20.0f;
    // Narrow enough that "three four five" wraps once or more.
    const WidgetHandle h = tree.add(WidgetLayout{{10.0f, 20.0f}, 90.0f, 0.0f, true}, text);
    EXPECT_EQ(tree.formatted_text(h), nullptr) << "not laid out yet";
    tree.update_layout();
    const TextLayout* layout = tree.formatted_text(h);
    ASSERT_NE(layout, nullptr);
    const auto& lines = layout->lines;
    // Two lines before the long one, at least two for it and one after make five. The check is
    // fatal because the code below indexes up to lines[3].
    ASSERT_GE(lines.size(), 5u);
    const float height = lines[0].height;
    EXPECT_GT(height, 0.0f);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Line tops count from the top of the text, not of the screen: the widget sits at y 20,
        // yet its first line has y 0.
        EXPECT_FLOAT_EQ(lines[i].y, float(i) * height);
        EXPECT_FLOAT_EQ(lines[i].height, height);
    }
    // Scalars: "ab" 0-1, '\n' 2, '' at 3, '\n' 3, "three..." from 4.
    EXPECT_EQ(lines[0].first_char, 0u);
    EXPECT_EQ(lines[1].first_char, 3u);
    EXPECT_EQ(lines[2].first_char, 4u);
    EXPECT_GT(lines[3].first_char, 4u) << "the wrapped part starts further in";
    EXPECT_EQ(lines.back().first_char, 20u) << "counted in scalars, not bytes";

    // Only laid-out text has lines to tell about; a border and a default handle both give null.
    EXPECT_EQ(tree.formatted_text(tree.add(WidgetLayout{}, BorderWidget{})), nullptr);
    EXPECT_EQ(tree.formatted_text(WidgetHandle{}), nullptr);
}

TEST(UiVectorShapes, LinesAndRectanglesAsTriangles) {
    std::vector<VectorTriangle> out;
    // Half the thickness goes to each side of the line, so y 10 becomes 8 to 12. The ends stay
    // flush at x 10 and 30, without caps.
    add_vector_line(out, {10, 10}, {30, 10}, 4.0f, Color::rgb(1, 2, 3));
    ASSERT_EQ(out.size(), 2u);
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (const auto& t : out)
        for (glm::vec2 p : t.points) lo = glm::min(lo, p), hi = glm::max(hi, p);
    EXPECT_EQ(lo, glm::vec2(10, 8));
    EXPECT_EQ(hi, glm::vec2(30, 12));
    EXPECT_EQ(out[0].color, Color::rgb(1, 2, 3));
    // The function appends to the vector, so the two triangles of the first line are still there
    // and the count must stay at 2.
    add_vector_line(out, {5, 5}, {5, 5}, 2.0f, Color::WHITE);
    EXPECT_EQ(out.size(), 2u) << "a point draws nothing";

    out.clear();
    // The second pair is a size, not a corner: 6 by 4 gives an area of 24, whereas a corner at (6,
    // 4) would give 4.
    add_vector_rect(out, {2, 3}, {6, 4}, Color::WHITE);
    ASSERT_EQ(out.size(), 2u);
    // The two triangles cover the rectangle: their areas add up to it.
    float area = 0.0f;
    for (const auto& t : out) {
        const glm::vec2 a = t.points[1] - t.points[0], b = t.points[2] - t.points[0];
        // Half the cross product of two edges is the triangle's area; the absolute value makes the
        // winding irrelevant.
        area += std::abs(a.x * b.y - a.y * b.x) * 0.5f;
    }
    EXPECT_FLOAT_EQ(area, 24.0f);
}

}  // namespace ui_formatted_text_test
