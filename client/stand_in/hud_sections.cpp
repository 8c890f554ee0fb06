// Until their sections are built: the
// scoreboard, buy menu, round summary, console, damage arcs, recap and
// player card build and refresh nothing.
#include "client/game_hud/hud_sections.hpp"

namespace client::game_hud {

void build_scoreboard(Game&, const HudPass&) {}
void build_buy_menu(Game&, const HudPass&) {}
void build_round_summary(Game&, const HudPass&) {}
void build_console(Game&, const HudPass&) {}
void update_round_summary(Game&, const HudPass&) {}
void update_console(Game&, const HudPass&) {}
void update_damage_indicators(Game&, const HudPass&) {}
void update_scoreboard_visibility(Game&, const HudPass&) {}
void update_buy_menu(Game&, const HudPass&) {}
void update_match_recap(Game&, const HudPass&) {}
void update_scoreboard_rows(Game&, const HudPass&) {}
void update_player_card(Game&, const HudPass&) {}

}  // namespace client::game_hud
