/*
 * Turns a player's match counters into one rating: a weighted sum of per-round averages plus a
 * constant offset. The game mode selects the weight table, and the bomb terms join the sum only in
 * competitive mode.
 */
#include "game/match_stats.hpp"

namespace game::stats {
namespace {

struct Weights {
    float deaths;
    float weighted_kills;
    float impact;
    float kast_pct;
    float damage;
    float flash_assists;
    float trade_kills;
    float plants;
    float defuses;
};

constexpr Weights CASUAL{-0.35f, 0.45f, 0.15f, 0.005f, 0.004f, 0.2f, 0.1f, 0.0f, 0.0f};
constexpr Weights COMP{-0.53f, 0.35f, 0.24f, 0.0073f, 0.0032f, 0.3f, 0.15f, 0.45f, 0.7f};

float f(std::uint32_t v) { return static_cast<float>(v); }

}  // namespace

float skill_rating(const PlayerMatchStats& s, GameMode mode) {
    // Guards the divisions below; the result is a plain 0, without the offset added at the end.
    if (s.rounds_played == 0) return 0.0f;
    const float r = f(s.rounds_played);
    auto per_round = [r](float v) { return v / r; };

    // One 3k, one opening kill and one clutch win give 1 + 0.5 + 1 = 2.5.
    float impact = f(s.multi_3k) + 0.5f * f(s.multi_2k);
    impact = impact + 1.5f * f(s.multi_4k);
    impact = impact + 2.0f * f(s.multi_5k);
    impact = 0.5f * f(s.opening_kills) + impact;
    impact = f(s.clutch_wins) + impact;
    const float kast_pct = per_round(f(s.kast_rounds)) * 100.0f;

    const bool comp = mode == GameMode::Comp;
    const Weights& w = comp ? COMP : CASUAL;
    float rating = per_round(f(s.deaths)) * w.deaths;
    rating += per_round(s.weighted_kills) * w.weighted_kills;
    rating += per_round(impact) * w.impact;
    // This term is a percentage, not a fraction: 70 in competitive play adds 70 * 0.0073 = 0.511.
    rating += kast_pct * w.kast_pct;
    rating += per_round(s.damage_dealt) * w.damage;
    rating += per_round(f(s.flash_assists)) * w.flash_assists;
    rating += per_round(f(s.trade_kills)) * w.trade_kills;
    // The bomb counts only in competitive play.
    if (comp) {
        rating += per_round(f(s.plants)) * w.plants;
        rating += per_round(f(s.defuses)) * w.defuses;
    }
    return rating + 0.16f;
}

}  // namespace game::stats
