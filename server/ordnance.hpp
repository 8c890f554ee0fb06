#pragma once
// Grenades in flight and being cooked, fire zones, weapons on the ground and
// the bomb.
#include <optional>

#include "game/player_id.hpp"
#include "game/protocol/snapshot.hpp"

namespace server {

struct OrdnanceManager {
    game::protocol::messages::BombState bomb;
    std::optional<game::PlayerId> bomb_carrier;
};

// Damage and flash ledgers, purchases and collision cool-downs of the round.
struct CombatLedgers {};

}  // namespace server
