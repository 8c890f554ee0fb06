/*
 * Holds the settings as plain data with in-class defaults and lets one describe per record drive
 * what is done to it by key name. A walker passed to describe is called once per field with the
 * key, the member and a rule; reading, writing and debug printing are different walkers over that
 * same list, so key names and their order live in one place. The nested records for servers,
 * voices and crosshairs work the same way. A record starts from make_default or load, is changed
 * in place, compared with == and put back on disk with save.
 */
#pragma once
// The client's persisted user settings: one record of 85 keys, read from and
// written to settings.json. The record checks nothing beyond each key's JSON
// form; menus and the console clamp what they set, and the file load keeps
// the identity rules.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/settings/crosshair.hpp"
#include "client/util/record_field.hpp"
#include "game/axis.hpp"

namespace client {

// Enumerator values index the name lists below, and the reader casts the index back, so they must
// run from 0 without gaps in the same order: Borderless is 1 and stands at names[1].
enum class WindowMode : std::uint8_t { Windowed, Borderless, Exclusive };
enum class VsyncMode : std::uint8_t { Off, On, Adaptive };
// Which rank the home menu shows.
enum class HomeRankMode : std::uint8_t { Auto, Competitive, Casual };

// The argument only picks the overload; its value is ignored. These strings are the file's
// spelling, matched letter for letter, so renaming one makes read_game_settings refuse files that
// hold the old word. A new enumerator needs its name added here and the array size raised.
constexpr std::array<std::string_view, 3> variant_names(WindowMode) { return {"Windowed", "Borderless", "Exclusive"}; }
constexpr std::array<std::string_view, 3> variant_names(VsyncMode) { return {"Off", "On", "Adaptive"}; }
constexpr std::array<std::string_view, 3> variant_names(HomeRankMode) { return {"Auto", "Competitive", "Casual"}; }

using Rgb8 = std::array<std::uint8_t, 3>;
// Width, height.
using SizePair = std::array<std::uint32_t, 2>;

// The window sizes the settings offer, smallest first.
inline constexpr SizePair LISTED_RESOLUTIONS[] = {{1280, 720},  {1366, 768},  {1600, 900},
                                                  {1920, 1080}, {2560, 1440}, {3840, 2160}};

// A saved server: "host:port" and an optional display name.
struct ServerEntry {
    // Heads the debug text and appears in the reader's errors; it is not written to the JSON.
    static constexpr std::string_view TYPE_NAME = "ServerEntry";

    std::string address;
    std::optional<std::string> name;

    // Not const because the reading walkers write through the members; the JSON writer and the
    // debug text cast constness away and only look.
    template <class V>
    void describe(V& v) {
        // Required: one entry without an address makes read_game_settings refuse the whole record,
        // not just that entry.
        v.field("address", address);
        v.field("name", name, Field::Defaulted);
    }
    bool operator==(const ServerEntry&) const = default;
};

// One other player's voice, keyed by that player's client id.
struct PlayerVoiceOverride {
    static constexpr std::string_view TYPE_NAME = "PlayerVoiceOverride";

    bool muted = false;
    float volume = 1.0f;

