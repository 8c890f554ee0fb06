// The one widget tree of the menu screens and its per-frame refresh.
#include <algorithm>
#include <unordered_set>

#include <fmt/core.h>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/ui/main_menu/career_summary.hpp"
#include "client/ui/main_menu/menu_font.hpp"
#include "client/ui/main_menu/menu_lines.hpp"
#include "client/ui/main_menu/progression_chart.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

using ui::main_menu::LOG_TARGET;

// Without a font the widget keeps its default one. The text is added visible;
// refresh_menu_display_text later decides whether it shows.
WidgetHandle add_text(quarn::UiContext& ui, glm::vec2 position, float font_size, quarn::Color color, std::string text,
                      const ui::main_menu::MenuFont& font = std::nullopt) {
    quarn::TextWidget widget;
    widget.text = std::move(text);
    widget.font_size = font_size;
    widget.color = color;
    if (font) widget.font = *font;
    return ui.add(quarn::WidgetLayout{position, 0.0f, 0.0f, true}, std::move(widget));
}

// Loading, sign-on and play are not menu states, so the menu text, the background and the version
// are hidden there.
bool is_menu_state(GameState s) {
    return s == GameState::MainMenu || s == GameState::SettingsMenu || s == GameState::CrosshairEditor ||
           s == GameState::ServerBrowser;
}

}  // namespace

// Builds the widgets of the menu screens together; refresh_menu_display_text afterwards shows,
// hides and refills them. Positions and sizes are worked out from the current screen size, which
// is kept in menu_built_size.
void Game::construct_menu_user_interface(quarn::ObjectPool<quarn::UiContext>& user_interfaces) {
    quarn::UiContext& ui = ui_access::first_user_interface(user_interfaces);
    const glm::vec2 size = ui.screen_size();
    // Sizes scale with height alone: at 1080 s is 1.5, so a 14 font becomes 21, whatever the
    // width.
    const float W = size.x, H = size.y, s = H / 720.0f;
    menu_built_size = size;
    const quarn::Widget* root = ui.tree().get(ui.root());
    // The root's children are copied before anything is added, so that the new widgets can be told
    // apart at the end.
    const std::unordered_set<WidgetHandle> before(root->children.begin(), root->children.end());
    const ui::main_menu::MenuFont mono = ui::main_menu::career_font(*this);

    quarn::BorderWidget background;
    background.fill = quarn::Color{15, 15, 25, 255};
    menu_background = ui.add(quarn::WidgetLayout{{0.0f, 0.0f}, W, H, true}, background);
    menu_title = add_text(ui, {0.5f * W - 180.0f * s, 0.2f * H}, 72.0f * s, {255, 80, 80, 255}, "TARVEX");
    menu_version = add_text(ui, {W - 100.0f * s, H - 30.0f * s}, 14.0f * s, {100, 100, 100, 255}, "v0.1.0");
    // A line wider than its column (a long refusal) breaks inside it; picking
    // maps the broken pieces back to their line.
    quarn::TextWidget rows;
    rows.font_size = 22.0f * s;
    rows.wrap = true;
    menu_text = ui.add(quarn::WidgetLayout{{0.5f * W - 80.0f * s, 0.45f * H}, 0.0f, 0.0f, true}, std::move(rows));
    menu_stats_text = add_text(ui, {0.05f * W, 0.15f * H}, 14.0f * s, {205, 205, 215, 255},
                               ui::main_menu::career_summary_text(local_stats, settings.home_rank_mode), mono);
    menu_rank_toggle = add_text(ui, {0.05f * W, 0.6f * H}, 14.0f * s, {120, 190, 235, 255},
                                ui::main_menu::rank_toggle_label(local_stats, settings.home_rank_mode));
    // The label starts 44 * s left of the plot, the same offset plan_progression_chart gives its
    // value labels, so they share a left edge.
    menu_chart_label =
        add_text(ui, {0.115f * W - 44.0f * s, 0.72f * H}, 14.0f * s, {120, 190, 150, 255}, "SKILL PROGRESSION");
    // build_progression_chart appends to its list, so handles from an earlier build must go first,
    // or the refresh would keep addressing them.
    menu_chart_bars.clear();
    menu_dashboard.clear();
    ui::main_menu::build_progression_chart(ui::main_menu::rating_series(local_stats), ui, menu_chart_bars,
                                           {0.115f * W, 0.76f * H, 0.255f * W, 0.145f * H, W, H, s});
    build_career_dashboard(ui, W, H, s);

    menu_handles.clear();
    // The root is looked up again because its children have changed since. The difference also
    // picks up root children added by helpers, without those having to report them.
    for (WidgetHandle h : ui.tree().get(ui.root())->children)
        if (!before.contains(h)) menu_handles.push_back(h);
    quarn::log::info(LOG_TARGET, "Menu UI created ({} widgets)", menu_handles.size());
}

std::vector<MenuLine> Game::generate_main_menu_lines() const {
    // A forced name prompt replaces the whole menu, rows and notice included.
    if (force_name_entry) return ui::main_menu::name_entry_lines(text_input_buffer);
    // The view is filled by position, so this order must follow the fields of MainMenuView. It
    // points at the live updater and is used up within the call.
    return ui::main_menu::main_menu_lines(ui::main_menu::MainMenuView{
        network.has_value(), main_menu_selection, main_menu_confirm, &updater, disconnect_notice});
}

