// The editor changes the settings in memory; only leaving it saves them.
#include "client/ui/crosshair_editor.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "client/core/game_new.hpp"
#include "client/core/game_struct.hpp"
#include "client/ui/clipboard.hpp"
#include "client/ui/crosshair_presets.hpp"
#include "client/ui/crosshair_share_code.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/white_space.hpp"

namespace client::crosshair_editor {

namespace {

using O = CrosshairEditorOption;
using game_struct::Game;

struct PaletteEntry {
    std::string_view name;
    std::uint8_t r, g, b;
};

constexpr PaletteEntry PALETTE[] = {
    {"Green", 0, 255, 0}, {"Cyan", 0, 255, 255},   {"Yellow", 255, 255, 0}, {"Magenta", 255, 0, 255},
    {"White", 255, 255, 255}, {"Red", 255, 0, 0}, {"Blue", 0, 128, 255},
};
// Every colour picked by cycling gets this alpha, whatever alpha the old colour had.
constexpr std::uint8_t PALETTE_ALPHA = 220;

// adjust_crosshair_editor indexes this table with the slot's enum value, so its order has to
// follow the enum.
constexpr CrosshairSlot SLOTS[] = {CrosshairSlot::Default, CrosshairSlot::Rifle, CrosshairSlot::Pistol,
                                   CrosshairSlot::Sniper, CrosshairSlot::Knife};

// Maps any index into 0 to n - 1. The second step is needed because % keeps the sign of its left
// operand: for i = -1 and n = 5 it gives -1, then 4.
std::int64_t wrap(std::int64_t i, std::int64_t n) { return ((i % n) + n) % n; }

// Compares red, green and blue only, so a palette colour is recognised at any alpha. Returns -1
// for a colour outside the palette.
int palette_index(const Rgba8& c) {
    for (std::size_t i = 0; i < std::size(PALETTE); ++i)
        if (PALETTE[i].r == c[0] && PALETTE[i].g == c[1] && PALETTE[i].b == c[2]) return int(i);
    return -1;
}

std::string_view slot_name(CrosshairSlot slot) { return variant_names(slot)[std::size_t(slot)]; }

// Gives the place where a slot's override is stored, which may itself be empty. A null result
// means the Default slot, which has no override and is edited through default_style; callers
// branch on that.
std::optional<CrosshairConfig>* override_of(CrosshairLoadout& l, CrosshairSlot slot) {
    switch (slot) {
        case CrosshairSlot::Rifle: return &l.rifle;
        case CrosshairSlot::Pistol: return &l.pistol;
        case CrosshairSlot::Sniper: return &l.sniper;
        case CrosshairSlot::Knife: return &l.knife;
        case CrosshairSlot::Default: break;
    }
    return nullptr;
}

// The slot's own configuration, an unset override first made a copy of the default.
CrosshairConfig& editable_config(Game& game) {
    CrosshairLoadout& l = game.settings.crosshair;
    std::optional<CrosshairConfig>* own = override_of(l, game.crosshair_editor_slot);
    if (!own) return l.default_style;
    // From this first edit on the slot is detached: later changes to the default style no longer
    // show in it until reset clears the override.
    if (!*own) *own = l.default_style;
    return **own;
}

void step(float& v, float by, float lo, float hi) { v = std::clamp(v + by, lo, hi); }

// Finds the current preset by comparing whole configurations, since no preset index is stored.
// After a manual tweak nothing matches and j stays -1, so a step of +1 gives index 0, the first
// preset. From the preset at index 2, the same step loads index 3, wrapping at the end of the
// list.
void load_preset(CrosshairConfig& c, std::string& message, std::int32_t d) {
    const auto presets = game_new::crosshair_presets();
    std::int64_t j = -1;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        if (presets[i].make() == c) {
            j = std::int64_t(i);
            break;
        }
    }
    const auto& p = presets[std::size_t(wrap(d + j, std::int64_t(presets.size())))];
    c = p.make();
    message = fmt::format("Preset: {}", p.display_name);
}

// A clipboard supplied through the game's services takes precedence over the system one.
Clipboard& clipboard_of(Game& game) { return game.services.clipboard ? *game.services.clipboard : sdl_clipboard(); }

// Encodes the configuration in effect for the slot, which is the default style when the slot has
// no override. Copying changes no setting, so no rebuild is requested.
void copy_code(Game& game) {
    const std::string code = crosshair::encode_share_code(target_config(game));
    auto done = clipboard_of(game).set_text(code);
    game.crosshair_editor_message = done ? "Copied: " + code : "Clipboard error: " + done.error();
}

void paste_code(Game& game) {
    auto text = clipboard_of(game).get_text();
    if (!text) {
        game.crosshair_editor_message = "Clipboard error: " + text.error();
        return;
    }
    // Trimming lets a code copied with surrounding spaces or a line break still decode. Decoding
    // finishes before any setting is touched, so a bad code leaves the style as it was.
    const auto config = crosshair::decode_share_code(quarn::text::trim_white_space(*text));
    if (!config) {
        quarn::log::warn("client::crosshair_editor", "Invalid share code in clipboard; the style is unchanged");
        game.crosshair_editor_message = "Invalid share code in clipboard";
        return;
    }
    CrosshairLoadout& l = game.settings.crosshair;
    // Assigning through the pointer also creates an override that was unset, so a paste into Rifle
    // affects Rifle alone.
    if (auto* own = override_of(l, game.crosshair_editor_slot)) *own = *config;
    else l.default_style = *config;
    game.crosshair_pending_rebuild = true;
    game.crosshair_editor_message = "Pasted crosshair code";
}

void copy_to_all(Game& game) {
    CrosshairLoadout& l = game.settings.crosshair;
    // This copy must come before the resets: target_config may return a reference into one of the
    // overrides that they destroy. With the overrides gone, every slot falls back to the new
    // default.
    l.default_style = target_config(game);
    l.rifle.reset();
    l.pistol.reset();
    l.sniper.reset();
    l.knife.reset();
    game.crosshair_editor_message = fmt::format("Applied {} config to all weapons", slot_name(game.crosshair_editor_slot));
    game.crosshair_pending_rebuild = true;
}

// The meaning depends on the slot. A weapon slot drops its override and follows the default style
// again, while the Default slot is set back to the classic green preset and leaves the overrides
// alone.
void reset(Game& game) {
    CrosshairLoadout& l = game.settings.crosshair;
    if (auto* own = override_of(l, game.crosshair_editor_slot)) {
        own->reset();
        game.crosshair_editor_message =
            fmt::format("{} override cleared (using default)", slot_name(game.crosshair_editor_slot));
    } else {
        l.default_style = crosshair::preset_classic_green();
        game.crosshair_editor_message = "Reset to defaults";
    }
    game.crosshair_pending_rebuild = true;
}

// Both Back and Escape end here. The result of saving is discarded, so a failed save does not keep
// the player in the editor.
void leave(Game& game) {
    (void)game.settings.save();
    game.crosshair_pending_rebuild = true;
    game.game_state = GameState::SettingsMenu;
}

std::string on_off(bool v) { return v ? "ON" : "OFF"; }

}  // namespace

