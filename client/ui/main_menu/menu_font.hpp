#pragma once
// The fixed-width font of the career texts, so that their columns line up.
#include <optional>

#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class FontAsset;
}
namespace client::game_struct {
class Game;
}

namespace client::ui::main_menu {

using MenuFont = std::optional<quarn::ResourceHandle<quarn::FontAsset>>;

// The game's fixed-width font, read once; none (the default font) when it
// cannot be read.
MenuFont career_font(game_struct::Game& game);

}  // namespace client::ui::main_menu
