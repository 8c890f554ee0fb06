// The key edges of the drop, use and reload keys, the clicks made while one
// of them is held, off-hand loading and the weapon under the crosshair.
// Each predicts what the server will confirm and asks it reliably.
#include <glm/geometric.hpp>

#include <algorithm>
#include <optional>
#include <utility>

#include "client/core/game_struct.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

constexpr std::string_view LOG_HAND_ACTIONS = "client::game_tick";
using messages::ClientMessage;
using game::weapon::Weapon;

std::optional<WeaponSlot> gun_slot_of(WeaponType kind) {
    if (!game::weapon::is_firearm(kind)) return std::nullopt;
    return game::weapon::slot_of(kind);
}

}  // namespace

// Whether the main hand's weapon may be dropped; when it is a gun, the slot
// to select once the server confirms the drop.
static bool prepare_main_drop(Game& g) {
    const WeaponSlot slot = g.player.weapons.current_slot;
    if (slot == WeaponSlot::Knife || slot == WeaponSlot::Bomb) return false;
    if (slot == WeaponSlot::Primary || slot == WeaponSlot::Pistol) {
        const auto& offhand = g.player.weapons.offhand;
        g.pending_drop_select = offhand ? gun_slot_of(offhand->type()) : std::nullopt;
    }
    return true;
}

// The shared reload rule on a predicted weapon; a chambered round counts as
// one more magazine place only when asked. True when it now reloads.
static bool start_predicted_reload(Game& g, Weapon& w, bool count_chamber) {
    const std::uint64_t room = std::uint64_t{w.def().magazine_size} + (count_chamber && w.chamber_loaded ? 1 : 0);
    if (w.is_reloading || w.ammo >= room || w.reserve == 0 || game::weapon::is_utility(w.type())) return false;
    w.start_reload();
    if (!w.is_reloading) return false;
    g.queue_reload_sequence(w.type());
    return true;
}

void Game::on_drop_key_edge(bool pressed) {
    input.drop_key = pressed;
    if (pressed) {
        drop_chord_clicked = false;
        return;
    }
    if (drop_chord_clicked || !player.state.is_alive) return;
    if (!prepare_main_drop(*this)) return;
    send_reliable_to_server(ClientMessage::DropWeapon{0});
}

bool Game::handle_chord_click(bool primary) {
    if (input.drop_key) {
        drop_chord_clicked = true;
        if (player.state.is_alive) {
            const bool dual = player.weapons.offhand_held && player.weapons.offhand.has_value();
            const std::uint8_t hand = primary && dual ? 1 : 0;
            if (hand == 1 || prepare_main_drop(*this)) send_reliable_to_server(ClientMessage::DropWeapon{hand});
        }
        return true;
    }
    if (input.use_key) {
        use_chord_clicked = true;
        if (pickup_target && player.state.is_alive)
            request_pickup(*pickup_target, std::uint8_t(primary ? 1 : 2));
        return true;
    }
    if (reload_chord) {
        reload_chord = true;
        dual_toss_and_reload(primary ? 1 : 0);
        return true;
    }
    return false;
}

void Game::on_reload_key_edge(bool pressed) {
    auto& inv = player.weapons;
    if (pressed && inv.offhand && inv.offhand_held) {
        reload_chord = false;
        return;
    }
    if (!pressed) {
        const std::optional<bool> chord = std::exchange(reload_chord, std::nullopt);
        if (!chord || *chord) return;
        // A tap while dual-wielding keeps one gun.
        if (!inv.offhand || !inv.offhand_held || !game::weapon::is_firearm(inv.offhand->type())) {
            dual_toss_and_reload(0);
        } else if (!game::weapon::is_firearm(inv.current_weapon().type())) {
            dual_toss_and_reload(1);
        } else {
            dual_toss_and_reload(inv.offhand->def().price > inv.current_weapon().def().price ? 1 : 0);
        }
        return;
    }
    Weapon& w = inv.current_weapon_mut();
    if (!start_predicted_reload(*this, w, false)) return;
    send_reliable_to_server(ClientMessage::StartReload{static_cast<std::uint8_t>(w.type()), 0, game::Tick{game_tick}});
}

