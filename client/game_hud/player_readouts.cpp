// The viewed player's readouts: health, ammunition, weapon, pick-up prompt,
// weight, money, speed, grenade counts, area and the spatial probe line.
#include <fmt/format.h>

#include <algorithm>

#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/player_readouts.hpp"
#include "client/game_hud/viewed_player.hpp"
#include "client/presentation/area_callouts.hpp"
#include "client/presentation/area_overlay.hpp"

namespace client::game_hud {

using game::weapon::WeaponType;
using ui::hud::HudTextSpec;
using Align = quarn::HorizontalAlignment;

// There is no default case, so a compiler can warn when a new weapon type lacks a name. A value
// outside the enumeration falls through to the empty text.
std::string_view weapon_display_name(WeaponType kind) {
    switch (kind) {
        case WeaponType::Knife: return "Knife";
        case WeaponType::Pistol: return "Pistol";
        case WeaponType::BigPistol: return "BigPistol";
        case WeaponType::SMG: return "SMG";
        case WeaponType::Shotgun: return "Shotgun";
        case WeaponType::Rifle: return "Rifle";
        case WeaponType::Sniper: return "Sniper";
        case WeaponType::Flashbang: return "Flashbang";
        case WeaponType::Smoke: return "Smoke";
        case WeaponType::Molotov: return "Molotov";
        case WeaponType::HE: return "HE Grenade";
        case WeaponType::Bomb: return "C4 Bomb";
    }
    return "";
}

// Negative health is raised to 0 before the conversion, so a dead player does not show a minus
// sign.
std::string health_readout(float health) { return fmt::format("{}", saturating_i32(std::max(health, 0.0f))); }

std::string ammo_readout(WeaponType kind, std::uint32_t magazine, std::uint32_t reserve) {
    // An empty result blanks the readout for the two kinds without rounds to count; grenades still
    // get the pair.
    if (kind == WeaponType::Knife || kind == WeaponType::Bomb) return {};
    return fmt::format("{} / {}", magazine, reserve);
}

// Shown only while the weight slows the player. 12 kg at 0.5 reads "12.0 kg SPD 50%"; a multiplier
// of 1 or more, or NaN, gives an empty text.
std::string weight_readout(float weight_kg, float speed_multiplier) {
    if (!(speed_multiplier < 1.0f)) return {};
    return fmt::format("{:.1f} kg SPD {:.0f}%", weight_kg, speed_multiplier * 100.0f);
}

std::string pickup_prompt(WeaponType kind, std::uint32_t magazine, std::uint32_t reserve) {
    const std::string_view name = weapon_display_name(kind);
    // Grenades have neither a magazine to show nor a choice of hand, so their prompt stops after
    // the name.
    if (kind == WeaponType::Flashbang || kind == WeaponType::Smoke || kind == WeaponType::Molotov ||
        kind == WeaponType::HE)
        return fmt::format("[E] pick up {}", name);
    return fmt::format("[E] pick up {} {}/{} (hold E + LMB: left hand, RMB: right hand)", name, magazine, reserve);
}

// Zero counts are left out and a single one has no number: 2 flashes, 1 smoke, 0 molotovs and 1 HE
// read "FL x2 SM HE". With nothing carried the text is empty.
std::string utility_readout(std::uint32_t flash, std::uint32_t smoke, std::uint32_t molotov, std::uint32_t he) {
    std::string out;
    const std::pair<std::string_view, std::uint32_t> pairs[] = {{"FL", flash}, {"SM", smoke}, {"MO", molotov}, {"HE", he}};
    for (const auto& [label, count] : pairs) {
        if (count == 0) continue;
        if (!out.empty()) out += ' ';
        out += label;
        if (count > 1) out += fmt::format(" x{}", count);
    }
    return out;
}

// Offsets from the screen edges scale with s. The weapon, ammunition and utility boxes differ in
// left edge and width, but all end at W - 40s (440 - 400 and 560 - 520), so their right-aligned
// texts line up. Change an offset and its width together.
void build_player_readouts(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x, H = pass.screen.y;
    const quarn::Color white = quarn::Color::WHITE;
    game.health_text = hud_text(game, pass, HudTextSpec{"100", {30 * s, H - 100 * s}, white, 42 * s});
    game.money_text =
        hud_text(game, pass, HudTextSpec{"$800", {30 * s, H - 50 * s}, quarn::Color::rgb(100, 220, 100), 22 * s});
    game.weapon_text = hud_text(game, pass, HudTextSpec{"Rifle", {W - 440 * s, H - 100 * s}, white, 16 * s,
                                                        {400 * s, 0}, true, false, Align::Right});
    game.ammo_text = hud_text(game, pass, HudTextSpec{"30 / 90", {W - 560 * s, H - 70 * s}, white, 28 * s,
                                                      {520 * s, 0}, true, false, Align::Right});
    game.utility_count_text = hud_text(game, pass, HudTextSpec{"", {W - 560 * s, H - 34 * s},
                                                               quarn::Color::rgb(200, 200, 200), 14 * s, {520 * s, 0},
                                                               true, false, Align::Right});
    game.pickup_prompt_text = hud_text(
        game, pass, HudTextSpec{"", {W / 2 - 220 * s, H / 2 + 80 * s}, quarn::Color::rgb(230, 230, 200), 16 * s});
    game.speed_text =
        hud_text(game, pass, HudTextSpec{"0 m/s", {30 * s, H - 130 * s}, quarn::Color::rgb(180, 220, 255), 22 * s});
    game.weight_text =
        hud_text(game, pass, HudTextSpec{"", {30 * s, H - 184 * s}, quarn::Color::rgb(220, 200, 140), 16 * s});
    game.spatial_probe_text = hud_text(
        game, pass, HudTextSpec{"", {W / 2 - 300 * s, 0.72f * H}, quarn::Color::rgb(255, 235, 130), 22 * s, {}, false});
    game.area_callout_text = hud_text(game, pass, HudTextSpec{"", {40 * s, 40 * s}, white, 24 * s});
}

namespace {

// Each field starts empty, and an empty field blanks its widget. The two functions below therefore
// fill in only what they know.
struct Readouts {
    std::string health, ammo, weapon, pickup, weight, speed, utility, area;
};

std::string hand_readout(const game::weapon::Weapon& w) { return ammo_readout(w.type(), w.ammo, w.reserve); }

// Reads the player's own state and inventory, which hold more than is known of a followed player,
// such as the pick-up target.
Readouts local_readouts(const Game& game) {
    const auto& inv = game.player.weapons;
    Readouts r;
    r.health = health_readout(game.player.state.health.get());
    const game::weapon::Weapon& held = inv.current_weapon();
    // The off-hand weapon must both exist and be drawn. The presence test also protects the
    // dereferences in the next two lines.
    const bool offhand = inv.offhand && inv.offhand_held;
    // With both hands armed this reads, for example, "L 12 / 24 | R 30 / 90". A knife in the right
    // hand leaves nothing after the "R ".
    r.ammo = offhand ? "L " + hand_readout(*inv.offhand) + " | R " + hand_readout(held) : hand_readout(held);
    r.weapon = offhand ? fmt::format("{} + {}", inv.offhand->def().name, held.def().name) : std::string(held.def().name);
    if (game.pickup_target) {
        // The target is only an id, and the gun may no longer be in the list; then the prompt
        // stays empty.
        const auto gun = std::find_if(game.ground_guns.begin(), game.ground_guns.end(),
                                      [&](const GroundGun& g) { return g.id == *game.pickup_target; });
        if (gun != game.ground_guns.end()) r.pickup = pickup_prompt(gun->weapon_type, gun->ammo, gun->reserve);
    }
    r.weight = weight_readout(inv.carried_weight_kg(), inv.weight_speed_multiplier());
    r.speed = fmt::format("{:.0f} m/s", glm::length(glm::vec3(game.player.state.velocity)));
    r.utility = utility_readout(inv.count_of_type(WeaponType::Flashbang), inv.count_of_type(WeaponType::Smoke),
                                inv.count_of_type(WeaponType::Molotov), inv.count_of_type(WeaponType::HE));
    r.area = game.current_area.value_or("");
    return r;
}

// Needs v.remote to be set, as it is dereferenced at once. The caller comes here only for a viewed
// player who is not the local one. The pick-up prompt is left empty on this path.
Readouts followed_readouts(const ViewedPlayer& v, std::span<const areas::Area> areas) {
    const auto& p = *v.remote;
    Readouts r;
    r.health = health_readout(p.health);
    // An unrecognised main tag is treated as a knife, which also blanks its ammunition. An
    // unrecognised off-hand tag instead counts as no off-hand weapon.
    const auto main_kind = game::weapon::weapon_type_from_tag(p.current_weapon).value_or(WeaponType::Knife);
    const std::string main = ammo_readout(main_kind, p.ammo, p.reserve);
    const auto off_kind = game::weapon::weapon_type_from_tag(p.offhand_weapon);
    if (off_kind && p.offhand_drawn) {
        r.ammo = "L " + ammo_readout(*off_kind, p.offhand_ammo, p.offhand_reserve) + " | R " + main;
        r.weapon = fmt::format("{} + {}", weapon_display_name(*off_kind), weapon_display_name(main_kind));
    } else {
        r.ammo = main;
        r.weapon = std::string(weapon_display_name(main_kind));
    }
    // Weight and grenade counts come only from the economy record; without one both stay blank
    // rather than showing zeros.
    if (v.economy) {
        r.weight = weight_readout(v.economy->weight_kg, v.economy->speed_mult);
        r.utility = utility_readout(v.economy->flash, v.economy->smoke, v.economy->molotov, v.economy->he);
    }
    // The length covers all three axes, so falling or jumping adds to the speed shown.
    r.speed = fmt::format("{:.0f} m/s", glm::length(glm::vec3(p.velocity)));
    // The lookup point is raised by CALLOUT_LIFT above the player's position. If no area matches,
    // the callout is blank.
    r.area = areas::resolve_callout(glm::vec3(p.position) + glm::vec3(0.0f, game_areas::CALLOUT_LIFT, 0.0f), areas)
                 .value_or("");
    return r;
}

}  // namespace

void update_player_readouts(Game& game, const HudPass& pass) {
    const auto viewed = viewed_player(game);
    // With nobody viewed, a default Readouts is used. Every text below is still written, which
    // clears what the previous viewed player left behind.
    const Readouts r = !viewed ? Readouts{} : viewed->local ? local_readouts(game) : followed_readouts(*viewed, game.areas);
    set_text(game, pass, game.health_text, r.health);
    set_text(game, pass, game.ammo_text, r.ammo);
    set_text(game, pass, game.weapon_text, r.weapon);
    set_text(game, pass, game.pickup_prompt_text, r.pickup);
    set_text(game, pass, game.speed_text, r.speed);
    set_text(game, pass, game.weight_text, r.weight);
    set_text(game, pass, game.utility_count_text, r.utility);
    set_text(game, pass, game.area_callout_text, r.area);
    // The probe line does not depend on the viewed player. Its text is set only while a probe
    // exists, and the widget is hidden otherwise.
    if (!game.spatial_probe_text.is_none()) {
        set_visible(game, pass, game.spatial_probe_text, game.spatial_audio_probe.has_value());
        if (game.spatial_audio_probe) set_text(game, pass, game.spatial_probe_text, game.spatial_audio_probe->status);
    }
}

// The local player's money comes from his inventory, a followed player's from the economy record.
// With neither at hand the text is emptied, so no earlier player's sum stays on screen.
void update_money_readout(Game& game, const HudPass& pass) {
    const auto viewed = viewed_player(game);
    std::string money;
    if (viewed && viewed->local)
        money = fmt::format("${}", game.player.weapons.money);
    else if (viewed && viewed->economy)
        money = fmt::format("${}", viewed->economy->money);
    set_text(game, pass, game.money_text, money);
}

}  // namespace client::game_hud
