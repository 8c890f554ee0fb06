// The settings menu's rows. Row order on screen differs from declaration
// order; every value is read from and written to the settings record itself.
#include "client/ui/settings_menu.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/audio/output_device.hpp"
#include "client/audio/voice_capture.hpp"
#include "client/core/game_struct.hpp"
#include "foundation/math/saturating.hpp"

namespace client::settings_menu {

namespace {

using O = SettingsOption;
using game_struct::Game;

// A run of neighbouring entries in SETTINGS_ROW_ORDER, given as start index and length, drawn
// under one header.
struct Section {
    std::string_view header;
    std::size_t first;
    std::size_t count;
};

// Each first equals the previous first plus its count, so moving or adding a row means updating
// the counts and every later start. VOICE CHAT covers 41 to 48 and KEYBINDS 49 to 75. O::Back sits
// at 76, outside every section, because the line generator draws it separately after the loop.
constexpr Section SECTIONS[] = {
    {"--- PROFILE ---", 0, 2},     {"--- AIM ---", 2, 5},          {"--- DISPLAY ---", 7, 7},
    {"--- VISIBILITY ---", 14, 13}, {"--- AUDIO ---", 27, 9},       {"--- VIEWMODEL ---", 36, 5},
    {"--- VOICE CHAT ---", 41, 8},  {"--- KEYBINDS ---", 49, 27},
};

// The bind is a pointer to member, not an address, so one table can reach the same field in the
// live settings and in a freshly built default record.
struct KeyRow {
    SettingsOption row;
    std::string_view label;
    std::string GameSettings::*bind;
};

// Membership here is what makes a row a key row for drawing, label lookup and reset. Table order
// has no effect on the screen: KeyPtt is last here but is shown in the VOICE CHAT section.
constexpr KeyRow KEY_ROWS[] = {
    {O::KeyForward, "Forward", &GameSettings::key_forward},
    {O::KeyBackward, "Backward", &GameSettings::key_backward},
    {O::KeyLeft, "Left", &GameSettings::key_left},
    {O::KeyRight, "Right", &GameSettings::key_right},
    {O::KeyJump, "Jump", &GameSettings::key_jump},
    {O::KeyCrouch, "Crouch", &GameSettings::key_crouch},
    {O::KeyWalk, "Walk", &GameSettings::key_walk},
    {O::KeyReload, "Reload", &GameSettings::key_reload},
    {O::KeyDrop, "Drop Weapon", &GameSettings::key_drop},
    {O::KeyInteract, "Pickup / Interact", &GameSettings::key_interact},
    {O::KeyOffhandModifier, "Offhand Modifier", &GameSettings::key_offhand_modifier},
    {O::KeyInspect, "Inspect Weapon", &GameSettings::key_inspect},
    {O::KeyBuyMenu, "Buy Menu", &GameSettings::key_buy_menu},
    {O::KeyPrimary, "Primary Weapon", &GameSettings::key_primary},
    {O::KeyPistol, "Pistol", &GameSettings::key_pistol},
    {O::KeyKnife, "Knife", &GameSettings::key_knife},
    {O::KeyFlashbang, "Flashbang", &GameSettings::key_flashbang},
    {O::KeySmoke, "Smoke", &GameSettings::key_smoke},
    {O::KeyHE, "HE Grenade", &GameSettings::key_he},
    {O::KeyMolotov, "Molotov", &GameSettings::key_molotov},
    {O::KeyBomb, "Bomb", &GameSettings::key_bomb},
    {O::KeyQuickSwitch, "Quick Switch", &GameSettings::key_quick_switch},
    {O::KeyChat, "Chat", &GameSettings::key_chat},
    {O::KeyTeamChat, "Team Chat", &GameSettings::key_team_chat},
    {O::KeyScoreboard, "Scoreboard", &GameSettings::key_scoreboard},
    {O::KeyReady, "Ready Up", &GameSettings::key_ready},
    {O::KeyTeamSwitch, "Switch Team", &GameSettings::key_team_switch},
    {O::KeyPtt, "Push-to-Talk", &GameSettings::key_ptt},
};

// Linear search that yields null for a row that is not a key binding; callers use that null as the
// test itself. The pointer refers to a constant table, so it stays valid for the whole run.
const KeyRow* key_row(SettingsOption row) {
    for (const KeyRow& k : KEY_ROWS)
        if (k.row == row) return &k;
    return nullptr;
}

// A float row that steps within bounds.
struct StepRow {
    SettingsOption row;
    float step, min, max;
};

// Each row here also needs a case in float_of, which supplies the field to change.
// MouseSensitivity is left out because its step depends on its current value, and
// adjust_setting_value handles it before this table is searched.
constexpr StepRow STEP_ROWS[] = {
    {O::FieldOfView, 5.0f, 60.0f, 120.0f},
    {O::HudScale, 0.05f, 0.5f, 2.0f},
    {O::WorldSaturation, 0.05f, 0.0f, 1.5f},
    {O::WorldBrightness, 0.05f, 0.3f, 2.0f},
    {O::PlayerSaturation, 0.05f, 0.0f, 2.0f},
    {O::PlayerBrightness, 0.05f, 0.3f, 2.0f},
    {O::OutlineThickness3D, 0.001f, 0.005f, 0.05f},
    {O::MasterVolume, 0.1f, 0.0f, 5.0f},
    {O::CombatVolume, 0.1f, 0.5f, 3.0f},
    {O::ExplosionVolume, 0.1f, 1.0f, 3.0f},
    {O::AmbienceVolume, 0.1f, 1.0f, 3.0f},
    {O::MovementVolume, 0.1f, 0.0f, 3.0f},
    {O::UiVolume, 0.1f, 0.0f, 3.0f},
    {O::TinnitusVolume, 0.1f, 0.0f, 3.0f},
    {O::ReverbVolume, 0.1f, 0.0f, 3.0f},
    {O::ViewmodelOffsetRight, 0.5f, -10.0f, 10.0f},
    {O::ViewmodelOffsetUp, 0.5f, -10.0f, 10.0f},
    {O::ViewmodelOffsetForward, 0.5f, -10.0f, 10.0f},
    {O::ViewmodelInwardTilt, 1.0f, -45.0f, 45.0f},
    {O::ViewmodelMuzzleLift, 0.5f, -10.0f, 20.0f},
    {O::VoiceInputGain, 0.1f, 0.0f, 4.0f},
    {O::VoiceTeammateVolume, 0.1f, 0.0f, 4.0f},
    {O::VoiceEnemyVolume, 0.1f, 0.0f, 4.0f},
    {O::VoiceLevelTarget, 1.0f, -40.0f, -6.0f},
    {O::VoiceLevelSmoothing, 1.0f, 1.0f, 30.0f},
};

// Maps a row to its float field inside the given record, or null for a row of another kind.
// Whether the result is null depends on the row alone, so a row found in the live settings is also
// found in the defaults, which the reset relies on. The pointer is valid only as long as the
// record is.
float* float_of(GameSettings& s, SettingsOption row) {
    switch (row) {
        case O::MouseSensitivity: return &s.mouse_sensitivity;
        case O::FieldOfView: return &s.fov.value;
        case O::HudScale: return &s.hud_scale;
        case O::WorldSaturation: return &s.world_saturation;
        case O::WorldBrightness: return &s.world_brightness;
        case O::PlayerSaturation: return &s.player_saturation;
        case O::PlayerBrightness: return &s.player_brightness;
        case O::OutlineThickness3D: return &s.outline_thickness_3d;
        case O::MasterVolume: return &s.master_volume;
        case O::CombatVolume: return &s.combat_volume;
        case O::ExplosionVolume: return &s.explosion_volume;
        case O::AmbienceVolume: return &s.ambience_volume;
        case O::MovementVolume: return &s.movement_volume;
        case O::UiVolume: return &s.ui_volume;
        case O::TinnitusVolume: return &s.tinnitus_volume;
        case O::ReverbVolume: return &s.reverb_volume;
        case O::ViewmodelOffsetRight: return &s.viewmodel_offset_right_cm;
        case O::ViewmodelOffsetUp: return &s.viewmodel_offset_up_cm;
        case O::ViewmodelOffsetForward: return &s.viewmodel_offset_forward_cm;
        case O::ViewmodelInwardTilt: return &s.viewmodel_tilt_degrees.value;
        case O::ViewmodelMuzzleLift: return &s.viewmodel_muzzle_lift_degrees.value;
        case O::VoiceInputGain: return &s.voice_input_gain;
        case O::VoiceTeammateVolume: return &s.voice_teammate_volume;
        case O::VoiceEnemyVolume: return &s.voice_enemy_volume;
        case O::VoiceLevelTarget: return &s.voice_level_target_dbfs;
        case O::VoiceLevelSmoothing: return &s.voice_level_halflife_s;
        default: return nullptr;
    }
}

// Same contract as float_of, for on/off rows. Adjustment flips the flag whatever the sign or size
// of steps, so left and right do the same thing.
bool* flag_of(GameSettings& s, SettingsOption row) {
    switch (row) {
        case O::InvertY: return &s.invert_y;
        case O::Fxaa: return &s.fxaa;
        case O::AllyOutlineEnabled: return &s.ally_outline_enabled;
        case O::EnemyOutlineEnabled: return &s.enemy_outline_enabled;
        case O::VoiceAutoLevel: return &s.voice_auto_level;
        default: return nullptr;
    }
}

// Same contract as float_of, for single colour bytes. Adjustment moves a channel by 5 per step in
// 64-bit arithmetic and clamps before narrowing back: 250 plus two steps is 260, stored as 255
// instead of wrapping to 4.
std::uint8_t* channel_of(GameSettings& s, SettingsOption row) {
    switch (row) {
        case O::AllyOutlineR: return &s.ally_outline_color[0];
        case O::AllyOutlineG: return &s.ally_outline_color[1];
        case O::AllyOutlineB: return &s.ally_outline_color[2];
        case O::EnemyOutlineR: return &s.enemy_outline_color[0];
        case O::EnemyOutlineG: return &s.enemy_outline_color[1];
        case O::EnemyOutlineB: return &s.enemy_outline_color[2];
        default: return nullptr;
    }
}

// First raised to the minimum (NaN included), then lowered to the maximum.
float bounded(float v, float lo, float hi) {
    // Written as a negated comparison because every ordered comparison with NaN is false: !(NaN >=
    // lo) is true, so NaN becomes lo. The plainer v < lo would let NaN pass through and be stored.
    if (!(v >= lo)) v = lo;
    return v > hi ? hi : v;
}

// For enums whose values are exactly 0, 1 and 2. Steps of any size wrap around in both directions.
template <class E>
E cycle3(E value, std::int32_t steps) {
    // C++ remainder keeps the sign of the dividend, hence the second +3 and %3: value 0 with steps
    // -1 gives -1, then 2. Widening to 64 bits keeps the sum from overflowing for extreme steps.
    const std::int64_t i = ((std::int64_t(value) + steps) % 3 + 3) % 3;
    return E(i);
}

// The choices for the cap in cycling order. A cap that is not listed is treated as sitting on the
// last entry, so right goes to 60 and left goes to 500.
constexpr std::uint32_t FPS_CAPS[] = {60, 120, 144, 240, 500, 1000};

// Moves one place through the list, wrapping at both ends. Only the sign of steps matters: +3
// moves as far as +1, and zero counts as backward. The absent_position is the place assumed for a
// current value that the list does not contain.
template <class T, std::size_t N>
T next_in(const T (&list)[N], const T& current, std::size_t absent_position, std::int32_t steps) {
    std::size_t at = absent_position;
    for (std::size_t i = 0; i < N; ++i)
        if (list[i] == current) at = i;
    // Adding N - 1 steps back without going below zero, which an unsigned index cannot represent:
    // from 0 in a list of 6, (0 + 5) % 6 is 5.
    return list[steps > 0 ? (at + 1) % N : (at + N - 1) % N];
}

// Cycles through the system default (nullopt) followed by the named devices, one place per call as
// in next_in. With no devices, the default is the only candidate and the setting becomes nullopt.
void cycle_device(std::optional<std::string>& setting, const std::vector<std::string>& names, std::int32_t steps) {
    std::vector<std::optional<std::string>> candidates{std::nullopt};
    for (const std::string& n : names) candidates.emplace_back(n);
    // A saved device that is no longer listed keeps position 0, the default's place, so stepping
    // right selects the first listed device and stepping left the last.
    std::size_t at = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i] == setting) {
            at = i;
            break;
        }
    }
    const std::size_t n = candidates.size();
    setting = candidates[steps > 0 ? (at + 1) % n : (at + n - 1) % n];
}

