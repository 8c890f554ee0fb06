#pragma once
// The home screen's career summary and rank toggle, and the rating series
// both charts draw.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/settings/game_settings.hpp"
#include "client/settings/local_stats.hpp"

namespace client::ui::main_menu {

// Played matches, a last match or a rating point.
bool has_career_data(const LocalStats& stats);

// The world rank the mode picks: (rank, total, mode word), or none when the
// picked mode's rank is 0 or Auto finds none.
struct ShownRank {
    std::uint32_t rank = 0;
    std::uint32_t total = 0;
    std::string_view mode;
};
std::optional<ShownRank> shown_rank(const game::protocol::messages::PlayerRanks& ranks, HomeRankMode mode);

std::string career_summary_text(const LocalStats& stats, HomeRankMode mode);
std::string rank_toggle_label(const LocalStats& stats, HomeRankMode mode);

// The last 50 rating points, oldest first: the career rating when above 0,
// else the match rating, with the time stamp.
std::vector<std::pair<float, std::uint64_t>> rating_series(const LocalStats& stats);

// Fixed-point with the given decimals.
std::string fixed(float value, int decimals);
// The value in that form plus the suffix when above 0, else "-".
std::string positive(float v, int decimals, std::string_view suffix = "");

}  // namespace client::ui::main_menu