// Brings the built widgets in line with the game state: visibility and placement first, then
// cached data, then the text. The lines come after the monitor cache is renewed, so settings lines
// built from it see the current list.
void Game::refresh_menu_display_text(quarn::ObjectPool<quarn::UiContext>& user_interfaces,
                                     quarn::GraphicsContext& graphics_context) {
    // Nothing to refresh until construct_menu_user_interface has made the text widget.
    if (menu_text.is_none()) return;
    quarn::UiContext& ui = ui_access::first_user_interface(user_interfaces);
    const glm::vec2 size = ui.screen_size();
    const float W = size.x, H = size.y, s = H / 720.0f;
    const bool menu_state = is_menu_state(game_state);
    const bool main_menu = game_state == GameState::MainMenu;
    // stats_page_open counts only in the main menu; in another state the flag alone shows no
    // career page.
    const bool career_showing = main_menu && stats_page_open;
    const bool connected = network.has_value();

    // 1: visibility, background colour, menu-text placement.
    const bool summary = main_menu && !stats_page_open && !connected && ui::main_menu::has_career_data(local_stats);
    // The text is hidden under the career page, and menu_action_under_cursor tests that same
    // visibility before picking a row.
    ui_access::set_visible(ui, menu_text, menu_state && !career_showing);
    ui_access::set_visible(ui, menu_background, menu_state);
    ui_access::set_visible(ui, menu_title, main_menu && !stats_page_open);
    ui_access::set_visible(ui, menu_version, menu_state);
    // Hiding the toggle also turns off its clicks, since menu_click_at_cursor tests whether it is
    // visible.
    for (WidgetHandle h : {menu_stats_text, menu_rank_toggle, menu_chart_label}) ui_access::set_visible(ui, h, summary);
    for (WidgetHandle h : menu_chart_bars) ui_access::set_visible(ui, h, summary);
    for (WidgetHandle h : menu_dashboard) ui_access::set_visible(ui, h, career_showing);
    // The map's backdrop belongs to the loading screen of a map the server
    // named: a join given up or refused must not leave it over the menus, a
    // new sign-on shows none before its server names one, and joining the
    // same map again shows it again.
    const bool map_named = game_state == GameState::LoadingMap || game_state == GameState::JoiningGame;
    ui_access::set_visible(ui, loading_screen_image, map_named);
    // The later conditions win. Over a running match the background is half clear at 180 and the
    // career page raises it to 240; unconnected, it is fully clear when a menu scene stands behind
    // it and opaque when none does.
    std::uint8_t alpha = 180;
    if (career_showing) alpha = 240;
    else if (!connected) alpha = menu_scene_built ? 0 : 255;
    // The sign-on screen hides the scene behind it: the last map and the
    // held gun are no part of the match being joined.
    if (map_named || game_state == GameState::Handshaking) alpha = 255;
    if (!menu_background.is_none())
        ui.send_message(quarn::UiMessage(menu_background, quarn::UiMessageData::Background{{15, 15, 25, alpha}}));
    const bool wide_screen = game_state == GameState::SettingsMenu || game_state == GameState::CrosshairEditor ||
                             game_state == GameState::ServerBrowser;
    // One text widget serves the four screens, so it is moved on each refresh: further left and
    // near the top for the wide ones, lower for the main menu.
    const glm::vec2 text_at = wide_screen ? glm::vec2(0.5f * W - 300.0f * s, 0.08f * H)
                                          : glm::vec2(0.5f * W - 80.0f * s, 0.45f * H);
    ui.send_message(quarn::UiMessage(menu_text, quarn::UiMessageData::DesiredPosition{text_at}));
    // The browser's rows sit in a column centred on the screen; the other
    // screens' text may run to the window's right edge.
    const float column = game_state == GameState::ServerBrowser ? 600.0f * s : W - text_at.x - 20.0f * s;
    ui.send_message(quarn::UiMessage(menu_text, quarn::UiMessageData::Width{std::max(column, 1.0f)}));

    // 2, 3: the browser's probe, the monitor cache.
    if (game_state == GameState::ServerBrowser) probe_listed_servers();
    // The list is rebuilt while settings are open, so monitors plugged in or out turn up. Without
    // a window the previous list stays.
    if (game_state == GameState::SettingsMenu) {
        if (const auto* initialized = graphics_context.initialized(); initialized && initialized->window) {
            const quarn::Window& window = *initialized->window;
            monitors_cache.clear();
            for (const quarn::Monitor& m : window.available_monitors()) {
                // A monitor without a known size or name still gets an entry; skipping it would
                // shift the indices that cycle_monitor_index stores.
                const quarn::PhysicalSize size = window.monitor_size(m).value_or(quarn::PhysicalSize{});
                monitors_cache.push_back({m.name.value_or(""), size.width, size.height});
            }
        }
    }

    // 4, 5: the active screen's lines, laid out and published.
    std::vector<MenuLine> lines;
    // Other states leave the lines empty, which publishes an empty text and no actions, so no row
    // from the last menu can still be picked.
    switch (game_state) {
        case GameState::MainMenu: lines = generate_main_menu_lines(); break;
        case GameState::SettingsMenu: lines = generate_settings_menu_lines(); break;
        case GameState::CrosshairEditor: lines = generate_crosshair_editor_lines(); break;
        case GameState::ServerBrowser: lines = generate_server_browser_lines(); break;
        default: break;
    }
    // The settings row is passed for any state, but publish_menu_lines uses it in the settings
    // menu alone.
    ui::main_menu::PublishedMenu published = ui::main_menu::publish_menu_lines(
        std::move(lines), {game_state, H, MenuAction{settings_selection}, pending_display_change.has_value()});
    // Text and actions are replaced together; updating one without the other would make a click
    // run the wrong row.
    menu_line_actions = std::move(published.actions);
    menu_display_text = std::move(published.text);
    ui.send_message(quarn::UiMessage(menu_text, quarn::UiMessageData::FontSize{published.font_size}));
    ui_access::set_text(ui, menu_text, menu_display_text);
}

}  // namespace client::game_struct
