/*
 * Supplies the career page's font, loading it on first use and sharing it with the HUD through one
 * field of the game.
 */
#include "client/ui/main_menu/menu_font.hpp"

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/ui/main_menu/menu_lines.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/ui/font_atlas.hpp"

namespace client::ui::main_menu {

MenuFont career_font(game_struct::Game& game) {
    // The HUD reads the same file into the same field.
    if (game.hud_font) return game.hud_font;
    auto bytes = quarn::read_file(game_hud::HUD_FONT_PATH);
    if (!bytes) {
        quarn::log::warn(LOG_TARGET, "Failed to read career font {}: {}", game_hud::HUD_FONT_PATH, bytes.error().message);
        // The field stays empty after a failure, so the caller gets no font and the next call
        // reads the file again.
        return std::nullopt;
    }
    auto font = quarn::FontAsset::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!font) {
        quarn::log::warn(LOG_TARGET, "Failed to parse career font: {}", font.error());
        return std::nullopt;
    }
    // Stored before returning, so later calls take the early return above and skip reading and
    // parsing.
    game.hud_font = quarn::ResourceHandle<quarn::FontAsset>::new_embedded(std::move(*font));
    return game.hud_font;
}

}  // namespace client::ui::main_menu
