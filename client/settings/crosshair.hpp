#pragma once
// Crosshair styles: one for every weapon, optional ones for four weapon
// groups, and named saved styles, kept together in the settings file.
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/util/record_field.hpp"
#include "game/weapon/weapon_def.hpp"

namespace client {

// Red, green, blue, alpha.
using Rgba8 = std::array<std::uint8_t, 4>;

// Which events widen the crosshair.
enum class DynamicMode : std::uint8_t { Static, ExpandOnFire, ExpandOnMove, ExpandAll };

constexpr std::array<std::string_view, 4> variant_names(DynamicMode) {
    return {"Static", "ExpandOnFire", "ExpandOnMove", "ExpandAll"};
}

// One style. Fixed size and owning nothing: the drawing copies it every
// frame. Lengths in pixels of the crosshair image; no ranges are enforced.
struct CrosshairConfig {
    static constexpr std::string_view TYPE_NAME = "CrosshairConfig";

    Rgba8 color{0, 240, 255, 255};
    bool outline = true;
    float outline_thickness = 1.0f;
    bool plus = true;
    // Four diagonal arms at 45 degrees.
    bool x = false;
    bool dot = true;
    bool ring = false;
    bool hide_top_arm = false;
    // Measured outward from the gap.
    float arm_length = 5.0f;
    float arm_thickness = 2.0f;
    float gap = 3.0f;
    float dot_size = 2.0f;
    float ring_radius = 16.0f;
    float ring_thickness = 1.5f;
    DynamicMode dynamic = DynamicMode::Static;
    float expand_max = 10.0f;
    // Seconds from full widening back to none.
    float expand_decay = 0.25f;
    bool spread_ring = true;
    Rgba8 spread_ring_color{255, 255, 255, 255};
    float spread_ring_thickness = 2.0f;
    // Share of the spread ring's opacity that comes only with movement, 0 to 1.
    float spread_ring_fade_in = 0.0f;
    // How far the shapes other than the spread ring fade at full movement.
    float center_fade_on_move = 0.0f;

    template <class V>
    void describe(V& v) {
        v.field("color", color);
        v.field("outline", outline);
        v.field("outline_thickness", outline_thickness);
        v.field("plus", plus);
        v.field("x", x);
        v.field("dot", dot);
        v.field("ring", ring);
        v.field("hide_top_arm", hide_top_arm);
        v.field("arm_length", arm_length);
        v.field("arm_thickness", arm_thickness);
        v.field("gap", gap);
        v.field("dot_size", dot_size);
        v.field("ring_radius", ring_radius);
        v.field("ring_thickness", ring_thickness);
        v.field("dynamic", dynamic);
        v.field("expand_max", expand_max);
        v.field("expand_decay", expand_decay);
        // Styles written before the spread ring existed lack these.
        v.field("spread_ring", spread_ring, Field::Defaulted);
        v.field("spread_ring_color", spread_ring_color, Field::Defaulted);
        v.field("spread_ring_thickness", spread_ring_thickness, Field::Defaulted);
        v.field("spread_ring_fade_in", spread_ring_fade_in, Field::Defaulted);
        v.field("center_fade_on_move", center_fade_on_move, Field::Defaulted);
    }
    bool operator==(const CrosshairConfig&) const = default;
};

// The weapon group whose style is meant; names a field of the loadout.
enum class CrosshairSlot : std::uint8_t { Default, Rifle, Pistol, Sniper, Knife };

constexpr std::array<std::string_view, 5> variant_names(CrosshairSlot) {
    return {"Default", "Rifle", "Pistol", "Sniper", "Knife"};
}

// The slot whose style shows while a weapon of this kind is held.
CrosshairSlot for_weapon(game::weapon::WeaponType kind);

struct CrosshairLoadout {
    static constexpr std::string_view TYPE_NAME = "CrosshairLoadout";

    CrosshairConfig default_style;
    // None: the default style applies to that group.
    std::optional<CrosshairConfig> rifle;
    std::optional<CrosshairConfig> pistol;
    std::optional<CrosshairConfig> sniper;
    std::optional<CrosshairConfig> knife;
    // Kept exactly as read, in order; names may be empty or repeat.
    std::vector<std::pair<std::string, CrosshairConfig>> saved;

    template <class V>
    void describe(V& v) {
        v.field("default", default_style);
        v.field("rifle", rifle, Field::Defaulted);
        v.field("pistol", pistol, Field::Defaulted);
        v.field("sniper", sniper, Field::Defaulted);
        v.field("knife", knife, Field::Defaulted);
        v.field("saved", saved);
    }

    const CrosshairConfig& config_for_slot(CrosshairSlot slot) const;
    bool operator==(const CrosshairLoadout&) const = default;
};

// JSON forms inside settings.json. Readers refuse with an error text, and a
// number beyond the float range leaves its field at the default; writers put
// every key, a non-finite number as the field's default.
std::expected<CrosshairConfig, std::string> read_crosshair_config(const nlohmann::json& j);
nlohmann::ordered_json write_crosshair_config(const CrosshairConfig& c);
std::expected<CrosshairLoadout, std::string> read_crosshair_loadout(const nlohmann::json& j);
nlohmann::ordered_json write_crosshair_loadout(const CrosshairLoadout& l);

std::string debug_string(const CrosshairConfig& c);
std::string debug_string(const CrosshairLoadout& l);
std::string debug_string(DynamicMode m);
std::string debug_string(CrosshairSlot s);

namespace crosshair {

// The spread ring as drawn: its radius in pixels and its opacity.
struct SpreadRing {
    float radius_px = 0.0f;
    std::uint8_t alpha = 0;
    bool operator==(const SpreadRing&) const = default;
};

// Largest side of the crosshair image: a pasted style may ask for any size.
inline constexpr std::uint32_t MAX_SIDE = 2048;

// The style with every non-finite number read as 0, as drawing reads it.
CrosshairConfig drawable(const CrosshairConfig& c);
// How far the style widens now, from the fire and move pulses.
float expansion(const CrosshairConfig& c, float fire_pulse, float move_pulse);
// None when the style has no spread ring, it is too small or fully faded.
std::optional<SpreadRing> spread_ring(const CrosshairConfig& c, float radius_px, float move_t);
// Opacity of the shapes other than the spread ring, 0 to 1.
float center_alpha(const CrosshairConfig& c, float move_t);
// Side length in pixels of the square image that holds the style; the
// rasterizer's own choice and the texture's growth both follow it.
std::uint32_t side_length(const CrosshairConfig& c, float expansion, const std::optional<SpreadRing>& ring);

}  // namespace crosshair

}  // namespace client