// A colour outside the palette is shown as hex without its alpha: 255, 128, 0 becomes #FF8000.
std::string crosshair_color_name(const Rgba8& color) {
    const int i = palette_index(color);
    if (i >= 0) return std::string(PALETTE[i].name);
    return fmt::format("#{:02X}{:02X}{:02X}", color[0], color[1], color[2]);
}

// A colour outside the palette counts as the first entry, so a step right from it gives Cyan and a
// step left wraps to Blue.
Rgba8 cycle_crosshair_color(const Rgba8& color, std::int32_t delta) {
    const int i = std::max(palette_index(color), 0);
    const PaletteEntry& e = PALETTE[std::size_t(wrap(std::int64_t(i) + delta, std::int64_t(std::size(PALETTE))))];
    return {e.r, e.g, e.b, PALETTE_ALPHA};
}

// Read-only view of the slot's effective style. Unlike editable_config it never creates an
// override, so drawing the menu does not detach a slot from the default.
const CrosshairConfig& target_config(const Game& game) {
    return game.settings.crosshair.config_for_slot(game.crosshair_editor_slot);
}

std::vector<MenuLine> generate_crosshair_editor_lines(const Game& game) {
    const CrosshairConfig& c = target_config(game);
    std::vector<MenuLine> lines;
    auto plain = [&](std::string text) { lines.push_back(MenuLine{std::nullopt, std::move(text)}); };
    auto header = [&](std::string_view text) {
        plain("");
        plain(std::string(text));
    };
    // Selectable rows carry their option as the action; headings and blank lines from plain carry
    // none.
    auto row = [&](CrosshairEditorOption o, std::string text) {
        const char marker = game.crosshair_editor_selection == o ? '>' : ' ';
        lines.push_back(MenuLine{MenuAction{o}, fmt::format("{} {}", marker, text)});
    };
    auto v = [](float x) { return fmt::format("{:.1f}", x); };
    auto p = [](float x) { return fmt::format("{:.0f}", x * 100.0f); };

    plain("CROSSHAIR EDITOR");
    plain("");
    plain("-- EDITING --");
    // Compares addresses, not values: an override that happens to equal the default is still an
    // override and gets no "(using default)" note.
    const bool uses_default = &c == &game.settings.crosshair.default_style &&
                              game.crosshair_editor_slot != CrosshairSlot::Default;
    row(O::Slot, fmt::format("Slot < {} >{}", slot_name(game.crosshair_editor_slot),
                             uses_default ? " (using default)" : ""));
    header("-- LAYERS (compose any combination) --");
    row(O::LayerPlus, "Plus (+) arms [ " + on_off(c.plus) + " ]");
    row(O::LayerX, "X (diagonal) arms [ " + on_off(c.x) + " ]");
    row(O::LayerDot, "Centre dot [ " + on_off(c.dot) + " ]");
    row(O::LayerRing, "Ring (circle) [ " + on_off(c.ring) + " ]");
    row(O::HideTopArm, "Hide top arm (T) [ " + on_off(c.hide_top_arm) + " ]");
    header("-- COLOUR + OUTLINE --");
    row(O::Color, "Colour < " + crosshair_color_name(c.color) + " >");
    row(O::Outline, "Outline [ " + on_off(c.outline) + " ]");
    row(O::OutlineThickness, "Outline thickness < " + v(c.outline_thickness) + " >");
    header("-- GEOMETRY --");
    row(O::ArmLength, "Arm length < " + v(c.arm_length) + " >");
    row(O::ArmThickness, "Arm thickness < " + v(c.arm_thickness) + " >");
    row(O::Gap, "Gap < " + v(c.gap) + " >");
    row(O::DotSize, "Dot size < " + v(c.dot_size) + " >");
    row(O::RingRadius, "Ring radius < " + v(c.ring_radius) + " >");
    row(O::RingThickness, "Ring thickness < " + v(c.ring_thickness) + " >");
    header("-- DYNAMIC --");
    static constexpr std::string_view MODES[] = {"STATIC", "FIRE", "MOVE", "ALL"};
    // The mask keeps the index within the four names.
    row(O::Dynamic, fmt::format("Dynamic mode < {} >", MODES[std::size_t(c.dynamic) & 3]));
    if (c.dynamic != DynamicMode::Static) {
        row(O::ExpandMax, "Expand Max < " + v(c.expand_max) + " >");
        row(O::ExpandDecay, fmt::format("Expand Decay < {:.2f}s >", c.expand_decay));
    }
    header("-- MOVEMENT SPREAD RING --");
    row(O::SpreadRing, "Spread ring [ " + on_off(c.spread_ring) + " ]");
    row(O::SpreadRingColor, "Spread ring colour < " + crosshair_color_name(c.spread_ring_color) + " >");
    row(O::SpreadRingThickness, "Spread ring thickness < " + v(c.spread_ring_thickness) + " >");
    row(O::SpreadRingFadeIn, "Spread ring fade-in < " + p(c.spread_ring_fade_in) + "% >");
    row(O::CenterFadeOnMove, "Centre fade on move < " + p(c.center_fade_on_move) + "% >");
    header("-- PRESETS + SHARE --");
    row(O::LoadPreset, "Load built-in preset < cycle >");
    row(O::CopyCode, "Copy share code [ clipboard ]");
    row(O::PasteCode, "Paste share code [ clipboard ]");
    row(O::CopyToAll, "Copy to all weapons [ broadcast ]");
    row(O::Reset, "Reset to defaults [ clear ]");
    plain("");
    plain(std::string(33, '-'));
    row(O::Back, "BACK");
    plain("");
    plain("[Up/Down] Navigate [Left/Right] Adjust [Enter] Toggle/Action");
    if (!game.crosshair_editor_message.empty()) {
        plain("");
        plain(" * " + game.crosshair_editor_message + " *");
    }
    return lines;
}

