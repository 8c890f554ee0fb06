/*
 * Turns a player's raw aim counters into six optional ratios, and a history of such ratios into a
 * median and scale to compare them with. Rows can be judged singly, or first merged by
 * sum_metric_rows, whose totals have the same shape and can go through suspicion_metrics too. Each
 * ratio has its own sample minimum, and a baseline needs a minimum number of values. The functions
 * keep no state between calls; format_z_list renders finished scores as text.
 */
#include "stats/suspicion_metrics.hpp"

#include "stats/counts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace stats {

namespace {

constexpr std::size_t kBaselineMinimum = 30;
constexpr double kMadScale = 1.4826;
constexpr double kSmallestScale = 2.220446049250313e-16;

// The minimum is tested first, so a zero sample count, whose floating-point division gives NaN or
// infinity, is merely absent and leaves the count of non-finite values alone.
std::optional<double> present(bool enough, double value, std::size_t* non_finite) {
    if (!enough) return std::nullopt;
    if (!std::isfinite(value)) {
        if (non_finite) ++*non_finite;
        return std::nullopt;
    }
    return value;
}


// Element n / 2 of the values once sorted.
double upper_middle(std::vector<double>& values) {
    // Needs at least one value: with none, middle would be end() and could not be read. Of 40
    // values it picks index 20.
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

}  // namespace

SuspicionMetrics suspicion_metrics(const MetricRow& r, std::size_t* non_finite) {
    // Widened before adding, so three counters near the 32-bit maximum cannot wrap.
    const std::uint64_t hits = std::uint64_t{r.hits_head} + r.hits_body + r.hits_limb;
    SuspicionMetrics m;
    // Errors and reaction times are negated because smaller ones are more suspicious: 400 ms over
    // 4 samples becomes -100, and 4 ms over 4 becomes -1, the higher value.
    m[0] = present(r.preaim_samples >= 8, -r.preaim_deg_sum / double(r.preaim_samples), non_finite);
    m[1] = present(r.ttd_offangle_samples >= 4, -r.ttd_offangle_ms_sum / double(r.ttd_offangle_samples), non_finite);
    m[2] = present(r.occluded_ticks >= 200, double(r.wallaim_ticks) / double(r.occluded_ticks), non_finite);
    m[3] = present(r.kills >= 3, double(r.kills_while_blind) / double(r.kills), non_finite);
    m[4] = present(hits >= 15, double(r.hits_head) / double(hits), non_finite);
    m[5] = present(r.shots_set >= 15, double(r.fast_stop_shots) / double(r.shots_set), non_finite);
    return m;
}

MetricRow sum_metric_rows(std::span<const MetricRow> rows) {
    MetricRow t;
    if (!rows.empty()) t.user_id = rows.front().user_id;
    for (const MetricRow& r : rows) {
        t.kills = add_saturating(t.kills, r.kills);
        t.preaim_deg_sum += r.preaim_deg_sum;
        t.preaim_samples = add_saturating(t.preaim_samples, r.preaim_samples);
        t.ttd_offangle_ms_sum += r.ttd_offangle_ms_sum;
        t.ttd_offangle_samples = add_saturating(t.ttd_offangle_samples, r.ttd_offangle_samples);
        t.wallaim_ticks = add_saturating(t.wallaim_ticks, r.wallaim_ticks);
        t.occluded_ticks = add_saturating(t.occluded_ticks, r.occluded_ticks);
        t.kills_while_blind = add_saturating(t.kills_while_blind, r.kills_while_blind);
        t.hits_head = add_saturating(t.hits_head, r.hits_head);
        t.hits_body = add_saturating(t.hits_body, r.hits_body);
        t.hits_limb = add_saturating(t.hits_limb, r.hits_limb);
        t.fast_stop_shots = add_saturating(t.fast_stop_shots, r.fast_stop_shots);
        t.shots_set = add_saturating(t.shots_set, r.shots_set);
    }
    return t;
}

MetricBaseline median_mad(std::span<const double> samples) {
    if (samples.size() < kBaselineMinimum) return {};
    std::vector<double> values(samples.begin(), samples.end());
    const double median = upper_middle(values);
    // The first call reordered the copy, which is harmless as deviations need no order.
    for (double& v : values) v = std::fabs(v - median);
    const double scale = upper_middle(values) * kMadScale;
    return MetricBaseline{.valid = scale > kSmallestScale, .median = median, .scale = scale};
}

std::string format_z_list(std::span<const double> zs) {
    std::string out = "[";
    for (std::size_t i = 0; i < zs.size(); ++i) {
        if (i > 0) out += ", ";
        // Halves round away from zero, so 0.25 gives 0.3; -0.04 becomes negative zero and keeps
        // its sign in the text.
        const double rounded = std::round(zs[i] * 10.0) / 10.0;
        // Room for the longest fixed form of a double.
        char text[400];
        const auto [end, ec] = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed);
        std::string_view written(text, ec == std::errc{} ? std::size_t(end - text) : 0);
        out += written;
        // Whole numbers come out of to_chars without a point, so 7 needs the suffix; infinities
        // and NaN must not get it.
        if (std::isfinite(rounded) && written.find('.') == std::string_view::npos) out += ".0";
    }
    out += "]";
    return out;
}

}  // namespace stats
