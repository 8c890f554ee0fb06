#pragma once
// What one player carries: always a knife, at most one pistol and one primary,
// any number of grenades and the bomb, an optional off-hand weapon, money and
// the selection. The server's copy is authoritative; the client predicts its
// own with the same operations.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/weapon/weapon.hpp"

namespace game::weapon {

struct WeaponInventory {
    Weapon knife;
    // A Pistol or BigPistol.
    std::optional<Weapon> pistol;
    // An SMG, Shotgun, Rifle or Sniper.
    std::optional<Weapon> primary;
    // Grenades and the bomb in order; the bomb, when given, comes first.
    std::vector<Weapon> utility;
    // Always names a carried weapon (the main hand).
    WeaponSlot current_slot = WeaponSlot::Knife;
    // The slot left by the last switch: the quick-switch target.
    std::optional<WeaponSlot> previous_slot;
    std::uint32_t money = 0;
    // Never the bomb, which is two-handed.
    std::optional<Weapon> offhand;
    // The off-hand weapon is out (dual wielding), not only carried.
    bool offhand_held = false;

    // The weapon a slot resolves to, or null when the slot holds nothing.
    const Weapon* slot_weapon(WeaponSlot slot) const;
    Weapon* slot_weapon(WeaponSlot slot);

    // The weapon of current_slot; a broken selection stops the program.
    const Weapon& current_weapon() const;
    Weapon& current_weapon_mut();
    // Hand 0 is the main hand; any other value the off hand, which must be
    // carried.
    const Weapon& hand_weapon(std::uint8_t hand) const;
    Weapon& hand_weapon_mut(std::uint8_t hand);

    // Weapons of the kind anywhere: knife, pistol, primary, off hand, utility.
    std::uint32_t count_of_type(WeaponType kind) const;

    void switch_to_slot(WeaponSlot slot);
    void quick_switch_to_last();
    // Falls back to Primary, Pistol, then Knife when the selected weapon is
    // gone; leaves previous_slot and cooldowns alone.
    void revalidate_selection();
    // Exactly one new bomb, first among the utility entries.
    void give_bomb();
    void remove_bomb();
    // Stores a bought or picked-up weapon and hands back what it displaced.
    std::optional<Weapon> acquire_left_hand(Weapon weapon);
    void promote_offhand_after_main_drop();
    // Which hand's weapon survives a dual-wield reload (0 main, 1 off).
    std::uint8_t normalize_reload_keep_hand(std::uint8_t keep_hand) const;

    float carried_weight_kg() const;
    // 1 for the first kilogram, 2 % less per further kilogram, at least 0.05;
    // a held off-hand weapon counts one and a half times.
    float weight_speed_multiplier() const;

    bool operator==(const WeaponInventory&) const = default;

    // Wire form: knife, pistol, primary, utility, money, offhand. The
    // selection does not travel: a read inventory is validated (right kinds in
    // every slot, no bomb in the off hand) and selects the Pistol, or the best
    // carried weapon when there is none.
    template <class W>
    void walk(W& w) {
        w(knife);
        w(pistol);
        w(primary);
        w(utility);
        w(money);
        w(offhand);
        if constexpr (W::reading) {
            if (!w.ok()) return;
            if (auto problem = wire_problem()) return w.fail(*problem);
            current_slot = WeaponSlot::Pistol;
            previous_slot.reset();
            offhand_held = false;
            revalidate_selection();
        }
    }

private:
    // Why a decoded inventory cannot be used, if it cannot.
    std::optional<std::string> wire_problem() const;
    void select_fallback_with_cooldown();
};

}  // namespace game::weapon