void adjust_crosshair_editor(Game& game, std::int32_t d) {
    const CrosshairEditorOption row = game.crosshair_editor_selection;
    // Set before the branch below because changing the slot also changes which style is shown.
    game.crosshair_pending_rebuild = true;
    if (row == O::Slot) {
        const auto i = std::int64_t(game.crosshair_editor_slot);
        game.crosshair_editor_slot = SLOTS[std::size_t(wrap(i + d, std::int64_t(std::size(SLOTS))))];
        game.crosshair_editor_message.clear();
        return;
    }
    // Has to stay below the Slot branch. Calling it can create an override, and merely browsing
    // through the slots must not do that.
    CrosshairConfig& c = editable_config(game);
    const float f = float(d);
    switch (row) {
        case O::LayerPlus: c.plus = !c.plus; break;
        case O::LayerX: c.x = !c.x; break;
        case O::LayerDot: c.dot = !c.dot; break;
        case O::LayerRing: c.ring = !c.ring; break;
        case O::HideTopArm: c.hide_top_arm = !c.hide_top_arm; break;
        case O::Outline: c.outline = !c.outline; break;
        case O::SpreadRing: c.spread_ring = !c.spread_ring; break;
        case O::Color: c.color = cycle_crosshair_color(c.color, d); break;
        case O::SpreadRingColor: c.spread_ring_color = cycle_crosshair_color(c.spread_ring_color, d); break;
        // The numeric rows share one pattern: step size times direction, then the lowest and
        // highest value allowed. An arm length of 29.5 stepped right stops at 30, not 30.5.
        case O::ArmLength: step(c.arm_length, f, 0.0f, 30.0f); break;
        case O::ArmThickness: step(c.arm_thickness, 0.5f * f, 0.5f, 8.0f); break;
        case O::Gap: step(c.gap, f, -10.0f, 30.0f); break;
        case O::DotSize: step(c.dot_size, 0.5f * f, 1.0f, 10.0f); break;
        case O::RingRadius: step(c.ring_radius, f, 2.0f, 60.0f); break;
        case O::RingThickness: step(c.ring_thickness, 0.5f * f, 0.5f, 4.0f); break;
        case O::OutlineThickness: step(c.outline_thickness, 0.5f * f, 0.5f, 4.0f); break;
        case O::SpreadRingThickness: step(c.spread_ring_thickness, 0.5f * f, 0.5f, 4.0f); break;
        // Cycles through the four modes in both directions; a step left from value 0 gives 3.
        case O::Dynamic: c.dynamic = DynamicMode(wrap(std::int64_t(c.dynamic) + d, 4)); break;
        case O::ExpandMax: step(c.expand_max, f, 0.0f, 40.0f); break;
        case O::ExpandDecay: step(c.expand_decay, 0.05f * f, 0.05f, 2.0f); break;
        case O::SpreadRingFadeIn: step(c.spread_ring_fade_in, 0.05f * f, 0.0f, 1.0f); break;
        case O::CenterFadeOnMove: step(c.center_fade_on_move, 0.05f * f, 0.0f, 1.0f); break;
        case O::LoadPreset: load_preset(c, game.crosshair_editor_message, d); break;
        default: break;
    }
}

}  // namespace client::crosshair_editor