    template <class V>
    void describe(V& v) {
        // With both keys optional, an empty object and an empty array each read as an unmuted
        // voice at volume 1.0.
        v.field("muted", muted, Field::Defaulted);
        v.field("volume", volume, Field::Defaulted);
    }
    bool operator==(const PlayerVoiceOverride&) const = default;
};

// Default bind texts: physical key code names.
inline std::string default_key_forward() { return "KeyW"; }
// The member initializers of GameSettings call these functions. Changing a text here changes the
// bind of a new record and of a file that lacks the key, while a file that holds the key keeps its
// own bind.
inline std::string default_key_backward() { return "KeyS"; }
// The codes follow the position of a key, not the letter printed on it: on a French layout KeyA is
// the key marked Q.
inline std::string default_key_left() { return "KeyA"; }
inline std::string default_key_right() { return "KeyD"; }
inline std::string default_key_jump() { return "Space"; }
inline std::string default_key_crouch() { return "ControlLeft"; }
inline std::string default_key_walk() { return "ShiftLeft"; }
inline std::string default_key_reload() { return "KeyR"; }
inline std::string default_key_inspect() { return "KeyI"; }
inline std::string default_key_buy_menu() { return "KeyB"; }
inline std::string default_key_chat() { return "KeyT"; }
inline std::string default_key_team_chat() { return "KeyU"; }
inline std::string default_key_scoreboard() { return "Tab"; }
inline std::string default_key_primary() { return "Digit1"; }
inline std::string default_key_pistol() { return "Digit2"; }
inline std::string default_key_knife() { return "Digit3"; }
inline std::string default_key_flashbang() { return "KeyZ"; }
inline std::string default_key_smoke() { return "KeyX"; }
inline std::string default_key_he() { return "KeyC"; }
inline std::string default_key_molotov() { return "KeyV"; }
// Digit4 is bound by none of these defaults; the grenades stand on Z, X, C and V instead.
inline std::string default_key_bomb() { return "Digit5"; }
inline std::string default_key_quick_switch() { return "KeyQ"; }
inline std::string default_key_drop() { return "KeyG"; }
inline std::string default_key_interact() { return "KeyE"; }
inline std::string default_key_offhand_modifier() { return "AltLeft"; }
inline std::string default_key_ready() { return "F1"; }
inline std::string default_key_team_switch() { return "F2"; }
inline std::string default_key_net_overlay() { return "F4"; }
inline std::string default_key_area_overlay() { return "F3"; }
inline std::string default_key_combat_overlay() { return "F5"; }
inline std::string default_key_perf_overlay() { return "F6"; }
inline std::string default_key_player_overlay() { return "F7"; }
inline std::string default_key_server_overlay() { return "F8"; }
inline std::string default_key_input_overlay() { return "F9"; }
// No two of these defaults share a key, but the record does not enforce that for texts read from a
// file.
inline std::string default_key_ptt() { return "KeyF"; }

// The favourite a new record carries: the build's public server, port 27015.
ServerEntry default_favorite_server();

// The member initializers are the fallback for a missing optional key as well as the values of a
// new record: the reader starts from GameSettings{} and overwrites only the keys it finds.
// Changing an initializer therefore also changes what existing files without that key mean.
// client_id is the exception, since a missing one is generated.
struct GameSettings {
    static constexpr std::string_view TYPE_NAME = "GameSettings";

