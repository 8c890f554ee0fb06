/*
 * Keeps a standing foot fixed to one spot while the animated body moves over it, by bending the
 * leg toward that spot. Each call for a leg updates the foot's recent height range, turns it into
 * a plant weight, and takes, keeps or drops a world-space lock. A downward ray from the lock gives
 * the ground height, a two-bone solve places the knee, and the resulting world rotations are
 * written back as local ones. FootPlant carries the range and the lock between calls, while
 * FootIkChain holds the bone handles and measurements that its build step takes once from a pose.
 */
#include "game/character/foot_ik.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/scene/graph/graph.hpp"
#include "game/character/bone_math.hpp"
#include "game/scene_util.hpp"

namespace game::character {
namespace foot_ik {
namespace {

constexpr float kRangeShrinkTime = 0.6f;
constexpr float kStillRange = 0.015f;
constexpr float kPlantedShare = 0.2f;
constexpr float kLiftedShare = 0.45f;
// The gap between these two weights is a hysteresis: a weight of 0.5 neither takes a new lock nor
// drops an existing one, so the foot does not flicker between states.
constexpr float kLockWeight = 0.7f;
constexpr float kReleaseWeight = 0.3f;
constexpr float kDriftSlack = 0.08f;
constexpr float kDriftSpeed = 2.0f;
constexpr float kProbeAbove = 0.2f;
constexpr float kProbeLength = 1.0f;
constexpr float kMaxStep = 0.6f;
constexpr float kFadeStart = 0.85f;
constexpr float kFadeSpan = 0.13f;
// cos 35 degrees and 35 degrees in radians: the most a foot tilts.
constexpr float kCosMaxTilt = 0.819152f;
// Change it together with the cosine above: that one picks the branch, this one sets how much of
// the tilt is kept.
constexpr float kMaxTilt = 0.6108653f;

const glm::vec3 kUp(0.0f, 1.0f, 0.0f);
const glm::vec3 kDown(0.0f, -1.0f, 0.0f);

float smoothstep01(float x) { return x * x * (3.0f - 2.0f * x); }

// A vector of near-zero or NaN length yields the fallback, so nothing is divided by zero.
glm::vec3 direction_or(glm::vec3 v, glm::vec3 fallback) {
    const float len = glm::length(v);
    return len > 1e-5f ? v / len : fallback;
}

void track_gait_range(FootPlant& plant, float h, float dt) {
    if (!plant.initialized) {
        plant.min_y = plant.max_y = h;
        plant.initialized = true;
        return;
    }
    // Both ends close in by half the shrink, then widen again to include h, so old extremes fade
    // out. With a range of 0.2 and dt 0.06, each end moves 0.01. The cap at 1 lets the ends meet
    // but not cross.
    const float shrink = std::min(dt / kRangeShrinkTime, 1.0f) * std::max(plant.max_y - plant.min_y, 0.0f) * 0.5f;
    plant.min_y = std::min(plant.min_y + shrink, h);
    plant.max_y = std::max(plant.max_y - shrink, h);
}

// Drags a lock the still-standing foot has drifted away from, keeping it
// at most the slack behind.
void follow_drift(glm::vec3& lock, glm::vec3 foot, float dt) {
    const glm::vec2 gap(foot.x - lock.x, foot.z - lock.z);
    const float d = glm::length(gap);
    if (!(d > kDriftSlack)) return;
    // With a gap of 0.10 and dt of 1/60, the speed allows 0.033 but only 0.02 exceeds the slack,
    // so the lock stops 0.08 behind.
    float step = std::min(kDriftSpeed * dt, d - kDriftSlack);
    if (std::isnan(step)) step = kDriftSpeed * dt;
    const glm::vec2 moved = glm::vec2(lock.x, lock.z) + gap / d * step;
    lock = glm::vec3(moved.x, foot.y, moved.y);
}

}  // namespace

float plant_weight(float min_y, float max_y, float h, bool standing_still) {
    const float range = max_y - min_y;
    // Returning here also keeps a zero range out of the division below.
    if (range < kStillRange) return standing_still ? 1.0f : 0.0f;
    const float v = std::clamp((h - min_y) / range, 0.0f, 1.0f);
    if (v <= kPlantedShare) return 1.0f;
    if (v >= kLiftedShare) return 0.0f;
    // Halfway between the shares, at v = 0.325, the weight is 0.5.
    return 1.0f - smoothstep01((v - kPlantedShare) / (kLiftedShare - kPlantedShare));
}

float reach_fade(float distance, float reach) {
    const float x = std::clamp((distance / reach - kFadeStart) / kFadeSpan, 0.0f, 1.0f);
    return 1.0f - smoothstep01(x);
}

void apply_chain(quarn::Graph& graph, const FootIkChain& chain, FootPlant& plant, float ground_height, float dt,
                 bool standing_still) {
    const quarn::Node* thigh = graph.try_get(chain.thigh);
    if (!thigh) return;
    const quarn::Node* parent = graph.try_get(thigh->base().parent());
    const quarn::Node* shin = graph.try_get(chain.shin);
    const quarn::Node* foot = graph.try_get(chain.foot);
    if (!parent || !shin || !foot) return;
    const glm::vec3 H = thigh->base().global_position();
    const glm::vec3 K = shin->base().global_position();
    const glm::vec3 A = foot->base().global_position();

    const float h = A.y - ground_height;
    // Runs before any of the lock decisions, so the range stays current while the foot is unlocked
    // too.
    track_gait_range(plant, h, dt);
    const float U = plant_weight(plant.min_y, plant.max_y, h, standing_still);

    if (!plant.world_lock) {
        if (U < kLockWeight) return;
        plant.world_lock = A;
    } else if (U <= kReleaseWeight) {
        plant.world_lock.reset();
        return;
    }
    // A reference, so drift is stored in the plant; the ground-corrected height below goes only
    // into T and never into the lock.
    glm::vec3& L = *plant.world_lock;
    if (standing_still) follow_drift(L, A, dt);

    const auto ground = scene_util::raycast_scene_and_get_hit_details(
        graph, WorldPos(L.x, L.y + kProbeAbove, L.z), WorldVec(kDown), kProbeLength);
    if (!ground) {
        plant.world_lock.reset();
        return;
    }
    // The ray starts 0.2 above the lock, so its hit lies at L.y + 0.2 - distance. With L.y 0.1,
    // distance 0.25 and ankle height 0.08, the ground is at 0.05 and the target at 0.13.
    const float target_y = L.y + kProbeAbove - ground->distance + chain.ankle_height;
    if (std::abs(target_y - L.y) > kMaxStep) {
        plant.world_lock.reset();
        return;
    }
    const glm::vec3 T(L.x, target_y, L.z);

    const float d = glm::length(T - H);
    const float reach = chain.thigh_length + chain.shin_length;
    const float F = reach_fade(d, reach);
    // The body has moved too far from the lock for the leg to reach; dropping it lets a later call
    // lock a new spot.
    if (F < 0.001f) {
        plant.world_lock.reset();
        return;
    }

    const float shortest = std::abs(chain.thigh_length - chain.shin_length) * 1.001f;
    const float longest = reach * 0.999f;
    if (shortest > longest) return;
    const float Y = std::clamp(d, shortest, longest);
    if (Y <= 1e-5f) return;
    const float a2 = chain.thigh_length * chain.thigh_length;
    // Law of cosines for the angle at the hip. With both bones 0.4 long and Y 0.64, the cosine is
    // 0.8, which puts the knee 0.32 along the line to the target and 0.24 out to the side.
    const float alpha =
        std::acos(std::clamp((a2 + Y * Y - chain.shin_length * chain.shin_length) / (2.0f * Y * chain.thigh_length),
                             -1.0f, 1.0f));

    const glm::vec3 u = (T - H) / Y;
    const glm::vec3 k = K - H;
    // The part of the animated knee offset square to the hip-target line, so the knee keeps
    // bending to its animated side. A straight leg has no such side and is left as posed, with its
    // lock kept.
    glm::vec3 p = k - u * glm::dot(k, u);
    const float plen = glm::length(p);
    if (plen < 1e-4f) return;
    p /= plen;
    const glm::vec3 knee = H + u * chain.thigh_length * std::cos(alpha) + p * chain.thigh_length * std::sin(alpha);

    const glm::vec3 d1 = direction_or(K - H, kDown);
    const glm::vec3 d1n = direction_or(knee - H, d1);
    const glm::vec3 d2 = direction_or(A - K, kDown);
    const glm::vec3 d2n = direction_or(T - knee, d2);
    // Either weight alone can fade the correction out: 0.5 and 0.5 leave a quarter of it.
    const float w = U * F;
    const glm::quat s1 = partial(rotation_between(d1, d1n), w);
    const glm::quat s2 = partial(rotation_between(d2, d2n), w);

    const glm::quat r_parent = world_rot_from(parent->base().global_transform());
    const glm::quat r_thigh = world_rot_from(thigh->base().global_transform());
    const glm::quat r_shin = world_rot_from(shin->base().global_transform());
    const glm::quat r_foot = world_rot_from(foot->base().global_transform());
    const glm::quat thigh_world = s1 * r_thigh;
    const glm::quat shin_world = s2 * r_shin;

    const glm::vec3 n = direction_or(ground->normal, kUp);
    const float c = std::clamp(n.y, -1.0f, 1.0f);
    // Steeper ground tilts the foot only part of the way: on a 50 degree slope the share is 35 /
    // 50 = 0.7.
    const glm::vec3 wanted_up =
        c >= kCosMaxTilt
            ? n
            : partial(rotation_between(kUp, n), std::min(1.0f, kMaxTilt / std::max(std::acos(c), 1e-5f))) * kUp;
    const glm::vec3 current_up = s2 * r_foot * chain.foot_local_up;
    const glm::quat s3 = partial(rotation_between(current_up, wanted_up), w);
    const glm::quat foot_world = s3 * s2 * r_foot;

    const NodeHandle thigh_h = chain.thigh, shin_h = chain.shin, foot_h = chain.foot;
    // Each local rotation is taken relative to the parent's new world rotation, which holds only
    // if the shin is a direct child of the thigh and the foot of the shin.
    set_local_rotation(graph, thigh_h, glm::inverse(r_parent) * thigh_world);
    set_local_rotation(graph, shin_h, glm::inverse(thigh_world) * shin_world);
    set_local_rotation(graph, foot_h, glm::inverse(shin_world) * foot_world);
}

}  // namespace foot_ik

// Measures the pose the rig has at this moment, so global transforms must be current and the foot
// should stand flat: world up in the foot's own frame is stored as the direction later aligned to
// the slope. Returns none if any of the three bones is missing.
std::optional<FootIkChain> FootIkChain::build(const quarn::Graph& graph, NodeHandle root, std::string_view thigh,
                                              std::string_view shin, std::string_view foot, float ground_height) {
    const auto t = CharacterInstance::find_bone(graph, root, thigh);
    const auto s = CharacterInstance::find_bone(graph, root, shin);
    const auto f = CharacterInstance::find_bone(graph, root, foot);
    if (!t || !s || !f) return std::nullopt;
    const glm::vec3 H = graph[*t].base().global_position();
    const glm::vec3 K = graph[*s].base().global_position();
    const glm::vec3 A = graph[*f].base().global_position();
    const glm::quat r_foot = foot_ik::world_rot_from(graph[*f].base().global_transform());
    return FootIkChain{*t,
                       *s,
                       *f,
                       glm::length(K - H),
                       glm::length(A - K),
                       std::max(A.y - ground_height, 0.0f),
                       glm::inverse(r_foot) * glm::vec3(0.0f, 1.0f, 0.0f)};
}

}  // namespace game::character
