#pragma once
// The rating-history line chart: grid with value labels, the 1.0 reference,
// a dashed least-squares trend, the smoothed curve with a marker on the
// newest value, and three labels under the box.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>

#include "client/hud/ui_widget.hpp"
#include "foundation/math/color.hpp"

namespace quarn {
class UiContext;
}

namespace client::ui::main_menu {

struct ChartBox {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    // Screen size and scale unit.
    float screen_w = 0.0f, screen_h = 0.0f, s = 1.0f;
};

struct ChartLine {
    glm::vec2 begin{0.0f};
    glm::vec2 end{0.0f};
    float thickness = 1.0f;
};
struct ChartRect {
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
};
// One text widget of font size 11 s.
struct ChartLabel {
    std::string text;
    glm::vec2 position{0.0f};
    quarn::Color color;
};
// One vector image over the whole screen; the rectangles after the lines.
struct ChartGroup {
    quarn::Color color;
    std::vector<ChartLine> lines;
    std::vector<ChartRect> rects;
};
using ChartWidget = std::variant<ChartLabel, ChartGroup>;

// The chart's widgets in creation order; non-finite values are skipped and
// no values give nothing.
std::vector<ChartWidget> plan_progression_chart(const std::vector<std::pair<float, std::uint64_t>>& series,
                                                const ChartBox& box);

// Creates the planned widgets and appends their handles.
void build_progression_chart(const std::vector<std::pair<float, std::uint64_t>>& series, quarn::UiContext& ui,
                             std::vector<WidgetHandle>& widgets, const ChartBox& box);

}  // namespace client::ui::main_menu
