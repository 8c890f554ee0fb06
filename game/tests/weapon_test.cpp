/*
 * Pins the weapon table and plays weapons through firing, reloading and encoding. Most tests build
 * a Weapon, overwrite its public fields to reach a state directly, then call fire, start_reload or
 * advance_tick and compare ammunition, chamber flag and timers. Timers move only in advance_tick,
 * so the helpers count those steps and compare them with seconds at 192 steps per second. Fatal
 * stops are turned into exceptions so that their text can be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/log/fatal.hpp"
#include "game/protocol/wire.hpp"
#include "game/weapon/weapon.hpp"

namespace game::weapon {
namespace weapon_test {

using Bytes = std::vector<std::uint8_t>;

// The guard makes a fatal stop throw while it is in scope, so the test process survives it. An
// empty result means that f returned normally, which fails the comparison with a non-empty
// message.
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

// Runs timer steps until the running reload ends; the number of steps taken.
int ticks_until_reloaded(Weapon& w, int limit = 10000) {
    // Gives 0 when no reload is running. The limit keeps a reload that never ends from hanging the
    // test: 10000 steps are about 52 seconds, far more than the reloads here take.
    int n = 0;
    while (w.is_reloading && n < limit) {
        w.advance_tick();
        ++n;
    }
    return n;
}

// Runs timer steps until one reload step completes (a shell goes in or the
// reload ends); the number of steps taken.
int ticks_until_reloaded_step(Weapon& w, int limit = 10000) {
    int n = 0;
    // The step has to come before the check: shell_loaded_this_tick is still set from the previous
    // shell when this is called again, and a plain while loop would return 0 at once.
    do {
        w.advance_tick();
        ++n;
    } while (w.is_reloading && !w.shell_loaded_this_tick && n < limit);
    return n;
}

// Rounds up to whole steps: 2.5 s gives 480, and 0.7 s gives 134.4, so 135. Callers allow a
// difference of one step, since repeated float subtraction can reach zero slightly early or late.
int ticks_for(float seconds) { return static_cast<int>(std::ceil(seconds * 192.0f)); }

TEST(Weapon, DefinitionTable) {
    struct Row {
        WeaponType kind;
        const char* name;
        float damage, fire_rate;
        std::uint32_t magazine, reserve;
        float reload, tactical, range;
        bool automatic;
        std::uint32_t price;
        float weight, muzzle, ragdoll, head_mult, spread_max, shake;
        WeaponSlot slot;
    };
    using enum WeaponType;
    // Row order must match the enumerator values, because the loop below uses the row index as the
    // expected value and as the index into the table.
    const Row rows[] = {
        {Knife, "Knife", 100, 2, 0, 0, 0, 0, 2, false, 0, 0.2f, 0, 0, 1, 0, 0, WeaponSlot::Knife},
        {Pistol, "Pistol", 25, 6.67f, 12, 48, 2.5f, 2, 50, false, 200, 0.9f, 380, 3, 1.5f, 0.09f, 0.5f, WeaponSlot::Pistol},
        {BigPistol, "BigPistol", 78, 2.5f, 7, 35, 2.8f, 2.3f, 70, false, 700, 1.9f, 470, 3, 2.5f, 0.07f, 0.6f,
         WeaponSlot::Pistol},
        {SMG, "SMG", 21, 14.28f, 30, 120, 2.8f, 2.3f, 40, true, 1250, 3, 400, 4, 1.5f, 0.16f, 0.4f, WeaponSlot::Primary},
        {Shotgun, "Shotgun", 936, 1.14f, 8, 32, 0.7f, 0.7f, 30, false, 1050, 3.6f, 400, 32, 1.5f, 0.11f, 1.3f,
         WeaponSlot::Primary},
        {Rifle, "Rifle", 37, 10, 30, 90, 3, 2.5f, 100, true, 2700, 3.7f, 900, 10, 1.5f, 0.11f, 1, WeaponSlot::Primary},
        {Sniper, "Sniper", 225, 0.685f, 5, 25, 4.5f, 3.5f, 200, false, 4750, 6.5f, 850, 30, 2.5f, 0, 1.6f,
         WeaponSlot::Primary},
        {Flashbang, "Flashbang", 0, 1, 1, 0, 0, 0, 30, false, 200, 0.2f, 0, 0, 1.5f, 0, 0, WeaponSlot::Flashbang},
        {Smoke, "Smoke", 0, 1, 1, 0, 0, 0, 40, false, 300, 0.54f, 0, 0, 1.5f, 0, 0, WeaponSlot::Smoke},
        {Molotov, "Molotov", 21, 1, 1, 0, 0, 0, 35, false, 400, 0.5f, 0, 0, 1.5f, 0, 0, WeaponSlot::Molotov},
        {HE, "HE Grenade", 101, 1, 1, 0, 0, 0, 35, false, 300, 0.4f, 0, 25, 1.5f, 0, 0, WeaponSlot::HE},
        {Bomb, "C4 Bomb", 0, 0, 1, 0, 0, 0, 0, false, 0, 1.5f, 0, 0, 1.5f, 0, 0, WeaponSlot::Bomb},
    };
    // This must stop the test on a mismatch, as the loop indexes both tables with the same i.
    ASSERT_EQ(std::size(rows), WEAPON_DEF_TABLE.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const WeaponDef& d = weapon_def(r.kind);
        SCOPED_TRACE(r.name);
        EXPECT_EQ(static_cast<std::size_t>(r.kind), i);
        EXPECT_EQ(&d, &WEAPON_DEF_TABLE[i]);
        EXPECT_EQ(d.weapon_type, r.kind);
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.damage, r.damage);
        EXPECT_EQ(d.fire_rate, r.fire_rate);
        EXPECT_EQ(d.magazine_size, r.magazine);
        EXPECT_EQ(d.reserve_ammo, r.reserve);
        EXPECT_EQ(d.reload_time, r.reload);
        EXPECT_EQ(d.tactical_reload_time, r.tactical);
        EXPECT_EQ(d.range, r.range);
        EXPECT_EQ(d.is_automatic, r.automatic);
        // Switch time has no column in Row because one value holds for the whole table.
        EXPECT_EQ(d.switch_time, 0.3f);
        EXPECT_EQ(d.price, r.price);
        EXPECT_EQ(d.weight_kg, r.weight);
        EXPECT_EQ(d.muzzle_velocity, r.muzzle);
        EXPECT_EQ(d.ragdoll_impulse, r.ragdoll);
        EXPECT_EQ(d.headshot_ragdoll_mult, r.head_mult);
        EXPECT_EQ(d.movement_spread_max, r.spread_max);
        EXPECT_EQ(d.shake_intensity, r.shake);
        EXPECT_EQ(slot_of(r.kind), r.slot);
        // Index 0, the knife, is neither a firearm nor a utility. Indices 1 to 6 run from Pistol
        // to Sniper, and 7 to 11 from Flashbang to Bomb, so the bomb counts as a utility.
        EXPECT_EQ(is_firearm(r.kind), i >= 1 && i <= 6);
        EXPECT_EQ(is_utility(r.kind), i >= 7);
    }
}

TEST(Weapon, PenetrationFactorOnlyForFirearms) {
    using enum WeaponType;
    const std::pair<WeaponType, float> firearms[] = {{Pistol, 0.25f}, {BigPistol, 0.4f}, {SMG, 0.3f},
                                                     {Shotgun, 0.08f}, {Rifle, 0.55f},   {Sniper, 1.0f}};
    for (auto [kind, factor] : firearms) EXPECT_EQ(penetration_factor(kind), factor) << debug_name(kind);
    for (WeaponType kind : {Knife, Flashbang, HE, Bomb}) {
        EXPECT_EQ(stop_text([&] { penetration_factor(kind); }),
                  "penetration_factor: weapon does not raycast (knife / nade / bomb). Caller must gate on "
                  "`is_firearm()` before computing wallbang retention.")
            << debug_name(kind);
    }
}

TEST(Weapon, NewWeaponsAreFullAndIdle) {
    Weapon rifle(WeaponType::Rifle);
    EXPECT_EQ(rifle.type(), WeaponType::Rifle);
    EXPECT_EQ(rifle.ammo, 30u);
    EXPECT_EQ(rifle.reserve, 90u);
    EXPECT_TRUE(rifle.chamber_loaded);
    EXPECT_FALSE(rifle.is_reloading);
    Weapon bomb(WeaponType::Bomb);
    EXPECT_EQ(bomb.ammo, 1u);
    EXPECT_EQ(bomb.reserve, 0u);
    // A default-constructed weapon equals a new knife, which matters wherever a Weapon is created
    // without a type.
    EXPECT_EQ(Weapon{}, Weapon(WeaponType::Knife));
}

TEST(Weapon, RifleTacticalAndEmptyReloads) {
    Weapon rifle(WeaponType::Rifle);
    // One round short with a loaded chamber gives the shorter, tactical reload. It fills to 30
    // plus the chambered round, so going from 29 to 31 takes 2 from the reserve and leaves 88.
    rifle.ammo = 29;
    rifle.start_reload();
    ASSERT_TRUE(rifle.is_reloading);
    EXPECT_EQ(rifle.reload_timer, 2.5f);
    // Firing does not cancel a reload.
    EXPECT_FALSE(rifle.fire());
    EXPECT_NEAR(ticks_until_reloaded(rifle), ticks_for(2.5f), 1);
    EXPECT_EQ(rifle.ammo, 31u);
    EXPECT_EQ(rifle.reserve, 88u);
    EXPECT_TRUE(rifle.chamber_loaded);

    // Empty the magazine at the rifle's cadence.
    int shots = 0;
    // fire returns false while the cooldown runs, so only real shots are counted. At 10 shots a
    // second, 31 shots need roughly 600 steps, well inside the bound.
    for (int t = 0; t < 10000 && rifle.ammo > 0; ++t) {
        if (rifle.fire()) ++shots;
        rifle.advance_tick();
    }
    EXPECT_EQ(shots, 31);
    EXPECT_FALSE(rifle.chamber_loaded);
    EXPECT_FALSE(rifle.fire());
    // The last shot's cooldown is still running here and does not hold the reload back. With the
    // chamber empty the longer time applies and no extra round is gained: 0 goes to 30, and the
    // reserve drops from 88 to 58.
    rifle.start_reload();
    EXPECT_EQ(rifle.reload_timer, 3.0f);
    EXPECT_NEAR(ticks_until_reloaded(rifle), ticks_for(3.0f), 1);
    EXPECT_EQ(rifle.ammo, 30u);
    EXPECT_EQ(rifle.reserve, 58u);
    EXPECT_TRUE(rifle.chamber_loaded);
}

TEST(Weapon, ReloadStartsOnlyWhenItCanDoSomething) {
    struct Case {
        const char* what;
        Weapon weapon;
        bool starts;
    };
    auto with = [](WeaponType kind, std::uint32_t ammo, std::uint32_t reserve, bool chamber = true) {
        Weapon w(kind);
        w.ammo = ammo;
        w.reserve = reserve;
        w.chamber_loaded = chamber;
        return w;
    };
    Weapon reloading = with(WeaponType::Rifle, 10, 90);
    // Set by hand so that the case differs from a startable reload in this flag alone; 10 rounds
    // with 90 in reserve would otherwise begin one.
    reloading.is_reloading = true;
    const Case cases[] = {
        // The round in the chamber counts on top of the magazine.
        {"full magazine, chambered", with(WeaponType::Rifle, 30, 90), true},
        {"full magazine plus chamber", with(WeaponType::Rifle, 31, 90), false},
        {"no reserve", with(WeaponType::Rifle, 3, 0), false},
        {"already reloading", reloading, false},
        {"grenade", with(WeaponType::HE, 0, 5, false), false},
        {"bomb", with(WeaponType::Bomb, 0, 5, false), false},
        // A knife carrying a reserve (only possible from the wire) stays out of
        // the reload completion, which would stop the program.
        {"knife with reserve", with(WeaponType::Knife, 0, 5), false},
    };
    // Taken by value because start_reload changes the weapon and the table is const.
    for (auto c : cases) {
        const bool was_reloading = c.weapon.is_reloading;
        c.weapon.start_reload();
        // The flag alone is not enough: the weapon that was already reloading still has it set
        // afterwards, yet nothing new started.
        EXPECT_EQ(c.weapon.is_reloading && !was_reloading, c.starts) << c.what;
    }
}

TEST(Weapon, LastPistolRoundEmptiesTheChamber) {
    Weapon pistol(WeaponType::Pistol);
    pistol.ammo = 1;
    ASSERT_TRUE(pistol.fire());
    EXPECT_EQ(pistol.ammo, 0u);
    EXPECT_FALSE(pistol.chamber_loaded);
    pistol.fire_cooldown = 0.0f;
    pistol.start_reload();
    EXPECT_EQ(pistol.reload_timer, 2.5f);
    // Completes the reload directly, without running the timer down. An empty chamber means a
    // plain fill: 12 rounds move over and the reserve goes from 48 to 36.
    pistol.complete_reload_cycle();
    EXPECT_EQ(pistol.ammo, 12u);
    EXPECT_EQ(pistol.reserve, 36u);
    EXPECT_TRUE(pistol.chamber_loaded);
}

TEST(Weapon, ShotgunLoadsShellByShell) {
    struct Case {
        std::uint32_t ammo, reserve;
        // Ammo after each step; the reload ends after the last.
        std::vector<std::uint32_t> steps;
    };
    // The first case stops at a full magazine of 8, with no extra round for the chamber as the
    // rifle gets. The other two stop because the reserve runs out, at 7 and at 3.
    const Case cases[] = {
        {6, 32, {7, 8}},
        {6, 1, {7}},
        {0, 3, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        Weapon shotgun(WeaponType::Shotgun);
        shotgun.ammo = c.ammo;
        shotgun.reserve = c.reserve;
        shotgun.start_reload();
        ASSERT_TRUE(shotgun.is_reloading);
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            SCOPED_TRACE(::testing::Message() << c.ammo << "/" << c.reserve << " step " << s);
            // The timer must be back at exactly 0.7 for each shell, with no remainder carried over
            // from the step before.
            EXPECT_EQ(shotgun.reload_timer, 0.7f);
            EXPECT_NEAR(ticks_until_reloaded_step(shotgun), ticks_for(0.7f), 1);
            EXPECT_EQ(shotgun.ammo, c.steps[s]);
            // Only the last listed step may end the reload; after the earlier ones it keeps
            // running without another start_reload.
            EXPECT_EQ(shotgun.is_reloading, s + 1 < c.steps.size());
        }
        // Shells only move between reserve and magazine, so their sum stays the same.
        EXPECT_EQ(shotgun.ammo + shotgun.reserve, c.ammo + c.reserve);
        EXPECT_TRUE(shotgun.chamber_loaded);
    }

    // The last shell leaves the chamber flag as it was.
    Weapon shotgun(WeaponType::Shotgun);
    shotgun.ammo = 1;
    ASSERT_TRUE(shotgun.fire());
    EXPECT_EQ(shotgun.ammo, 0u);
    EXPECT_TRUE(shotgun.chamber_loaded);
}

TEST(Weapon, FiringRules) {
    // The knife needs no ammunition and swings every half second.
    Weapon knife(WeaponType::Knife);
    ASSERT_TRUE(knife.fire());
    EXPECT_EQ(knife.fire_cooldown, 0.5f);
    int ticks = 0;
    // The successful swing in the condition ends the loop, so ticks is the number of steps between
    // two swings.
    while (!knife.fire() && ticks < 1000) {
        knife.advance_tick();
        ++ticks;
    }
    EXPECT_NEAR(ticks, ticks_for(0.5f), 1);
    EXPECT_EQ(knife.ammo, 0u);

    // The bomb never fires (its fire rate is 0).
    Weapon bomb(WeaponType::Bomb);
    // The bomb has its one round, so the refusal is not for lack of ammunition. A cooldown of one
    // over a rate of 0 would be infinite, hence the check below that it stays 0.
    EXPECT_FALSE(bomb.fire());
    EXPECT_EQ(bomb.ammo, 1u);
    EXPECT_EQ(bomb.fire_cooldown, 0.0f);

    // A grenade goes once.
    Weapon flash(WeaponType::Flashbang);
    EXPECT_TRUE(flash.fire());
    EXPECT_EQ(flash.ammo, 0u);
    // Clearing the cooldown leaves the empty magazine as the reason for the refusal.
    flash.fire_cooldown = 0.0f;
    EXPECT_FALSE(flash.fire());

    // Cooldowns block, NaN ones included, and leave the ammunition alone.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so a test of the form "cooldown > 0" would let these weapons
    // fire. Either cooldown blocks on its own.
    for (auto [fire_cd, switch_cd] : {std::pair{0.0f, 0.3f}, {0.01f, 0.0f}, {nan, 0.0f}, {0.0f, nan}}) {
        Weapon rifle(WeaponType::Rifle);
        rifle.fire_cooldown = fire_cd;
        rifle.switch_cooldown = switch_cd;
        EXPECT_FALSE(rifle.fire()) << fire_cd << " " << switch_cd;
        EXPECT_EQ(rifle.ammo, 30u);
    }
    Weapon sniper(WeaponType::Sniper);
    ASSERT_TRUE(sniper.fire());
    // The cooldown is one divided by the fire rate, about 1.46 seconds here, and is not rounded to
    // whole steps.
    EXPECT_EQ(sniper.fire_cooldown, 1.0f / 0.685f);
    Weapon empty(WeaponType::SMG);
    // The chamber flag is still set from construction, so a loaded chamber does not allow a shot
    // when ammo is 0.
    empty.ammo = 0;
    EXPECT_FALSE(empty.fire());
}

TEST(Weapon, CompletingAReloadOfANonMagazineWeaponStops) {
    for (WeaponType kind : {WeaponType::Knife, WeaponType::Smoke, WeaponType::Bomb}) {
        Weapon w(kind);
        EXPECT_EQ(stop_text([&] { w.complete_reload_cycle(); }),
                  "internal error: entered unreachable code: non-magazine weapon reached reload cycle completion — "
                  "`start_reload` early-returns for is_utility() and knife has no ammo")
            << debug_name(kind);
    }
}

TEST(Weapon, WireForm) {
    Weapon w(WeaponType::Shotgun);
    w.ammo = 5;
    // Four different bytes make the byte order visible: they appear as 4, 3, 2, 1 below.
    w.reserve = 0x01020304;
    w.chamber_loaded = false;
    // These five fields get values other than their defaults to prove that they are not sent. The
    // decoded weapon must come back with both cooldowns and the reload state as in a new one.
    w.fire_cooldown = 0.5f;
    w.switch_cooldown = 0.3f;
    w.is_reloading = true;
    w.reload_timer = 0.2f;
    w.shell_loaded_this_tick = true;
    auto bytes = protocol::wire::encode(w);
    ASSERT_TRUE(bytes.has_value());
    // Thirteen bytes: the type as a 32-bit index (Shotgun is 4), ammo and reserve as 32-bit words
    // with the low byte first, then one byte for the chamber.
    EXPECT_EQ(*bytes, (Bytes{4, 0, 0, 0, 5, 0, 0, 0, 4, 3, 2, 1, 0}));

    auto back = protocol::wire::decode<Weapon>(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    Weapon want(WeaponType::Shotgun);
    want.ammo = 5;
    want.reserve = 0x01020304;
    want.chamber_loaded = false;
    EXPECT_EQ(back->value, want);
    EXPECT_EQ(back->used, 13u);

    auto opt = protocol::wire::encode(std::optional<Weapon>(Weapon(WeaponType::Rifle)));
    ASSERT_TRUE(opt.has_value());
    // An optional adds one byte in front of the 13 of the weapon.
    EXPECT_EQ(opt->size(), 14u);

    struct Bad {
        Bytes bytes;
        const char* error_part;
    };
    // In order: the first index past the last type, the largest 32-bit index, a bool byte that is
    // neither 0 nor 1, and a weapon cut one byte short.
    const Bad bad[] = {
        {{12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "integer `12`, expected variant index 0 <= i < 12"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "expected variant index 0 <= i < 12"},
        {{5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}, "invalid bool"},
        {{5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "unexpected end of input"},
    };
    for (const auto& b : bad) {
        auto r = protocol::wire::decode<Weapon>(b.bytes);
        ASSERT_FALSE(r.has_value()) << b.error_part;
        EXPECT_NE(r.error().message.find(b.error_part), std::string::npos) << r.error().message;
    }
}

}  // namespace
}  // namespace game::weapon
