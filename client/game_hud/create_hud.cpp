/*
 * Builds the whole HUD in one go and records which top-level widgets belong to it.
 * Game::create_hud picks the first user interface and hands it to the free create_hud, which notes
 * the root's existing children, loads the font and adds the overlays and the crosshair. The
 * section builders then run with one shared HudPass, so they agree on scale and screen size.
 * Finally the root's children are compared with the noted ones to fill `hud_handles`.
 */
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "client/ui/crosshair_build.hpp"
#include "client/ui/hud/hud_scale.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/ui/font_atlas.hpp"

namespace client::game_hud {

namespace {

constexpr std::string_view log_target = "client::ui::hud";

// Loads the font once; later calls keep it. A failed read or parse only logs a warning and leaves
// `hud_font` empty, so code that uses the font has to test for it.
void load_hud_font(Game& game) {
    if (game.hud_font) return;
    auto bytes = quarn::read_file(HUD_FONT_PATH);
    if (!bytes) {
        quarn::log::warn(log_target, "Failed to read HUD font {}: {}", HUD_FONT_PATH, bytes.error().message);
        return;
    }
    auto font = quarn::FontAsset::from_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!font) {
        quarn::log::warn(log_target, "Failed to parse HUD font: {}", font.error());
        return;
    }
    game.hud_font = quarn::ResourceHandle<quarn::FontAsset>::new_embedded(std::move(*font));
    quarn::log::info(log_target, "Loaded HUD font: {}", HUD_FONT_PATH);
}

// A border the size of the screen whose fill alpha the refresh changes.
WidgetHandle full_screen_overlay(quarn::UiContext& ui, glm::vec2 screen, quarn::Color fill) {
    quarn::BorderWidget border;
    border.fill = fill;
    return ui.add(quarn::WidgetLayout{{0.0f, 0.0f}, screen.x, screen.y, true}, border);
}

// An empty current slot counts as the knife, so the crosshair has a configuration to start from.
game::weapon::WeaponType held_weapon_kind(const Game& game) {
    const auto& inv = game.player.weapons;
    const game::weapon::Weapon* w = inv.slot_weapon(inv.current_slot);
    return w ? w->type() : game::weapon::WeaponType::Knife;
}

}  // namespace

void create_hud(Game& game, quarn::UiContext& ui) {
    quarn::log::info(log_target, "Creating HUD...");
    const quarn::Widget* root = ui.tree().get(ui.root());
    // Has to be taken before the first widget is added, or that widget would count as foreign and
    // be missing from `hud_handles`.
    const std::unordered_set<WidgetHandle> before(root->children.begin(), root->children.end());
    const glm::vec2 screen = ui.screen_size();
    // The frame time is zero because building advances no timers.
    const HudPass pass{ui, ui::hud::hud_scale(game.settings.hud_scale, screen.y), screen, 0.0f};
    // Comes before the sections because they copy the font handle into their widgets while
    // building.
    load_hud_font(game);

    game.flash_overlay = full_screen_overlay(ui, screen, quarn::Color::rgba(0, 0, 0, 255));
    game.smoke_overlay = full_screen_overlay(ui, screen, quarn::Color::rgba(115, 115, 120, 0));
    game.bomb_death_overlay = full_screen_overlay(ui, screen, quarn::Color::rgba(255, 110, 30, 0));
    game.crosshair = crosshair::build(
        ui, game.settings.crosshair.config_for_slot(client::for_weapon(held_weapon_kind(game))), screen * 0.5f,
        game.crosshair_runtime, screen, true);

    build_player_readouts(game, pass);
    build_debug_overlay_panel(game, pass);
    build_phase_banner(game, pass);
    build_kill_feed(game, pass);
    build_spectator_lines(game, pass);
    build_voice_panel(game, pass);
    build_scoreboard(game, pass);
    build_buy_menu(game, pass);
    build_round_summary(game, pass);
    build_map_vote(game, pass);
    build_announcements(game, pass);
    build_scope_overlay(game, pass);
    build_chat(game, pass);
    build_console(game, pass);
    build_match_prompts(game, pass);
    build_bomb_status(game, pass);

    // Cleared first so that building again does not append to the handles of an earlier HUD.
    game.hud_handles.clear();
    // The root is looked up again because the tree has grown since `root` was fetched and that
    // pointer may no longer hold. Only direct children are listed, so nested widgets are not in
    // the logged count.
    for (WidgetHandle h : ui.tree().get(ui.root())->children)
        if (!before.contains(h)) game.hud_handles.push_back(h);
    quarn::log::info(log_target, "HUD created ({} widgets)", game.hud_handles.size());
}

}  // namespace client::game_hud

namespace client::game_struct {

void Game::create_hud(quarn::PluginContext& context) {
    game_hud::create_hud(*this, ui_access::first_user_interface(context.user_interfaces));
}

}  // namespace client::game_struct
