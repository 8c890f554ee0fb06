/*
 * Finds, moves and weighs the weapons one player carries. Slot lookups go through resolve, which
 * gives null for an empty slot; current_or_stop and hand_or_stop build on it and stop the program
 * instead. The selection is a slot, not a pointer, so entries may move as long as that slot still
 * resolves. Whatever empties the selected slot must therefore be followed by a new selection.
 */
#include "game/weapon/inventory.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "foundation/log/fatal.hpp"
#include "game/float_text.hpp"

namespace game::weapon {
namespace {

template <class Inv>
auto resolve(Inv& inv, WeaponSlot slot) -> decltype(&inv.knife) {
    switch (slot) {
        case WeaponSlot::Primary: return inv.primary ? &*inv.primary : nullptr;
        case WeaponSlot::Pistol: return inv.pistol ? &*inv.pistol : nullptr;
        case WeaponSlot::Knife: return &inv.knife;
        default: break;
    }
    // A slot that is not a utility slot gives no kind, so nothing matches and the result is null.
    // With two Smokes carried, the one earlier in the list is returned.
    const auto kind = utility_kind_of(slot);
    for (auto& w : inv.utility) {
        if (kind && w.type() == *kind) return &w;
    }
    return nullptr;
}

// The decltype of *&inv.knife is a reference that follows the constness of inv;
// decltype(inv.knife) would name plain Weapon and return a copy.
template <class Inv>
auto current_or_stop(Inv& inv) -> decltype(*&inv.knife) {
    if (auto* w = resolve(inv, inv.current_slot)) return *w;
    switch (inv.current_slot) {
        case WeaponSlot::Primary: quarn::stop("primary slot selected but no primary");
        case WeaponSlot::Pistol: quarn::stop("pistol slot selected but no pistol");
        default: quarn::stop("utility slot selected but no matching utility");
    }
}

template <class Inv>
auto hand_or_stop(Inv& inv, std::uint8_t hand) -> decltype(*&inv.knife) {
    if (hand == 0) return current_or_stop(inv);
    if (!inv.offhand) quarn::stop("offhand requested but none carried");
    return *inv.offhand;
}

float weight_of(const std::optional<Weapon>& w) { return w ? w->def().weight_kg : 0.0f; }

void remove_bombs(std::vector<Weapon>& utility) {
    std::erase_if(utility, [](const Weapon& w) { return w.type() == WeaponType::Bomb; });
}

}  // namespace

const Weapon* WeaponInventory::slot_weapon(WeaponSlot slot) const { return resolve(*this, slot); }
Weapon* WeaponInventory::slot_weapon(WeaponSlot slot) { return resolve(*this, slot); }

const Weapon& WeaponInventory::current_weapon() const { return current_or_stop(*this); }
Weapon& WeaponInventory::current_weapon_mut() { return current_or_stop(*this); }

const Weapon& WeaponInventory::hand_weapon(std::uint8_t hand) const { return hand_or_stop(*this, hand); }
Weapon& WeaponInventory::hand_weapon_mut(std::uint8_t hand) { return hand_or_stop(*this, hand); }

std::uint32_t WeaponInventory::count_of_type(WeaponType kind) const {
    std::uint32_t n = knife.type() == kind ? 1 : 0;
    for (const auto* w : {&pistol, &primary, &offhand}) {
        if (*w && (*w)->type() == kind) ++n;
    }
    for (const auto& w : utility) {
        if (w.type() == kind) ++n;
    }
    return n;
}

void WeaponInventory::switch_to_slot(WeaponSlot slot) {
    // Reselecting the current slot must not count as a switch: previous_slot would then equal
    // current_slot and leave quick switch without a target.
    if (slot == current_slot) return;
    Weapon* target = slot_weapon(slot);
    if (!target) return;
    previous_slot = current_slot;
    current_slot = slot;
    target->switch_cooldown = target->def().switch_time;
}

void WeaponInventory::quick_switch_to_last() {
    if (!previous_slot || *previous_slot == current_slot) return;
    // previous_slot can name a slot emptied since the last switch, so it is resolved again. A
    // successful switch swaps the two slots, so repeated calls toggle between them.
    if (!slot_weapon(*previous_slot)) return;
    switch_to_slot(*previous_slot);
}

void WeaponInventory::revalidate_selection() {
    if (slot_weapon(current_slot)) return;
    current_slot = primary ? WeaponSlot::Primary : pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
}

void WeaponInventory::give_bomb() {
    remove_bombs(utility);
    utility.insert(utility.begin(), Weapon(WeaponType::Bomb));
}

void WeaponInventory::remove_bomb() {
    remove_bombs(utility);
    if (current_slot == WeaponSlot::Bomb) select_fallback_with_cooldown();
}

// The new weapon waits out its switch time as after a normal switch: 0.3 s is 57.6 steps of 1/192
// s, so fire refuses until the 58th step has run. previous_slot keeps its value.
void WeaponInventory::select_fallback_with_cooldown() {
    current_slot = primary ? WeaponSlot::Primary : pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
    Weapon& w = current_weapon_mut();
    w.switch_cooldown = w.def().switch_time;
}

std::optional<Weapon> WeaponInventory::acquire_left_hand(Weapon weapon) {
    const WeaponType kind = weapon.type();
    std::optional<Weapon>* target = &offhand;
    // With a knife or utility in the main hand, an arriving Rifle fills primary and displaces the
    // old one; with a firearm there, the same Rifle goes to the off hand. Grenades go to the off
    // hand either way.
    if (!is_firearm(current_weapon().type()) && is_firearm(kind)) {
        target = slot_of(kind) == WeaponSlot::Primary ? &primary : &pistol;
    }
    std::optional<Weapon> displaced = std::move(*target);
    *target = std::move(weapon);
    return displaced;
}

void WeaponInventory::promote_offhand_after_main_drop() {
    if (!offhand) return;
    Weapon w = std::move(*offhand);
    // Emptied first; a branch that finds its slot taken puts the weapon back.
    offhand.reset();
    switch (w.type()) {
        case WeaponType::Pistol:
        case WeaponType::BigPistol:
            if (!pistol) {
                pistol = std::move(w);
                switch_to_slot(WeaponSlot::Pistol);
            } else {
                offhand = std::move(w);
            }
            return;
        case WeaponType::SMG:
        case WeaponType::Shotgun:
        case WeaponType::Rifle:
        case WeaponType::Sniper:
            if (!primary) {
                primary = std::move(w);
                switch_to_slot(WeaponSlot::Primary);
            } else {
                offhand = std::move(w);
            }
            return;
        case WeaponType::Flashbang:
        case WeaponType::Smoke:
        case WeaponType::Molotov:
        case WeaponType::HE: utility.push_back(std::move(w)); return;
        // The knife slot is always filled, so a second knife is discarded.
        case WeaponType::Knife: return;
        case WeaponType::Bomb: quarn::stop("offhand held the bomb, which is two-handed");
    }
}

// keep_hand matters only when both hands hold firearms. Knife in the main hand and Pistol in the
// off hand gives 1; an off hand that is empty or holds a Smoke gives 0, whatever the main hand
// holds.
std::uint8_t WeaponInventory::normalize_reload_keep_hand(std::uint8_t keep_hand) const {
    if (!offhand || !is_firearm(offhand->type())) return 0;
    return is_firearm(current_weapon().type()) ? keep_hand : 1;
}

float WeaponInventory::carried_weight_kg() const {
    float total = knife.def().weight_kg + weight_of(pistol) + weight_of(primary) + weight_of(offhand);
    float grenades = 0.0f;
    for (const auto& w : utility) grenades += w.def().weight_kg;
    return total + grenades;
}

float WeaponInventory::weight_speed_multiplier() const {
    float total = carried_weight_kg();
    if (offhand_held) total += 0.5f * weight_of(offhand);
    // NaN has to be caught here, because std::max(0.0f, NaN) yields 0 and the result would be full
    // speed.
    if (!std::isfinite(total) || total < 0.0f) {
        quarn::stop("weight_speed_multiplier: total_kg must be finite and non-negative, got " + display_f32(total));
    }
    // Knife 0.2, Pistol 0.9 and Rifle 3.7 make 4.8 kg, so 1 - 0.02 * 3.8 = 0.924. The lower bound
    // takes over from 48.5 kg.
    return std::max(0.05f, 1.0f - 0.02f * std::max(0.0f, total - 1.0f));
}

std::optional<std::string> WeaponInventory::wire_problem() const {
    auto wrong = [](const char* place, const Weapon& w) {
        return fmt::format("invalid inventory: {} holds a {}", place, debug_name(w.type()));
    };
    if (knife.type() != WeaponType::Knife) return wrong("the knife slot", knife);
    if (pistol && slot_of(pistol->type()) != WeaponSlot::Pistol) return wrong("the pistol slot", *pistol);
    if (primary && slot_of(primary->type()) != WeaponSlot::Primary) return wrong("the primary slot", *primary);
    for (const auto& w : utility) {
        if (!is_utility(w.type())) return wrong("the utility list", w);
    }
    if (offhand && offhand->type() == WeaponType::Bomb) return wrong("the off hand", *offhand);
    return std::nullopt;
}

}  // namespace game::weapon
