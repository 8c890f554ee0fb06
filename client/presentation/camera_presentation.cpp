/*
 * Poses the camera for living, dead and spectating players and eases its field of view.
 * update_spectator_camera chooses a pose by spectator_mode, update_living_camera asks Game for the
 * player's own pose, and both write through place. When the death camera runs out it changes the
 * mode stored in Game, so the new mode's pose is first applied by the next call. Timers and eased
 * values also live in Game and advance by dt, so calling an update twice in a frame would run them
 * too fast.
 */
#include "client/presentation/camera_presentation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/core/game_struct.hpp"
#include "client/util/math_constants.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "game/weapon/weapon_def.hpp"

namespace client::game_camera {
namespace {

constexpr std::string_view MATCH_TARGET = "client::game_match";

// The share of the remaining distance to cover in this frame. Using exp makes the easing
// independent of frame rate: two steps of dt / 2 towards a fixed target end where one step of dt
// does. At dt = tau it covers about 63 %.
float smoothing(float dt, float tau) { return 1.0f - std::exp(-dt / tau); }

// Written only on a change, so an unmoved camera is not marked modified.
void place(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> camera, glm::vec3 position, glm::quat rotation) {
    auto& transform = graph[camera].base_mut().local_transform_mut();
    if (*transform.position() != position) transform.set_position(position);
    if (*transform.rotation() != rotation) transform.set_rotation(rotation);
}

void update_death_cam(game_struct::Game& game, quarn::Graph& graph, float dt) {
    game.death_cam_timer -= dt;
    // The stored pose is held until the timer runs out. The frame that ends it places no camera;
    // it only picks what comes next.
    if (game.death_cam_timer > 0.0f) {
        place(graph, game.camera, game.death_cam_position, yaw_pitch_rotation(game.death_cam_yaw, game.death_cam_pitch));
        return;
    }
    const std::vector<game::PlayerId> candidates = game.director_candidates();
    if (!candidates.empty()) {
        game.spectator_mode = SpectatorMode::FollowPlayer;
        game.spectated_player_id = candidates.front();
        quarn::log::info(MATCH_TARGET, "Spectating teammate (LMB=next, RMB=prev, SPACE=free roam)");
    } else if (game.mode == game::GameMode::Casual) {
        game.spectator_mode = SpectatorMode::FreeRoam;
        game.spectated_player_id.reset();
        game.free_cam_position = glm::vec3(game.player.state.position) + glm::vec3(0.0f, FREE_CAM_RISE, 0.0f);
        game.free_cam_yaw = game.player.state.yaw;
        game.free_cam_pitch = FREE_CAM_PITCH;
        quarn::log::info(MATCH_TARGET, "Free roam spectator mode (WASD to move, mouse to look)");
    } else {
        // The mode stays DeathCam and the camera keeps its last pose, so a later call looks for
        // candidates again.
        game.spectated_player_id.reset();
        quarn::log::info(MATCH_TARGET, "No teammate to spectate (comp: no free roam)");
    }
}

void update_follow_cam(game_struct::Game& game, quarn::Graph& graph) {
    if (!game.spectated_player_id) return;
    const auto found = game.remote_players.find(*game.spectated_player_id);
    // Once the target is dead or gone, the camera stays put for this call while another target is
    // chosen.
    if (found != game.remote_players.end() && found->second.is_alive && found->second.health > 0.0f) {
        const auto& p = found->second;
        const glm::vec3 eye = glm::vec3(p.position) + glm::vec3(0.0f, FOLLOW_EYE_HEIGHT, 0.0f);
        // The rotation is normalised because a quaternion of another length isn't a pure rotation.
        // A zero one can't be normalised and becomes the identity.
        const float length = glm::length(p.rotation);
        place(graph, game.camera, eye, length > 0.0f ? p.rotation / length : glm::quat(1, 0, 0, 0));
        return;
    }
    game.cycle_spectated_player(true);
}

}  // namespace

// The product of a yaw about y and a pitch about x, with pitch applied first, so the view gains no
// roll. The arguments are in glm's w, x, y, z order. Both angles are in radians.
glm::quat yaw_pitch_rotation(float yaw, float pitch) {
    const float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    const float sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    return glm::quat(cp * cy, sp * cy, cp * sy, -sp * sy);
}

float speed_pulse_target(glm::vec3 velocity) {
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    const float t = std::clamp((speed / 6.0f - 1.0f) / 1.4000001f, 0.0f, 1.0f);
    return 3.0f * t * t * (3.0f - 2.0f * t);
}

std::optional<float> vertical_fov(float horizontal_degrees, float aspect) {
    // Takes degrees and returns radians. For 90 degrees at 16:9, tan 45° = 1 divided by 1.778 is
    // 0.5625, giving about 1.02 rad, or 58.7 degrees.
    const float fov = 2.0f * std::atan(std::tan(horizontal_degrees * PI / 180.0f / 2.0f) / aspect);
    if (!std::isfinite(fov) || !std::isfinite(aspect) || aspect <= 0.0f) return std::nullopt;
    return fov;
}

// Hides the followed player's body, since the camera sits at that player's eye height inside it.
// Every rig is visited, so the previous target becomes visible again when the target or mode
// changes.
void update_character_visibility(game_struct::Game& game, quarn::Graph& graph) {
    if (!game.character_manager) return;
    const bool following = game.spectator_mode == SpectatorMode::FollowPlayer && game.spectated_player_id;
    for (auto& [id, rig] : game.character_manager->characters) {
        const bool visible = !(following && id == *game.spectated_player_id);
        quarn::Node* root = graph.try_get(rig.root);
        if (root && root->base().visibility() != visible) root->base_mut().set_visibility(visible);
    }
}

void update_spectator_camera(game_struct::Game& game, quarn::Graph& graph, float dt) {
    switch (game.spectator_mode) {
        case SpectatorMode::DeathCam: update_death_cam(game, graph, dt); break;
        case SpectatorMode::FreeRoam:
            place(graph, game.camera, game.free_cam_position,
                  yaw_pitch_rotation(game.free_cam_yaw, game.free_cam_pitch));
            break;
        case SpectatorMode::FollowPlayer: update_follow_cam(game, graph); break;
        case SpectatorMode::None: break;
    }
}

LivingCamera update_living_camera(game_struct::Game& game, quarn::Graph& graph, float dt) {
    LivingCamera out;
    if (game.pending_land_dip_fall_speed) {
        // The exchange consumes the landing, so it starts one dip and is reported to the caller
        // once. A new landing replaces the remaining impulse instead of adding to it, which keeps
        // it within LAND_DIP_MAX.
        out.landed_fall_speed = *std::exchange(game.pending_land_dip_fall_speed, std::nullopt);
        game.camera_land_impulse = std::min(LAND_DIP_PER_SPEED * *out.landed_fall_speed, LAND_DIP_MAX);
    }
    // Decays before the pose is requested, so even the landing frame uses a slightly reduced
    // impulse.
    game.camera_land_impulse *= std::exp(-dt / LAND_DIP_TAU);
    out.pose = game.alive_camera_pose(game.render_alpha);
    place(graph, game.camera, out.pose.position, out.pose.rotation);
    return out;
}

void update_field_of_view(game_struct::Game& game, quarn::Graph& graph, float dt, std::optional<glm::vec2> window) {
    quarn::Node* node = graph.try_get(game.camera);
    quarn::Camera* camera = node ? node->cast<quarn::Camera>() : nullptr;
    if (!camera) return;
    const float target = game.is_zoomed ? ZOOM_FOV_DEGREES : game.settings.fov.value;
    game.current_h_fov += (target - game.current_h_fov) * smoothing(dt, 0.033f);
    // Zooming, dying or spectating sets the pulse target to 0, so a pulse under way fades out
    // instead of snapping off.
    const bool pulsing =
        game.spectator_mode == SpectatorMode::None && !game.is_zoomed && game.player.state.is_alive;
    const float pulse = pulsing ? speed_pulse_target(game.player.state.velocity) : 0.0f;
    game.current_speed_fov_pulse += (pulse - game.current_speed_fov_pulse) * smoothing(dt, 0.12f);
    // A height of 0 gives an infinite or NaN aspect and a width of 0 gives 0; vertical_fov rejects
    // all of these. The eased values above have advanced by then and are up to date when the
    // window returns.
    const float aspect = window ? window->x / window->y : DEFAULT_ASPECT;
    // A window of no area keeps the last field of view.
    const std::optional<float> fov = vertical_fov(game.current_h_fov + game.current_speed_fov_pulse, aspect);
    auto* perspective = std::get_if<quarn::PerspectiveProjection>(&camera->projection());
    if (!fov || !perspective || perspective->fov == *fov) return;
    // Working on a copy keeps the projection's other settings; only the field of view is replaced.
    quarn::PerspectiveProjection changed = *perspective;
    changed.fov = *fov;
    camera->set_projection(changed);
}

}  // namespace client::game_camera
