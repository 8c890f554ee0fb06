/*
 * Names the places a bot can head for, builds one flow field per place and picks the bot's current
 * one. Keys are plain strings that tie the parts together: the key builders write them,
 * compute_flow_fields stores fields under them, bot_objective_pos parses them back to positions
 * and choose_goal_key returns one. Their spelling therefore has to agree in all of these. Sides
 * rather than teams select the keys, and side_flag makes that conversion.
 */
#include "client/nav_field/flow_goals.hpp"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/seed_mix.hpp"

namespace client::nav_field {

namespace {

constexpr std::string_view LOG_FLOW_GOALS = "client::game_tick_loop";

// An empty list gives none, which avoids dividing by zero and lets callers leave out a side
// without spawns.
std::optional<glm::vec3> mean(std::span<const glm::vec3> points) {
    if (points.empty()) return std::nullopt;
    glm::vec3 sum{0.0f};
    for (glm::vec3 p : points) sum += p;
    return sum / float(points.size());
}

// The index after the last '_' (decimal, a leading '+' allowed).
std::optional<std::size_t> key_index(std::string_view key) {
    // Without a '_', rfind returns npos and npos + 1 wraps to 0, so the whole key is parsed.
    // "bomb_red_12" gives "12".
    std::string_view digits = key.substr(key.rfind('_') + 1);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::size_t value = 0;
    // from_chars accepts no '+', hence the strip above, and stops quietly at the first non-digit.
    // Comparing end with the end of the text rejects "2x"; a number too large for size_t is
    // reported through error.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Prints "None" alike for a missing point, a point without a node and an unreachable node. The
// distance is read without a bounds check, so field must have been computed on this grid.
std::string distance_text(const FlowField& field, const NavGrid& grid, std::optional<glm::vec3> at) {
    std::optional<std::uint32_t> d;
    if (at)
        if (const auto node = grid.node_at(*at); node && field.distances[*node] != UNREACHABLE)
            d = field.distances[*node];
    return d ? fmt::format("Some({})", *d) : std::string("None");
}

}  // namespace

std::string spawn_goal_key(bool red) { return red ? "red_spawn" : "blue_spawn"; }

std::string site_goal_key(bool red, std::size_t index) {
    return fmt::format("{}{}", red ? "bomb_red_" : "bomb_blue_", index);
}

std::optional<glm::vec3> bot_objective_pos(std::string_view key, const GoalSites& sites) {
    if (key == "red_spawn") return mean(sites.spawns_red);
    if (key == "blue_spawn") return mean(sites.spawns_blue);
    const bool red = key.starts_with("bomb_red_");
    if (red || key.starts_with("bomb_blue_")) {
        const auto markers = red ? sites.markers_red : sites.markers_blue;
        const auto index = key_index(key);
        // A malformed index is treated as an unknown key and stops the program, whereas a
        // well-formed index past the list is an ordinary none.
        if (!index) quarn::stop(fmt::format("bot_objective_pos: unknown flow goal key '{}'", key));
        if (*index >= markers.size()) return std::nullopt;
        return markers[*index];
    }
    quarn::stop(fmt::format("bot_objective_pos: unknown flow goal key '{}'", key));
}

HashMap<std::string, FlowField> compute_flow_fields(const NavGrid& grid, const GoalSites& sites) {
    const auto started = std::chrono::steady_clock::now();
    HashMap<std::string, FlowField> fields;
    // Each goal costs a full pass over the grid. The positions are the ones bot_objective_pos
    // gives for the same key: the mean of the spawns, or the marker at that index.
    if (const auto red = mean(sites.spawns_red)) fields.emplace(spawn_goal_key(true), FlowField::compute(grid, *red));
    if (const auto blue = mean(sites.spawns_blue))
        fields.emplace(spawn_goal_key(false), FlowField::compute(grid, *blue));
    for (std::size_t i = 0; i < sites.markers_red.size(); ++i)
        fields.emplace(site_goal_key(true, i), FlowField::compute(grid, sites.markers_red[i]));
    for (std::size_t i = 0; i < sites.markers_blue.size(); ++i)
        fields.emplace(site_goal_key(false, i), FlowField::compute(grid, sites.markers_blue[i]));

    // Sorted so that the log order does not depend on the hash map's iteration order.
    std::vector<std::string> keys;
    for (const auto& entry : fields) keys.push_back(entry.first);
    std::ranges::sort(keys);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    quarn::log::info(LOG_FLOW_GOALS, "Flow fields built in {} ms ({} fields): {}", ms, fields.size(),
                     fmt::join(keys, ", "));
    const auto red_centroid = mean(sites.spawns_red);
    const auto blue_centroid = mean(sites.spawns_blue);
    for (const std::string& key : keys) {
        const FlowField& field = fields.at(key);
        quarn::log::info(LOG_FLOW_GOALS, "Flow[{}]: distance@red_centroid={} distance@blue_centroid={}", key,
                         distance_text(field, grid, red_centroid), distance_text(field, grid, blue_centroid));
    }
    return fields;
}

// An exclusive or: Blue unswapped and Red swapped give true, the other two give false. A Spectator
// is handled like Red, so callers have to sort Spectators out themselves.
bool side_flag(game::Team team, bool sides_swapped) { return (team == game::Team::Blue) != sides_swapped; }

std::optional<std::string> enemy_spawn_key(game::Team team, bool sides_swapped) {
    if (team == game::Team::Spectator) return std::nullopt;
    // The flag doubles as the enemy's colour: Blue unswapped gives true and so "red_spawn".
    return spawn_goal_key(side_flag(team, sides_swapped));
}

std::optional<std::string> choose_goal_key(const GoalChoiceInput& input) {
    if (input.local_team == game::Team::Spectator) return std::nullopt;
    const bool local_side = side_flag(input.local_team, input.sides_swapped);
    const std::optional<game::Team> bomb_team = input.bomb_planted ? input.planted_by_team : input.bomb_carrier_team;
    // The bomb team attacks the red sites when its side flag is set.
    const bool bomb_red = bomb_team && side_flag(*bomb_team, input.sides_swapped);
    const std::size_t sites = bomb_red ? input.red_sites : input.blue_sites;
    // Without a known bomb team, or with no sites to attack, the bot heads for the enemy spawn.
    // This also discards the side computed above for a Spectator bomb team.
    if (!bomb_team || *bomb_team == game::Team::Spectator || sites == 0) return spawn_goal_key(local_side);

    std::size_t index = 0;
    // Once the bomb is planted, both teams go to the marker nearest to it. Equal distances keep
    // the lower index, and an empty marker list leaves index 0.
    if (input.bomb_planted) {
        const auto markers = bomb_red ? input.markers_red : input.markers_blue;
        float best = 0.0f;
        for (std::size_t i = 0; i < std::min(sites, markers.size()); ++i) {
            const glm::vec3 d = markers[i] - input.bomb_position;
            const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
            if (i == 0 || d2 < best) {
                best = d2;
                index = i;
            }
        }
    } else if (local_side == side_flag(*bomb_team, input.sides_swapped)) {
        // The local team has the bomb, so its own site assignment decides; the callback has to
        // return an index below sites.
        index = input.attack_site_index ? input.attack_site_index(sites) : 0;
    } else if (sites > 1) {
        const std::uint64_t n = input.round_number;
        const std::uint64_t p = input.roster_position.value_or(0);
        const std::uint64_t first = input.roster_position ? p + n : n;
        // Defenders rotate with the round. With 5 players, 2 sites and round 3, positions 2 and 3
        // get slots 5 % 5 = 0 and 6 % 5 = 1 and take sites 0 and 1. Distinct positions give
        // distinct slots, so a full roster covers each site as long as it has at least as many
        // players as sites. max avoids a modulo by zero for an empty roster.
        if (first % std::max<std::uint64_t>(1, input.roster_size) < sites) {
            index = std::size_t(first % std::max<std::uint64_t>(1, input.roster_size));
        } else {
            // The remaining defenders are spread by a hash of round and position only, so the
            // choice holds from tick to tick within a round.
            index = std::size_t(quarn::splitmix64_mix((n * 0x9E3779B97F4A7C15ull) ^ 0xDEFE0000ull ^ p) % sites);
        }
    }
    return site_goal_key(bomb_red, index);
}

}  // namespace client::nav_field
