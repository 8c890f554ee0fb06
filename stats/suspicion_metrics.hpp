#pragma once
// The per-match aim metrics the automatic checks compare with a mode's
// history, and the robust baseline (median and scaled MAD) they use.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace stats {

// One match_players row as the checks read it.
struct MetricRow {
    std::int64_t user_id = 0;
    std::uint32_t kills = 0;
    double preaim_deg_sum = 0.0;
    std::uint32_t preaim_samples = 0;
    double ttd_offangle_ms_sum = 0.0;
    std::uint32_t ttd_offangle_samples = 0;
    std::uint32_t wallaim_ticks = 0;
    std::uint32_t occluded_ticks = 0;
    std::uint32_t kills_while_blind = 0;
    std::uint32_t hits_head = 0;
    std::uint32_t hits_body = 0;
    std::uint32_t hits_limb = 0;
    std::uint32_t fast_stop_shots = 0;
    std::uint32_t shots_set = 0;
};

inline constexpr std::size_t kMetricCount = 6;

// neg_preaim_error, neg_offangle_ttd, wallaim_ratio, blind_kill_ratio,
// head_hit_ratio, fast_stop_ratio; higher is more suspicious for each.
// A metric is absent below its sample minimum.
using SuspicionMetrics = std::array<std::optional<double>, kMetricCount>;

// Weights of the metrics in the closet score.
inline constexpr std::array<double, kMetricCount> kClosetWeights{1.0, 2.0, 2.0, 1.5, 0.5, 1.0};

struct MetricBaseline {
    bool valid = false;
    double median = 0.0;
    double scale = 0.0;
};

// A non-finite value (only a damaged row gives one) counts as absent; the
// number of such values is added to *non_finite.
SuspicionMetrics suspicion_metrics(const MetricRow& row, std::size_t* non_finite = nullptr);

// Sums of counters and sums over rows (the closet check's totals), counters
// saturating at the 32-bit maximum.
MetricRow sum_metric_rows(std::span<const MetricRow> rows);

// Median and scale at index n / 2 of the sorted values and deviations;
// invalid below 30 values or when the scale is not above the double epsilon.
MetricBaseline median_mad(std::span<const double> samples);

// "[6.4, 9.1, 7.0, -0.3]": each z rounded to one decimal, written as the
// shortest text that reads back, never in exponent form, always with a
// fractional digit.
std::string format_z_list(std::span<const double> zs);

}  // namespace stats
