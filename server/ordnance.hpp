#pragma once
// Grenades in flight and being cooked, fire zones, weapons on the ground and
// the bomb.
#include <cstdint>
#include <optional>
#include <set>

#include "game/axis.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot.hpp"
#include "game/team.hpp"

namespace server {

// A plant or defuse in progress: who, where it began, and how long it stays
// alive without a repeated request.
struct BombActionLock {
    game::PlayerId player;
    game::WorldPos position;
    float keep_alive = 0.0f;
};

// The blast front of an exploded bomb, until it decides the round.
struct BombBlast {
    std::set<game::PlayerId> struck;
    game::WorldPos position;
    float elapsed = 0.0f;
    std::uint32_t points = 1;
    game::Team planted_by_team = game::Team::Spectator;
};

struct OrdnanceManager {
    game::protocol::messages::BombState bomb;
    std::optional<game::PlayerId> bomb_carrier;
    std::optional<game::Team> bomb_carrier_team;
    std::optional<BombActionLock> plant_lock;
    std::optional<BombActionLock> defuse_lock;
    std::optional<BombBlast> active_blast;
};

// Damage and flash ledgers, purchases and collision cool-downs of the round.
struct CombatLedgers {};

}  // namespace server
