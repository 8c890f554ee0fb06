// Until their sections are built: the
// scoreboard, console and player card build and refresh nothing.
#include "client/game_hud/hud_sections.hpp"

namespace client::game_hud {

void build_scoreboard(Game&, const HudPass&) {}
void build_console(Game&, const HudPass&) {}
void update_console(Game&, const HudPass&) {}
void update_scoreboard_visibility(Game&, const HudPass&) {}
void update_scoreboard_rows(Game&, const HudPass&) {}
void update_player_card(Game&, const HudPass&) {}

}  // namespace client::game_hud