// Publishes the gain to a running capture in thousandths, so 1.5 is stored as 1500. Without a
// capture, or without its gain_milli, nothing happens and the value remains only in the settings.
void store_voice_gain(Game& game, float gain) {
    if (game.voice_capture && game.voice_capture->gain_milli)
        game.voice_capture->gain_milli->store(quarn::saturating_u32(gain * 1000.0f));
}

// What follows a change of the row's value, by adjustment or reset alike.
void after_change(Game& game, SettingsOption row) {
    // Reads the new value from game.settings, so it must run after the row has been written. Some
    // effects are immediate, such as the audio restart, while others only raise a flag on game.
    // Rows without a case need nothing beyond the stored value.
    switch (row) {
        case O::AudioOutputDevice: game.restart_audio_output(); break;
        case O::VoiceInputDevice: game.voice_capture.reset(); break;
        // The clamp limits what the capture receives, not the setting, and uses the same 0 to 4
        // range as the row's entry in STEP_ROWS. It matters on reset, which copies the default
        // without going through bounded.
        case O::VoiceInputGain: store_voice_gain(game, std::clamp(game.settings.voice_input_gain, 0.0f, 4.0f)); break;
        case O::FpsCap:
            // Both the handle and what it holds must be present before the store. The limit of
            // 10000 cannot affect a cap picked from FPS_CAPS, whose largest entry is 1000.
            if (game.fps_cap_handle && *game.fps_cap_handle)
                (*game.fps_cap_handle)->store(std::min<std::uint32_t>(game.settings.fps_cap, 10000));
            break;
        case O::Vsync:
        case O::Fxaa: game.pending_settings_apply = true; break;
        case O::HudScale: game.hud_pending_rebuild = true; break;
        default: break;
    }
}

