#pragma once
// The goals of the loaded map and the bot's goal of this tick, read from the
// client record.
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "client/nav_field/flow_goals.hpp"

namespace client::game_struct {
class Game;
}

namespace client {

// The map's spawn positions and markers; the spans point into this record
// and into the game, which must outlive it.
struct MapGoalSites {
    explicit MapGoalSites(const game_struct::Game& game);
    MapGoalSites(const MapGoalSites&) = delete;
    MapGoalSites& operator=(const MapGoalSites&) = delete;

    std::vector<glm::vec3> spawns_red;
    std::vector<glm::vec3> spawns_blue;
    nav_field::GoalSites sites;
};

// The bot's goal key for the game's present state; none for a Spectator.
std::optional<std::string> current_goal_key(const game_struct::Game& game);

}  // namespace client
