// The navigation grid, its flow fields and the bot's goal, kept in the
// client record: built once on a bot's first tick with a loaded map.
#include <vector>

#include <fmt/format.h>

#include "client/core/game_struct.hpp"
#include "client/nav_field/flow_goals.hpp"
#include "client/nav_field/game_navigation.hpp"
#include "foundation/log/log.hpp"

namespace client {

namespace {
constexpr std::string_view LOG_GAME_NAVIGATION = "client::game_tick_loop";

// Keeps the position of each spawn and drops the float stored with it.
std::vector<glm::vec3> positions_of(const std::vector<std::tuple<glm::vec3, float>>& spawns) {
    std::vector<glm::vec3> out;
    out.reserve(spawns.size());
    for (const auto& spawn : spawns) out.push_back(std::get<0>(spawn));
    return out;
}
}  // namespace

MapGoalSites::MapGoalSites(const game_struct::Game& game)
    : spawns_red(positions_of(game.spawns_red)), spawns_blue(positions_of(game.spawns_blue)) {
    // Assigned in the body, once both vectors hold their final storage, because the spans point
    // into them. The marker spans view the game's own vectors, so growing those while this object
    // is in use would leave the spans dangling.
    sites = {spawns_red, spawns_blue, game.bomb_zone_red_positions, game.bomb_zone_blue_positions};
}

std::optional<std::string> current_goal_key(const game_struct::Game& game) {
    nav_field::GoalChoiceInput input;
    input.local_team = game.local_team;
    input.sides_swapped = game.sides_swapped;
    input.bomb_planted = game.bomb_state.planted;
    input.planted_by_team = game.bomb_state.planted_by_team;
    input.bomb_position = game.bomb_state.position;
    input.bomb_carrier_team = game.bomb_carrier_team;
    input.red_sites = game.bomb_zone_red_positions.size();
    input.blue_sites = game.bomb_zone_blue_positions.size();
    input.markers_red = game.bomb_zone_red_positions;
    input.markers_blue = game.bomb_zone_blue_positions;
    input.round_number = game.round_number;
    if (game.local_team != game::Team::Spectator) {
        const std::vector<game::PlayerId> roster = game.team_roster_sorted();
        input.roster_size = roster.size();
        // A player who is not in the roster leaves the position empty, and choose_goal_key then
        // works from the round number alone.
        if (game.my_player_id)
            for (std::size_t i = 0; i < roster.size(); ++i)
                if (roster[i] == *game.my_player_id) input.roster_position = i;
    }
    // Captures the game by reference, which is fine only because input is used up before this
    // function returns.
    input.attack_site_index = [&game](std::size_t sites) { return game.my_attack_site_index(sites); };
    return nav_field::choose_goal_key(input);
}

}  // namespace client

namespace client::game_struct {

void Game::build_navigation_once(const quarn::Graph* graph) {
    // nav_grid doubles as the "already built" mark. It is set last, so a build that returned no
    // grid is tried again on the next call.
    if (!map_loaded || nav_grid || !graph || !test_player || !test_player->bot_brain) return;
    nav_field::NavBuildInput input;
    if (kill_zone_collider.is_some()) input.kill_zone = kill_zone_collider.transmute<quarn::Collider>();
    const MapGoalSites sites(*this);
    input.spawns_red = sites.sites.spawns_red;
    input.spawns_blue = sites.sites.spawns_blue;
    input.markers_red = bomb_zone_red_positions;
    input.markers_blue = bomb_zone_blue_positions;
    auto grid = NavGrid::build(*graph, input);
    if (!grid) return;
    // The probes need the finished grid's box, so they cannot run before the build.
    probe_bomb_zone_markers(*graph, "bomb_red", bomb_zone_red_positions, grid->box_min, grid->box_max);
    probe_bomb_zone_markers(*graph, "bomb_blue", bomb_zone_blue_positions, grid->box_min, grid->box_max);
    // Has to come before the move below, which empties the local grid the fields are computed
    // from.
    flow_fields = nav_field::compute_flow_fields(*grid, sites.sites);
    nav_grid = std::move(grid);
}

void Game::update_bot_goal() {
    if (!test_player || !test_player->bot_brain) return;
    // No goal is stored as an empty key, so gaining or losing a goal is a change like any other
    // and is logged once, not on each tick.
    const std::string key = current_goal_key(*this).value_or(std::string{});
    if (key == last_bot_goal_key) return;
    quarn::log::info(LOG_GAME_NAVIGATION, "[BOT] objective: {} -> {} (round {}, team {})",
                     last_bot_goal_key.empty() ? std::string("none") : last_bot_goal_key,
                     key.empty() ? std::string("none") : key, round_number, game::player::name(local_team));
    last_bot_goal_key = key;
}

}  // namespace client::game_struct
