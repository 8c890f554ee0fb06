/*
 * Decides which main-menu rows exist, words them, and turns the lines of whichever screen is
 * active into one text with an action per shown line. main_menu_lines takes the order from
 * main_menu_rows and the wording from main_menu_row_label; key navigation uses the same row list,
 * so what is drawn and what the arrows walk agree. publish_menu_lines then splits, cleans, windows
 * or shrinks the lines. Its text and actions belong together, because picking counts line breaks
 * to find the action.
 */
#include "client/ui/main_menu/menu_lines.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

namespace client::ui::main_menu {

namespace {

// A failure counts only when a release is known; a failed check alone adds no row to the menu.
bool update_offered(const Updater& u) {
    const auto& s = u.status;
    return s.is<UpdateStatus::Available>() || s.is<UpdateStatus::Downloading>() || s.is<UpdateStatus::Installing>() ||
           (s.is<UpdateStatus::Failed>() && u.available.has_value());
}

std::string update_banner(const Updater& u) {
    const auto& s = u.status;
    if (s.is<UpdateStatus::Available>()) {
        if (!u.available) return "UPDATE AVAILABLE";
        // Megabytes are decimal and cut off, not rounded: 48,900,000 bytes show as 48 MB.
        return fmt::format("UPDATE AVAILABLE — {} ({} MB)", u.available->version, u.available->bytes / 1'000'000);
    }
    // Rounded to the nearest percent, so a fraction of 0.426 shows 43%.
    if (const auto* d = s.get<UpdateStatus::Downloading>())
        return fmt::format("DOWNLOADING UPDATE — {}%", std::lround(d->fraction * 100.0f));
    if (s.is<UpdateStatus::Installing>()) return "INSTALLING UPDATE — DO NOT CLOSE";
    if (const auto* f = s.get<UpdateStatus::Failed>()) return fmt::format("UPDATE FAILED: {} — RETRY", f->text);
    return "";
}

bool is_settings_screen(GameState s) {
    return s == GameState::SettingsMenu || s == GameState::CrosshairEditor || s == GameState::ServerBrowser;
}

// Control characters (C0, DEL, C1) out of a UTF-8 line.
std::string without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) continue;
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out += char(b);
    }
    return out;
}

}  // namespace

std::vector<MainMenuOption> main_menu_rows(bool connected, const Updater& updater) {
    using O = MainMenuOption;
    if (connected) return {O::Resume, O::Disconnect, O::CareerStats, O::Settings, O::Quit};
    // An offered update stands above Play. While connected it is left out, so an install cannot be
    // started from a match's menu.
    if (update_offered(updater)) return {O::Update, O::Play, O::CareerStats, O::Settings, O::Quit};
    return {O::Play, O::CareerStats, O::Settings, O::Quit};
}

std::string main_menu_row_label(MainMenuOption option, const MainMenuView& view) {
    // An empty confirm compares unequal to any option, so no label asks for confirmation until a
    // row is armed.
    const bool pending = view.confirm == option;
    switch (option) {
        case MainMenuOption::Play: return "PLAY";
        case MainMenuOption::Resume: return "RESUME GAME";
        case MainMenuOption::Disconnect: return pending ? "DISCONNECT — ARE YOU SURE?" : "DISCONNECT";
        case MainMenuOption::CareerStats: return "CAREER STATS";
        case MainMenuOption::Settings: return "SETTINGS";
        case MainMenuOption::Update: return view.updater ? update_banner(*view.updater) : std::string();
        case MainMenuOption::Quit: return pending ? "QUIT — ARE YOU SURE?" : "QUIT";
    }
    return "";
}

std::vector<MenuLine> main_menu_lines(const MainMenuView& view) {
    // Stands in for a null updater; being static, it outlives the reference taken to it.
    static const Updater no_updater;
    const Updater& updater = view.updater ? *view.updater : no_updater;
    std::vector<MenuLine> lines;
    if (view.disconnect_notice) {
        // The notice carries no action, so clicking it picks nothing. It may hold line breaks,
        // which publish_menu_lines splits.
        lines.push_back({std::nullopt, *view.disconnect_notice});
        lines.push_back({std::nullopt, ""});
    }
    for (MainMenuOption o : main_menu_rows(view.connected, updater)) {
        const std::string label = main_menu_row_label(o, view);
        lines.push_back({MenuAction{o}, (o == view.selection ? "> " : " ") + label});
        // The blank spacer is a line of its own without an action. Four rows without a notice give
        // 4 * 2 + 2 = 10 lines.
        lines.push_back({std::nullopt, ""});
    }
    lines.push_back({std::nullopt, ""});
    std::string hint;
    if (view.confirm) hint = "[Enter] Confirm [ESC] Cancel";
    else if (view.connected) hint = "[Up/Down] Navigate [Enter] Select [ESC] Resume";
    else hint = "[Up/Down] Navigate [Enter] Select";
    lines.push_back({std::nullopt, hint});
    return lines;
}