// These rows have their previous values recorded before a change, so that the menu can ask for
// confirmation.
bool is_display_row(SettingsOption row) { return row == O::Resolution || row == O::WindowMode || row == O::Monitor; }

// --- text ---

std::string on_off(bool v) { return v ? "ON" : "OFF"; }
// Turns a ratio into a whole percentage without the sign, which the row's format adds: 1.5 becomes
// "150".
std::string percent(float v) { return fmt::format("{}", quarn::saturating_i32(v * 100.0f)); }
// Prints the plus sign too, so the direction of an offset is visible: 2.5 becomes "+2.5".
std::string signed1(float v) { return fmt::format("{:+.1f}", v); }

// This and the next two tables are indexed by the enum's numeric value through name_of, so their
// order must follow the enumerators.
constexpr std::string_view RANK_MODE_NAMES[] = {"AUTO", "COMPETITIVE", "CASUAL"};
constexpr std::string_view WINDOW_MODE_NAMES[] = {"WINDOWED", "BORDERLESS", "EXCLUSIVE"};
constexpr std::string_view VSYNC_NAMES[] = {"OFF", "ON", "ADAPTIVE"};

// A value beyond the table gives "?" instead of reading past the end. A negative one does too,
// since it turns into a very large std::size_t. The view refers to a string literal and does not
// expire.
template <class E, std::size_t N>
std::string_view name_of(const std::string_view (&names)[N], E v) {
    const auto i = std::size_t(v);
    return i < N ? names[i] : "?";
}

