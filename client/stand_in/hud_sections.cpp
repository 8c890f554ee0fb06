// Until their sections are built: the buy menu, round summary, damage arcs
// and recap build and refresh nothing.
#include "client/game_hud/hud_sections.hpp"

namespace client::game_hud {

void build_buy_menu(Game&, const HudPass&) {}
void build_round_summary(Game&, const HudPass&) {}
void update_round_summary(Game&, const HudPass&) {}
void update_damage_indicators(Game&, const HudPass&) {}
void update_buy_menu(Game&, const HudPass&) {}
void update_match_recap(Game&, const HudPass&) {}

}  // namespace client::game_hud