    float mouse_sensitivity = 2.0f;
    std::uint32_t mouse_dpi = 800;
    bool invert_y = false;
    // Degrees is a wrapper in memory only; the file holds the bare number, 90.0.
    game::axis::Degrees fov{90.0f};
    SizePair resolution{1920, 1080};
    WindowMode window_mode = WindowMode::Windowed;
    HomeRankMode home_rank_mode = HomeRankMode::Auto;
    // Index 0 and None are different values, written as 0 and null.
    std::optional<std::uint32_t> monitor_index;
    std::uint32_t fps_cap = 1000;
    VsyncMode vsync = VsyncMode::Off;
    bool fxaa = true;
    float world_saturation = 1.0f;
    float world_brightness = 1.0f;
    float player_saturation = 1.0f;
    float player_brightness = 1.0f;
    bool ally_outline_enabled = false;
    bool enemy_outline_enabled = false;
    // Written as [255, 80, 80]. A component of 256 or a fourth element for alpha is refused.
    Rgb8 ally_outline_color{60, 200, 60};
    Rgb8 enemy_outline_color{255, 80, 80};
    // The file shows the shortest text of the float, 0.02, and not its exact value
    // 0.01999999955...
    float outline_thickness_3d = 0.02f;
    // Centimetres; negative right means left.
    float viewmodel_offset_right_cm = -0.5f;
    float viewmodel_offset_up_cm = -1.5f;
    float viewmodel_offset_forward_cm = 3.5f;
    game::axis::Degrees viewmodel_tilt_degrees{0.0f};
    game::axis::Degrees viewmodel_muzzle_lift_degrees{-2.9f};
    float master_volume = 0.5f;
    float combat_volume = 1.0f;
    float explosion_volume = 1.0f;
    float ambience_volume = 1.0f;
    float movement_volume = 1.0f;
    float ui_volume = 1.0f;
    float tinnitus_volume = 1.0f;
    float reverb_volume = 1.0f;
    CrosshairLoadout crosshair;
    float hud_scale = 1.0f;
    Rgba8 area_color{255, 220, 60, 255};
    std::string player_name = "Player";
    std::vector<ServerEntry> recent_servers;
    // The list in a file replaces this entry and does not extend it; [] there leaves no
    // favourites.
    std::vector<ServerEntry> favorite_servers{default_favorite_server()};
    // Empty only in a record built by hand rather than by `make_default` or
    // a reader.
    std::string client_id;
    // Any string is accepted for a bind, an empty one too; the record does not match it against
    // key names.
    std::string key_forward = default_key_forward();
    std::string key_backward = default_key_backward();
    std::string key_left = default_key_left();
    std::string key_right = default_key_right();
    std::string key_jump = default_key_jump();
    std::string key_crouch = default_key_crouch();
    std::string key_walk = default_key_walk();
    std::string key_reload = default_key_reload();
    std::string key_inspect = default_key_inspect();
    std::string key_buy_menu = default_key_buy_menu();
    std::string key_chat = default_key_chat();
    std::string key_team_chat = default_key_team_chat();
    std::string key_scoreboard = default_key_scoreboard();
    std::string key_primary = default_key_primary();
    std::string key_pistol = default_key_pistol();
    std::string key_knife = default_key_knife();
    std::string key_flashbang = default_key_flashbang();
    std::string key_smoke = default_key_smoke();
    std::string key_he = default_key_he();
    std::string key_molotov = default_key_molotov();
    std::string key_bomb = default_key_bomb();
    std::string key_quick_switch = default_key_quick_switch();
    std::string key_drop = default_key_drop();
    std::string key_interact = default_key_interact();
    std::string key_offhand_modifier = default_key_offhand_modifier();
    std::string key_ready = default_key_ready();
    std::string key_team_switch = default_key_team_switch();
    std::string key_net_overlay = default_key_net_overlay();
    std::string key_area_overlay = default_key_area_overlay();
    std::string key_combat_overlay = default_key_combat_overlay();
    std::string key_perf_overlay = default_key_perf_overlay();
    std::string key_player_overlay = default_key_player_overlay();
    std::string key_server_overlay = default_key_server_overlay();
    std::string key_input_overlay = default_key_input_overlay();
    std::string key_ptt = default_key_ptt();
    // Absent: the system's default device.
    std::optional<std::string> voice_input_device;
    std::optional<std::string> audio_output_device;
    float voice_input_gain = 1.0f;
    bool voice_auto_level = true;
    // dBFS counts down from full scale at 0, so the target is negative: -24.0 is an amplitude of
    // about 0.063 of full scale.
    float voice_level_target_dbfs = -24.0f;
    float voice_level_halflife_s = 5.0f;
    float voice_teammate_volume = 1.0f;
    float voice_enemy_volume = 1.0f;
    std::map<std::string, PlayerVoiceOverride> voice_player_overrides;
    // Client ids marked for a kick vote.
    std::set<std::string> kick_list;

