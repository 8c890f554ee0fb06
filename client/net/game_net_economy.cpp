// Money, inventories and weapons on the ground: the server's word applied,
// the local weapons' timing kept when the weapon did not change, and a
// sensible weapon drawn when the selected one vanished.
#include <fmt/core.h>

#include <algorithm>

#include "client/core/game_struct.hpp"
#include "client/net/log_targets.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"
#include "game/weapon/weapon.hpp"

namespace client::game_struct {

namespace {
// The highest weapon type code a ground weapon can carry.
constexpr std::uint8_t kLastWeaponType = 11;

using game::weapon::Weapon;
using game::weapon::WeaponInventory;
using messages::ServerMessage;

// The server's ammunition into the local weapon when it is the same kind;
// otherwise the received weapon (or none) whole.
void merge_weapon(std::optional<Weapon>& local, const std::optional<Weapon>& received) {
    if (local && received && local->type() == received->type()) {
        local->ammo = received->ammo;
        local->reserve = received->reserve;
        return;
    }
    local = received;
}

std::optional<WeaponType> utility_kind(WeaponSlot slot) {
    switch (slot) {
        case WeaponSlot::Flashbang: return WeaponType::Flashbang;
        case WeaponSlot::Smoke: return WeaponType::Smoke;
        case WeaponSlot::HE: return WeaponType::HE;
        case WeaponSlot::Molotov: return WeaponType::Molotov;
        case WeaponSlot::Bomb: return WeaponType::Bomb;
        default: return std::nullopt;
    }
}

bool holds_utility(const WeaponInventory& inv, WeaponType kind) {
    return std::ranges::any_of(inv.utility, [&](const Weapon& w) { return w.type() == kind; });
}

// The slot that replaces a selection whose weapon is gone.
WeaponSlot repaired_slot(const WeaponInventory& inv) {
    switch (inv.current_slot) {
        case WeaponSlot::Knife: return WeaponSlot::Knife;
        case WeaponSlot::Pistol:
            if (inv.pistol) return WeaponSlot::Pistol;
            return inv.primary ? WeaponSlot::Primary : WeaponSlot::Knife;
        case WeaponSlot::Primary:
            if (inv.primary) return WeaponSlot::Primary;
            return inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
        default:
            if (holds_utility(inv, *utility_kind(inv.current_slot))) return inv.current_slot;
            if (inv.primary) return WeaponSlot::Primary;
            return inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
    }
}

std::string kind_name(std::optional<WeaponType> kind) {
    return kind ? std::string(game::weapon::debug_name(*kind)) : std::string("None");
}

}  // namespace

void Game::handle_money_update(PlayerId player_id, std::uint32_t money, std::int32_t delta, MoneyReason reason) {
    if (!my_player_id || player_id != *my_player_id) {
        peer_money[player_id] = money;
        return;
    }
    player.weapons.money = money;
    quarn::log::info(LOG_GAME_NET_CONN, "Money update: {}{} for {} (now ${})", delta >= 0 ? "+" : "", delta,
                     messages::name(reason), money);
    switch (reason) {
        case MoneyReason::RoundWin:
        case MoneyReason::RoundLoss:
        case MoneyReason::BombPlant:
        case MoneyReason::BombDefuse: pending_bonuses.emplace_back(reason, delta); break;
        default: break;
    }
    if (test_player) {
        const std::int64_t before = std::clamp<std::int64_t>(std::int64_t{money} - std::int64_t{delta}, 0, UINT32_MAX);
        record_event(*test_player, test_event::MoneyChanged{std::uint32_t(before), money});
        if (reason == MoneyReason::KillReward) test_player->received_kill_reward = true;
    }
}

void Game::handle_inventory_update(PlayerId player_id, game::Tick tick, const WeaponInventory& received,
                                   const std::vector<std::uint8_t>& refundable) {
    // 1: an older update than one applied is dropped whole.
    if (const auto it = last_inventory_ticks.find(player_id); it != last_inventory_ticks.end() && it->second > tick.value)
        return;
    last_inventory_ticks[player_id] = tick.value;
    // 2
    if (!my_player_id || player_id != *my_player_id) return;
    // 3: merge.
    WeaponInventory& inv = player.weapons;
    const WeaponSlot slot_before = inv.current_slot;
    const Weapon* in_hand = inv.slot_weapon(slot_before);
    const std::optional<WeaponType> held_before = in_hand ? std::optional(in_hand->type()) : std::nullopt;
    merge_weapon(inv.pistol, received.pistol);
    merge_weapon(inv.primary, received.primary);
    merge_weapon(inv.offhand, received.offhand);
    inv.utility = received.utility;
    const std::uint32_t money_before = inv.money;
    inv.money = received.money;
    // A wallet set by the inventory alone (a round's reset) is a change like
    // any other; the one a sign-on brings is the start.
    if (test_player && test_player->money_initialized && money_before != inv.money)
        record_event(*test_player, test_event::MoneyChanged{money_before, inv.money});
    // 4: the selection always names a weapon carried.
    inv.current_slot = repaired_slot(inv);
    // 5: a bare respawn draws the best weapon once it arrives.
    if (respawn_redraw_pending) {
        const WeaponSlot best = inv.primary ? WeaponSlot::Primary : inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
        if (best != inv.current_slot) {
            inv.previous_slot = inv.current_slot;
            inv.current_slot = best;
            Weapon* drawn = inv.slot_weapon(best);
            if (drawn) drawn->switch_cooldown = drawn->def().switch_time;
        }
        respawn_redraw_pending = best == WeaponSlot::Knife;
    }
    // 6: a pick-up or drop waiting for this inventory. A gun picked into the
    // slot in hand is drawn there by the server: the hand draws it too, once
    // it holds it.
    if (pending_pickup_select) {
        const WeaponSlot slot = *pending_pickup_select;
        if (slot == slot_before && inv.current_slot == slot) {
            Weapon& held = inv.current_weapon_mut();
            if (held.type() != held_before) held.switch_cooldown = held.def().switch_time;
            pending_pickup_select.reset();
        } else {
            inv.switch_to_slot(slot);
            if (inv.current_slot == slot) pending_pickup_select.reset();
        }
    }
    if (pending_drop_select) {
        const WeaponSlot slot = *pending_drop_select;
        pending_drop_select.reset();
        inv.switch_to_slot(slot);
    }
    // 7
    my_refundable_slots = refundable;
    // 8: the harness mirrors, a change reported to a test run first.
    const std::optional<WeaponType> offhand = inv.offhand ? std::optional(inv.offhand->type()) : std::nullopt;
    const std::optional<WeaponType> primary = inv.primary ? std::optional(inv.primary->type()) : std::nullopt;
    if (test_player) {
        if (offhand != test_confirmed_offhand)
            record_event(*test_player, test_event::OffhandChanged{kind_name(offhand)});
        if (primary != test_confirmed_primary)
            record_event(*test_player, test_event::PrimaryChanged{kind_name(primary)});
        if (inv.pistol && !test_confirmed_has_pistol) record_event(*test_player, test_event::PistolSlotRefilled{});
    }
    test_confirmed_offhand = offhand;
    test_confirmed_primary = primary;
    test_confirmed_has_pistol = inv.pistol.has_value();
}

void Game::handle_career_weapons(std::vector<WeaponCareer> weapons) { my_weapons = std::move(weapons); }

void Game::handle_spectator_economy(const std::vector<SpectatorEconomyEntry>& entries) {
    spectator_economy.clear();
    for (const auto& entry : entries) spectator_economy[entry.id] = entry;
}

// Ground weapons arrive with the snapshots; this only reports to a test run.
void Game::handle_weapon_dropped(const ServerMessage::WeaponDropped& m) {
    if (!test_player || m.weapon_type > kLastWeaponType) return;
    const auto type = static_cast<WeaponType>(m.weapon_type);
    record_event(*test_player, test_event::GroundGunAppeared{std::string(game::weapon::debug_name(type))});
}

void Game::handle_weapon_picked_up(const ServerMessage::WeaponPickedUp& m) {
    std::erase_if(latest_dropped_weapons, [&](const NetworkDroppedWeapon& w) { return w.id == m.drop_id; });
    emit_pickup_sound(m.player_id, std::nullopt);
    if (!my_player_id || m.player_id != *my_player_id) return;
    std::optional<WeaponSlot> slot;
    switch (static_cast<WeaponType>(m.weapon_type)) {
        case WeaponType::Pistol:
        case WeaponType::BigPistol: slot = WeaponSlot::Pistol; break;
        case WeaponType::SMG:
        case WeaponType::Shotgun:
        case WeaponType::Rifle:
        case WeaponType::Sniper: slot = WeaponSlot::Primary; break;
        default: break;
    }
    if (!slot) return;
    WeaponInventory& inv = player.weapons;
    if (inv.current_slot == *slot) {
        // Into the slot in hand: the server draws the picked gun at once, so
        // the hand draws now, and again when the gun itself arrives, or its
        // first shots would come before the server lets them.
        Weapon& held = inv.current_weapon_mut();
        held.switch_cooldown = held.def().switch_time;
        if (static_cast<std::uint8_t>(held.type()) != m.weapon_type) pending_pickup_select = *slot;
        return;
    }
    inv.switch_to_slot(*slot);
    if (inv.current_slot != *slot) pending_pickup_select = *slot;
}

}  // namespace client::game_struct
