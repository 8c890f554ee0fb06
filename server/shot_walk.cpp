/*
 * Works out what one pellet does to the players and utility items along its ray. walk_pellet first
 * charges the items met before the wall and keeps their distances, then takes the player hits from
 * near to far and multiplies the wall, fall-off, item, hitbox and body factors into each damage.
 * The helpers keep no state, and nothing is applied to a player here: the results are only
 * returned.
 */
#include "server/shot_walk.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace server::shot_walk {

float hitbox_multiplier(Hitbox hitbox) {
    switch (hitbox) {
        case Hitbox::Head: return 4.0f;
        case Hitbox::Chest: return 1.0f;
        case Hitbox::Stomach: return 1.25f;
        case Hitbox::LeftArm:
        case Hitbox::RightArm: return 1.0f;
        case Hitbox::LeftLeg:
        case Hitbox::RightLeg:
        case Hitbox::UpperLeg: return 0.75f;
        case Hitbox::LowerLeg: return 0.4f;
    }
    return 1.0f;
}

float retention_at(const game::scene_util::WallbangEntries* entries, float t) {
    if (!entries) return 1.0f;
    float r = 1.0f;
    for (const auto& e : *entries) {
        // Relies on entries sorted by distance, as the first one not before t ends the walk. With
        // 0.5 at 2 m and 0.8 at 5 m, a target at 4 m keeps 0.5 and one at 6 m keeps 0.4.
        if (!(e.distance < t)) break;
        r *= e.retention;
    }
    return std::clamp(r, 0.0f, 1.0f);
}

float range_falloff(bool shotgun, float t, float full_range) {
    if (!shotgun || t <= full_range) return 1.0f;
    if (t >= SHOTGUN_ZERO_DAMAGE_RANGE) return 0.0f;
    // With a full range of 10, a hit at 20 gives 1 - 10/20 = 0.5. A full range of 30 or more has
    // returned above, so the divisor is positive.
    return 1.0f - (t - full_range) / (SHOTGUN_ZERO_DAMAGE_RANGE - full_range);
}

std::optional<float> utility_hit_distance(glm::vec3 eye, glm::vec3 direction, glm::vec3 centre) {
    const glm::vec3 o = eye - centre;
    const float b = glm::dot(o, direction);
    const float c = glm::dot(o, o) - UTILITY_RADIUS_SQUARED;
    // The direction must be of unit length, as the quadratic leaves out its square. The first test
    // drops a sphere that lies behind an eye outside it, the second a ray that passes by.
    if ((b > 0.0f && c > 0.0f) || b * b - c < 0.0f) return std::nullopt;
    return std::max(0.0f, -b - std::sqrt(b * b - c));
}

std::vector<PelletHit> walk_pellet(const Pellet& pellet, std::span<const PlayerHit> hits,
                                   std::span<const glm::vec3> utility_centres, std::span<float> utility_damage) {
    // The distances of the items this pellet met, for the halving of what
    // lies behind them.
    std::vector<float> met;
    for (std::size_t i = 0; i < utility_centres.size(); ++i) {
        const auto u = utility_hit_distance(pellet.eye, pellet.direction, utility_centres[i]);
        if (!u || !(*u < pellet.wall_distance)) continue;
        met.push_back(*u);
        utility_damage[i] += retention_at(pellet.entries, *u) * pellet.base_damage;
    }
    std::vector<PelletHit> out;
    out.reserve(hits.size());
    float body = 1.0f;
    for (const PlayerHit& hit : hits) {
        PelletHit h;
        h.hit = hit;
        const float t = hit.distance;
        h.retention = retention_at(pellet.entries, t);
        h.falloff = range_falloff(pellet.shotgun, t, pellet.full_damage_range);
        // Each item strictly nearer than the player halves the damage, so two of them leave a
        // quarter.
        const auto behind = std::count_if(met.begin(), met.end(), [&](float u) { return u < t; });
        h.utility = std::pow(0.5f, static_cast<float>(behind));
        h.hitbox_mult = hitbox_multiplier(hit.hitbox);
        h.body = body;
        const float raw = std::max(0.0f, h.falloff * h.hitbox_mult * pellet.base_damage);
        h.damage = std::max(0.0f, std::max(0.0f, std::max(0.0f, raw * h.retention) * h.utility) * body);
        out.push_back(h);
        // Changed only after the hit is stored, so the first body takes the full share: at 0.5 the
        // shares run 1, 0.5, 0.25.
        if (pellet.body_penetration) body *= *pellet.body_penetration;
    }
    return out;
}

}  // namespace server::shot_walk