// The pretty function is passed in because output and input devices each have their own resolver.
// It runs only when a device is named, and its result is then shortened to fit the row.
std::string device_text(const std::optional<std::string>& device, std::string (*pretty)(const std::string&)) {
    if (!device) return "(system default)";
    return shorten_device_text(pretty(*device));
}

// The stored index counts from 0 and the shown number from 1, so index 1 reads "2: ..." with the
// name and size from monitors_cache. An index past the cache is kept and marked as disconnected,
// and no index at all reads "Current".
std::string monitor_text(const Game& game) {
    const auto& index = game.settings.monitor_index;
    if (!index) return "Current";
    const std::uint64_t shown = std::uint64_t(*index) + 1;
    if (*index < game.monitors_cache.size()) {
        const MonitorInfo& m = game.monitors_cache[*index];
        return fmt::format("{}: {} ({}x{})", shown, m.name, m.width, m.height);
    }
    return fmt::format("{} (disconnected)", shown);
}

// Builds the text of one row without the selection marker. Key rows are handled first through
// KEY_ROWS, so the switch has no cases for them; a row in neither place gives an empty string.
std::string row_text(const Game& game, SettingsOption row) {
    const GameSettings& s = game.settings;
    if (const KeyRow* k = key_row(row)) {
        // The dots replace the binding only on the selected row while a key press is awaited;
        // other key rows keep showing theirs.
        const std::string bind = game.waiting_for_keybind && game.settings_selection == row
                                     ? std::string("...")
                                     : bind_display_text(s.*(k->bind));
        return fmt::format(" {:<20} [ {} ]", k->label, bind);
    }
    switch (row) {
        case O::PlayerName:
            // While the name is being edited, the unsaved input buffer is shown with a trailing
            // underscore as the cursor; player_name itself is not touched here.
            return fmt::format(" Player Name [ {} ]",
                               game.editing_player_name ? game.text_input_buffer + "_" : s.player_name);
        case O::HomeRankMode: return fmt::format(" Rank Display < {} >", name_of(RANK_MODE_NAMES, s.home_rank_mode));
        case O::MouseSensitivity: {
            // The distance shrinks as either factor grows: 800 DPI at sensitivity 1.0 gives 914.4
            // / 17.6, shown as 52.0 cm, and doubling either halves it. Adjustment keeps DPI at 100
            // or more and sensitivity at 0.05 or more, so the divisor stays above zero for
            // adjusted values.
            const float cm = 914.4f / (float(s.mouse_dpi) * s.mouse_sensitivity * 0.022f);
            return fmt::format(" Mouse Sensitivity < {:.2f} > ({:.1f} cm/360 @ {} DPI)", s.mouse_sensitivity, cm,
                               s.mouse_dpi);
        }
        case O::MouseDpi: return fmt::format(" Mouse DPI < {} >", s.mouse_dpi);
        case O::InvertY: return fmt::format(" Invert Y Axis [ {} ]", on_off(s.invert_y));
        case O::FieldOfView: return fmt::format(" Horizontal FOV < {:.0f} >", s.fov.value);
        case O::CrosshairEditor: return " Crosshair Editor [ OPEN \u2192 ]";
        case O::Resolution: return fmt::format(" Resolution < {}x{} >", s.resolution[0], s.resolution[1]);
        case O::WindowMode: return fmt::format(" Window Mode < {} >", name_of(WINDOW_MODE_NAMES, s.window_mode));
        case O::Monitor: return fmt::format(" Monitor < {} >", monitor_text(game));
        case O::FpsCap: return fmt::format(" FPS Cap < {} >", s.fps_cap);
        case O::Vsync: return fmt::format(" V-Sync < {} >", name_of(VSYNC_NAMES, s.vsync));
        case O::Fxaa: return fmt::format(" FXAA [ {} ]", on_off(s.fxaa));
        case O::HudScale: return fmt::format(" HUD Scale < {:.2f} >", s.hud_scale);
        case O::WorldSaturation: return fmt::format(" World Saturation < {:.2f} >", s.world_saturation);
        case O::WorldBrightness: return fmt::format(" World Brightness < {:.2f} >", s.world_brightness);
        case O::PlayerSaturation: return fmt::format(" Player Saturation < {:.2f} >", s.player_saturation);
        case O::PlayerBrightness: return fmt::format(" Player Brightness < {:.2f} >", s.player_brightness);
        case O::AllyOutlineEnabled: return fmt::format(" Ally Outline [ {} ]", on_off(s.ally_outline_enabled));
        case O::AllyOutlineR: return fmt::format(" Ally Outline R < {} >", s.ally_outline_color[0]);
        case O::AllyOutlineG: return fmt::format(" Ally Outline G < {} >", s.ally_outline_color[1]);
        case O::AllyOutlineB: return fmt::format(" Ally Outline B < {} >", s.ally_outline_color[2]);
        case O::EnemyOutlineEnabled: return fmt::format(" Enemy Outline [ {} ]", on_off(s.enemy_outline_enabled));
        case O::EnemyOutlineR: return fmt::format(" Enemy Outline R < {} >", s.enemy_outline_color[0]);
        case O::EnemyOutlineG: return fmt::format(" Enemy Outline G < {} >", s.enemy_outline_color[1]);
        case O::EnemyOutlineB: return fmt::format(" Enemy Outline B < {} >", s.enemy_outline_color[2]);
        case O::OutlineThickness3D: return fmt::format(" 3D Outline Thickness < {:.3f} >", s.outline_thickness_3d);
        case O::AudioOutputDevice:
            return fmt::format(" Output Device [ {} ]",
                               device_text(s.audio_output_device, &audio::output_device::resolve_pretty));
        case O::MasterVolume: return fmt::format(" Master Volume < {}% >", percent(s.master_volume));
        case O::CombatVolume: return fmt::format(" Combat (tied) < {}% >", percent(s.combat_volume));
        case O::ExplosionVolume: return fmt::format(" Explosions < {}% >", percent(s.explosion_volume));
        case O::AmbienceVolume: return fmt::format(" Ambience < {}% >", percent(s.ambience_volume));
        case O::MovementVolume: return fmt::format(" Movement (Jump/Land) < {}% >", percent(s.movement_volume));
        case O::UiVolume: return fmt::format(" UI / Hit Markers < {}% >", percent(s.ui_volume));
        case O::TinnitusVolume: return fmt::format(" Flash Ring < {}% >", percent(s.tinnitus_volume));
        case O::ReverbVolume: return fmt::format(" Reverb (Rooms) < {}% >", percent(s.reverb_volume));
        case O::ViewmodelOffsetRight:
            return fmt::format(" Gun Right/Left < {} cm >", signed1(s.viewmodel_offset_right_cm));
        case O::ViewmodelOffsetUp: return fmt::format(" Gun Up/Down < {} cm >", signed1(s.viewmodel_offset_up_cm));
        case O::ViewmodelOffsetForward:
            return fmt::format(" Gun Forward/Back < {} cm >", signed1(s.viewmodel_offset_forward_cm));
        case O::ViewmodelInwardTilt:
            return fmt::format(" Gun Inward Angle < {:.1f}\u00b0 >", s.viewmodel_tilt_degrees.value);
        case O::ViewmodelMuzzleLift:
            return fmt::format(" Gun Muzzle Up Angle < {}\u00b0 >", signed1(s.viewmodel_muzzle_lift_degrees.value));
        case O::VoiceInputDevice:
            return fmt::format(" Input Device [ {} ]", device_text(s.voice_input_device, &voice_capture::resolve_pretty));
        case O::VoiceInputGain: return fmt::format(" Input Gain < {}% >", percent(s.voice_input_gain));
        case O::VoiceTeammateVolume: return fmt::format(" Teammate Volume < {}% >", percent(s.voice_teammate_volume));
        case O::VoiceEnemyVolume: return fmt::format(" Enemy Volume < {}% >", percent(s.voice_enemy_volume));
        case O::VoiceAutoLevel: return fmt::format(" Auto-Level Voice [ {} ]", on_off(s.voice_auto_level));
        case O::VoiceLevelTarget:
            return fmt::format(" Target Loudness < {} dB >", quarn::saturating_i32(s.voice_level_target_dbfs));
        case O::VoiceLevelSmoothing:
            return fmt::format(" Smoothing < {}s >", quarn::saturating_i32(s.voice_level_halflife_s));
        case O::Back: return " BACK";
        default: return "";
    }
}

}  // namespace

