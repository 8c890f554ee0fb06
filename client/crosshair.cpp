/*
 * Picks the crosshair style for a weapon, converts styles to and from JSON, and works out the
 * numbers for drawing one. A weapon maps to a slot, and a slot without a style of its own falls
 * back to the loadout's default. The drawing helpers are pure functions of the style and a few
 * inputs; the side length takes an expansion and an optional spread ring, the kinds of value two
 * of the other helpers return.
 */
#include "client/crosshair.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/log/fatal.hpp"

#include "client/json_fields.hpp"

namespace client {

using game::weapon::WeaponType;

CrosshairSlot for_weapon(WeaponType kind) {
    switch (kind) {
        case WeaponType::Knife: return CrosshairSlot::Knife;
        case WeaponType::Pistol:
        case WeaponType::BigPistol: return CrosshairSlot::Pistol;
        case WeaponType::Rifle: return CrosshairSlot::Rifle;
        case WeaponType::Sniper: return CrosshairSlot::Sniper;
        default: return CrosshairSlot::Default;
    }
}

// The result refers into this loadout, so it must not be kept beyond the loadout's life or across
// a change to the slot.
const CrosshairConfig& CrosshairLoadout::config_for_slot(CrosshairSlot slot) const {
    const std::optional<CrosshairConfig>* own = nullptr;
    switch (slot) {
        case CrosshairSlot::Default: return default_style;
        case CrosshairSlot::Rifle: own = &rifle; break;
        case CrosshairSlot::Pistol: own = &pistol; break;
        case CrosshairSlot::Sniper: own = &sniper; break;
        case CrosshairSlot::Knife: own = &knife; break;
    }
    return own && *own ? **own : default_style;
}

namespace {

// Turns the field reader's exception into an error value carrying its message. Other exception
// types pass through to the caller.
template <class R>
std::expected<R, std::string> read_as(const nlohmann::json& j) {
    R r;
    try {
        json_fields::read_value(j, r);
    } catch (const json_fields::JsonFieldError& e) {
        return std::unexpected(std::string(e.what()));
    }
    return r;
}

}  // namespace

std::expected<CrosshairConfig, std::string> read_crosshair_config(const nlohmann::json& j) {
    return read_as<CrosshairConfig>(j);
}

std::expected<CrosshairLoadout, std::string> read_crosshair_loadout(const nlohmann::json& j) {
    return read_as<CrosshairLoadout>(j);
}

nlohmann::ordered_json write_crosshair_config(const CrosshairConfig& c) {
    return json_fields::value_of<nlohmann::ordered_json, json_fields::NonFinite::Null>(c);
}

nlohmann::ordered_json write_crosshair_loadout(const CrosshairLoadout& l) {
    return json_fields::value_of<nlohmann::ordered_json, json_fields::NonFinite::Null>(l);
}

std::string debug_string(const CrosshairConfig& c) { return json_fields::debug_text(c); }
std::string debug_string(const CrosshairLoadout& l) { return json_fields::debug_text(l); }
std::string debug_string(DynamicMode m) { return json_fields::debug_text(m); }
std::string debug_string(CrosshairSlot s) { return json_fields::debug_text(s); }

}  // namespace client

namespace client::crosshair {

float expansion(const CrosshairConfig& c, float fire_pulse, float move_pulse) {
    switch (c.dynamic) {
        case DynamicMode::Static: return 0.0f;
        case DynamicMode::ExpandOnFire: return fire_pulse;
        case DynamicMode::ExpandOnMove: return move_pulse;
        case DynamicMode::ExpandAll: return std::max(fire_pulse, move_pulse);
    }
    // Reached only by a value outside the enumerators.
    return 0.0f;
}

std::optional<SpreadRing> spread_ring(const CrosshairConfig& c, float radius_px, float move_t) {
    // The negated comparison also turns away a NaN radius.
    if (!c.spread_ring || !(radius_px >= 0.5f)) return std::nullopt;
    const float f = std::clamp(c.spread_ring_fade_in, 0.0f, 1.0f);
    // The fade setting blends between a constant ring and one that follows movement: at 0 the ring
    // has its full alpha, at 1 it is scaled by move_t. With 0.5, standing still and a colour alpha
    // of 200, the result is 100.
    const float a = std::clamp(1.0f - f + f * move_t, 0.0f, 1.0f) * float(c.spread_ring_color[3]);
    const auto alpha = std::uint8_t(std::lround(std::clamp(a, 0.0f, 255.0f)));
    if (alpha == 0) return std::nullopt;
    return SpreadRing{radius_px, alpha};
}

// A fade of 0.5 at full movement leaves 0.5; without a fade, move_t is not looked at.
float center_alpha(const CrosshairConfig& c, float move_t) {
    const float k = std::clamp(c.center_fade_on_move, 0.0f, 1.0f);
    if (k <= 0.0f) return 1.0f;
    return std::clamp(1.0f - move_t * k, 0.0f, 1.0f);
}

// Finds the farthest reach of the enabled parts from the centre, then adds the outline and a
// margin of 2. A plus with arm length 6, gap 3 and thickness 2, with no expansion or outline,
// reaches 9, so the half side is 11 and the side 22.
std::uint32_t side_length(const CrosshairConfig& c, float expansion, const std::optional<SpreadRing>& ring) {
    const float g = c.expand_max * expansion + c.gap;
    const float t = 0.5f * std::max(c.arm_thickness, 0.5f);
    const float pad = c.outline ? std::max(c.outline_thickness, 0.5f) : 0.0f;
    float r = 2.0f;
    if (c.plus && c.arm_length > 0.0f) r = std::max(t, std::max(c.arm_length + g, 2.0f));
    // A diagonal arm reaches cos 45° of its length along each axis, plus half its thickness.
    if (c.x && c.arm_length > 0.0f) r = std::max(r, t + (c.arm_length + g) * 0.70710677f);
    if (c.dot) r = std::max(r, 0.5f * std::max(c.dot_size, 1.0f));
    if (c.ring && c.ring_radius > 0.0f) r = std::max(r, c.ring_radius + 0.5f * std::max(c.ring_thickness, 0.5f));
    if (ring) r = std::max(r, ring->radius_px + 0.5f * std::max(c.spread_ring_thickness, 0.5f));
    const float half = std::max(std::ceil(pad + r + 2.0f), 4.0f);
    // Tested in double, where the 32-bit limit is exact, and negated so that NaN fails too;
    // converting such a value to an integer would be undefined.
    if (!(double(half) * 2.0 <= double(std::numeric_limits<std::uint32_t>::max())))
        quarn::invariant_failed("crosshair side length fits 32 bits: half side {}", half);
    return 2u * std::uint32_t(half);
}

}  // namespace client::crosshair
