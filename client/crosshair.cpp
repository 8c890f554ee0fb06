#include "client/crosshair.hpp"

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
