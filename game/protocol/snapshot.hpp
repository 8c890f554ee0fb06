#pragma once
// The records the server describes the world with. Fields travel in
// declaration order; positions, rotations and velocities of players, grenades,
// ground weapons and pose frames are quantized, everything else is plain.
#include <glm/ext/quaternion_float.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/axis.hpp"
#include "game/game_mode.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/stats_records.hpp"
#include "game/team.hpp"
#include "game/time_units.hpp"

namespace game::protocol::messages {

// One player as every client sees it. `money` and `died_this_round` stay in
// memory: the wire carries the other 38 fields, and a decoded record has them
// 0 and false.
struct NetworkPlayer {
    PlayerId id;
    std::string name;
    Team team = Team::Spectator;
    WorldPos position;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    WorldVec velocity;
    // Signed movement intents along the player's sideways and forward axes.
    std::int8_t intent_x = 0;
    std::int8_t intent_z = 0;
    float health = 0.0f;
    bool is_alive = false;
    bool is_crouching = false;
    bool is_grounded = false;
    std::uint8_t current_weapon = 0;  // WeaponType tag in the main hand
    std::uint16_t ammo = 0;
    std::uint16_t reserve = 0;
    std::uint8_t offhand_weapon = 0;  // 255: nothing in the off hand
    bool offhand_drawn = false;
    std::uint16_t offhand_ammo = 0;
    std::uint16_t offhand_reserve = 0;
    std::uint8_t kills = 0;
    std::uint8_t deaths = 0;
    std::uint8_t assists = 0;
    std::uint8_t flash_assists = 0;
    std::uint32_t team_flashes = 0;
    std::uint32_t enemies_flashed = 0;
    float score = 0.0f;  // tenths on the wire
    std::uint32_t money = 0;
    Tick acked_client_tick;
    std::uint16_t ping_ms = 0;
    PlayerRanks ranks;
    bool died_this_round = false;
    std::optional<PlayerId> last_killer_id;
    KillType last_kill_type;
    Tick reload_end_tick;
    Tick throw_end_tick;
    Tick knife_attack_end_tick;
    Tick hit_react_end_tick;
    float flash_peak = 0.0f;
    float flash_duration_remaining = 0.0f;
    float tinnitus_level = 0.0f;

    template <class W>
    void walk(W& w) {
        w(id);
        w(name);
        w(team);
        w.vec3_pos(position);
        w.quat_smallest3(rotation);
        w.vec3_vel(velocity);
        w(intent_x);
        w(intent_z);
        w(health);
        w(is_alive);
        w(is_crouching);
        w(is_grounded);
        w(current_weapon);
        w(ammo);
        w(reserve);
        w(offhand_weapon);
        w(offhand_drawn);
        w(offhand_ammo);
        w(offhand_reserve);
        w(kills);
        w(deaths);
        w(assists);
        w(flash_assists);
        w(team_flashes);
        w(enemies_flashed);
        w.score(score);
        if constexpr (W::reading) money = 0;
        w(acked_client_tick);
        w(ping_ms);
        w(ranks);
        if constexpr (W::reading) died_this_round = false;
        w(last_killer_id);
        w(last_kill_type);
        w(reload_end_tick);
        w(throw_end_tick);
        w(knife_attack_end_tick);
        w(hit_react_end_tick);
        w(flash_peak);
        w(flash_duration_remaining);
        w(tinnitus_level);
    }
    bool operator==(const NetworkPlayer&) const = default;
};

// The match status; also the whole content of the MatchState message.
struct MatchState {
    RoundState round_state = RoundState::Warmup;
    std::uint32_t round_number = 0;
    std::uint32_t red_score = 0;
    std::uint32_t blue_score = 0;
    float phase_time_left = 0.0f;
    std::uint32_t ready_players = 0;
    std::uint32_t total_players = 0;
    std::uint32_t team_size = 0;
    bool sides_swapped = false;
    std::optional<Team> round_attacker_team;
    bool is_overtime = false;
    std::uint32_t ot_red_wins = 0;
    std::uint32_t ot_blue_wins = 0;
    GameMode mode = GameMode::Comp;
    std::uint32_t consent_players = 0;
    bool unranked_match = false;
    std::uint32_t mr_rounds = 0;

