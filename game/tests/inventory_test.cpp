#include <gtest/gtest.h>

#include "foundation/log/fatal.hpp"
#include "game/protocol/wire.hpp"
#include "game/weapon/inventory.hpp"

namespace game::weapon {
namespace inventory_test {

using enum WeaponType;
using Bytes = std::vector<std::uint8_t>;

template <class F>
std::string stop_text(F f) {
    quarn::ScopedFatalThrow guard;
    try {
        f();
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return "";
}

// A knife, the optional pistol and primary, then the utility kinds in order.
WeaponInventory carrying(std::optional<WeaponType> pistol, std::optional<WeaponType> primary,
                         std::vector<WeaponType> utility = {}) {
    WeaponInventory inv;
    if (pistol) inv.pistol = Weapon(*pistol);
    if (primary) inv.primary = Weapon(*primary);
    for (auto k : utility) inv.utility.push_back(Weapon(k));
    return inv;
}

TEST(Inventory, WeightSpeedMultiplier) {
    struct Case {
        const char* what;
        WeaponInventory inv;
        float want_kg;
        float want_factor;
    };
    WeaponInventory dual = carrying(Pistol, std::nullopt);
    dual.offhand = Weapon(Pistol);
    WeaponInventory dual_held = dual;
    dual_held.offhand_held = true;
    const Case cases[] = {
        {"knife only", carrying(std::nullopt, std::nullopt), 0.2f, 1.0f},
        {"knife and pistol", carrying(Pistol, std::nullopt), 1.1f, 0.998f},
        {"with a rifle", carrying(Pistol, Rifle), 4.8f, 0.924f},
        {"heavy", carrying(BigPistol, Sniper, {Flashbang, Smoke, HE, Molotov}), 10.24f, 0.8152f},
        {"dual pistols holstered", dual, 2.0f, 0.98f},
        // A held second weapon counts one and a half times, but only in the factor.
        {"dual pistols held", dual_held, 2.0f, 0.971f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.inv.carried_weight_kg(), c.want_kg, 1e-5f) << c.what;
        EXPECT_NEAR(c.inv.weight_speed_multiplier(), c.want_factor, 1e-5f) << c.what;
    }
    // The floor of 0.05 holds however much is carried.
    WeaponInventory hoard = carrying(BigPistol, Sniper);
    for (int i = 0; i < 40; ++i) hoard.utility.push_back(Weapon(Bomb));
    EXPECT_EQ(hoard.weight_speed_multiplier(), 0.05f);
}

TEST(Inventory, SwitchingAndQuickSwitch) {
    WeaponInventory inv = carrying(Pistol, std::nullopt);
    inv.current_slot = WeaponSlot::Pistol;

    // No primary: nothing happens.
    inv.switch_to_slot(WeaponSlot::Primary);
    EXPECT_EQ(inv.current_slot, WeaponSlot::Pistol);
    EXPECT_FALSE(inv.previous_slot);

    inv.primary = Weapon(Rifle);
    inv.switch_to_slot(WeaponSlot::Primary);
    EXPECT_EQ(inv.current_slot, WeaponSlot::Primary);
    EXPECT_EQ(inv.previous_slot, WeaponSlot::Pistol);
    EXPECT_EQ(inv.primary->switch_cooldown, 0.3f);
    // A fresh selection may not fire yet.
    EXPECT_FALSE(inv.current_weapon_mut().fire());
    EXPECT_EQ(inv.primary->ammo, 30u);

    // Selecting the current slot again does not restart its cooldown.
    inv.primary->switch_cooldown = 0.1f;
    inv.switch_to_slot(WeaponSlot::Primary);
    EXPECT_EQ(inv.primary->switch_cooldown, 0.1f);

    inv.quick_switch_to_last();
    EXPECT_EQ(inv.current_slot, WeaponSlot::Pistol);
    EXPECT_EQ(inv.previous_slot, WeaponSlot::Primary);
    inv.quick_switch_to_last();
    EXPECT_EQ(inv.current_slot, WeaponSlot::Primary);
    EXPECT_EQ(inv.previous_slot, WeaponSlot::Pistol);

    // A quick switch to a weapon no longer carried does nothing.
    inv.pistol.reset();
    inv.quick_switch_to_last();
    EXPECT_EQ(inv.current_slot, WeaponSlot::Primary);

    // A utility slot selects the first entry of its kind.
    inv.utility = {Weapon(Smoke), Weapon(HE), Weapon(HE)};
    inv.switch_to_slot(WeaponSlot::HE);
    EXPECT_EQ(&inv.current_weapon(), &inv.utility[1]);
    EXPECT_EQ(inv.utility[1].switch_cooldown, 0.3f);
    EXPECT_EQ(inv.utility[2].switch_cooldown, 0.0f);
    inv.switch_to_slot(WeaponSlot::Molotov);
    EXPECT_EQ(inv.current_slot, WeaponSlot::HE);
}

TEST(Inventory, RevalidateFallsBackPrimaryPistolKnife) {
    struct Case {
        WeaponInventory inv;
        WeaponSlot selected;
        WeaponSlot want;
    };
    const Case cases[] = {
        {carrying(Pistol, Rifle), WeaponSlot::HE, WeaponSlot::Primary},
        {carrying(Pistol, std::nullopt), WeaponSlot::Primary, WeaponSlot::Pistol},
        {carrying(std::nullopt, std::nullopt), WeaponSlot::Pistol, WeaponSlot::Knife},
        {carrying(std::nullopt, std::nullopt, {HE}), WeaponSlot::HE, WeaponSlot::HE},
    };
    for (auto c : cases) {
        c.inv.current_slot = c.selected;
        c.inv.previous_slot = WeaponSlot::Smoke;
        c.inv.revalidate_selection();
        EXPECT_EQ(c.inv.current_slot, c.want) << debug_name(c.selected);
        EXPECT_EQ(c.inv.previous_slot, WeaponSlot::Smoke);
    }
}

TEST(Inventory, TheBomb) {
    WeaponInventory inv = carrying(Pistol, std::nullopt, {Flashbang, Smoke});
    inv.give_bomb();
    inv.utility[0].ammo = 0;  // marks the first bomb
    inv.give_bomb();
    ASSERT_EQ(inv.utility.size(), 3u);
    EXPECT_EQ(inv.utility[0], Weapon(Bomb));
    EXPECT_EQ(inv.utility[1].type(), Flashbang);
    EXPECT_EQ(inv.utility[2].type(), Smoke);
    EXPECT_EQ(inv.count_of_type(Bomb), 1u);
    EXPECT_EQ(inv.current_slot, WeaponSlot::Knife);

    inv.current_slot = WeaponSlot::Bomb;
    inv.previous_slot = WeaponSlot::Smoke;
    inv.remove_bomb();
    EXPECT_EQ(inv.count_of_type(Bomb), 0u);
    EXPECT_EQ(inv.utility.size(), 2u);
    EXPECT_EQ(inv.current_slot, WeaponSlot::Pistol);
    EXPECT_EQ(inv.pistol->switch_cooldown, 0.3f);
    EXPECT_EQ(inv.previous_slot, WeaponSlot::Smoke);

    // Not selected: the selection stays.
    inv.give_bomb();
    inv.current_slot = WeaponSlot::Smoke;
    inv.remove_bomb();
    EXPECT_EQ(inv.current_slot, WeaponSlot::Smoke);
}

TEST(Inventory, AcquireLeftHand) {
    // A firearm in the main hand: the new weapon goes to the off hand.
    WeaponInventory inv = carrying(std::nullopt, Rifle);
    inv.current_slot = WeaponSlot::Primary;
    inv.offhand = Weapon(Pistol);
    auto displaced = inv.acquire_left_hand(Weapon(Shotgun));
    EXPECT_EQ(inv.offhand->type(), Shotgun);
    ASSERT_TRUE(displaced);
    EXPECT_EQ(displaced->type(), Pistol);
    EXPECT_EQ(inv.primary->type(), Rifle);

    // A grenade in hand and no primary: a firearm goes to its own slot.
    inv = carrying(std::nullopt, std::nullopt, {Flashbang});
    inv.current_slot = WeaponSlot::Flashbang;
    displaced = inv.acquire_left_hand(Weapon(Shotgun));
    EXPECT_FALSE(displaced);
    EXPECT_EQ(inv.primary->type(), Shotgun);
    EXPECT_FALSE(inv.offhand);
    EXPECT_EQ(inv.current_slot, WeaponSlot::Flashbang);
    displaced = inv.acquire_left_hand(Weapon(Sniper));
    EXPECT_EQ(displaced->type(), Shotgun);
    displaced = inv.acquire_left_hand(Weapon(BigPistol));
    EXPECT_FALSE(displaced);
    EXPECT_EQ(inv.pistol->type(), BigPistol);

    // Anything that is not a firearm goes to the off hand.
    displaced = inv.acquire_left_hand(Weapon(Smoke));
    EXPECT_FALSE(displaced);
    EXPECT_EQ(inv.offhand->type(), Smoke);
    EXPECT_EQ(inv.count_of_type(Smoke), 1u);
}

TEST(Inventory, PromoteOffhandAfterMainDrop) {
    struct Case {
        WeaponInventory inv;
        WeaponType offhand;
        bool stays_in_offhand;
        WeaponSlot selected;
    };
    const Case cases[] = {
        {carrying(std::nullopt, std::nullopt), Pistol, false, WeaponSlot::Pistol},
        {carrying(Pistol, std::nullopt), BigPistol, true, WeaponSlot::Knife},
        {carrying(std::nullopt, std::nullopt), SMG, false, WeaponSlot::Primary},
        {carrying(std::nullopt, Rifle), SMG, true, WeaponSlot::Knife},
        {carrying(std::nullopt, std::nullopt, {Smoke}), HE, false, WeaponSlot::Knife},
        {carrying(std::nullopt, std::nullopt), Knife, false, WeaponSlot::Knife},
    };
    for (auto c : cases) {
        SCOPED_TRACE(debug_name(c.offhand));
        Weapon off(c.offhand);
        off.ammo = 3;
        c.inv.offhand = off;
        c.inv.offhand_held = true;
        const auto count_before = c.inv.count_of_type(c.offhand);
        c.inv.promote_offhand_after_main_drop();
        EXPECT_EQ(c.inv.offhand.has_value(), c.stays_in_offhand);
        EXPECT_EQ(c.inv.current_slot, c.selected);
        EXPECT_TRUE(c.inv.offhand_held);
        // Moved with its ammunition, or (the knife) dropped.
        EXPECT_EQ(c.inv.count_of_type(c.offhand), c.offhand == Knife ? count_before - 1 : count_before);
        if (c.offhand == HE) {
            EXPECT_EQ(c.inv.utility.back().ammo, 3u);
        }
    }
    WeaponInventory none = carrying(Pistol, std::nullopt);
    none.promote_offhand_after_main_drop();
    EXPECT_EQ(none, carrying(Pistol, std::nullopt));
}

TEST(Inventory, ReloadKeepHand) {
    WeaponInventory inv = carrying(Pistol, std::nullopt);
    EXPECT_EQ(inv.normalize_reload_keep_hand(1), 0);  // no off-hand weapon
    inv.offhand = Weapon(Pistol);
    EXPECT_EQ(inv.normalize_reload_keep_hand(0), 1);  // knife in the main hand
    inv.current_slot = WeaponSlot::Pistol;
    EXPECT_EQ(inv.normalize_reload_keep_hand(0), 0);
    EXPECT_EQ(inv.normalize_reload_keep_hand(1), 1);
    EXPECT_EQ(inv.normalize_reload_keep_hand(7), 7);
    inv.offhand = Weapon(HE);
    EXPECT_EQ(inv.normalize_reload_keep_hand(1), 0);
}

TEST(Inventory, BrokenSelectionAccessorsStop) {
    struct Case {
        WeaponSlot slot;
        std::uint8_t hand;
        const char* text;
    };
    const Case cases[] = {
        {WeaponSlot::Primary, 0, "primary slot selected but no primary"},
        {WeaponSlot::Pistol, 0, "pistol slot selected but no pistol"},
        {WeaponSlot::Molotov, 0, "utility slot selected but no matching utility"},
        {WeaponSlot::Knife, 1, "offhand requested but none carried"},
        {WeaponSlot::Knife, 0, ""},
    };
    for (const auto& c : cases) {
        WeaponInventory inv;
        inv.current_slot = c.slot;
        EXPECT_EQ(stop_text([&] { inv.hand_weapon(c.hand); }), c.text);
        EXPECT_EQ(stop_text([&] { inv.hand_weapon_mut(c.hand); }), c.text);
    }
    WeaponInventory bomb_offhand;
    bomb_offhand.offhand = Weapon(Bomb);
    EXPECT_EQ(stop_text([&] { bomb_offhand.promote_offhand_after_main_drop(); }),
              "offhand held the bomb, which is two-handed");
}

TEST(Inventory, WireFormLeavesTheSelectionBehind) {
    WeaponInventory inv = carrying(BigPistol, Rifle, {Bomb, HE});
    inv.money = 800;
    inv.offhand = Weapon(Pistol);
    inv.offhand_held = true;
    inv.current_slot = WeaponSlot::HE;
    inv.previous_slot = WeaponSlot::Primary;
    auto bytes = protocol::wire::encode(inv);
    ASSERT_TRUE(bytes.has_value());
    // knife 13, two present options 2 x 14, list 8 + 2 x 13, money 4, option 14.
    EXPECT_EQ(bytes->size(), 13u + 28u + 34u + 4u + 14u);

    auto back = protocol::wire::decode<WeaponInventory>(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    WeaponInventory want = inv;
    want.current_slot = WeaponSlot::Pistol;
    want.previous_slot.reset();
    want.offhand_held = false;
    EXPECT_EQ(back->value, want);

    // Without a pistol the decoded selection falls back to a carried weapon.
    struct Fallback {
        WeaponInventory inv;
        WeaponSlot want;
    };
    const Fallback fallbacks[] = {
        {carrying(std::nullopt, Sniper), WeaponSlot::Primary},
        {carrying(std::nullopt, std::nullopt, {Smoke}), WeaponSlot::Knife},
    };
    for (const auto& f : fallbacks) {
        auto b = protocol::wire::decode<WeaponInventory>(*protocol::wire::encode(f.inv));
        ASSERT_TRUE(b.has_value()) << b.error().message;
        EXPECT_EQ(b->value.current_slot, f.want);
        EXPECT_EQ(&b->value.current_weapon(), b->value.slot_weapon(f.want));
    }
}

TEST(Inventory, WireInputThatWouldBreakTheInvariantsIsRefused) {
    auto with = [](auto change) {
        WeaponInventory inv = carrying(Pistol, Rifle, {Smoke});
        change(inv);
        return *protocol::wire::encode(inv);
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error_part;
    };
    const Case cases[] = {
        {"bomb in the off hand", with([](WeaponInventory& i) { i.offhand = Weapon(Bomb); }), "the off hand holds a Bomb"},
        {"rifle as the knife", with([](WeaponInventory& i) { i.knife = Weapon(Rifle); }), "the knife slot holds a Rifle"},
        {"rifle as the pistol", with([](WeaponInventory& i) { i.pistol = Weapon(Rifle); }), "the pistol slot"},
        {"pistol as the primary", with([](WeaponInventory& i) { i.primary = Weapon(Pistol); }), "the primary slot"},
        {"knife among grenades", with([](WeaponInventory& i) { i.utility.push_back(Weapon()); }), "the utility list"},
        {"short", Bytes(20, 0), "unexpected end of input"},
    };
    for (const auto& c : cases) {
        auto r = protocol::wire::decode<WeaponInventory>(c.bytes);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << c.what << ": " << r.error().message;
    }
    // Weapons the off hand may hold.
    for (WeaponType kind : {Knife, Pistol, Sniper, Molotov}) {
        EXPECT_TRUE(protocol::wire::decode<WeaponInventory>(with([&](WeaponInventory& i) { i.offhand = Weapon(kind); })))
            << debug_name(kind);
    }
}

}  // namespace
}  // namespace game::weapon
