/*
 * Turns console floats into text and holds the table that ties each cl_ name to a field of
 * GameSettings. Readers and writers look a row up by name, then go through its get and set
 * function pointers, so the interpreter and the completion need no knowledge of the fields. The
 * table is constant; the values live in the GameSettings object passed in.
 */
#include <fmt/format.h>

#include <cmath>

#include "client/console/console.hpp"

namespace client::console {

// NaN and the infinities return early, so only finite numbers reach the trimming. Zeros go before
// the point, and the point stops them: "100.0000" becomes "100." and then "100", keeping its own
// zeros. A tiny negative such as -0.00001 rounds to "-0.0000" and reads "-0".
std::string fmt(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // fmt's fixed notation rounds the exact binary value, as printf does.
    std::string s = ::fmt::format("{:.4f}", value);
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

namespace {

// The field is a template argument, so each instantiation is a plain function whose address fits
// the get pointer of ClSetting.
template <float GameSettings::*Field>
float get_field(const GameSettings& s) {
    return s.*Field;
}
template <float GameSettings::*Field>
void set_field(GameSettings& s, float v) {
    s.*Field = v;
}
template <float GameSettings::*Field>
constexpr ClSetting entry(std::string_view name, std::string_view help, float min, float max) {
    return {name, help, &get_field<Field>, &set_field<Field>, min, max};
}

}  // namespace

// cl_fov is written out because its float sits inside the fov member, which a pointer to a float
// member of GameSettings cannot name. Keep CL_SETTING_COUNT equal to the number of rows: with too
// few rows the rest would have null get and set pointers.
const std::array<ClSetting, CL_SETTING_COUNT> CL_SETTINGS = {{
    entry<&GameSettings::mouse_sensitivity>("cl_sensitivity", "mouse sensitivity", 0.05f, 20.0f),
    {"cl_fov", "field of view (degrees)", [](const GameSettings& s) { return s.fov.value; },
     [](GameSettings& s, float v) { s.fov.value = v; }, 60.0f, 120.0f},
    entry<&GameSettings::master_volume>("cl_volume", "master volume", 0.0f, 5.0f),
    entry<&GameSettings::combat_volume>("cl_combat_volume", "gunfire volume", 0.0f, 5.0f),
    entry<&GameSettings::explosion_volume>("cl_explosion_volume", "explosion volume", 0.0f, 5.0f),
    entry<&GameSettings::ambience_volume>("cl_ambience_volume", "ambient/world volume", 0.0f, 5.0f),
    entry<&GameSettings::movement_volume>("cl_movement_volume", "footstep/movement volume", 0.0f, 5.0f),
    entry<&GameSettings::ui_volume>("cl_ui_volume", "UI/menu volume", 0.0f, 5.0f),
    entry<&GameSettings::reverb_volume>("cl_reverb_volume", "reverb wet volume", 0.0f, 5.0f),
    entry<&GameSettings::voice_teammate_volume>("cl_voice_teammate_volume", "teammate voice volume", 0.0f, 5.0f),
    entry<&GameSettings::voice_enemy_volume>("cl_voice_enemy_volume", "enemy voice-leak volume", 0.0f, 5.0f),
}};

// Exact, case-sensitive match. The result points into the static table, so it can be kept; null
// means no such name.
const ClSetting* find_cl_setting(std::string_view name) {
    for (const ClSetting& s : CL_SETTINGS) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

}  // namespace client::console
