// The per-frame driver of everything that is not the in-game HUD, its steps
// in order.
#include <algorithm>
#include <unordered_set>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/effects/round_reset.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/ui/main_menu/display_settings.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/graphics/window.hpp"
#include "foundation/ui/draw_list.hpp"

namespace client::game_struct {

namespace {

void step_home_scene(Game& game, quarn::PluginContext& context) {
    const bool wanted = game.game_state == GameState::MainMenu && !game.network;
    if (wanted && !game.menu_scene_built) game.build_menu_scene(context);
    else if (!wanted && game.menu_scene_built) game.teardown_menu_scene(context);
}

// Every way of dropping the connection (the menu, a time-out, a refusal)
// ends here without one, and what the match put on screen goes with it: its
// HUD, its effects, and the other players with their rigs, ragdolls,
// outlines and name tags. The local player's camera stops following its
// last tick, so the home set's camera pose holds.
void step_drop_match(Game& game, quarn::PluginContext& context) {
    if (game.network) return;
    if (!game.hud_created && !game.last_physics_time && game.remote_players.empty()) return;
    if (game.hud_created)
        if (quarn::UiContext* ui = ui_access::any_user_interface(context.user_interfaces))
            game_hud::tear_down_hud(game, *ui);
    game.last_physics_time.reset();
    game.remote_players.clear();
    game.interp_tracks.clear();
    game.pending_ragdolls.clear();
    game.pending_clear_ragdolls = true;
    quarn::Scene* scene = game.scene.is_none() ? nullptr : context.scenes.try_get(game.scene);
    if (!scene) return;
    round_reset::reset_round_visuals(game, *scene);
    // The map's reflection probes, picked each frame from where the player
    // stood, would light the home set with the match's light.
    scene->active_hdri_probes = {};
    scene->hdri_probe_blend = 0.0f;
    // With nobody left, the per-frame pass takes every player's pieces away.
    if (context.resource_manager) game.update_remote_characters(*scene, 0.0f, *context.resource_manager);
}

void step_screenshots(Game& game, quarn::PluginContext& context) {
    const float interval = game.config.screenshot_interval;
    if (!(interval > 0.0f) || !game.menu_scene_built) return;
    game.last_screenshot_time += context.dt;
    if (game.last_screenshot_time < interval) return;
    game.last_screenshot_time = 0.0f;
    game.capture_screenshot(context, std::string("home_menu"));
}

void destroy_menu_tree(Game& game, quarn::UiContext& ui) {
    for (WidgetHandle h : game.menu_handles) ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Remove{}));
    game.menu_handles.clear();
    game.menu_chart_bars.clear();
    game.menu_dashboard.clear();
    for (WidgetHandle* h : {&game.menu_text, &game.menu_background, &game.menu_title, &game.menu_rank_toggle,
                            &game.menu_version, &game.menu_stats_text, &game.menu_chart_label})
        *h = WidgetHandle{};
    game.menu_created = false;
}

bool is_crosshair(const Game& game, WidgetHandle h) { return h == game.crosshair.root || h == game.crosshair.image; }

// The child of the root a widget is drawn under.
WidgetHandle top_level(const quarn::UiContext& ui, WidgetHandle h) {
    for (const quarn::Widget* w = ui.tree().get(h); w && !w->parent.is_none() && w->parent != ui.root();
         w = ui.tree().get(h))
        h = w->parent;
    return h;
}

// Over a live match the menus and the loading screen of a map change lie
// above the HUD, built after the menu tree; the crosshair editor's crosshair,
// which shows the slot edited, lies above them. Tree order is drawing order.
bool hud_over_menu(const Game& game, const quarn::UiContext& ui) {
    if (!game.hud_created || game.menu_background.is_none()) return false;
    const auto& order = ui.tree().get(ui.root())->children;
    const auto menu_at = std::find(order.begin(), order.end(), game.menu_background);
    if (menu_at == order.end()) return false;
    const std::unordered_set<WidgetHandle> above(menu_at + 1, order.end());
    const bool preview = game.game_state == GameState::CrosshairEditor;
    return std::ranges::any_of(game.hud_handles, [&](WidgetHandle h) {
        return !(preview && is_crosshair(game, h)) && above.contains(top_level(ui, h));
    });
}