    // The order of these calls is part of the format. It sets the key order in the file and the
    // positions in the array form, so a new key goes at the end and as Defaulted: in the middle it
    // would shift the later values of an array, and as Required it would refuse files that lack
    // it.
    template <class V>
    void describe(V& v) {
        v.field("mouse_sensitivity", mouse_sensitivity);
        // Defaulted: a file without mouse_dpi reads as 800, while one without mouse_sensitivity is
        // refused.
        v.field("mouse_dpi", mouse_dpi, Field::Defaulted);
        v.field("invert_y", invert_y);
        v.field("fov", fov);
        v.field("resolution", resolution);
        v.field("window_mode", window_mode, Field::Defaulted);
        v.field("home_rank_mode", home_rank_mode, Field::Defaulted);
        v.field("monitor_index", monitor_index, Field::Defaulted);
        v.field("fps_cap", fps_cap, Field::Defaulted);
        v.field("vsync", vsync, Field::Defaulted);
        v.field("fxaa", fxaa, Field::Defaulted);
        v.field("world_saturation", world_saturation, Field::Defaulted);
        v.field("world_brightness", world_brightness, Field::Defaulted);
        v.field("player_saturation", player_saturation, Field::Defaulted);
        v.field("player_brightness", player_brightness, Field::Defaulted);
        v.field("ally_outline_enabled", ally_outline_enabled, Field::Defaulted);
        v.field("enemy_outline_enabled", enemy_outline_enabled, Field::Defaulted);
        v.field("ally_outline_color", ally_outline_color, Field::Defaulted);
        v.field("enemy_outline_color", enemy_outline_color, Field::Defaulted);
        v.field("outline_thickness_3d", outline_thickness_3d, Field::Defaulted);
        v.field("viewmodel_offset_right_cm", viewmodel_offset_right_cm, Field::Defaulted);
        v.field("viewmodel_offset_up_cm", viewmodel_offset_up_cm, Field::Defaulted);
        v.field("viewmodel_offset_forward_cm", viewmodel_offset_forward_cm, Field::Defaulted);
        v.field("viewmodel_tilt_degrees", viewmodel_tilt_degrees, Field::Defaulted);
        v.field("viewmodel_muzzle_lift_degrees", viewmodel_muzzle_lift_degrees, Field::Defaulted);
        // Required, unlike the seven volumes after it: a file may leave out any of those and gets
        // 1.0 for each.
        v.field("master_volume", master_volume);
        v.field("combat_volume", combat_volume, Field::Defaulted);
        v.field("explosion_volume", explosion_volume, Field::Defaulted);
        v.field("ambience_volume", ambience_volume, Field::Defaulted);
        v.field("movement_volume", movement_volume, Field::Defaulted);
        v.field("ui_volume", ui_volume, Field::Defaulted);
        v.field("tinnitus_volume", tinnitus_volume, Field::Defaulted);
        v.field("reverb_volume", reverb_volume, Field::Defaulted);
        // Required, and itself a record whose default and saved keys are Required too: an empty
        // object here is refused for the missing default.
        v.field("crosshair", crosshair);
        v.field("hud_scale", hud_scale, Field::Defaulted);
        v.field("area_color", area_color, Field::Defaulted);
        v.field("player_name", player_name);
        v.field("recent_servers", recent_servers);
        // The last Required key and the 39th of the walk, so the array form must hold at least 39
        // values and at most 85.
        v.field("favorite_servers", favorite_servers);
        // Identity: a missing id is replaced with a fresh one rather than left empty, and the
        // debug text prints a placeholder for it. An id that is present is taken as it stands.
        v.field("client_id", client_id, Field::Identity);
        v.field("key_forward", key_forward, Field::Defaulted);
        v.field("key_backward", key_backward, Field::Defaulted);
        v.field("key_left", key_left, Field::Defaulted);
        v.field("key_right", key_right, Field::Defaulted);
        v.field("key_jump", key_jump, Field::Defaulted);
        v.field("key_crouch", key_crouch, Field::Defaulted);
        v.field("key_walk", key_walk, Field::Defaulted);
        v.field("key_reload", key_reload, Field::Defaulted);
        v.field("key_inspect", key_inspect, Field::Defaulted);
        v.field("key_buy_menu", key_buy_menu, Field::Defaulted);
        v.field("key_chat", key_chat, Field::Defaulted);
        v.field("key_team_chat", key_team_chat, Field::Defaulted);
        v.field("key_scoreboard", key_scoreboard, Field::Defaulted);
        v.field("key_primary", key_primary, Field::Defaulted);
        v.field("key_pistol", key_pistol, Field::Defaulted);
        v.field("key_knife", key_knife, Field::Defaulted);
        v.field("key_flashbang", key_flashbang, Field::Defaulted);
        v.field("key_smoke", key_smoke, Field::Defaulted);
        v.field("key_he", key_he, Field::Defaulted);
        v.field("key_molotov", key_molotov, Field::Defaulted);
        v.field("key_bomb", key_bomb, Field::Defaulted);
        v.field("key_quick_switch", key_quick_switch, Field::Defaulted);
        v.field("key_drop", key_drop, Field::Defaulted);
        v.field("key_interact", key_interact, Field::Defaulted);
        v.field("key_offhand_modifier", key_offhand_modifier, Field::Defaulted);
        v.field("key_ready", key_ready, Field::Defaulted);
        v.field("key_team_switch", key_team_switch, Field::Defaulted);
        v.field("key_net_overlay", key_net_overlay, Field::Defaulted);
        v.field("key_area_overlay", key_area_overlay, Field::Defaulted);
        v.field("key_combat_overlay", key_combat_overlay, Field::Defaulted);
        v.field("key_perf_overlay", key_perf_overlay, Field::Defaulted);
        v.field("key_player_overlay", key_player_overlay, Field::Defaulted);
        v.field("key_server_overlay", key_server_overlay, Field::Defaulted);
        v.field("key_input_overlay", key_input_overlay, Field::Defaulted);
        v.field("key_ptt", key_ptt, Field::Defaulted);
        v.field("voice_input_device", voice_input_device, Field::Defaulted);
        v.field("audio_output_device", audio_output_device, Field::Defaulted);
        v.field("voice_input_gain", voice_input_gain, Field::Defaulted);
        v.field("voice_auto_level", voice_auto_level, Field::Defaulted);
        v.field("voice_level_target_dbfs", voice_level_target_dbfs, Field::Defaulted);
        v.field("voice_level_halflife_s", voice_level_halflife_s, Field::Defaulted);
        v.field("voice_teammate_volume", voice_teammate_volume, Field::Defaulted);
        v.field("voice_enemy_volume", voice_enemy_volume, Field::Defaulted);
        // A missing key gives an empty map, but null is refused, since only optional members
        // accept it.
        v.field("voice_player_overrides", voice_player_overrides, Field::Defaulted);
        // Read from an array into a set, so repeated ids collapse and the written list comes out
        // sorted: ["b", "a", "b"] is saved as ["a", "b"].
        v.field("kick_list", kick_list, Field::Defaulted);
    }