// No line here has an action, so the prompt cannot be left by clicking. The underscore after the
// typed text marks where the next letter goes.
std::vector<MenuLine> name_entry_lines(std::string_view typed) {
    std::vector<MenuLine> lines;
    for (std::string_view t : {"WELCOME", "", "Enter player name:", ""}) lines.push_back({std::nullopt, std::string(t)});
    lines.push_back({std::nullopt, fmt::format(" {}_", typed)});
    lines.push_back({std::nullopt, ""});
    lines.push_back({std::nullopt, ""});
    lines.push_back({std::nullopt, "[Enter] Confirm"});
    return lines;
}

PublishedMenu publish_menu_lines(std::vector<MenuLine> lines, const MenuLayoutInput& input) {
    // One shown line per "\n" piece, so that picking by line counts right.
    std::vector<MenuLine> split;
    split.reserve(lines.size());
    for (MenuLine& line : lines) {
        std::string_view rest = line.text;
        bool first = true;
        while (true) {
            const std::size_t nl = rest.find('\n');
            // At the last piece nl is npos and substr takes the rest. An empty text still yields
            // one empty line, which keeps the spacers.
            split.push_back({first ? line.action : std::nullopt, without_controls(rest.substr(0, nl))});
            first = false;
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }

    const float H = input.screen_height;
    const bool settings_like = is_settings_screen(input.state);
    const float top = settings_like ? 40.0f : 0.45f * H;
    // The floor of 100 keeps a very low window from giving zero or negative room.
    const float available = std::max(H - top - 20.0f, 100.0f);
    PublishedMenu out;
    std::vector<const MenuLine*> shown;
    std::vector<MenuLine> markers;
    // shown keeps pointers into markers, so room for both is reserved up front; growing at the
    // second push would leave the first pointer dangling.
    markers.reserve(2);
    if (input.state == GameState::SettingsMenu) {
        out.font_size = 22.0f;
        // 28.6 is the 22 font times the 1.3 line spacing used below. At height 720, 720 - 40 - 20
        // = 660 leaves room for 23 lines.
        const std::size_t fits = std::max<std::size_t>(std::size_t(std::floor(available / 28.6f)), 4);
        if (split.size() > fits) {
            // Two lines are set aside for the markers. With 23 fitting and 40 lines, w is 21 and
            // the last window starts at 19.
            const std::size_t w = std::max<std::size_t>(fits - 2, 1);
            const std::size_t last_start = split.size() - w;
            std::size_t start = last_start;
            if (!input.display_change_pending) {
                std::size_t selected = 0;
                for (std::size_t i = 0; i < split.size(); ++i)
                    if (input.selected && split[i].action == input.selected) {
                        selected = i;
                        break;
                    }
                start = std::min(selected > w / 2 ? selected - w / 2 : 0, last_start);
            }
            if (start > 0) markers.push_back({std::nullopt, " ▲ more above"});
            if (start > 0) shown.push_back(&markers.back());
            for (std::size_t i = start; i < start + w; ++i) shown.push_back(&split[i]);
            if (start + w < split.size()) {
                markers.push_back({std::nullopt, " ▼ more below"});
                shown.push_back(&markers.back());
            }
        } else {
            for (const MenuLine& l : split) shown.push_back(&l);
        }
    } else {
        // Screens other than settings shrink the font instead of scrolling. At height 720 the main
        // menu has 376 to fill: 10 lines would allow 28.9 and are capped at 22, while 20 lines get
        // about 14.5.
        out.font_size =
            std::clamp(available / (float(std::max<std::size_t>(split.size(), 1)) * 1.3f), 10.0f, 22.0f);
        for (const MenuLine& l : split) shown.push_back(&l);
    }
    // Breaks go between lines only, so the number of breaks before a line equals its index in
    // actions.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) out.text += '\n';
        out.text += shown[i]->text;
        out.actions.push_back(shown[i]->action);
    }
    return out;
}

}  // namespace client::ui::main_menu
