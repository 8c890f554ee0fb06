#pragma once
// The console panel's texts: the newest output lines and the suggestion
// lines with the highlighted entry.
#include <cstddef>
#include <span>
#include <string>

#include "client/settings/game_settings.hpp"

namespace client::game_hud {

inline constexpr std::size_t CONSOLE_PANEL_LINES = 24;

// The last 24 lines, joined by line feeds.
std::string console_output_text(std::span<const std::string> log);
// One line per name: "> " for the highlighted entry (clamped to the last),
// then the name with a variable's value and help or a command's summary.
// The names must not be empty.
std::string console_suggestion_lines(std::span<const std::string> names, std::size_t selected,
                                     const GameSettings& settings);

}  // namespace client::game_hud
