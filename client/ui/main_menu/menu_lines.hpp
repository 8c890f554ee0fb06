#pragma once
// The rows of the shared menu text: the main menu's rows and lines, and the
// layout that turns any screen's lines into the published text, its font
// size and the action of every shown line.
#include <optional>
#include <string>
#include <vector>

#include "client/core/game_state.hpp"
#include "client/ui/menu_types.hpp"
#include "client/updater/updater.hpp"

namespace client::ui::main_menu {

inline constexpr std::string_view LOG_TARGET = "client::ui::main_menu";

// The rows in display and navigation order.
std::vector<MainMenuOption> main_menu_rows(bool connected, const Updater& updater);

// What the main menu's lines depend on.
struct MainMenuView {
    bool connected = false;
    MainMenuOption selection = MainMenuOption::Play;
    std::optional<MainMenuOption> confirm;
    const Updater* updater = nullptr;
    std::optional<std::string> disconnect_notice;
};
std::string main_menu_row_label(MainMenuOption option, const MainMenuView& view);
std::vector<MenuLine> main_menu_lines(const MainMenuView& view);
// The forced player-name prompt with the text typed so far.
std::vector<MenuLine> name_entry_lines(std::string_view typed);

// Lines as they are shown.
struct PublishedMenu {
    std::vector<std::optional<MenuAction>> actions;
    // The shown lines joined with "\n".
    std::string text;
    float font_size = 22.0f;
};

struct MenuLayoutInput {
    GameState state = GameState::MainMenu;
    float screen_height = 720.0f;
    // The settings row whose line the scroll window centres on.
    std::optional<MenuAction> selected;
    // A display change awaits confirmation: the window shows the last lines.
    bool display_change_pending = false;
};

// Splits every text at "\n" (the first piece keeps the action) and drops
// control characters, so one shown line is one action; then fits the lines
// to the screen.
PublishedMenu publish_menu_lines(std::vector<MenuLine> lines, const MenuLayoutInput& input);

}  // namespace client::ui::main_menu
