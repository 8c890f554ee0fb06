// Hard impacts between players: two players who close in on each other at a
// combined 10 m/s or more stop along the line between them and both take
// damage, shared by who did the ramming. Slow contact is the movement
// step's business.
#include <algorithm>
#include <cmath>

#include "server/game_server.hpp"

namespace server {

namespace {

// A hit stores 10 and each later call counts it down before testing pairs, so the pair is skipped
// for nine calls and can collide again on the tenth.
constexpr std::uint32_t PAIR_COOLDOWN_TICKS = 10;
constexpr float MIN_DISTANCE = 0.001f;
constexpr float MAX_DISTANCE = 2.0f;
constexpr float MAX_HEIGHT_GAP = 2.0f;
constexpr float IMPACT_SPEED = 10.0f;
constexpr float DAMAGE_PER_SPEED = 5.0f;
constexpr float MIN_DAMAGE = 1.0f;
constexpr float MAX_DAMAGE = 100.0f;
constexpr float COMP_TEAMMATE_FACTOR = 0.5f;

using game::Team;

struct Body {
    PlayerId player;
    glm::vec3 position;
    glm::vec3 velocity;
    Team team;
};

struct Impact {
    PlayerId a;
    PlayerId b;
    float damage_a;
    float damage_b;
    glm::vec3 n;
    float speed;
};

float or_zero(float v) { return std::isnan(v) ? 0.0f : v; }

// std::clamp hands a NaN straight back, so NaN is mapped to the minimum first.
float clamp_damage(float v) { return std::isnan(v) ? MIN_DAMAGE : std::clamp(v, MIN_DAMAGE, MAX_DAMAGE); }

}  // namespace

// Every pair is measured against the same snapshot in bodies. Velocity changes and damage are
// collected in the pair loop and applied after it, so one impact cannot alter the speeds another
// is judged by.
void GameServer::resolve_player_collisions() {
    for (auto it = collision_pair_cooldowns.begin(); it != collision_pair_cooldowns.end();) {
        if (it->second <= 1) {
            it = collision_pair_cooldowns.erase(it);
        } else {
            --it->second;
            ++it;
        }
    }

    std::vector<Body> bodies;
    for (const auto& [id, sp] : server_players) {
        const auto* p = game_state.get_player(id);
        if (!sp.state.is_alive || !p) continue;
        bodies.push_back(Body{id, sp.state.position, sp.state.velocity, p->team});
    }
    if (bodies.size() < 2) return;
    // The table is unordered; id order keeps the outcome reproducible.
    std::sort(bodies.begin(), bodies.end(), [](const Body& x, const Body& y) { return x.player < y.player; });

    const bool comp = match.rules.mode == game::GameMode::Comp;
    std::vector<std::pair<PlayerId, glm::vec3>> corrections;
    std::vector<Impact> impacts;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        for (std::size_t j = i + 1; j < bodies.size(); ++j) {
            const Body& a = bodies[i];
            const Body& b = bodies[j];
            // With bodies sorted the lower id comes first, so two players share one key in the
            // cooldown table.
            const auto pair = std::make_pair(a.player, b.player);
            if (collision_pair_cooldowns.contains(pair)) continue;
            const float dx = b.position.x - a.position.x;
            const float dz = b.position.z - a.position.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (d < MIN_DISTANCE || std::abs(a.position.y - b.position.y) > MAX_HEIGHT_GAP || d > MAX_DISTANCE) continue;
            const glm::vec3 n{dx / d, 0.0f, dz / d};
            // n points from a to b. Moving away counts as zero, so one player's retreat does not
            // reduce the other's closing speed.
            const float sa = std::max(0.0f, or_zero(a.velocity.x * n.x + a.velocity.z * n.z));
            const float sb = std::max(0.0f, or_zero(-(b.velocity.x * n.x + b.velocity.z * n.z)));
            const float s = sa + sb;
            if (!(s >= IMPACT_SPEED)) continue;
            const float base = (s - IMPACT_SPEED) * DAMAGE_PER_SPEED;
            // Each player's damage follows the other's share of the speed. With sa 12 and sb 3,
            // base is (15 - 10) * 5 = 25, so a takes 25 * 3 / 15 = 5 and b takes 20. At exactly 10
            // m/s base is zero and both take the minimum of 1.
            float damage_a = clamp_damage(base * sb / s);
            float damage_b = clamp_damage(base * sa / s);
            if (a.team == b.team) {
                // The factor comes after the clamp: outside Comp teammates still stop each other
                // but get zero damage, and in Comp the least is 0.5.
                const float factor = comp ? COMP_TEAMMATE_FACTOR : 0.0f;
                damage_a *= factor;
                damage_b *= factor;
            }
            // Cancels the closing part along n; sideways and vertical velocity stay.
            corrections.emplace_back(a.player, -sa * n);
            corrections.emplace_back(b.player, sb * n);
            impacts.push_back(Impact{a.player, b.player, damage_a, damage_b, n, s});
            collision_pair_cooldowns[pair] = PAIR_COOLDOWN_TICKS;
        }
    }

    for (const auto& [player, dv] : corrections) {
        if (auto sp = server_players.find(player); sp != server_players.end()) sp->second.state.velocity += dv;
    }
    for (const Impact& k : impacts) {
        apply_player_collision_damage_one(k.a, k.b, k.damage_a, game::WorldVec(-k.n), k.speed);
        apply_player_collision_damage_one(k.b, k.a, k.damage_b, game::WorldVec(k.n), k.speed);
    }
}

}  // namespace server
