#pragma once
// Grenades in flight and being cooked, fire zones, weapons on the ground and
// the bomb.
#include <cstdint>
#include <array>
#include <map>
#include <unordered_map>
#include <optional>
#include <set>
#include <vector>

#include "foundation/pool/pool_handle.hpp"
#include "game/axis.hpp"
#include "game/player.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot.hpp"
#include "game/team.hpp"
#include "game/weapon/weapon.hpp"

namespace quarn {
class Node;
}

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

// A firearm or grenade lying in the world as a physics body.
struct ServerDroppedWeapon {
    game::weapon::Weapon weapon;
    quarn::PoolHandle<quarn::Node> body;
    std::uint32_t id = 0;
    // Seconds since the spawn.
    float age = 0.0f;
    // The spawn velocity at first.
    std::array<float, 3> last_velocity{};
    float impact_cooldown = 0.0f;
    game::PlayerId dropped_by;
    // Hard landings; wraps after 255.
    std::uint8_t impact_count = 0;
};

// A grenade that a shot or a blast can set off, in flight or on the ground.
struct UtilityRef {
    enum class Where : std::uint8_t { InFlight, OnGround };
    Where where = Where::OnGround;
    std::uint32_t id = 0;
    bool operator==(const UtilityRef&) const = default;
};

// A grenade being cooked in a player's hand.
struct ActiveCook {
    // Seconds since the cook began.
    float elapsed = 0.0f;
    game::weapon::WeaponType grenade_type = game::weapon::WeaponType::HE;
};

// A live grenade flying, rolling or lying in the scene until it goes off.
struct ServerGrenade {
    // Players its body has hit; each at most once.
    std::set<game::PlayerId> struck;
    quarn::PoolHandle<quarn::Node> body;
    std::uint32_t id = 0;
    game::PlayerId thrower;
    glm::vec3 last_velocity{0.0f};
    // Seconds left; -1 marks a grenade going off in this step.
    float fuse = 0.0f;
    float bounce_cooldown = 0.0f;
    // Wraps after 255.
    std::uint8_t bounce_count = 0;
    game::weapon::WeaponType grenade_type = game::weapon::WeaponType::HE;
    // Released after its fuse had run out: it goes off where it is.
    bool cooked_out = false;
};

// The flames of a molotov, burning for a few seconds.
struct ServerFireZone {
    // Never empty.
    std::vector<game::WorldPos> tiles;
    game::PlayerId owner;
    float age = 0.0f;
    // Time gathered towards the next burn.
    float pulse_timer = 0.0f;
};

// The bomb lying or flying loose, after a throw or its carrier's death.
struct DroppedBomb {
    std::set<game::PlayerId> struck;
    quarn::PoolHandle<quarn::Node> body;
    game::PlayerId prev_owner;
    // Seconds since it left the carrier.
    float t_since = 0.0f;
};

// Where a throw starts from a player's eye, and which way.
struct ThrowContext {
    glm::vec3 origin{0.0f};
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 right{-1.0f, 0.0f, 0.0f};
};
ThrowContext throw_context(const game::PlayerState& state);

struct OrdnanceManager {
    game::protocol::messages::BombState bomb;
    std::optional<game::PlayerId> bomb_carrier;
    std::optional<game::Team> bomb_carrier_team;
    std::optional<BombActionLock> plant_lock;
    std::optional<BombActionLock> defuse_lock;
    std::optional<BombBlast> active_blast;
    // In order of appearance.
    std::vector<ServerDroppedWeapon> dropped_weapons;
    // Wraps, never resets: ids stay unique across rounds and maps.
    std::uint32_t next_drop_id = 0;
    // In creation order.
    std::vector<ServerGrenade> grenades;
    // Oldest first per player.
    std::unordered_map<game::PlayerId, std::vector<ActiveCook>> cooks;
    // Only grows.
    std::uint32_t next_grenade_id = 0;
    // In creation order.
    std::vector<ServerFireZone> fire_zones;
    std::optional<DroppedBomb> dropped_bomb;
    // Time towards the next periodic state send of a planted bomb.
    float state_broadcast_timer = 0.0f;
};

// One entry of a victim's damage ledger.
struct DamageEvent {
    game::PlayerId attacker;
    // Capped at the victim's health before the hit.
    float damage = 0.0f;
    game::Team attacker_team = game::Team::Spectator;
};

struct FlashState {
    game::PlayerId flasher;
    // Above 0.1, at most 1.
    float intensity = 0.0f;
    // Seconds left.
    float remaining = 0.0f;
};

// Damage and flash ledgers of the round.
struct CombatLedgers {
    std::map<game::PlayerId, std::vector<DamageEvent>> damage;
    std::map<game::PlayerId, FlashState> flashes;
};

}  // namespace server
