// Debug views of remote players: plain cylinders instead of rigs, and arrows
// with log lines that show where a rig faces and aims.
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/core/pose_arrow.hpp"
#include "client/effects/node_writes.hpp"
#include "client/util/math_constants.hpp"
#include "client/remote/debug_views.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "game/character/bone_math.hpp"

namespace client::debug_views {

// fmod keeps the sign of its first argument, so one pass could leave a negative remainder; adding
// a full turn and reducing again fixes that. For -3pi/2 the steps are -pi/2, then 3pi/2, and the
// result is pi/2. An input of exactly pi comes out as -pi.
float wrap_pi(float a) {
    constexpr float pi = std::numbers::pi_v<float>;
    return std::fmod(std::fmod(a + pi, 2.0f * pi) + 2.0f * pi, 2.0f * pi) - pi;
}

// Same two-step reduction in degrees: 190 becomes 370, then 10, and returns -170.
float wrap_180(float degrees) { return std::fmod(std::fmod(degrees + 180.0f, 360.0f) + 360.0f, 360.0f) - 180.0f; }

glm::quat arrow_rotation(glm::vec3 direction) {
    const float len = glm::length(direction);
    // Written as a negated comparison so that a NaN length also ends here instead of spreading
    // into the rotation.
    if (!(len > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 d = direction / len;
    if (d.y >= 1.0f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // Straight down: half a turn about a horizontal axis.
    if (d.y <= -1.0f) return glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
    const glm::vec3 cross = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), d);
    // The cross product's length is the sine of the angle to +Y, and this compares its square.
    // Close to the vertical it is too short to normalise into a usable axis, so the nearer of the
    // two vertical answers is returned.
    if (glm::dot(cross, cross) <= 1.421085e-14f) {
        return d.y > 0.0f ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
    }
    const glm::vec3 axis = glm::normalize(cross);
    // Axis and angle become a quaternion through the half angle, with w first in the constructor.
    // For direction +X the axis is (0, 0, -1) and the angle 90 degrees, giving w 0.707 and z
    // -0.707, which carries +Y onto +X. The clamp keeps rounding from pushing acos out of its
    // domain.
    const float angle = std::acos(std::clamp(d.y, -1.0f, 1.0f));
    const float s = std::sin(angle / 2.0f);
    return glm::quat(std::cos(angle / 2.0f), axis.x * s, axis.y * s, axis.z * s);
}

quarn::Color cylinder_colour(game::Team team) {
    return team == game::Team::Red ? quarn::Color::rgba(220, 50, 50, 255) : quarn::Color::rgba(50, 80, 220, 255);
}

}  // namespace client::debug_views

namespace client::game_struct {
namespace {

constexpr std::string_view LOG_DEBUG_VIEWS = "client::game_remote_char";

struct ArrowSpec {
    quarn::Color colour;
    float length;
    float thickness;
};
// Matched by index with the placements in update_pose_gizmo: aim, hips, chest, gun. Reorder both
// together or the colours point at the wrong thing.
constexpr ArrowSpec kArrows[4] = {
    {quarn::Color::rgba(255, 220, 40, 255), 1.7f, 0.04f},
    {quarn::Color::rgba(70, 235, 90, 255), 1.05f, 0.05f},
    {quarn::Color::rgba(235, 60, 205, 255), 1.35f, 0.05f},
    {quarn::Color::rgba(255, 130, 20, 255), 1.0f, 0.03f},
};

// Yaw 0 faces +Z and a quarter turn faces +X, the inverse of the atan2(x, z) used to read a yaw.
glm::vec3 flat(float yaw) { return {std::sin(yaw), 0.0f, std::cos(yaw)}; }

// NaN stands for "nothing logged yet". It needs its own test because a comparison with NaN is
// false, which would keep the first line from ever being logged. The value is held against the
// last logged one, not last frame's, so slow drift still adds up to a new line.
bool first_or_moved(float value, float logged, float threshold) {
    return std::isnan(logged) || std::abs(value - logged) >= threshold;
}

}  // namespace

void Game::update_debug_cylinder(quarn::Graph& graph, PlayerId id, const NetworkPlayer& player, glm::vec3 position) {
    if (auto found = debug_cylinders.find(id); found != debug_cylinders.end()) {
        effects::write_position(graph, found->second, position);
        return;
    }
    // Reached only when the player has no cylinder yet. The team is read here once for the colour;
    // later frames take the early return and just move the node.
    quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)material.set_property("properties", "diffuseColor",
                                quarn::MaterialValue(debug_views::cylinder_colour(player.team)));
    std::vector<quarn::Surface> surfaces;
    surfaces.push_back(
        quarn::SurfaceBuilder(quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cylinder(16, 0.35f, 1.8f, glm::mat4(1.0f))))
            .with_material(quarn::MaterialResource::new_embedded(std::move(material)))
            .build());
    debug_cylinders[id] =
        quarn::MeshBuilder(quarn::BaseBuilder().with_name("DebugPlayerCylinder").with_local_transform(
                               quarn::TransformBuilder().with_local_position(position).build()))
            .with_surfaces(std::move(surfaces))
            .build(graph);
}