    // Every default and a freshly generated client id.
    static GameSettings make_default();

    // Only asks the shared game rule and changes nothing; reading a record does not call it.
    static bool is_valid_client_id(std::string_view id);

    // Never fails: a missing, unreadable or drifted file gives defaults or a
    // key-by-key repair, and the file is written back when anything changed.
    static GameSettings load(const std::filesystem::path& path = "settings.json");
    // Whether a settings file is there at all (a first start has none).
    static bool file_present(const std::filesystem::path& path = "settings.json");
    // Writes the whole record; failures are logged, never returned.
    // Writes the whole record; a failure is logged and handed back.
    std::expected<void, std::string> save(const std::filesystem::path& path = "settings.json") const;

    // Compares all members exactly, down to the saved crosshair styles. A NaN in a float member
    // makes a record unequal even to itself.
    bool operator==(const GameSettings&) const = default;
};

// The record's JSON forms: the object of 85 keys in declaration order (also
// read as the array of the values), and the reader's error text on refusal.
std::expected<GameSettings, std::string> read_game_settings(const nlohmann::json& j);
nlohmann::ordered_json write_game_settings(const GameSettings& s);

// "GameSettings { mouse_sensitivity: 2.0, .. }", the client id hidden.
std::string debug_string(const GameSettings& s);
// A server without a name prints as ServerEntry { address: "host:27015", name: None }.
std::string debug_string(const ServerEntry& e);
std::string debug_string(const PlayerVoiceOverride& o);
std::string debug_string(WindowMode m);
std::string debug_string(VsyncMode m);
std::string debug_string(HomeRankMode m);

// The client's own mouse buttons; the window layer maps its buttons to these.
struct MouseButton {
    enum class Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
    // For the five named kinds the bind text ignores number, yet two such values can still differ
    // in it.
    Kind kind = Kind::Left;
    // The button number of `Other`.
    std::uint16_t number = 0;
};

// The bind text of a button: "MouseLeft", ..., "MouseButton7" for Other 7.
std::string convert_mouse_button_to_string(MouseButton button);

}  // namespace client
