#include "tools/server_soak/bot_hands.hpp"

namespace server_soak {

using game::weapon::Weapon;
using game::weapon::WeaponSlot;

bool BotHands::tick(bool trigger) {
    const bool fired = trigger && inv.current_weapon_mut().fire();
    inv.knife.advance_tick();
    if (inv.pistol) inv.pistol->advance_tick();
    if (inv.primary) inv.primary->advance_tick();
    if (inv.offhand) inv.offhand->advance_tick();
    for (Weapon& w : inv.utility) w.advance_tick();
    return fired;
}

void BotHands::take_update(game::weapon::WeaponInventory next,
                           const std::function<bool(game::weapon::WeaponType)>& fired_since) {
    // Timers do not travel: a weapon kept across an update keeps its own, or
    // it would fire early.
    const auto keep = [&](Weapon& w, const Weapon* mine) {
        if (!mine || mine->type() != w.type()) return;
        if (fired_since(w.type())) {
            w = *mine;
            return;
        }
        w.fire_cooldown = mine->fire_cooldown;
        w.switch_cooldown = mine->switch_cooldown;
    };
    keep(next.knife, &inv.knife);
    if (next.pistol) keep(*next.pistol, inv.pistol ? &*inv.pistol : nullptr);
    if (next.primary) keep(*next.primary, inv.primary ? &*inv.primary : nullptr);
    if (next.offhand) keep(*next.offhand, inv.offhand ? &*inv.offhand : nullptr);

    // The selection does not travel either: the hand stays on its weapon
    // (a gun the server put in a slot on its own, say on walking over it,
    // is not drawn), and falls back as the server's does, with no draw on
    // either side, only when that weapon is gone.
    next.current_slot = inv.current_slot;
    next.previous_slot = inv.previous_slot;
    next.revalidate_selection();
    // A hand left with the knife draws a gun that came, paying the draw.
    if (next.current_slot == WeaponSlot::Knife && (next.pistol || next.primary))
        next.switch_to_slot(next.pistol ? WeaponSlot::Pistol : WeaponSlot::Primary);
    inv = std::move(next);
}

}  // namespace server_soak
