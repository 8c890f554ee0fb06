#pragma once
// The career page's overview text (its tables are Game's).
#include <string>

#include "client/settings/game_settings.hpp"
#include "client/settings/local_stats.hpp"

namespace client::ui::main_menu {

// The world rank line and fifteen value lines, each ending with a newline.
std::string career_overview_text(const LocalStats& stats, HomeRankMode mode);

}  // namespace client::ui::main_menu