bool crosshair_under_menu(const Game& game, const quarn::UiContext& ui) {
    if (!game.hud_created || game.crosshair.root.is_none() || game.menu_background.is_none()) return false;
    const auto& order = ui.tree().get(ui.root())->children;
    const auto menu_at = std::find(order.begin(), order.end(), game.menu_background);
    return std::find(order.begin(), menu_at, top_level(ui, game.crosshair.root)) != menu_at;
}

void step_widget_tree(Game& game, quarn::PluginContext& context) {
    quarn::UiContext& ui = *ui_access::any_user_interface(context.user_interfaces);
    if (auto* gc = context.graphics_context.initialized(); gc && gc->window) {
        const quarn::PhysicalSize inner = gc->window->inner_size();
        if (inner.width > 0 && inner.height > 0) {
            const glm::vec2 size(float(inner.width), float(inner.height));
            if (ui.screen_size() != size) ui.tree().set_screen_size(size);
            if (game.menu_created && (ui.screen_size() != game.menu_built_size || game.stats_panel_dirty))
                destroy_menu_tree(game, ui);
        }
    }
    if (game.menu_created && hud_over_menu(game, ui)) destroy_menu_tree(game, ui);
    if (!game.menu_created) {
        game.construct_menu_user_interface(context.user_interfaces);
        game.menu_created = true;
    }
    game.stats_panel_dirty = false;
    // The crosshair's refresh after the state machine builds it anew, last.
    if (game.game_state == GameState::CrosshairEditor && crosshair_under_menu(game, ui))
        game.crosshair_pending_rebuild = true;
}

// How long an idle menu keeps drawing every step once it starts to idle.
constexpr float MENU_SETTLE_SECONDS = 2.0f;

bool menu_idles(const Game& game) {
    const bool menu = game.game_state == GameState::MainMenu || game.game_state == GameState::SettingsMenu ||
                      game.game_state == GameState::CrosshairEditor || game.game_state == GameState::ServerBrowser;
    // Scripted runs, screenshots and background windows keep their pace.
    return menu && !game.network && !game.config.test_scenario && !game.config.background_window &&
           !(game.config.screenshot_interval > 0.0f);
}

std::uint64_t menu_look(const Game& game, quarn::PluginContext& context, const quarn::Window& window) {
    std::uint64_t look = 1469598103934665603ull;
    auto mix = [&](std::uint64_t v) { look = (look ^ v) * 1099511628211ull; };
    for (auto&& [handle, ui] : context.user_interfaces.pairs()) mix(quarn::look_fingerprint(ui.draw_list()));
    const quarn::PhysicalSize size = window.inner_size();
    mix(size.width);
    mix(size.height);
    mix(std::uint64_t(game.game_state));
    mix(game.menu_scene_built);
    return look;
}

}  // namespace

void Game::request_menu_frames(quarn::PluginContext& context, quarn::Window& window) {
    auto* graphics = context.graphics_context.initialized();
    if (!graphics) return;
    const bool idle = menu_idles(*this);
    if (idle && !graphics->frames_on_request) menu_steady_until = elapsed_time + MENU_SETTLE_SECONDS;
    graphics->frames_on_request = idle || unseen_window;
    if (!idle) return;
    menu_look = ::client::game_struct::menu_look(*this, context, window);
    if (elapsed_time < menu_steady_until || menu_drawn_look != menu_look) window.request_redraw();
}

void Game::update_menu_state_and_display(quarn::PluginContext& context) {
    step_drop_match(*this, context);
    step_home_scene(*this, context);
    updater.start_check();
    updater.poll();
    step_screenshots(*this, context);
    // A headless engine without a user interface has no menus to keep.
    const bool has_ui = ui_access::any_user_interface(context.user_interfaces) != nullptr;
    if (has_ui) step_widget_tree(*this, context);
    auto* gc = context.graphics_context.initialized();
    quarn::Window* window = gc ? gc->window.get() : nullptr;
    if (pending_settings_apply) {
        pending_settings_apply = false;
        if (window) {
            quarn::Renderer* renderer = gc->renderer.get();
            ui::main_menu::apply_display_settings(*this, *window, renderer, ui::main_menu::renderer_vsync(renderer));
        }
    }
    if (pending_windowed_resize && window) ui::main_menu::step_windowed_resize(*this, *window);
    if (has_ui) refresh_menu_display_text(context.user_interfaces, context.graphics_context);
}

}  // namespace client::game_struct
