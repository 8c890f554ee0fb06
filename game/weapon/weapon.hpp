#pragma once
// Runtime state of one carried weapon. Client prediction and the server run
// these same rules, so both agree on when a weapon fires, how many rounds it
// holds and when a reload step completes.
#include <cstdint>

#include "game/weapon/weapon_def.hpp"

namespace game::weapon {

struct Weapon {
    // Never null: an entry of WEAPON_DEF_TABLE, never owned.
    const WeaponDef* definition = &WEAPON_DEF_TABLE[0];
    // Rounds in the magazine, a chambered round included.
    std::uint32_t ammo = 0;
    std::uint32_t reserve = 0;
    // Seconds until the next shot is allowed.
    float fire_cooldown = 0.0f;
    // Seconds until the running reload step completes.
    float reload_timer = 0.0f;
    bool is_reloading = false;
    // Seconds until a freshly selected weapon may fire.
    float switch_cooldown = 0.0f;
    // A shotgun shell went in during the current tick.
    bool shell_loaded_this_tick = false;
    bool chamber_loaded = true;
    // Which purchase of the round this weapon is (0: not bought), so that a
    // refund or trade-in credits only the very weapon that was paid for.
    // Server memory only; never on the wire.
    std::uint32_t purchase_id = 0;

    // A new knife.
    Weapon() = default;
    // A new weapon of the kind: full magazine and reserve, idle, chambered.
    explicit Weapon(WeaponType kind);

    WeaponType type() const { return definition->weapon_type; }
    const WeaponDef& def() const { return *definition; }

    // Tries one shot; true when it happens. The bomb never fires.
    bool fire();
    // Begins a reload when one is possible; otherwise nothing happens.
    void start_reload();
    // Ends one reload step: a whole magazine, or one shotgun shell.
    void complete_reload_cycle();
    // One 1/192 s step of the timers, as both sides run it for every carried
    // weapon: the shell flag clears, cooldowns run down, and a reload step
    // completes once its timer reaches 0.
    void advance_tick();

    bool operator==(const Weapon&) const = default;

    // Wire form, 13 bytes: u32 kind tag, u32 ammo, u32 reserve, bool chamber.
    // Timers and the reload state do not travel; a read weapon starts idle.
    template <class W>
    void walk(W& w) {
        WeaponType kind = type();
        w(kind);
        w(ammo);
        w(reserve);
        w(chamber_loaded);
        if constexpr (W::reading) {
            definition = &weapon_def(w.ok() ? kind : WeaponType::Knife);
            fire_cooldown = 0.0f;
            reload_timer = 0.0f;
            is_reloading = false;
            switch_cooldown = 0.0f;
            shell_loaded_this_tick = false;
            purchase_id = 0;
        }
    }
};

}  // namespace game::weapon