// The on-screen order, which SECTIONS slices by index. Inserting a row in the middle shifts
// everything after it, so the section counts must change with it. The array size is fixed by
// SETTINGS_OPTION_COUNT, and a forgotten entry would compile silently, leaving a zero-valued
// option at the end.
const std::array<SettingsOption, SETTINGS_OPTION_COUNT> SETTINGS_ROW_ORDER = {
    O::PlayerName, O::HomeRankMode,
    O::MouseSensitivity, O::MouseDpi, O::InvertY, O::FieldOfView, O::CrosshairEditor,
    O::Resolution, O::WindowMode, O::Monitor, O::FpsCap, O::Vsync, O::Fxaa, O::HudScale,
    O::WorldSaturation, O::WorldBrightness, O::PlayerSaturation, O::PlayerBrightness, O::AllyOutlineEnabled,
    O::AllyOutlineR, O::AllyOutlineG, O::AllyOutlineB, O::EnemyOutlineEnabled, O::EnemyOutlineR, O::EnemyOutlineG,
    O::EnemyOutlineB, O::OutlineThickness3D,
    O::AudioOutputDevice, O::MasterVolume, O::CombatVolume, O::ExplosionVolume, O::AmbienceVolume,
    O::MovementVolume, O::UiVolume, O::TinnitusVolume, O::ReverbVolume,
    O::ViewmodelOffsetRight, O::ViewmodelOffsetUp, O::ViewmodelOffsetForward, O::ViewmodelInwardTilt,
    O::ViewmodelMuzzleLift,
    O::VoiceInputDevice, O::VoiceInputGain, O::VoiceTeammateVolume, O::VoiceEnemyVolume, O::VoiceAutoLevel,
    O::VoiceLevelTarget, O::VoiceLevelSmoothing, O::KeyPtt,
    O::KeyForward, O::KeyBackward, O::KeyLeft, O::KeyRight, O::KeyJump, O::KeyCrouch, O::KeyWalk, O::KeyReload,
    O::KeyDrop, O::KeyInteract, O::KeyOffhandModifier, O::KeyInspect, O::KeyBuyMenu, O::KeyPrimary, O::KeyPistol,
    O::KeyKnife, O::KeyFlashbang, O::KeySmoke, O::KeyHE, O::KeyMolotov, O::KeyBomb, O::KeyQuickSwitch, O::KeyChat,
    O::KeyTeamChat, O::KeyScoreboard, O::KeyReady, O::KeyTeamSwitch,
    O::Back,
};

