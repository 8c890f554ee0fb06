#include "game/weapon/weapon.hpp"

#include <algorithm>

#include "foundation/log/fatal.hpp"
#include "game/time_units.hpp"

namespace game::weapon {

Weapon::Weapon(WeaponType kind)
    : definition(&weapon_def(kind)), ammo(definition->magazine_size), reserve(definition->reserve_ammo) {}

bool Weapon::fire() {
    const WeaponType kind = type();
    // Written as "not at most 0" so that a NaN cooldown blocks too. The bomb
    // is refused first: its fire rate of 0 has no cooldown.
    if (kind == WeaponType::Bomb || is_reloading || !(fire_cooldown <= 0.0f) || !(switch_cooldown <= 0.0f)) {
        return false;
    }
    if (kind != WeaponType::Knife) {
        if (ammo == 0) return false;
        const bool last_round = ammo == 1;
        ammo -= 1;
        if (kind != WeaponType::Shotgun && last_round) chamber_loaded = false;
    }
    fire_cooldown = 1.0f / definition->fire_rate;
    return true;
}

void Weapon::start_reload() {
    const WeaponType kind = type();
    const std::uint64_t capacity = std::uint64_t{definition->magazine_size} + (chamber_loaded ? 1 : 0);
    // Only firearms reload: a knife from the wire may carry a reserve, and
    // must never reach the reload completion.
    if (is_reloading || ammo >= capacity || reserve == 0 || !is_firearm(kind)) return;
    is_reloading = true;
    reload_timer = chamber_loaded ? definition->tactical_reload_time : definition->reload_time;
}

void Weapon::complete_reload_cycle() {
    switch (type()) {
        case WeaponType::Pistol:
        case WeaponType::BigPistol:
        case WeaponType::SMG:
        case WeaponType::Rifle:
        case WeaponType::Sniper: {
            // A round left in the chamber rides along on top of the magazine.
            const std::uint64_t capacity = std::uint64_t{definition->magazine_size} + (chamber_loaded ? 1 : 0);
            const std::uint64_t room = capacity > ammo ? capacity - ammo : 0;
            const auto moved = static_cast<std::uint32_t>(std::min<std::uint64_t>(reserve, room));
            ammo += moved;
            reserve -= moved;
            chamber_loaded = true;
            is_reloading = false;
            return;
        }
        case WeaponType::Shotgun: {
            const std::uint32_t magazine = definition->magazine_size;
            if (ammo < magazine && reserve > 0) {
                ammo += 1;
                reserve -= 1;
                shell_loaded_this_tick = true;
            }
            if (ammo < magazine && reserve > 0) {
                reload_timer = definition->reload_time;
            } else {
                is_reloading = false;
            }
            return;
        }
        default:
            quarn::stop(
                "internal error: entered unreachable code: non-magazine weapon reached reload cycle completion — "
                "`start_reload` early-returns for is_utility() and knife has no ammo");
    }
}

void Weapon::advance_tick() {
    shell_loaded_this_tick = false;
    if (fire_cooldown > 0.0f) fire_cooldown -= time_units::TICK_DT;
    if (switch_cooldown > 0.0f) switch_cooldown -= time_units::TICK_DT;
    if (is_reloading) {
        reload_timer -= time_units::TICK_DT;
        if (reload_timer <= 0.0f) complete_reload_cycle();
    }
}

}  // namespace game::weapon
