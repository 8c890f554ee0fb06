/*
 * Fills each team's pool of extra spawn points around the authored ones and picks the point a
 * player starts from. regenerate_pools turns the map path into a seed, and
 * generate_fallback_spawns tries blends of authored pairs and then rings about their centre,
 * putting each candidate through try_make_spawn. pick_spawn and prepare_spawn_queries read the
 * stored pools after the authored points, so the pools have to be regenerated before either of
 * them can take the new points into account. No random source is involved.
 */
#include "server/spawn_gen.hpp"

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/scene_util.hpp"
#include "game/simulate.hpp"
#include "server/game_server.hpp"

namespace server::spawn_gen {

namespace {

constexpr std::string_view LOG_SPAWN = "server::spawn_gen";
constexpr std::array<float, 3> PROBE_HEIGHTS = {0.5f, 1.0f, 1.6f};
constexpr std::array<glm::vec3, 8> PROBE_DIRECTIONS = {
    glm::vec3(1.0f, 0.0f, 0.0f),      glm::vec3(-1.0f, 0.0f, 0.0f),    glm::vec3(0.0f, 0.0f, 1.0f),
    glm::vec3(0.0f, 0.0f, -1.0f),     glm::vec3(0.707f, 0.0f, 0.707f), glm::vec3(-0.707f, 0.0f, 0.707f),
    glm::vec3(0.707f, 0.0f, -0.707f), glm::vec3(-0.707f, 0.0f, -0.707f),
};
// Slightly longer than the clearance, so a wall found between 0.4 and 0.5 away does not reject the
// point.
constexpr float PROBE_LENGTH = 0.5f;
constexpr float WALL_CLEARANCE = 0.4f;
constexpr float HEADROOM_START = 0.1f;
constexpr float HEADROOM_LENGTH = 1.9f;
constexpr float HEADROOM = 1.8f;
constexpr float SPACING = 0.88f;
constexpr float FIRST_RING = 2.4f;
constexpr float RING_STEP = 0.8f;
constexpr float LAST_RING = 30.0f;
// The weights of each pair add up to 1, which keeps a blend on the line between its two authored
// points.
constexpr std::array<std::pair<float, float>, 3> BLENDS = {{{0.67f, 0.33f}, {0.5f, 0.5f}, {0.33f, 0.67f}}};

// Finding nothing within the length counts as clear, and so does a hit at exactly the limit.
bool hits_within(const quarn::Graph& scene, glm::vec3 origin, glm::vec3 direction, float length, float limit) {
    auto hit = game::scene_util::raycast_scene_and_get_hit_details(scene, game::WorldPos(origin),
                                                                   game::WorldVec(direction), length);
    return hit && hit->distance < limit;
}

}  // namespace

std::uint64_t seed_of_map_path(std::string_view map_path) {
    std::uint64_t seed = 0;
    // Unsigned arithmetic wraps by definition, so a long path is fine. The cast gives bytes above
    // 127 the same value whether char is signed or not. For "ab" the seed is 97 * 131 + 98 =
    // 12805.
    for (char c : map_path) seed = seed * 131 + static_cast<unsigned char>(c);
    return seed;
}

void regenerate_pools(const quarn::Graph& scene, game::game_state::GameState& state, std::uint64_t team_size,
                      std::string_view map_path) {
    const std::uint64_t seed = seed_of_map_path(map_path);
    state.red_fallback_spawns = generate_fallback_spawns(scene, state.red_spawns, team_size, seed);
    // The next seed turns the blue rings one degree further than the red ones.
    state.blue_fallback_spawns = generate_fallback_spawns(scene, state.blue_spawns, team_size, seed + 1);
}

std::optional<SpawnPoint> try_make_spawn(const quarn::Graph& scene, game::WorldPos p,
                                         std::span<const SpawnPoint> existing, std::span<const SpawnPoint> authored) {
    // Height and yaw are borrowed from an authored point, so without one no spawn can be made.
    if (authored.empty()) return std::nullopt;
    const SpawnPoint* nearest = &authored.front();
    float best = glm::distance(glm::vec3(p), glm::vec3(nearest->position));
    for (const SpawnPoint& a : authored.subspan(1)) {
        const float d = glm::distance(glm::vec3(p), glm::vec3(a.position));
        if (d < best) {
            best = d;
            nearest = &a;
        }
    }
    // The candidate's own height only helps to find the nearest authored point. The spawn itself
    // stands at that point's height, and all probes start from there.
    const float y = nearest->position.y;

    // Casts up to 24 level rays, eight directions at three heights, and gives up at the first
    // surface that is too close.
    for (float h : PROBE_HEIGHTS) {
        for (const glm::vec3& dir : PROBE_DIRECTIONS) {
            if (hits_within(scene, {p.x, y + h, p.z}, dir, PROBE_LENGTH, WALL_CLEARANCE)) return std::nullopt;
        }
    }
    // The ray starts 0.1 above the floor, so anything lower than about 1.9 above the floor rejects
    // the point.
    if (hits_within(scene, {p.x, y + HEADROOM_START, p.z}, {0.0f, 1.0f, 0.0f}, HEADROOM_LENGTH, HEADROOM)) {
        return std::nullopt;
    }
    for (const SpawnPoint& e : existing) {
        const float dx = e.position.x - p.x;
        const float dz = e.position.z - p.z;
        // Height is left out, so two points above each other on different floors count as too
        // close.
        if (std::sqrt(dx * dx + dz * dz) < SPACING) return std::nullopt;
    }
    return SpawnPoint{game::WorldPos(p.x, y, p.z), nearest->yaw};
}

void prepare_spawn_queries(const quarn::Graph& scene, const game::game_state::GameState& state) {
    // In the order a spawn picks them: authored first, then the pools.
    auto table = [](const std::vector<SpawnPoint>& authored, const std::vector<SpawnPoint>& pool) {
        std::vector<game::WorldPos> at;
        for (const SpawnPoint& s : authored) at.push_back(s.position);
        for (const SpawnPoint& s : pool) at.push_back(s.position);
        return at;
    };
    const std::vector<game::WorldPos> red = table(state.red_spawns, state.red_fallback_spawns);
    const std::vector<game::WorldPos> blue = table(state.blue_spawns, state.blue_fallback_spawns);
    // Walks kept longest are the last ones made.
    std::vector<game::WorldPos> order;
    // Ranks run downwards so that the points picked first are prepared last. Three red and two
    // blue points give red 2, red 1, blue 1, red 0, blue 0. Decrementing inside the test keeps the
    // unsigned rank from wrapping at zero.
    for (std::size_t rank = std::max(red.size(), blue.size()); rank-- > 0;) {
        if (rank < red.size()) order.push_back(red[rank]);
        if (rank < blue.size()) order.push_back(blue[rank]);
    }
    game::simulate::prepare_queries_at(scene, order);
}

std::vector<SpawnPoint> generate_fallback_spawns(const quarn::Graph& scene, std::span<const SpawnPoint> authored,
                                                 std::uint64_t target, std::uint64_t seed) {
    const std::size_t n = authored.size();
    // Has to come before the subtraction, which is unsigned and would wrap if there were more
    // authored points than the target.
    if (n == 0 || target <= n) return {};
    const std::uint64_t needed = target - n;

    // Starts with the authored points and grows with each accepted one, so a candidate keeps its
    // spacing from both. Height and yaw still come from the authored list alone.
    std::vector<SpawnPoint> existing(authored.begin(), authored.end());
    std::vector<SpawnPoint> accepted;
    auto try_candidate = [&](glm::vec3 candidate) {
        if (auto point = try_make_spawn(scene, game::WorldPos(candidate), existing, authored)) {
            existing.push_back(*point);
            accepted.push_back(*point);
        }
    };

    // Three authored points make three pairs and at most nine candidates. A single one makes no
    // pair and leaves everything to the rings.
    for (std::size_t i = 0; i < n && accepted.size() < needed; ++i) {
        for (std::size_t j = i + 1; j < n && accepted.size() < needed; ++j) {
            const glm::vec3 a = authored[i].position;
            const glm::vec3 b = authored[j].position;
            for (const auto& [wa, wb] : BLENDS) {
                if (accepted.size() >= needed) break;
                try_candidate(wa * a + wb * b);
            }
        }
    }

    if (accepted.size() < needed) {
        glm::vec3 centre(0.0f);
        for (const SpawnPoint& a : authored) centre += glm::vec3(a.position);
        centre /= static_cast<float>(n);
        // The seed only turns the rings: 725 gives a start angle of 5 degrees.
        const float phi = glm::radians(static_cast<float>(seed % 360));
        for (float r = FIRST_RING; accepted.size() < needed && r <= LAST_RING; r += RING_STEP) {
            // Outer rings get more candidates to keep the gaps between them from growing. Radius
            // 2.4 asks for 8 and is raised to 12, while radius 10.4 gets 32.
            const int k = std::max(static_cast<int>(std::ceil(3.0f * r)), 12);
            for (int i = 0; i < k && accepted.size() < needed; ++i) {
                const float theta = static_cast<float>(i) / static_cast<float>(k) * glm::two_pi<float>() + phi;
                try_candidate({centre.x + r * std::cos(theta), centre.y, centre.z + r * std::sin(theta)});
            }
        }
    }

    quarn::log::info(LOG_SPAWN, "spawn_gen: probed candidates, accepted {}/{}", accepted.size(), needed);
    // Too few points is not an error: the shorter pool is returned and used as it is.
    if (accepted.size() < needed) {
        quarn::log::warn(LOG_SPAWN, "spawn_gen: only generated {}/{} fallback spawns (authored={})", accepted.size(),
                         needed, n);
    } else {
        quarn::log::info(LOG_SPAWN, "spawn_gen: generated {} fallback spawns (authored={}, target={})",
                         accepted.size(), n, target);
    }
    return accepted;
}

}  // namespace server::spawn_gen

