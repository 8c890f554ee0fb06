/*
 * Turns the stored player stats into the home screen's text block, the label of its rank toggle
 * and the points of its rating charts. No state is kept here; results are built afresh from the
 * arguments. The text builder stops early when there is no data, otherwise it picks the rank line
 * by mode and appends padded rows, with a dash where a figure has no value.
 */
#include "client/ui/main_menu/career_summary.hpp"

#include <fmt/core.h>

namespace client::ui::main_menu {

bool has_career_data(const LocalStats& stats) {
    return stats.career.matches > 0 || stats.last_match.has_value() || !stats.rating_history.empty();
}

std::optional<ShownRank> shown_rank(const game::protocol::messages::PlayerRanks& ranks, HomeRankMode mode) {
    const auto pick = [](const game::protocol::messages::ModeRank& r, std::string_view word) -> std::optional<ShownRank> {
        // Rank 0 means unranked and gives no result. The mode word views a string literal, so it
        // stays valid however long the result is kept.
        if (r.rank == 0) return std::nullopt;
        return ShownRank{r.rank, r.total, word};
    };
    switch (mode) {
        case HomeRankMode::Competitive: return pick(ranks.comp, "competitive");
        case HomeRankMode::Casual: return pick(ranks.casual, "casual");
        // Auto tries competitive first, then casual: with competitive rank 0 and casual rank 12 of
        // 300 the result is 12, 300, "casual".
        case HomeRankMode::Auto: break;
    }
    if (auto r = pick(ranks.comp, "competitive")) return r;
    return pick(ranks.casual, "casual");
}

std::string fixed(float value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

// Zero, negative values and NaN all give the dash, since none of them compares above 0.
std::string positive(float v, int decimals, std::string_view suffix) {
    return v > 0.0f ? fixed(v, decimals) + std::string(suffix) : std::string("-");
}

namespace {

std::string row(std::string_view label, const std::string& value) { return fmt::format("{:<10}{}\n", label, value); }


}  // namespace

std::string career_summary_text(const LocalStats& stats, HomeRankMode mode) {
    if (!has_career_data(stats)) return "YOUR STATS\n----------\nPlay a match to start\ntracking your stats.";
    const auto& c = stats.career;
    std::string out = "YOUR STATS\n----------\n";
    if (auto r = shown_rank(stats.ranks, mode))
        out += fmt::format("WORLD RANK  #{} of {} ({})\n", r->rank, r->total, r->mode);
    else
        out += "WORLD RANK  unranked (need 5)\n";
    float rating = 0.0f;
    if (!stats.rating_history.empty()) {
        const RatingPoint& last = stats.rating_history.back();
        rating = last.career_rating > 0.0f ? last.career_rating : last.match_rating;
    }
    out += row("RATING", positive(rating, 2));
    // The match count decides on the dash, not the result, so a player with matches but no wins
    // sees "0%". 7 wins in 12 matches give "58%".
    out += row("WIN RATE", c.matches > 0 ? fixed(float(c.wins) / float(c.matches) * 100.0f, 0) + "%" : "-");
    out += row("K/D", positive(c.kd, 2));
    out += row("ADR", positive(c.adr, 1));
    out += row("KAST", positive(c.kast * 100.0f, 1, "%"));
    out += row("HS%", positive(c.hs_pct * 100.0f, 1, "%"));
    out += row("HEAD ACC", positive(c.head_acc * 100.0f, 1, "%"));
    out += row("ACCURACY", positive(c.accuracy * 100.0f, 1, "%"));
    out += row("PREAIM", positive(c.preaim_deg, 1, " deg"));
    out += row("REACTION", positive(c.reaction_ms, 0, "ms"));
    out += row("TTD", positive(c.ttd_ms, 0, "ms"));
    // Widened before the addition so the sum cannot wrap at 32 bits. 9 kills and 15 deaths give 24
    // openings and "37.5%".
    const std::uint64_t openings = std::uint64_t(c.opening_kills) + c.opening_deaths;
    out += row("OPENING", openings > 0 ? fixed(float(c.opening_kills) / float(openings) * 100.0f, 1) + "%" : "-");
    out += row("CLUTCH",
               c.clutch_attempts > 0 ? fixed(float(c.clutch_wins) / float(c.clutch_attempts) * 100.0f, 1) + "%" : "-");
    out += row("MATCHES", std::to_string(c.matches));
    if (const auto& m = stats.last_match) {
        out += "\nLAST MATCH\n----------\n";
        out += fmt::format("{}-{}   {} rtg\n", m->kills, m->deaths, fixed(m->rating, 2));
        out += fmt::format("ADR {}   KAST {}%\n", fixed(m->adr, 0), fixed(m->kast * 100.0f, 0));
    }
    return out;
}

// Names the mode opposite to the one on show. Auto with no competitive rank shows casual or
// nothing, so the offer is competitive.
std::string rank_toggle_label(const LocalStats& stats, HomeRankMode mode) {
    const bool to_competitive =
        mode == HomeRankMode::Casual || (mode == HomeRankMode::Auto && stats.ranks.comp.rank == 0);
    return to_competitive ? "[ Switch to Competitive ]" : "[ Switch to Casual ]";
}

std::vector<std::pair<float, std::uint64_t>> rating_series(const LocalStats& stats) {
    const auto& h = stats.rating_history;
    // The size is compared before subtracting because an unsigned difference would wrap on a short
    // history. 73 points start at index 23.
    const std::size_t first = h.size() > 50 ? h.size() - 50 : 0;
    std::vector<std::pair<float, std::uint64_t>> out;
    out.reserve(h.size() - first);
    for (std::size_t i = first; i < h.size(); ++i)
        out.emplace_back(h[i].career_rating > 0.0f ? h[i].career_rating : h[i].match_rating, h[i].ts_unix);
    return out;
}

}  // namespace client::ui::main_menu