namespace client::game_struct {

std::vector<MenuLine> Game::generate_crosshair_editor_lines() {
    return crosshair_editor::generate_crosshair_editor_lines(*this);
}

void Game::process_crosshair_editor_input(quarn::KeyCode key) {
    using quarn::KeyCode;
    using O = CrosshairEditorOption;
    namespace editor = crosshair_editor;
    // The selection is moved as a plain number, so the options must be numbered from 0 without
    // gaps up to the count.
    const auto i = std::size_t(crosshair_editor_selection);
    const std::size_t n = CROSSHAIR_EDITOR_OPTION_COUNT;
    switch (key) {
        case KeyCode::ArrowDown:
            crosshair_editor_selection = CrosshairEditorOption((i + 1) % n);
            // A status message stays until the selection moves, the slot changes or another action
            // replaces it.
            crosshair_editor_message.clear();
            break;
        case KeyCode::ArrowUp:
            // Adding n before subtracting keeps the unsigned value from going below zero: from row
            // 0 the result is n - 1, the last row.
            crosshair_editor_selection = CrosshairEditorOption((i + n - 1) % n);
            crosshair_editor_message.clear();
            break;
        case KeyCode::ArrowLeft: editor::adjust_crosshair_editor(*this, -1); break;
        case KeyCode::ArrowRight: editor::adjust_crosshair_editor(*this, 1); break;
        case KeyCode::Enter:
        case KeyCode::Space:
            // Enter and Space flip switches, advance the slot or run an action. Rows that hold a
            // number, a colour, the dynamic mode or the preset fall to the default and respond
            // only to Left and Right.
            switch (crosshair_editor_selection) {
                case O::Slot:
                case O::LayerPlus:
                case O::LayerX:
                case O::LayerDot:
                case O::LayerRing:
                case O::HideTopArm:
                case O::Outline:
                case O::SpreadRing: editor::adjust_crosshair_editor(*this, 1); break;
                case O::CopyCode: editor::copy_code(*this); break;
                case O::PasteCode: editor::paste_code(*this); break;
                case O::CopyToAll: editor::copy_to_all(*this); break;
                case O::Reset: editor::reset(*this); break;
                case O::Back: editor::leave(*this); break;
                default: break;
            }
            break;
        case KeyCode::Escape: editor::leave(*this); break;
        default: break;
    }
}

}  // namespace client::game_struct