    template <class W>
    void walk(W& w) {
        w(round_state);
        w(round_number);
        w(red_score);
        w(blue_score);
        w(phase_time_left);
        w(ready_players);
        w(total_players);
        w(team_size);
        w(sides_swapped);
        w(round_attacker_team);
        w(is_overtime);
        w(ot_red_wins);
        w(ot_blue_wins);
        w(mode);
        w(consent_players);
        w(unranked_match);
        w(mr_rounds);
    }
    bool operator==(const MatchState&) const = default;
};

struct BombState {
    bool planted = false;
    WorldPos position;  // plain floats
    std::optional<Team> planted_by_team;
    float timer = 0.0f;
    float plant_progress = 0.0f;
    float defuse_progress = 0.0f;
    std::optional<PlayerId> planter_id;
    std::optional<PlayerId> defuser_id;

    template <class W>
    void walk(W& w) {
        w(planted);
        w(position);
        w(planted_by_team);
        w(timer);
        w(plant_progress);
        w(defuse_progress);
        w(planter_id);
        w(defuser_id);
    }
    bool operator==(const BombState&) const = default;
};

// A grenade in flight.
struct NetworkGrenade {
    std::uint32_t id = 0;
    std::uint8_t grenade_type = 0;  // WeaponType tag, 7 to 10
    WorldPos position;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    WorldVec velocity;
    // A change seen by a client marks an impact at the grenade's position.
    std::uint8_t impact_count = 0;

    template <class W>
    void walk(W& w) {
        w(id);
        w(grenade_type);
        w.vec3_pos(position);
        w.quat_smallest3(rotation);
        w.vec3_vel(velocity);
        w(impact_count);
    }
    bool operator==(const NetworkGrenade&) const = default;
};

// A weapon on the ground.
struct NetworkDroppedWeapon {
    std::uint32_t id = 0;
    std::uint8_t weapon_type = 0;
    WorldPos position;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::uint16_t ammo = 0;
    std::uint16_t reserve = 0;
    std::uint8_t impact_count = 0;

    template <class W>
    void walk(W& w) {
        w(id);
        w(weapon_type);
        w.vec3_pos(position);
        w.quat_smallest3(rotation);
        w(ammo);
        w(reserve);
        w(impact_count);
    }
    bool operator==(const NetworkDroppedWeapon&) const = default;
};

struct GlassPaneBaseline {
    std::uint16_t pane_id = 0;  // index in the map's pane list
    bool shattered = false;

    template <class W>
    void walk(W& w) {
        w(pane_id);
        w(shattered);
    }
    bool operator==(const GlassPaneBaseline&) const = default;
};

// A burning molotov area.
struct FireZoneBaseline {
    PlayerId thrower;
    std::vector<WorldPos> tiles;  // burning tile centres, plain floats
    float age = 0.0f;             // seconds since it ignited

    template <class W>
    void walk(W& w) {
        w(thrower);
        w(tiles);
        w(age);
    }
    bool operator==(const FireZoneBaseline&) const = default;
};

struct PoseEntry {
    PlayerId player_id;
    WorldPos position;
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    WorldVec velocity;
    std::int8_t intent_x = 0;
    std::int8_t intent_z = 0;

    template <class W>
    void walk(W& w) {
        w(player_id);
        w.vec3_pos(position);
        w.quat_smallest3(rotation);
        w.vec3_vel(velocity);
        w(intent_x);
        w(intent_z);
    }
    bool operator==(const PoseEntry&) const = default;
};

// The poses of all players at one tick.
struct PosFrame {
    Tick tick;
    std::vector<PoseEntry> poses;

    template <class W>
    void walk(W& w) {
        w(tick);
        w(poses);
    }
    bool operator==(const PosFrame&) const = default;
};

// One player's economy, for spectators.
struct SpectatorEconomyEntry {
    PlayerId id;
    std::uint32_t money = 0;
    float weight_kg = 0.0f;
    float speed_mult = 0.0f;
    std::uint8_t flash = 0;
    std::uint8_t smoke = 0;
    std::uint8_t molotov = 0;
    std::uint8_t he = 0;

    template <class W>
    void walk(W& w) {
        w(id);
        w(money);
        w(weight_kg);
        w(speed_mult);
        w(flash);
        w(smoke);
        w(molotov);
        w(he);
    }
    bool operator==(const SpectatorEconomyEntry&) const = default;
};

}  // namespace game::protocol::messages