std::string_view window_mode_name(WindowMode mode) { return name_of(WINDOW_MODE_NAMES, mode); }

// Saves the resolution, window mode and monitor as they were before the first unconfirmed change,
// so it must be called before the setting is written. Later calls return early: going from A to B
// to C still leaves A recorded, not B.
void record_display_change(Game& game) {
    if (game.pending_display_change) return;
    game.pending_display_change =
        PendingDisplayChange{game.settings.resolution, game.settings.window_mode, game.settings.monitor_index};
}

// Index of a row in screen order. A row that is not listed gives 0, the same answer as PlayerName,
// so the result cannot be used to test for presence.
std::size_t row_position(SettingsOption row) {
    for (std::size_t i = 0; i < SETTINGS_ROW_ORDER.size(); ++i)
        if (SETTINGS_ROW_ORDER[i] == row) return i;
    return 0;
}

bool is_key_row(SettingsOption row) { return key_row(row) != nullptr; }

// Gives write access to the binding inside the record passed in, or null when the row is not a key
// row. The reset calls it on both the live and the default record.
std::string* key_bind_of(GameSettings& settings, SettingsOption row) {
    const KeyRow* k = key_row(row);
    return k ? &(settings.*(k->bind)) : nullptr;
}

// Empty for rows that are not key rows. The view refers to a literal in KEY_ROWS, so callers may
// keep it.
std::string_view key_row_label(SettingsOption row) {
    const KeyRow* k = key_row(row);
    return k ? k->label : std::string_view{};
}

