/*
 * Gives four menus their selectable rows as small comparable values, and holds the records those
 * screens are drawn and driven from. A MenuLine pairs displayed text with an optional MenuAction,
 * the variant that can carry a row of any of the four menus, so one line type serves every screen.
 * Settings and crosshair rows also have name tables that must stay in step with their enumerators.
 * The describe templates pass each field with its name to a visitor, and the pending records keep
 * a display change or window resize until it is finished.
 */
#pragma once
// Menu state kept in the client record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/settings/game_settings.hpp"

namespace client {

// Rows of each menu, first row first.
enum class MainMenuOption : std::uint8_t { Play, Resume, Disconnect, CareerStats, Settings, Update, Quit };
// Values count up from 0 in this order, and apply_keybind uses the value as an index into
// variant_names. A new row therefore goes at the same place in both lists: InvertY is 2 and must
// stay the third name.
enum class SettingsOption : std::uint8_t {
    MouseSensitivity, MouseDpi, InvertY, FieldOfView, ViewmodelOffsetRight, ViewmodelOffsetUp,
    ViewmodelOffsetForward, ViewmodelInwardTilt, ViewmodelMuzzleLift, AudioOutputDevice, MasterVolume,
    CombatVolume, ExplosionVolume, AmbienceVolume, MovementVolume, UiVolume, TinnitusVolume, ReverbVolume,
    CrosshairEditor, Resolution, WindowMode, Monitor, FpsCap, Vsync, Fxaa, HudScale, WorldSaturation,
    WorldBrightness, PlayerSaturation, PlayerBrightness, AllyOutlineEnabled, AllyOutlineR, AllyOutlineG,
    AllyOutlineB, EnemyOutlineEnabled, EnemyOutlineR, EnemyOutlineG, EnemyOutlineB, OutlineThickness3D,
    PlayerName, HomeRankMode, KeyForward, KeyBackward, KeyLeft, KeyRight, KeyJump, KeyCrouch, KeyWalk,
    KeyReload, KeyDrop, KeyInteract, KeyOffhandModifier, KeyInspect, KeyBuyMenu, KeyPrimary, KeyPistol,
    KeyKnife, KeyFlashbang, KeySmoke, KeyHE, KeyMolotov, KeyBomb, KeyQuickSwitch, KeyChat, KeyTeamChat,
    KeyScoreboard, KeyReady, KeyTeamSwitch, VoiceInputDevice, VoiceInputGain, VoiceTeammateVolume,
    VoiceEnemyVolume, VoiceAutoLevel, VoiceLevelTarget, VoiceLevelSmoothing, KeyPtt, Back,
};
// Back is 76, so the count is 77. Too many names fail to compile, but too few compile and leave
// empty names at the end of the table.
inline constexpr std::size_t SETTINGS_OPTION_COUNT = 77;
// The argument only selects the overload and its value is ignored; callers index the returned
// array themselves.
constexpr std::array<std::string_view, SETTINGS_OPTION_COUNT> variant_names(SettingsOption) {
    return {"MouseSensitivity", "MouseDpi", "InvertY", "FieldOfView", "ViewmodelOffsetRight",
            "ViewmodelOffsetUp", "ViewmodelOffsetForward", "ViewmodelInwardTilt", "ViewmodelMuzzleLift",
            "AudioOutputDevice", "MasterVolume", "CombatVolume", "ExplosionVolume", "AmbienceVolume",
            "MovementVolume", "UiVolume", "TinnitusVolume", "ReverbVolume", "CrosshairEditor", "Resolution",
            "WindowMode", "Monitor", "FpsCap", "Vsync", "Fxaa", "HudScale", "WorldSaturation",
            "WorldBrightness", "PlayerSaturation", "PlayerBrightness", "AllyOutlineEnabled", "AllyOutlineR",
            "AllyOutlineG", "AllyOutlineB", "EnemyOutlineEnabled", "EnemyOutlineR", "EnemyOutlineG",
            "EnemyOutlineB", "OutlineThickness3D", "PlayerName", "HomeRankMode", "KeyForward", "KeyBackward",
            "KeyLeft", "KeyRight", "KeyJump", "KeyCrouch", "KeyWalk", "KeyReload", "KeyDrop", "KeyInteract",
            "KeyOffhandModifier", "KeyInspect", "KeyBuyMenu", "KeyPrimary", "KeyPistol", "KeyKnife",
            "KeyFlashbang", "KeySmoke", "KeyHE", "KeyMolotov", "KeyBomb", "KeyQuickSwitch", "KeyChat",
            "KeyTeamChat", "KeyScoreboard", "KeyReady", "KeyTeamSwitch", "VoiceInputDevice", "VoiceInputGain",
            "VoiceTeammateVolume", "VoiceEnemyVolume", "VoiceAutoLevel", "VoiceLevelTarget",
            "VoiceLevelSmoothing", "KeyPtt", "Back"};
}

// The address field, the row of one entry of the rebuilt server list, or Back.
struct ServerBrowserOption {
    enum class Kind : std::uint8_t { DirectConnect, RecentServer, Back };
    // The default selection is the address field.
    Kind kind = Kind::DirectConnect;
    // Position in the server list; only for RecentServer.
    std::uint32_t index = 0;

