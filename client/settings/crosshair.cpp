/*
 * Chooses the crosshair style for a weapon, converts styles to and from JSON, and computes the
 * sizes and opacities needed to draw one. for_weapon maps a weapon kind to a slot, and
 * config_for_slot turns the slot into a style. The drawing functions keep no state and turn
 * non-finite numbers into zero, so a NaN cannot spread through the clamps and roundings. The
 * result of spread_ring feeds side_length, which finds a square that has room for the enabled
 * parts.
 */
#include "client/settings/crosshair.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/math/saturating.hpp"

#include "client/settings/json_fields.hpp"

namespace client {

using game::weapon::WeaponType;

CrosshairSlot for_weapon(WeaponType kind) {
    switch (kind) {
        case WeaponType::Knife: return CrosshairSlot::Knife;
        case WeaponType::Pistol:
        case WeaponType::BigPistol: return CrosshairSlot::Pistol;
        case WeaponType::Rifle: return CrosshairSlot::Rifle;
        case WeaponType::Sniper: return CrosshairSlot::Sniper;
        // A weapon kind without a case of its own lands here and uses the default style.
        default: return CrosshairSlot::Default;
    }
}

// The reference points into this loadout, so it is good only while the loadout lives and that
// style is not replaced.
const CrosshairConfig& CrosshairLoadout::config_for_slot(CrosshairSlot slot) const {
    const std::optional<CrosshairConfig>* own = nullptr;
    switch (slot) {
        case CrosshairSlot::Default: return default_style;
        case CrosshairSlot::Rifle: own = &rifle; break;
        case CrosshairSlot::Pistol: own = &pistol; break;
        case CrosshairSlot::Sniper: own = &sniper; break;
        case CrosshairSlot::Knife: own = &knife; break;
    }
    // The first test covers a slot value outside the enumeration, the second a slot that has no
    // style of its own.
    return own && *own ? **own : default_style;
}

namespace {

// Reads into a local and returns it only when the read succeeds, so a caller never gets a
// half-filled record. Only JsonFieldError becomes an error text; other exceptions pass through.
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

// ordered_json keeps the keys in the order they are inserted, where the plain json type sorts
// them.
nlohmann::ordered_json write_crosshair_config(const CrosshairConfig& c) {
    return json_fields::value_of<nlohmann::ordered_json, json_fields::NonFinite::Default>(c);
}

nlohmann::ordered_json write_crosshair_loadout(const CrosshairLoadout& l) {
    return json_fields::value_of<nlohmann::ordered_json, json_fields::NonFinite::Default>(l);
}

std::string debug_string(const CrosshairConfig& c) { return json_fields::debug_text(c); }
std::string debug_string(const CrosshairLoadout& l) { return json_fields::debug_text(l); }
std::string debug_string(DynamicMode m) { return json_fields::debug_text(m); }
std::string debug_string(CrosshairSlot s) { return json_fields::debug_text(s); }

}  // namespace client

namespace client::crosshair {

namespace {

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// Cleans a copy and leaves the stored style as it is. std::clamp would let a NaN through, hence
// the replacement up front.
CrosshairConfig drawable(const CrosshairConfig& c) {
    CrosshairConfig d = c;
    for (float* v : {&d.outline_thickness, &d.arm_length, &d.arm_thickness, &d.gap, &d.dot_size, &d.ring_radius,
                     &d.ring_thickness, &d.expand_max, &d.expand_decay, &d.spread_ring_thickness,
                     &d.spread_ring_fade_in, &d.center_fade_on_move})
        *v = finite_or_zero(*v);
    return d;
}

float expansion(const CrosshairConfig& c, float fire_pulse, float move_pulse) {
    float e = 0.0f;
    switch (c.dynamic) {
        case DynamicMode::Static: e = 0.0f; break;
        case DynamicMode::ExpandOnFire: e = fire_pulse; break;
        case DynamicMode::ExpandOnMove: e = move_pulse; break;
        // The stronger pulse counts, not the sum: 0.5 and 0.25 give 0.5.
        case DynamicMode::ExpandAll: e = std::max(fire_pulse, move_pulse); break;
    }
    return finite_or_zero(e);
}

std::optional<SpreadRing> spread_ring(const CrosshairConfig& style, float radius_px, float move_t) {
    const CrosshairConfig c = drawable(style);
    radius_px = finite_or_zero(radius_px);
    move_t = finite_or_zero(move_t);
    if (!c.spread_ring || !(radius_px >= 0.5f)) return std::nullopt;
    const float f = std::clamp(c.spread_ring_fade_in, 0.0f, 1.0f);
    // With a fade-in of 0.5 and a colour alpha of 200, standing still (move_t 0) gives 100 and
    // full movement (move_t 1) gives 200.
    const float a = std::clamp(1.0f - f + f * move_t, 0.0f, 1.0f) * float(c.spread_ring_color[3]);
    const auto alpha = std::uint8_t(std::lround(std::clamp(a, 0.0f, 255.0f)));
    // An invisible ring counts as none, so side_length reserves no room for it.
    if (alpha == 0) return std::nullopt;
    return SpreadRing{radius_px, alpha};
}

float center_alpha(const CrosshairConfig& style, float move_t) {
    const float k = std::clamp(finite_or_zero(style.center_fade_on_move), 0.0f, 1.0f);
    if (k <= 0.0f) return 1.0f;
    // A fade of 0.5 at move_t 0.5 leaves an alpha of 0.75.
    return std::clamp(1.0f - finite_or_zero(move_t) * k, 0.0f, 1.0f);
}

std::uint32_t side_length(const CrosshairConfig& style, float expansion, const std::optional<SpreadRing>& ring) {
    const CrosshairConfig c = drawable(style);
    const float g = c.gap + finite_or_zero(expansion) * c.expand_max;
    const float t = 0.5f * std::max(c.arm_thickness, 0.5f);
    const float pad = c.outline ? std::max(c.outline_thickness, 0.5f) : 0.0f;
    // r grows to the largest reach from the centre among the enabled parts, and 2 is its floor.
    float r = 2.0f;
    if (c.plus && c.arm_length > 0.0f) r = std::max(t, std::max(c.arm_length + g, 2.0f));
    if (c.x && c.arm_length > 0.0f) r = std::max(r, t + (c.arm_length + g) * 0.70710677f);
    if (c.dot) r = std::max(r, 0.5f * std::max(c.dot_size, 1.0f));
    if (c.ring && c.ring_radius > 0.0f) r = std::max(r, c.ring_radius + 0.5f * std::max(c.ring_thickness, 0.5f));
    if (ring) r = std::max(r, finite_or_zero(ring->radius_px) + 0.5f * std::max(c.spread_ring_thickness, 0.5f));
    // A sum of huge finite values may still overflow to infinity: the cap takes it.
    const std::uint32_t half = std::max(quarn::saturating_u32(std::ceil(pad + r + 2.0f)), 4u);
    // Capping the half and then doubling keeps the side even and within MAX_SIDE.
    return 2u * std::min(half, MAX_SIDE / 2u);
}

}  // namespace client::crosshair
