// The per-frame pose of a first-person weapon: the model root follows the
// body (recoil, sway, bob, strafe lag, breathing, landing dip, reload and
// draw drops), the pivot carries the placement settings and the inspect,
// slash and wall pull-back motions.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/util/math_constants.hpp"
#include "client/presentation/viewmodel.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "game/scene_util.hpp"

namespace client {

namespace {

using game::weapon::WeaponType;

// `base` is the resting place of the model root; negative x is the right of the view, since the
// camera looks along +Z. `weight` scales the sway, bob, breathing and landing dip, and slows how
// fast the sway catches up.
struct PoseRow {
    glm::vec3 base;
    float weight;
};

// Indexed by WeaponType.
constexpr std::array<PoseRow, 12> POSE_ROWS = {{
    {{-0.18f, -0.12f, 0.28f}, 0.7f},   // Knife
    {{-0.18f, -0.12f, 0.25f}, 0.9f},   // Pistol
    {{-0.18f, -0.12f, 0.25f}, 1.25f},  // BigPistol
    {{-0.16f, -0.11f, 0.22f}, 1.05f},  // SMG
    {{-0.15f, -0.11f, 0.22f}, 1.35f},  // Shotgun
    {{-0.15f, -0.10f, 0.20f}, 1.2f},   // Rifle
    {{-0.15f, -0.12f, 0.22f}, 1.55f},  // Sniper
    {{-0.18f, -0.10f, 0.25f}, 0.65f},  // Flashbang
    {{-0.18f, -0.10f, 0.25f}, 0.75f},  // Smoke
    {{-0.18f, -0.10f, 0.25f}, 0.8f},   // Molotov
    {{-0.18f, -0.10f, 0.25f}, 0.7f},   // HE
    {{-0.18f, -0.10f, 0.25f}, 1.1f},   // Bomb
}};

// 32 whole turns, so taking it off leaves the sines and cosines of the phase and of its double
// unchanged and the bob does not jump.
constexpr float BOB_WRAP = 64.0f * PI;
constexpr float WALL_RAY = 0.55f;

// Eases with zero slope at both ends: 0.25 gives 0.0625 * 2.5 = 0.156, 0.5 gives 0.5. Input
// outside 0..1 is held at the ends.
float smooth(float x) {
    const float c = std::clamp(x, 0.0f, 1.0f);
    return c * c * (3.0f - 2.0f * c);
}
// With k = 1 the value lands on the target. Callers cap k at 1, so a long frame cannot overshoot.
void approach(float& f, float target, float k) { f += k * (target - f); }

glm::quat rot_x(float a) { return glm::angleAxis(a, glm::vec3(1.0f, 0.0f, 0.0f)); }
glm::quat rot_y(float a) { return glm::angleAxis(a, glm::vec3(0.0f, 1.0f, 0.0f)); }
glm::quat rot_z(float a) { return glm::angleAxis(a, glm::vec3(0.0f, 0.0f, 1.0f)); }

// A missing node is skipped and a null rotation leaves the node's own turn alone. Mutable access
// is taken just when a value differs, so a weapon at rest does not touch its transform.
void write_pose(quarn::Node* node, glm::vec3 position, const glm::quat* rotation) {
    if (!node) return;
    const quarn::Transform& t = node->base().local_transform();
    if (*t.position() != position) node->base_mut().local_transform_mut().set_position(position);
    if (rotation && *t.rotation() != *rotation) node->base_mut().local_transform_mut().set_rotation(*rotation);
}

}  // namespace

// With no model this returns before any state moves, so timers and filters stand still until one
// is attached. Steps 3 to 9 advance the body motion, 10 writes the root, and 11 to 14 build the
// pivot's pose.
void Viewmodel::update_weapon_position_and_recoil(quarn::Scene& scene, float dt, glm::vec3 velocity, bool grounded,
                                                  float yaw, float pitch, bool reloading, float reload_timer,
                                                  float reload_time, float switch_cooldown, float switch_time,
                                                  bool landed, float fall_speed, float tilt, float lift, float right,
                                                  float up, float forward) {
    // 1
    if (weapon_model.is_none()) return;
    quarn::Graph& graph = scene.graph;

    // 2
    const PoseRow row = current_weapon ? POSE_ROWS[static_cast<std::size_t>(*current_weapon)]
                                       : PoseRow{glm::vec3(0.0f), 1.0f};
    const float W = row.weight;
    const float bx = mirrored ? -row.base.x : row.base.x;
    const float by = row.base.y, bz = row.base.z;

    // 3
    const float k = std::max(1.0f - 12.0f * dt, 0.0f);
    // At 60 frames a second k is 0.8. From dt = 1/12 s on it is held at 0, as a negative factor
    // would throw the kick to the other side.
    recoil_offset *= k;
    recoil_progress = std::max(recoil_progress - 12.0f * dt, 0.0f);

    // 4: the yaw difference wraps, the pitch difference does not.
    float dY = std::remainder(yaw - sway_last_yaw, 2.0f * PI);
    float dP = pitch - sway_last_pitch;
    // The first pose and jumps of more than one radian start with no sway, so a sudden change of
    // view does not fling the weapon. Without the wrap above, turning from 3.1 to -3.1 would count
    // as such a jump, though it is a step of about 0.083.
    if (std::abs(dY) > 1.0f || !sway_initialized || std::abs(dP) > 1.0f) {
        sway_initialized = true;
        sway_last_yaw = yaw;
        sway_last_pitch = pitch;
        dY = dP = 0.0f;
    }
    const float s = std::sqrt(dY * dY + dP * dP);
    // Heavier weapons trail longer: weight 1.55 catches up at about 3.2 per second, 0.65 at about
    // 7.7. Past a gap of 0.12 the rate grows with it, doubling at 0.24.
    float rate = 5.0f / std::max(W, 0.1f);
    if (s > 0.12f) rate *= s / 0.12f;
    const float a = std::min(rate * dt, 1.0f);
    // The lagging angles move on here, but dY, dP and s keep the gap from before the step, and
    // step 10 uses that.
    sway_last_yaw += dY * a;
    sway_last_pitch += dP * a;

    // 5
    const float h = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    approach(bob_speed_filtered, h, std::min(dt / 0.1f, 1.0f));
    const float r = std::clamp(bob_speed_filtered / 6.0f, 0.0f, 1.0f);
    if (grounded) {
        approach(bob_intensity, r, std::min(dt / 0.15f, 1.0f));
        // The square slows the steps quickly: speed 6 or more advances 4 radians a second, speed 3
        // just 1. In the air the phase is held while the intensity fades, so the bob resumes where
        // it stopped.
        bob_phase += 4.0f * r * r * dt;
    } else {
        approach(bob_intensity, 0.0f, std::min(dt / 0.15f, 1.0f));
    }
    if (bob_phase > BOB_WRAP) bob_phase -= BOB_WRAP;
    const float phi = bob_phase, b = bob_intensity;

    // 6
    approach(strafe_lag_filtered, velocity.z * std::sin(yaw) - velocity.x * std::cos(yaw),
             std::min(dt / 0.08f, 1.0f));

    // 7
    idle_time += dt;
    // No jump here either: 1000 s is 300 whole turns of the vertical breathing and 165 of the
    // slower sideways one.
    if (idle_time > 1000.0f) idle_time -= 1000.0f;
    const float tb = idle_time * 0.6f * PI;
    const float q = std::max(1.0f - b, 0.0f);

    // 8
    float target = land_impulse_target;
    if (landed) {
        // The cap of 0.035 * W is reached at a fall speed of about 8.3; a speed of 5 gives 0.021 *
        // W.
        const float dip = fall_speed * 0.0042f * W;
        // A NaN is replaced by the full dip, because the decay below would otherwise carry it from
        // frame to frame for good.
        target = std::isnan(dip) ? 0.035f * W : std::min(0.035f * W, dip);
    }
    land_impulse_target = target * std::exp(-dt / 0.12f);
    // Trailing the decaying target instead of copying it makes the weapon sink over a few frames
    // rather than snap down.
    approach(land_impulse, land_impulse_target, std::min(dt / 0.04f, 1.0f));

    // 9
    float reload_drop = 0.0f;
    if (reloading && reload_time > 0.0f) {
        // reload_timer is the time left. A 2 s reload ramps for 0.18 s: with 1.91 s left the drop
        // is -0.175, then it holds at -0.35 and rises in the last 0.18 s. The half-time limit lets
        // both ramps fit into a short reload.
        const float ramp = std::min(0.5f * reload_time, 0.18f);
        const float elapsed = std::max(reload_time - reload_timer, 0.0f);
        if (elapsed < ramp) {
            reload_drop = -0.35f * elapsed / ramp;
        } else {
            const float left = std::max(reload_timer, 0.0f);
            reload_drop = left < ramp ? -0.35f * left / ramp : -0.35f;
        }
    }
    // Deepest right after a switch, then rising linearly as the cooldown runs out.
    const float draw_drop =
        switch_cooldown > 0.0f && switch_time > 0.0f ? -0.35f * std::min(1.0f, switch_cooldown / switch_time) : 0.0f;
    switch_progress = switch_time > 0.0f ? std::clamp(1.0f - switch_cooldown / switch_time, 0.0f, 1.0f) : 1.0f;

    // 10: sway and bob are not mirrored, only the base x.
    const glm::vec3 model_pos(
        bx + recoil_offset.x + std::clamp(-dY * 0.0336f * W, -0.035f * W, 0.035f * W) + 0.0301f * pitch * W +
            std::sin(phi) * 0.0042f * b * W +
            std::clamp(strafe_lag_filtered * 0.0014f * W, -0.02f * W, 0.02f * W) +
            std::sin(0.55f * tb) * 0.0007f * q * W,
        by + recoil_offset.y + std::clamp(dP * 0.0336f * W, -0.035f * W, 0.035f * W) - 0.0203f * pitch * W +
            std::sin(2.0f * phi) * 0.005f * b * W + std::sin(tb) * 0.00175f * q * W - land_impulse + draw_drop +
            reload_drop,
        bz + recoil_offset.z - std::min(0.035f * W, s * 0.02f * W) - 0.035f * pitch * W +
            std::cos(2.0f * phi) * 0.0014f * b * W);
    write_pose(graph.try_get(weapon_model), model_pos, nullptr);

    // 11
    float V = 0.0f;
    // V is the share of the inspect pose, 0 to 1. A reload or draw drops it to 0 at once.
    if (reloading || switch_cooldown > 0.0f) {
        inspect_active = false;
        inspect_time = 0.0f;
    } else if (inspect_active) {
        inspect_time += dt;
        if (inspect_time >= 1.5f) {
            inspect_active = false;
            inspect_time = 0.0f;
        } else if (inspect_time < 0.4f) {
            V = smooth(inspect_time / 0.4f);
        } else if (inspect_time < 0.8f) {
            V = 1.0f;
        } else {
            // The fall takes 0.7 s from 0.8, so V is back at 0 just as the 1.5 s limit ends the
            // motion; the three times must be changed together.
            V = 1.0f - smooth((inspect_time - 0.8f) / 0.7f);
        }
    }

    // 12
    float yaw_s = 0.0f, pitch_s = 0.0f, roll_s = 0.0f, p = 0.0f;
    if (slash_active) {
        slash_time += dt;
        const float t = slash_time;
        if (t >= 0.27f) {
            slash_active = false;
            slash_time = 0.0f;
        } else if (t < 0.06f) {
            const float c = smooth(t / 0.06f);
            yaw_s = -0.35f * c;
            pitch_s = -0.2f * c;
        } else if (t < 0.17f) {
            const float c = smooth((t - 0.06f) / 0.11f);
            // Starts from the wind-up's end values and ends at 0.85 and 0.22, where the return
            // begins. A change to one phase must be matched in its neighbour or the weapon jumps.
            yaw_s = -0.35f + 1.2f * c;
            pitch_s = -0.2f + 0.42f * c;
            roll_s = -0.5f * c;
            p = 0.1f * std::sin(PI * c);
        } else {
            const float c = 1.0f - smooth((t - 0.17f) / 0.1f);
            yaw_s = 0.85f * c;
            pitch_s = 0.22f * c;
            roll_s = -0.5f * c;
        }
    }

    // 13: one ray from the camera along its look.
    quarn::Node* pivot = graph.try_get(weapon_pivot);
    float wall_target = 0.0f;
    if (unseen) {
        wall_ray_waited = true;
    } else if (pivot) {
        if (const quarn::Node* camera = graph.try_get(pivot->base().parent())) {
            const glm::mat4& m = camera->base().global_transform();
            const glm::vec3 look(m[2]);
            const float len = glm::length(look);
            if (len > 1e-6f) {
                const auto hit = game::scene_util::raycast_scene_and_get_hit_details(graph, glm::vec3(m[3]),
                                                                                      look / len, WALL_RAY);
                // A wall at 0.3 asks for a pull-back of 0.25; nearer than 0.15 the cap of 0.4
                // holds. With no hit the target stays 0 and the weapon eases forward again.
                if (hit) wall_target = std::min(std::max(WALL_RAY - hit->distance, 0.0f), 0.4f);
            }
        }
    }
    // The exchange reads and clears the flag in one go, so the full step happens for a single pose
    // and later ones ease.
    if (!unseen)
        approach(wall_pullback_z, wall_target,
                 std::exchange(wall_ray_waited, false) ? 1.0f : std::min(dt / 0.05f, 1.0f));

    // 14: lift first, then tilt, slash and the never-mirrored inspect turn.
    const float m = mirrored ? -1.0f : 1.0f;
    const glm::quat q_inspect = rot_z(0.18f * V) * rot_y(0.55f * V) * rot_x(-0.52f * V);
    const glm::quat q_slash = rot_z(m * roll_s) * rot_y(m * yaw_s) * rot_x(pitch_s);
    const glm::quat rotation = q_inspect * q_slash * rot_y(m * tilt) * rot_x(lift);
    // The tilt terms move the pivot outwards on its own side and vanish at zero tilt. The inspect
    // shift stands outside m, so it goes the same way for both hands.
    const glm::vec3 pivot_pos(-m * (right + 0.25f * std::sin(tilt) + 0.18f * (1.0f - std::cos(tilt))) - 0.04f * V,
                              up + 0.06f * V, forward - wall_pullback_z + p);
    write_pose(pivot, pivot_pos, &rotation);
}

}  // namespace client
