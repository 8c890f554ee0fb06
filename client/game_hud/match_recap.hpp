#pragma once
// The post-match recap's awards and text, exposed for their tests.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/game_hud/hud_sections.hpp"
#include "game/stats_records.hpp"
#include "game/team.hpp"

namespace client::game_hud {

// One title per row at most (empty: none), in the rows' order: each award in
// table order goes to the largest qualifying value among the rows still
// without one, the earlier row on a tie.
std::vector<std::string_view> assign_recap_awards(std::span<const game::protocol::messages::MatchStatLine> rows);

// The whole recap: the result, the column header, then Red and Blue rows by
// rating, each with its award.
std::string compose_match_recap(std::span<const game::protocol::messages::MatchStatLine> rows, game::Team winner,
                                std::uint32_t red_score, std::uint32_t blue_score);

// The recap panel and its text, hidden; built with the round summary.
void build_match_end_panel(Game& game, const HudPass& pass);

// A panel's height set to its text's laid-out height plus the 24-unit inset
// above and below; left alone while the text has no finite height above 1.
void fit_panel_to_text(const HudPass& pass, WidgetHandle panel, WidgetHandle text);

}  // namespace client::game_hud