    // The rows that are not servers carry index 0, because equality compares the index as well; a
    // leftover index would stop the selection from matching its row.
    static constexpr ServerBrowserOption direct_connect() { return {Kind::DirectConnect, 0}; }
    static constexpr ServerBrowserOption server(std::uint32_t i) { return {Kind::RecentServer, i}; }
    static constexpr ServerBrowserOption back() { return {Kind::Back, 0}; }
    bool operator==(const ServerBrowserOption&) const = default;
};
std::string debug_string(const ServerBrowserOption& row);

// Rows of the crosshair editor; this order is also its Up/Down order.
enum class CrosshairEditorOption : std::uint8_t {
    // The values run from Slot at 0 to Back at 28, in step with the name table below.
    Slot, LayerPlus, LayerX, LayerDot, LayerRing, HideTopArm, Color, ArmLength, ArmThickness, Gap, DotSize,
    RingRadius, RingThickness, Outline, OutlineThickness, Dynamic, ExpandMax, ExpandDecay, SpreadRing,
    SpreadRingColor, SpreadRingThickness, SpreadRingFadeIn, CenterFadeOnMove, LoadPreset, CopyCode, PasteCode,
    CopyToAll, Reset, Back,
};
// Must grow together with the enumerators and the names, as for the settings rows.
inline constexpr std::size_t CROSSHAIR_EDITOR_OPTION_COUNT = 29;
constexpr std::array<std::string_view, CROSSHAIR_EDITOR_OPTION_COUNT> variant_names(CrosshairEditorOption) {
    return {"Slot", "LayerPlus", "LayerX", "LayerDot", "LayerRing", "HideTopArm", "Color", "ArmLength",
            "ArmThickness", "Gap", "DotSize", "RingRadius", "RingThickness", "Outline", "OutlineThickness",
            "Dynamic", "ExpandMax", "ExpandDecay", "SpreadRing", "SpreadRingColor", "SpreadRingThickness",
            "SpreadRingFadeIn", "CenterFadeOnMove", "LoadPreset", "CopyCode", "PasteCode", "CopyToAll", "Reset",
            "Back"};
}

// One menu row.
using MenuAction = std::variant<MainMenuOption, SettingsOption, ServerBrowserOption, CrosshairEditorOption>;

// What a probed server answered last.
struct ServerStatus {
    bool online = false;
    std::uint8_t player_count = 0;
    // With 0 here the browser shows the player count alone, without a slash and capacity.
    std::uint8_t max_players = 0;
    // Stored after clean_server_name, so it may be empty even when the reply carried a name.
    std::string server_name;
    // On the game's elapsed-time clock.
    float last_response = 0.0f;

    template <class V>
    void describe(V& v) {
        v.field("online", online);
        v.field("player_count", player_count);
        v.field("max_players", max_players);
        v.field("server_name", server_name);
        v.field("last_response", last_response);
    }
    // Takes last_response into account too, so two replies with the same content but different
    // arrival times compare unequal.
    bool operator==(const ServerStatus&) const = default;
};

// One displayed row of a menu screen; no action for decoration (titles,
// blank lines, hints).
struct MenuLine {
    // An empty value marks a line that cannot be selected.
    std::optional<MenuAction> action;
    std::string text;
    bool operator==(const MenuLine&) const = default;
};

// A monitor as the platform reports it; its size in physical pixels.
struct MonitorInfo {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const MonitorInfo&) const = default;
    template <class V>
    void describe(V& v) {
        v.field("name", name);
        v.field("width", width);
        v.field("height", height);
    }
};

// An unconfirmed display change and the values to restore.
struct PendingDisplayChange {
    // Width and height in physical pixels.
    SizePair orig_resolution{};
    // Escape copies these three values back into the settings, while Enter or Space drops the
    // record and asks for the new ones to be applied.
    WindowMode orig_window_mode = WindowMode::Windowed;
    // Empty means that no monitor was chosen, which has to be restored as such and not as monitor
    // 0.
    std::optional<std::uint32_t> orig_monitor_index;
    template <class V>
    void describe(V& v) {
        v.field("orig_resolution", orig_resolution);
        v.field("orig_window_mode", orig_window_mode);
        v.field("orig_monitor_index", orig_monitor_index);
    }
};
// An inner size (physical pixels) still being pushed to the window.
struct PendingWindowedResize {
    SizePair target{};
    // Eight bits wide, so a resize can be pushed for at most 255 frames.
    std::uint8_t frames_remaining = 0;
    template <class V>
    void describe(V& v) {
        v.field("target", target);
        v.field("frames_remaining", frames_remaining);
    }
};

}  // namespace client
