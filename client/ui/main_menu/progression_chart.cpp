/*
 * Draws a rating history as a line chart in two stages. plan_progression_chart works out labels
 * and groups of lines in screen positions without touching the interface, and
 * build_progression_chart turns that plan into widgets and appends their handles. Grid, trend and
 * curve share one vertical scale, taken from the finite values and some padding.
 */
#include "client/ui/main_menu/progression_chart.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/ui/main_menu/career_summary.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/ui/vector_shapes.hpp"

namespace client::ui::main_menu {

namespace {

const quarn::Color GRID{70, 70, 88, 255};
const quarn::Color LABEL{150, 150, 165, 255};
const quarn::Color REFERENCE{190, 150, 70, 220};
const quarn::Color REFERENCE_LABEL{190, 150, 70, 255};
const quarn::Color TREND{150, 150, 170, 255};
const quarn::Color CURVE{80, 215, 135, 255};

}  // namespace

std::vector<ChartWidget> plan_progression_chart(const std::vector<std::pair<float, std::uint64_t>>& series,
                                                const ChartBox& b) {
    std::vector<float> v;
    // The times are not used: points are spaced evenly by index, and the last one is labelled as
    // now, so the series must run from oldest to newest. Values that are not finite would spoil
    // the scale and are dropped.
    for (const auto& [value, time] : series)
        if (std::isfinite(value)) v.push_back(value);
    std::vector<ChartWidget> out;
    if (v.empty()) return out;
    const std::size_t n = v.size();
    const float s = b.s;

    float lo0 = std::numeric_limits<float>::infinity(), hi0 = -std::numeric_limits<float>::infinity();
    for (float x : v) lo0 = std::min(lo0, x), hi0 = std::max(hi0, x);
    // The minimum padding gives a flat series some height. For values from 0.9 to 1.1, 12% is
    // 0.024, so 0.03 is used and the scale runs from 0.87 to 1.13.
    const float pad = std::max((hi0 - lo0) * 0.12f, 0.03f);
    const float lo = lo0 - pad, hi = hi0 + pad;
    const float range = std::max(hi - lo, 0.0001f);
    // Screen y grows downwards, so hi lands on b.y and lo on b.y + b.h.
    const auto Y = [&](float value) { return b.y + b.h * (1.0f - (value - lo) / range); };

    ChartGroup grid{GRID, {}, {}};
    // Four lines split the height into thirds; on the 0.87 to 1.13 scale they are labelled 1.13,
    // 1.04, 0.96 and 0.87.
    for (int k = 0; k < 4; ++k) {
        const float yk = b.y + (float(k) / 3.0f) * b.h;
        grid.lines.push_back({{b.x, yk}, {b.x + b.w, yk}, std::max(s, 1.0f)});
        out.push_back(ChartLabel{fixed(hi - (float(k) / 3.0f) * range, 2), {b.x - 44.0f * s, yk - 7.0f * s}, LABEL});
    }
    out.push_back(std::move(grid));

    // The 1.0 line is drawn only when it falls strictly inside the scale; elsewhere it would lie
    // outside the plot or on its edge.
    if (lo < 1.0f && hi > 1.0f) {
        const float y1 = Y(1.0f);
        out.push_back(ChartGroup{REFERENCE, {{{b.x, y1}, {b.x + b.w, y1}, std::max(s, 1.0f)}}, {}});
        out.push_back(ChartLabel{"1.0", {b.x + b.w + 4.0f * s, y1 - 7.0f * s}, REFERENCE_LABEL});
    }

    // Sums for a least-squares line over the index. Values 1.0 and 1.2 give d = 1, slope 0.2 and
    // intercept 1.0.
    float sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float fi = float(i);
        sx += fi, sy += v[i], sxx += fi * fi, sxy += fi * v[i];
    }
    const float fn = float(n);
    const float d = fn * sxx - sx * sx;
    // One value makes d zero; the slope is then 0 and the trend lies flat at that value.
    const float slope = std::fabs(d) < 0.000001f ? 0.0f : (fn * sxy - sx * sy) / d;
    const float intercept = (sy - slope * sx) / fn;
    const float m = float(std::max<std::size_t>(n - 1, 1));
    const auto T = [&](float t) { return slope * t * m + intercept; };
    ChartGroup trend{TREND, {}, {}};
    for (int k = 0; k < 7; ++k) {
        // The trend is dashed: dash k covers fourteenths 2k to 2k + 1 of the width, leaving a gap
        // of the same length after it.
        const float t0 = float(2 * k) / 14.0f, t1 = float(2 * k + 1) / 14.0f;
        trend.lines.push_back({{b.x + b.w * t0, Y(T(t0))}, {b.x + b.w * t1, Y(T(t1))}, std::max(1.5f * s, 1.0f)});
    }
    out.push_back(std::move(trend));

