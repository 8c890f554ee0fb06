#pragma once
// What a scripted soak client holds, run as a client runs it: the shared
// weapon rules, the trigger pulled before the tick's timers advance, and an
// inventory update taken the way a client takes one (the server's counts,
// its own selection and timers). A weapon changed in hand without the draw
// the server charges for it would have its first shots refused.
#include <functional>

#include "game/weapon/inventory.hpp"

namespace server_soak {

class BotHands {
public:
    game::weapon::WeaponInventory inv;

    // One client tick: a pull of the trigger when asked, then every carried
    // weapon's timers one step on. True when the held weapon fired.
    bool tick(bool trigger);

    // An update from the server. `fired_since` tells of a weapon kind this
    // client fired after the last inputs the update had seen: its own copy
    // of it is newer and stays whole.
    void take_update(game::weapon::WeaponInventory received,
                     const std::function<bool(game::weapon::WeaponType)>& fired_since);
};

}  // namespace server_soak
