#pragma once
// The toolkit's widgets: a record of what every widget has (position in its
// canvas, size, visibility, place in the tree, laid-out bounds) and the
// widget's kind with its own settings.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/ui/draw_list.hpp"

namespace quarn {

class FontAsset;
class TextureAsset;
struct Widget;
using WidgetHandle = PoolHandle<Widget>;

enum class HorizontalAlignment : std::uint8_t { Left, Center, Right };

// A colour over the Unicode scalars [start, end) of a text.
struct TextRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Color color;
    bool operator==(const TextRun&) const = default;
};

struct TextShadow {
    Color color = Color::BLACK;
    glm::vec2 offset{1.0f, 1.0f};
};

struct TextWidget {
    std::string text;
    // None takes the tree's default font.
    ResourceHandle<FontAsset> font;
    float font_size = 14.0f;
    bool wrap = false;
    HorizontalAlignment alignment = HorizontalAlignment::Left;
    bool vertical_center = false;
    Color color = Color::WHITE;
    std::optional<TextShadow> shadow;
    // Later runs win where they overlap.
    std::vector<TextRun> runs;
};

struct Thickness {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    static constexpr Thickness uniform(float v) { return {v, v, v, v}; }
};

// A filled box with an outline drawn inside its edge, holding at most one
// child placed inside the margins.
struct BorderWidget {
    Color fill = Color::TRANSPARENT;
    Color outline = Color::TRANSPARENT;
    Thickness outline_thickness;
    Thickness margins;
};

// Places its children at their positions.
struct CanvasWidget {};

struct VectorTriangle {
    std::array<glm::vec2, 3> points{};
    Color color;
};

// Triangles in the widget's own pixels.
struct VectorImageWidget {
    std::vector<VectorTriangle> triangles;
};

// A texture stretched over the widget's size (no size: nothing shows).
struct ImageWidget {
    ResourceHandle<TextureAsset> texture;
};

using WidgetKind = std::variant<TextWidget, BorderWidget, CanvasWidget, VectorImageWidget, ImageWidget>;

// What every widget is given when it is made.
struct WidgetLayout {
    // Pixels from the parent canvas's top-left; a border places its child
    // by its margins instead.
    glm::vec2 position{0.0f};
    // 0 or less: the widget's own size.
    float width = 0.0f;
    float height = 0.0f;
    bool visible = true;
};

struct Widget {
    WidgetLayout layout;
    WidgetKind kind;
    WidgetHandle parent;
    std::vector<WidgetHandle> children;
    // Screen pixels from the last layout.
    UiRect bounds;
};

}  // namespace quarn