void Game::update_pose_gizmo(quarn::Graph& graph, PlayerId id, glm::vec3 position, glm::quat rotation, float yaw) {
    const glm::vec3 aim = glm::normalize(rotation * glm::vec3(0.0f, 0.0f, 1.0f));
    // Fallbacks for a player without a usable rig: both body arrows use the network yaw, and the
    // gun arrow starts 1.4 above the feet position along the aim. Each block below replaces only
    // what it manages to read.
    float hips_yaw = yaw, chest_yaw = yaw;
    glm::vec3 gun_origin = position + glm::vec3(0.0f, 1.4f, 0.0f);
    glm::vec3 gun_direction = aim;
    const CharacterInstance* rig = nullptr;
    if (character_manager)
        if (auto found = character_manager->characters.find(id); found != character_manager->characters.end())
            rig = &found->second;
    if (rig) {
        const CharacterInstance& r = *rig;
        const quarn::Node* hips = r.aim_twist_chain ? graph.try_get(r.aim_twist_chain->hips) : nullptr;
        const quarn::Node* chest = r.aim_twist_chain ? graph.try_get(r.aim_twist_chain->spine_003) : nullptr;
        if (hips && chest) {
            const glm::quat qh = game::character::foot_ik::world_rot_from(hips->base().global_transform());
            const glm::quat qc = game::character::foot_ik::world_rot_from(chest->base().global_transform());
            // Takes the turn about Y out of the full rotation: 90 degrees has y and w both 0.707,
            // and twice their atan2 is 90 degrees. The negated quaternion is the same rotation but
            // yields -270, which the wrap brings back to 90.
            hips_yaw = debug_views::wrap_pi(2.0f * std::atan2(qh.y, qh.w));
            chest_yaw = debug_views::wrap_pi(2.0f * std::atan2(qc.y, qc.w));
            // Two wrapped angles can differ by nearly a full turn: 170 minus -170 is 340, which
            // wraps to the real twist of -20.
            const float twist = debug_views::wrap_180((chest_yaw - hips_yaw) * kDegrees);
            // The NaN is stored only on a player's first pass; afterwards this refers to the value
            // last logged.
            float& logged = pose_twist_log.try_emplace(id, std::nanf("")).first->second;
            if (first_or_moved(twist, logged, 2.0f)) {
                logged = twist;
                quarn::log::info(LOG_DEBUG_VIEWS, "POSE_TWIST id={} hips_yaw={:+.1f} chest_yaw={:+.1f} twist={:+.1f}deg (body_yaw={:+.1f})",
                                 id.value, hips_yaw * kDegrees, chest_yaw * kDegrees, twist, yaw * kDegrees);
            }
        }
        // Does not depend on the hips and chest block, so a rig with only a muzzle marker still
        // gets a true gun arrow.
        if (const quarn::Node* muzzle = graph.try_get(r.muzzle_marker)) {
            const glm::vec3 dir = game::character::foot_ik::world_rot_from(muzzle->base().global_transform()) * glm::vec3(0, 0, 1);
            const float len = glm::length(dir);
            if (len > 0.0001f) {
                gun_origin = muzzle->base().global_position();
                gun_direction = dir / len;
                const float gun_yaw = std::atan2(gun_direction.x, gun_direction.z) * kDegrees;
                const float aim_yaw = yaw * kDegrees;
                const float yaw_err = debug_views::wrap_180(gun_yaw - aim_yaw);
                // The minus makes looking down positive, the same convention as the aim pitch it
                // is compared with. Rounding can push the component past 1, where asin would
                // return NaN.
                const float gun_pitch = std::asin(std::clamp(-gun_direction.y, -1.0f, 1.0f)) * kDegrees;
                const float aim_pitch = std::asin(std::clamp(-aim.y, -1.0f, 1.0f)) * kDegrees;
                float& logged = pose_gun_log.try_emplace(id, std::nanf("")).first->second;
                // Only the yaw error triggers a line; the pitch figures are reported along with
                // it.
                if (first_or_moved(yaw_err, logged, 1.0f)) {
                    logged = yaw_err;
                    quarn::log::info(LOG_DEBUG_VIEWS,
                                     "GUN_AIM id={} gun_yaw={:+.1f} aim_yaw={:+.1f} yaw_err={:+.1f} gun_pitch={:+.1f} "
                                     "aim_pitch={:+.1f} pitch_err={:+.1f}deg",
                                     id.value, gun_yaw, aim_yaw, yaw_err, gun_pitch, aim_pitch, gun_pitch - aim_pitch);
                }
            }
        }
    }

    // The four arrows are spawned on a player's first pass and then only moved and turned, so the
    // map entry must be erased together with its nodes.
    auto [entry, made] = pose_gizmos.try_emplace(id);
    if (made)
        for (std::size_t i = 0; i < 4; ++i)
            entry->second[i] = game_init::spawn_pose_arrow(graph, kArrows[i].colour, kArrows[i].length, kArrows[i].thickness);
    const std::pair<glm::vec3, glm::vec3> placement[4] = {
        {position + glm::vec3(0.0f, 1.4f, 0.0f), aim},
        {position + glm::vec3(0.0f, 1.0f, 0.0f), flat(hips_yaw)},
        {position + glm::vec3(0.0f, 1.4f, 0.0f), flat(chest_yaw)},
        {gun_origin, gun_direction},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        effects::write_position(graph, entry->second[i], placement[i].first);
        effects::write_rotation(graph, entry->second[i], debug_views::arrow_rotation(placement[i].second));
    }
}

}  // namespace client::game_struct