// Shortens a stored key name for display only. Left and right modifiers share one text, so the
// result cannot be turned back into a binding.
std::string bind_display_text(std::string_view bind) {
    static constexpr std::pair<std::string_view, std::string_view> EXACT[] = {
        {"Tab", "TAB"},          {"Space", "SPACE"},          {"Enter", "ENTER"},     {"Escape", "ESC"},
        {"AltLeft", "ALT"},      {"AltRight", "ALT"},         {"ShiftLeft", "SHIFT"}, {"ShiftRight", "SHIFT"},
        {"ControlLeft", "CTRL"}, {"ControlRight", "CTRL"},    {"MouseLeft", "M1"},    {"MouseRight", "M2"},
        {"MouseMiddle", "M3"},   {"MouseBack", "M4"},         {"MouseForward", "M5"}, {"MouseWheelUp", "WHEEL UP"},
        {"MouseWheelDown", "WHEEL DOWN"},
    };
    for (const auto& [name, shown] : EXACT)
        if (bind == name) return std::string(shown);
    // The lengths cut off match the prefixes: "MouseButton8" becomes "M8", "KeyW" becomes "W" and
    // "Digit4" becomes "4". Names matching no rule, such as "F5", are returned unchanged.
    if (bind.starts_with("MouseButton")) return "M" + std::string(bind.substr(11));
    if (bind.starts_with("Key")) return std::string(bind.substr(3));
    if (bind.starts_with("Digit")) return std::string(bind.substr(5));
    return std::string(bind);
}

// Texts of up to 40 characters pass unchanged. Longer ones keep 37 and gain three dots, so the
// result is never longer than 40: a text of 41 becomes 37 plus "...".
std::string shorten_device_text(std::string_view text) {
    // Counted in Unicode scalar values: every byte that does not continue one.
    std::size_t scalars = 0;
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx. Skipping them makes a two-byte letter
        // count once, and means cut can only land on the first byte of a character, so none is
        // split.
        if ((std::uint8_t(text[i]) & 0xC0) == 0x80) continue;
        // Reached at the start of the 38th character, so the bytes before cut hold exactly 37.
        if (scalars == 37) cut = i;
        ++scalars;
    }
    if (scalars <= 40) return std::string(text);
    return std::string(text.substr(0, cut)) + "...";
}

// Rebuilds the whole menu from the current state on each call and changes nothing in game. Rows
// carry a MenuAction naming their option; headers, blanks and hints carry none, which tells the
// two kinds apart.
std::vector<MenuLine> generate_settings_menu_lines(const Game& game) {
    std::vector<MenuLine> lines;
    auto plain = [&](std::string text) { lines.push_back(MenuLine{std::nullopt, std::move(text)}); };
    auto row_line = [&](SettingsOption row) {
        const char marker = row == game.settings_selection ? '>' : ' ';
        lines.push_back(MenuLine{MenuAction{row}, marker + row_text(game, row)});
    };
    // The parentheses matter: with braces, std::string would take 33 and '-' as a list of two
    // characters.
    const std::string separator(33, '-');
    plain("SETTINGS");
    plain("");
    for (const Section& section : SECTIONS) {
        plain(std::string(section.header));
        for (std::size_t i = 0; i < section.count; ++i) row_line(SETTINGS_ROW_ORDER[section.first + i]);
        plain("");
        plain("");
    }
    plain(separator);
    row_line(O::Back);
    // The prompt describes the newly chosen values from game.settings; the recorded snapshot holds
    // the earlier ones and only decides whether the prompt appears.
    if (game.pending_display_change) {
        plain(separator);
        std::string mode(window_mode_name(game.settings.window_mode));
        // Taking unsigned char keeps std::tolower within its allowed arguments, since a negative
        // char would be undefined behaviour.
        std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        plain(fmt::format("Apply {}x{} {}? [Enter] Yes [Esc] No", game.settings.resolution[0],
                          game.settings.resolution[1], mode));
        plain("");
    }
    plain("");
    plain("[Up/Down] Navigate [Left/Right] Adjust [Enter] Edit/Rebind [R] Reset");
    plain("");
    return lines;
}