void Game::dual_toss_and_reload(std::uint8_t keep_hand) {
    auto& inv = player.weapons;
    if (!inv.offhand || !inv.offhand_held) return;
    const std::uint8_t keep = inv.normalize_reload_keep_hand(keep_hand);
    if (keep == 0) {
        inv.offhand.reset();
    } else if (keep == 1) {
        if (inv.current_slot == WeaponSlot::Primary) inv.primary.reset();
        if (inv.current_slot == WeaponSlot::Pistol) inv.pistol.reset();
        inv.promote_offhand_after_main_drop();
        // Chosen once the kept gun has its own place, so that it is the one
        // selected and reloaded.
        inv.current_slot = inv.primary ? WeaponSlot::Primary : inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
    } else {
        quarn::log::warn(LOG_HAND_ACTIONS, "dual_toss_and_reload: unknown keep_hand {}", keep);
        return;
    }
    Weapon& kept = inv.current_weapon_mut();
    (void)start_predicted_reload(*this, kept, true);
    const auto kind = static_cast<std::uint8_t>(kept.type());
    send_reliable_to_server(ClientMessage::StartReload{kind, keep, game::Tick{game_tick}});
    quarn::log::info(LOG_HAND_ACTIONS, "Sent dual toss-reload StartReload: weapon_id={} keep_hand={}", kind, keep);
}

void Game::request_load_offhand(WeaponSlot slot) {
    const auto& inv = player.weapons;
    std::optional<WeaponType> kind;
    switch (slot) {
        case WeaponSlot::Pistol:
            if (inv.pistol) kind = inv.pistol->type();
            break;
        case WeaponSlot::Primary:
            if (inv.primary) kind = inv.primary->type();
            break;
        case WeaponSlot::Bomb: break;
        default: kind = game::weapon::utility_kind_of(slot).value_or(WeaponType::Knife);
    }
    if (kind) send_reliable_to_server(ClientMessage::LoadOffhand{static_cast<std::uint8_t>(*kind)});
}

void Game::request_pickup(std::uint32_t drop_id, std::uint8_t mode) {
    send_reliable_to_server(ClientMessage::PickupWeapon{drop_id, mode});
    // Into its own slot, when that is the slot in hand, the gun swaps the one
    // held: the server draws the new one as soon as it takes the request, so
    // the old one fires no more from now on.
    if (mode == 1) return;
    const auto gun = std::find_if(latest_dropped_weapons.begin(), latest_dropped_weapons.end(),
                                  [&](const NetworkDroppedWeapon& w) { return w.id == drop_id; });
    if (gun == latest_dropped_weapons.end() || !game::weapon::weapon_type_from_tag(gun->weapon_type)) return;
    const auto slot = gun_slot_of(*game::weapon::weapon_type_from_tag(gun->weapon_type));
    if (!slot || *slot != player.weapons.current_slot) return;
    Weapon& held = player.weapons.current_weapon_mut();
    held.switch_cooldown = held.def().switch_time;
}

void Game::update_pickup_target() {
    pickup_target.reset();
    const game::PlayerState& s = player.state;
    if (!s.is_alive) return;
    const glm::vec3 feet = s.position;
    const glm::vec3 eye = feet + glm::vec3(0.0f, 1.8f - 0.1f - 0.6f * s.crouch_progress, 0.0f);
    const glm::vec3 look = s.forward_vector();
    float best = 0.0f;
    for (const GroundGun& gun : ground_guns) {
        if (glm::length(gun.position - feet) > 2.4f) continue;
        const glm::vec3 to = gun.position - eye;
        const float len = glm::length(to);
        if (!(len > 0.0f)) continue;
        const float dot = glm::dot(to / len, look);
        if (dot < 0.8f) continue;
        if (!pickup_target || dot > best) {
            pickup_target = gun.id;
            best = dot;
        }
    }
}

}  // namespace client::game_struct