    ChartGroup curve{CURVE, {}, {}};
    if (n >= 2) {
        glm::vec2 p(b.x, Y(v[0]));
        const float thickness = std::max(2.0f * s, 1.0f);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            // The first and last points are repeated as their own missing neighbours, so the end
            // pieces need no special case.
            const float p0 = v[i == 0 ? 0 : i - 1], p1 = v[i], p2 = v[i + 1], p3 = v[std::min(i + 2, n - 1)];
            for (int j = 1; j <= 12; ++j) {
                const float t = float(j) / 12.0f;
                // A Catmull-Rom spline: it gives p1 at t = 0 and p2 at t = 1, so the curve passes
                // through the real values.
                float c = 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                                  (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t * t * t);
                // The spline can overshoot between points; clamping keeps it inside the plot.
                c = std::clamp(c, lo, hi);
                const glm::vec2 q(b.x + (float(i) + t) / float(n - 1) * b.w, Y(c));
                curve.lines.push_back({p, q, thickness});
                p = q;
            }
        }
    }
    // A single game has no curve, so its marker sits in the middle of the width; otherwise it
    // marks the right end.
    const float f = n >= 2 ? 1.0f : 0.5f;
    curve.rects.push_back({{b.x + f * b.w - 3.0f * s, Y(v[n - 1]) - 3.0f * s}, {6.0f * s, 6.0f * s}});
    out.push_back(std::move(curve));

    const float below = b.y + b.h + 4.0f * s;
    out.push_back(ChartLabel{n == 1 ? std::string("start") : std::to_string(n - 1) + " ago", {b.x, below}, LABEL});
    out.push_back(ChartLabel{"now", {b.x + b.w - 30.0f * s, below}, LABEL});
    // High and low are the real extremes, not the padded limits of the scale.
    out.push_back(ChartLabel{"now " + fixed(v[n - 1], 2) + "   high " + fixed(hi0, 2) + "   low " + fixed(lo0, 2) +
                                 "   " + std::to_string(n) + " games",
                             {b.x - 44.0f * s, b.y + b.h + 20.0f * s}, LABEL});
    return out;
}

void build_progression_chart(const std::vector<std::pair<float, std::uint64_t>>& series, quarn::UiContext& ui,
                             std::vector<WidgetHandle>& widgets, const ChartBox& box) {
    for (ChartWidget& item : plan_progression_chart(series, box)) {
        if (auto* label = std::get_if<ChartLabel>(&item)) {
            quarn::TextWidget text;
            text.text = std::move(label->text);
            text.font_size = 11.0f * box.s;
            text.color = label->color;
            widgets.push_back(ui.add(quarn::WidgetLayout{label->position, 0.0f, 0.0f, true}, std::move(text)));
            continue;
        }
        const auto& group = std::get<ChartGroup>(item);
        if (group.lines.empty() && group.rects.empty()) continue;
        quarn::VectorImageWidget image;
        for (const ChartLine& l : group.lines)
            quarn::add_vector_line(image.triangles, l.begin, l.end, l.thickness, group.color);
        for (const ChartRect& r : group.rects) quarn::add_vector_rect(image.triangles, r.position, r.size, group.color);
        // The shapes already hold screen positions, so the image starts at the origin and spans
        // the screen; placing it at the box would shift them twice.
        widgets.push_back(
            ui.add(quarn::WidgetLayout{{0.0f, 0.0f}, box.screen_w, box.screen_h, true}, std::move(image)));
    }
}

}  // namespace client::ui::main_menu