// Changes the selected row by steps, with negative meaning left. The row's kind is found by trying
// the pointer lookups in turn, then the switch for values needing their own rule, and side effects
// follow last.
void adjust_setting_value(Game& game, std::int32_t steps) {
    GameSettings& s = game.settings;
    const SettingsOption row = game.settings_selection;
    // Must come before any write, or the snapshot would already contain the new value.
    if (is_display_row(row)) record_display_change(game);
    // Has to precede the float_of branch, which also recognises this row but would find no entry
    // in STEP_ROWS and leave the value as it was.
    if (row == O::MouseSensitivity) {
        const float v = s.mouse_sensitivity;
        // Finer steps at low values: 0.01 below 1, 0.05 below 5, then 0.1. The thresholds sit
        // slightly under 1 and 5 so that a sum landing just short through float rounding still
        // counts as having arrived. The step comes from the old value, so one step down from 1.0
        // gives 0.95, while one step up from 0.95 gives 0.96.
        const float step = v < 0.999999f ? 0.01f : v < 4.999999f ? 0.05f : 0.1f;
        s.mouse_sensitivity = bounded(v + float(steps) * step, 0.05f, 20.0f);
    } else if (float* f = float_of(s, row)) {
        // Bounding also pulls an out-of-range stored value back inside on the first adjustment. A
        // field of view of 90 with steps -2 becomes 80, and 120 with +1 stays 120.
        for (const StepRow& r : STEP_ROWS)
            if (r.row == row) *f = bounded(*f + float(steps) * r.step, r.min, r.max);
    } else if (bool* b = flag_of(s, row)) {
        *b = !*b;
    } else if (std::uint8_t* ch = channel_of(s, row)) {
        *ch = std::uint8_t(std::clamp<std::int64_t>(std::int64_t(*ch) + std::int64_t(steps) * 5, 0, 255));
    } else {
        switch (row) {
            case O::MouseDpi:
                // Signed 64-bit arithmetic lets the sum drop below the limit before clamping: 100
                // with steps -1 is 50, stored as 100. In unsigned 32-bit a larger step down would
                // wrap to a huge value.
                s.mouse_dpi = std::uint32_t(
                    std::clamp<std::int64_t>(std::int64_t(s.mouse_dpi) + std::int64_t(steps) * 50, 100, 25600));
                break;
            case O::HomeRankMode: s.home_rank_mode = cycle3(s.home_rank_mode, steps); break;
            case O::WindowMode: s.window_mode = cycle3(s.window_mode, steps); break;
            case O::Vsync: s.vsync = cycle3(s.vsync, steps); break;
            // A resolution outside the list is treated as the first entry, so right moves to the
            // second and left to the last.
            case O::Resolution: s.resolution = next_in(LISTED_RESOLUTIONS, s.resolution, 0, steps); break;
            case O::FpsCap: s.fps_cap = next_in(FPS_CAPS, s.fps_cap, std::size(FPS_CAPS) - 1, steps); break;
            case O::Monitor: game.cycle_monitor_index(steps); break;
            case O::AudioOutputDevice:
                // The device list is queried anew on each adjustment, so the cycle follows what is
                // connected at that moment.
                cycle_device(s.audio_output_device, audio::output_device::enumerate_output_devices(game.audio_host()),
                             steps);
                break;
            case O::VoiceInputDevice:
                cycle_device(s.voice_input_device, voice_capture::enumerate_input_devices(game.audio_host()), steps);
                break;
            // Returning here skips after_change. Key rows, the player name, the crosshair editor
            // and Back end up here.
            default: return;  // no adjustment, no effect
        }
    }
    // Runs even when clamping or a single-entry list left the value as it was, so the row's side
    // effect can happen without a visible change.
    after_change(game, row);
}

// Restores only the selected row, by copying its field from a complete default record. It finds
// the field with the same lookups as adjustment, so a row they know needs no case in the switch.
// Defaults are copied as they are, without the bounds used when adjusting.
void reset_setting_to_default(Game& game) {
    const SettingsOption row = game.settings_selection;
    if (row == O::CrosshairEditor || row == O::Back) return;
    GameSettings d = GameSettings::make_default();
    GameSettings& s = game.settings;
    if (is_display_row(row)) record_display_change(game);
    // The lookups on d are dereferenced unchecked: their null result depends only on the row, and
    // the same row was just found in s.
    if (std::string* bind = key_bind_of(s, row)) {
        *bind = *key_bind_of(d, row);
    } else if (float* f = float_of(s, row)) {
        *f = *float_of(d, row);
    } else if (bool* b = flag_of(s, row)) {
        *b = *flag_of(d, row);
    } else if (std::uint8_t* ch = channel_of(s, row)) {
        *ch = *channel_of(d, row);
    } else {
        // Rows whose fields no lookup covers. A new setting of such a type needs a case here as
        // well as in adjust_setting_value, or resetting it would leave its value unchanged.
        switch (row) {
            case O::PlayerName: s.player_name = d.player_name; break;
            case O::HomeRankMode: s.home_rank_mode = d.home_rank_mode; break;
            case O::MouseDpi: s.mouse_dpi = d.mouse_dpi; break;
            case O::Resolution: s.resolution = d.resolution; break;
            case O::WindowMode: s.window_mode = d.window_mode; break;
            case O::Monitor: s.monitor_index = d.monitor_index; break;
            case O::FpsCap: s.fps_cap = d.fps_cap; break;
            case O::Vsync: s.vsync = d.vsync; break;
            case O::AudioOutputDevice: s.audio_output_device = d.audio_output_device; break;
            case O::VoiceInputDevice: s.voice_input_device = d.voice_input_device; break;
            default: break;
        }
    }
    after_change(game, row);
}

}  // namespace client::settings_menu

namespace client::game_struct {

// The qualified name is needed to reach the free function; unqualified, the lookup would find this
// member of the same name first.
std::vector<MenuLine> Game::generate_settings_menu_lines() { return settings_menu::generate_settings_menu_lines(*this); }

}  // namespace client::game_struct