namespace server {

bool spawns_from_red_record(game::Team team, bool sides_swapped) {
    if (team == game::Team::Spectator) return true;
    // True for Red with unswapped sides and for Blue with swapped ones, so a team follows its side
    // to the other record.
    return (team == game::Team::Red) != sides_swapped;
}

SpawnPoint GameServer::pick_spawn(game::Team team) const {
    const bool red = spawns_from_red_record(team, match.sides_swapped);
    const auto& authored = red ? game_state.red_spawns : game_state.blue_spawns;
    const auto& pool = red ? game_state.red_fallback_spawns : game_state.blue_fallback_spawns;
    std::vector<SpawnPoint> candidates(authored.begin(), authored.end());
    candidates.insert(candidates.end(), pool.begin(), pool.end());
    // The fallback below takes the first candidate without a check, so an empty table must not get
    // past this point.
    if (candidates.empty()) {
        quarn::invariant_failed("a team's spawn table is never empty, got none for the {} record", red ? "Red" : "Blue");
    }

    std::vector<glm::vec3> living;
    // Living players of both teams count, so a point is also avoided when an opponent stands on
    // it.
    for (const auto& [id, p] : game_state.players)
        if (p.is_alive) living.push_back(p.position);

    // Squared horizontal distance to the nearest living player.
    auto crowding = [&](const SpawnPoint& s) {
        // With nobody alive this stays infinite, which makes the first candidate free.
        float nearest = std::numeric_limits<float>::infinity();
        for (const glm::vec3& q : living) {
            const float dx = q.x - s.position.x;
            const float dz = q.z - s.position.z;
            nearest = std::min(nearest, dx * dx + dz * dz);
        }
        return nearest;
    };
    // The square of 1.2, compared with squared distances to spare the root.
    constexpr float OCCUPIED_SQ = 1.44f;
    // Authored points come first in the list, so the pool is touched only when each of them is
    // occupied.
    for (const SpawnPoint& s : candidates)
        if (!(crowding(s) < OCCUPIED_SQ)) return s;

    const SpawnPoint* best = &candidates.front();
    float best_d = crowding(*best);
    // Reached when all points are occupied: the one farthest from its nearest living player wins,
    // and a tie goes to the earlier point.
    for (const SpawnPoint& s : candidates) {
        const float d = crowding(s);
        if (d > best_d) {
            best_d = d;
            best = &s;
        }
    }
    return *best;
}

}  // namespace server
