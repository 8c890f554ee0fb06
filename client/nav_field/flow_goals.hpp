#pragma once
// The goals flow fields lead to: their keys, their positions, the fields of
// a map and the choice of a bot's goal each tick.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "client/core/hash_map.hpp"
#include "client/nav_field/flow_field.hpp"
#include "game/team.hpp"

namespace client::nav_field {

// The spawns and bomb-site markers of the loaded map.
struct GoalSites {
    std::span<const glm::vec3> spawns_red;
    std::span<const glm::vec3> spawns_blue;
    std::span<const glm::vec3> markers_red;
    std::span<const glm::vec3> markers_blue;
};

// "red_spawn", "blue_spawn", "bomb_red_<i>", "bomb_blue_<i>".
std::string spawn_goal_key(bool red);
std::string site_goal_key(bool red, std::size_t index);

// The position a goal key names; none for a spawn side without spawns or a
// marker index past the list. An unknown key stops the program.
std::optional<glm::vec3> bot_objective_pos(std::string_view key, const GoalSites& sites);

// One field per spawn side that has spawns and per marker, logged with the
// build time and each field's distance at both spawn centroids.
HashMap<std::string, FlowField> compute_flow_fields(const NavGrid& grid, const GoalSites& sites);

// What the goal choice reads of the match.
struct GoalChoiceInput {
    game::Team local_team = game::Team::Spectator;
    bool sides_swapped = false;
    bool bomb_planted = false;
    std::optional<game::Team> planted_by_team;
    glm::vec3 bomb_position{0.0f};
    std::optional<game::Team> bomb_carrier_team;
    std::size_t red_sites = 0;
    std::size_t blue_sites = 0;
    std::span<const glm::vec3> markers_red;
    std::span<const glm::vec3> markers_blue;
    // The local player's place in its team's sorted roster (none when absent)
    // and the roster's size.
    std::optional<std::size_t> roster_position;
    std::size_t roster_size = 0;
    std::uint32_t round_number = 0;
    // The local team's attack-site assignment for a site count (an index
    // below it); index 0 when not given.
    std::function<std::size_t(std::size_t)> attack_site_index;
};

// The side flag: true when the team plays from the blue side this half
// (and attacks the red sites).
bool side_flag(game::Team team, bool sides_swapped);

// The enemy spawn key of a team; none for a Spectator.
std::optional<std::string> enemy_spawn_key(game::Team team, bool sides_swapped);

// The goal key of this tick; none for a Spectator.
std::optional<std::string> choose_goal_key(const GoalChoiceInput& input);

}  // namespace client::nav_field
