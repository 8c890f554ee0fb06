#pragma once
// The server's authoritative player table and the spawn points of both teams
// on the loaded map. Belongs to the server thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/axis.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot.hpp"
#include "game/team.hpp"

namespace game::game_state {

using protocol::messages::NetworkPlayer;

struct SpawnPoint {
    WorldPos position;  // the feet, metres
    float yaw = 0.0f;   // radians; 0 faces +z
    bool operator==(const SpawnPoint&) const = default;
};

struct GameState {
    // Read from the map, in document order.
    std::vector<SpawnPoint> red_spawns;
    // Generated later by the server; empty after construction.
    std::vector<SpawnPoint> red_fallback_spawns;
    std::vector<SpawnPoint> blue_spawns;
    std::vector<SpawnPoint> blue_fallback_spawns;
    std::map<PlayerId, NetworkPlayer> players;
    // The current server tick; the server counts it up once per tick.
    std::uint64_t tick = 0;

    // Reads the spawn nodes from the map's binary glTF (every named node
    // whose lower-cased name holds "spawn"; "red" wins over "blue"). A file
    // that cannot be read, a spawn with a non-finite position or yaw or a
    // height outside [-50, 200), a node hierarchy with a bad child index or a
    // cycle, and a team without spawns stop the program with a content error.
    static GameState new_with_map(std::string_view path);

    // Inserts a fresh record (100 health, 800 money, alive, grounded, nothing
    // in the off hand), replacing any record with the same id.
    void add_player(PlayerId id, std::string name, Team team, const SpawnPoint& spawn);
    const NetworkPlayer* get_player(PlayerId id) const;
    NetworkPlayer* get_player(PlayerId id);
    // None when the victim is unknown or already dead; otherwise whether the
    // hit killed. A kill adds a death to the victim and, when the attacker
    // has a record, a kill to the attacker (both counters stop at 255). The
    // amount must be finite and not negative.
    std::optional<bool> damage_player(PlayerId victim, PlayerId attacker, float amount);
    void remove_player(PlayerId id);
    std::vector<NetworkPlayer> get_all_players() const;
    // Spectator when no record has the id.
    Team get_player_team(PlayerId id) const;
};

}  // namespace game::game_state
