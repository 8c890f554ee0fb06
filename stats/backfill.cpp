/*
 * Fills in statistics a historical row lacks by scaling the counters it does have with fixed
 * shares. estimate_new_stats works field by field from one Old row and hands the weapon text to
 * backfill_weapon_stats, which makes two passes over the JSON: one to total the hits, one to write
 * each weapon's share. Fractions pass through the clamping converters before they become integers.
 * No state is kept between calls, so the same row gives the same estimate.
 */
#include "stats/backfill.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace stats {
namespace {

// Drops the fraction after clamping to 0 ... 2^32 - 1 (NaN gives 0).
std::uint32_t to_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint64_t to_u64(double v) {
    if (!(v > 0.0)) return 0;
    // The literal rounds to 2^64 as a double, so everything that reaches the cast below fits in 64
    // bits.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// The remainder after the larger splits, or 0 when they use it all up.
std::uint32_t remainder_of(std::uint32_t total, const std::array<std::uint32_t, 5>& split) {
    const std::int64_t rest = std::int64_t{total} - (std::int64_t{split[1]} + split[2] + split[3] + split[4]);
    return rest > 0 ? static_cast<std::uint32_t>(rest) : 0;
}

double number_or_zero(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::uint64_t whole_or_zero(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return 0;
    // Integers are read without passing through double, which is exact only up to 2^53. A count
    // written as 3.0 is a float and gives 0.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return std::uint64_t(it->get<std::int64_t>());
    return 0;
}

}  // namespace

NewStatEstimate estimate_new_stats(const Old& row) {
    NewStatEstimate out;
    const std::uint64_t samples = std::uint64_t{std::max(row.rounds_played, 1u)} * 50u;
    out.crosshair_samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples, 4294967295u));

    // 1000 degrees over 200 samples average 5, giving 3.0; without samples the result is 3.6.
    double e = row.preaim_samples == 0 ? 0.6 * 6.0 : row.preaim_deg_sum / double(row.preaim_samples) * 0.6;
    e = std::clamp(e, 1.5, 12.0);
    out.crosshair_deg_sum = e * double(out.crosshair_samples);

    out.wallbang_kills = to_u32(std::round(float(row.kills) * 0.039f));

    const double a = row.clutch_attempts;
    // 20 attempts give 5, 3, 1 and 1. Slot 0 must stay 0 until the next statement puts the
    // remaining 10 there.
    out.clutch_att = {0, to_u32(std::round(a * 0.25)), to_u32(std::round(a * 0.15)), to_u32(std::round(a * 0.07)),
                      to_u32(std::round(a * 0.03))};
    out.clutch_att[0] = remainder_of(row.clutch_attempts, out.clutch_att);

    const double w = row.clutch_wins;
    out.clutch_won = {0, to_u32(std::round(w * 0.25)), to_u32(std::round(w * 0.10)), to_u32(std::round(w * 0.04)),
                      to_u32(std::round(w * 0.01))};
    out.clutch_won[0] = remainder_of(row.clutch_wins, out.clutch_won);
    // Wins have their own shares, so a slot can exceed its attempts: 20 wins in 20 attempts put 12
    // in slot 0 against 10. The surplus is dropped, not moved.
    for (std::size_t i = 0; i < 5; ++i) out.clutch_won[i] = std::min(out.clutch_won[i], out.clutch_att[i]);

    out.weapon_stats = backfill_weapon_stats(row.weapon_stats, row.headshots, row.kills, row.damage_dealt);
    return out;
}

std::string backfill_weapon_stats(std::string_view text, std::uint32_t headshots, std::uint32_t kills,
                                  double damage_dealt) {
    // nlohmann::json keeps object members in a std::map: byte order on output.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::string(text);

    double total_hits = 0.0;
    for (const auto& [key, value] : doc.items()) {
        if (value.is_object()) total_hits += number_or_zero(value, "h");
    }
    const double ratio = kills == 0 ? 0.0 : double(headshots) / double(kills);
    for (auto& [key, value] : doc.items()) {
        if (!value.is_object()) continue;
        const double hits = number_or_zero(value, "h");
        const std::uint64_t k = whole_or_zero(value, "k");
        // With 2100.5 damage, 12 and 61 hits give 345 and 1755; separate rounding can miss the
        // total slightly.
        value["d"] = total_hits > 0.0 ? to_u64(std::round(hits * damage_dealt / total_hits)) : std::uint64_t{0};
        value["hs"] = std::min(k, to_u64(std::round(double(k) * ratio)));
    }
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace stats
