#pragma once
// The crosshair editor: the loadout's slots edited row by row, presets,
// share codes through the clipboard, and the lines that show it all.
#include <cstdint>
#include <string>
#include <vector>

#include "client/settings/crosshair.hpp"
#include "client/ui/menu_types.hpp"

namespace client::game_struct {
class Game;
}

namespace client::crosshair_editor {

// The palette name of the colour's RGB, else "#RRGGBB".
std::string crosshair_color_name(const Rgba8& color);
// The palette entry `delta` steps from the colour's (an unknown colour
// counts as the first), alpha 220.
Rgba8 cycle_crosshair_color(const Rgba8& color, std::int32_t delta);

// The configuration the selected slot shows: its override, or the default.
const CrosshairConfig& target_config(const game_struct::Game& game);

std::vector<MenuLine> generate_crosshair_editor_lines(const game_struct::Game& game);

// Left (-1), Right (+1), or Enter on a toggle.
void adjust_crosshair_editor(game_struct::Game& game, std::int32_t delta);

}  // namespace client::crosshair_editor
