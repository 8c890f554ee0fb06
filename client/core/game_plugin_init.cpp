/*
 * Brings the client from a constructed Game to a running one: it builds the scene, places the
 * camera and the local player, and connects if the first state asks for it. The scene is set up as
 * a local value, then moved into the engine's container and reached through its handle, so
 * whatever needs direct access comes before that move and the sound setup after it. The spawn
 * choice and its log line are free functions that touch no Game state. A map without spawns stops
 * the program, whereas a failed connection is only logged.
 */
#include "client/core/game_plugin_init.hpp"

#include <fmt/core.h>

#include <cmath>

#include "client/core/game_struct.hpp"
#include "client/effects/muzzle_flash.hpp"
#include "client/net/network_client.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/net_sim.hpp"

namespace client {
namespace game_plugin_init {

// The comparison works as an exclusive or: Blue unswapped gives the blue list, Blue swapped gives
// red, and Red swapped gives blue. Spectators are tested first, because with swapped sides they
// would otherwise land on blue.
std::optional<StartPose> choose_start_pose(game::Team local_team, bool sides_swapped,
                                           std::span<const std::tuple<glm::vec3, float>> spawns_red,
                                           std::span<const std::tuple<glm::vec3, float>> spawns_blue) {
    const bool blue = local_team != game::Team::Spectator && ((local_team == game::Team::Blue) != sides_swapped);
    auto list = blue ? spawns_blue : spawns_red;
    // An empty side borrows the other list. If red is empty too, `list` becomes blue, which may
    // itself be empty; the second test catches that before front() is called.
    if (list.empty()) list = !spawns_red.empty() ? spawns_red : spawns_blue;
    if (list.empty()) return std::nullopt;
    const auto& [position, yaw] = list.front();
    StartPose pose;
    // The eye stands 1.8 above the spawn marker and the feet are measured back down from it: a
    // marker at height 2.0 gives an eye at 3.8 and feet at 2.0.
    pose.eye = glm::vec3(position.x, position.y + 1.8f, position.z);
    pose.feet = glm::vec3(position.x, pose.eye.y - 1.8f, position.z);
    pose.yaw = yaw;
    return pose;
}

// Yaw is kept in radians and printed in whole degrees: 3.14159 * 57.29578 prints as 180.
std::string start_pose_line(const StartPose& pose) {
    return fmt::format("Set initial player position and yaw to [{:.1f}, {:.1f}, {:.1f}] yaw={:.0f} deg", pose.feet.x,
                       pose.feet.y, pose.feet.z, pose.yaw * 57.29578f);
}

}  // namespace game_plugin_init

namespace game_struct {
namespace {
constexpr std::string_view LOG_GAME_PLUGIN_INIT = "client::game_plugin_init";
}

quarn::GameResult Game::register_(quarn::RegistrationContext&) { return {}; }

// Always reports success, since plugin_init returns nothing: what it cannot live with ends the
// program there, and the rest is logged.
quarn::GameResult Game::init(std::optional<std::string>, quarn::PluginContext& context) {
    plugin_init(context);
    return {};
}

// The steps depend on one another: the eye point must be known before the camera is built, the
// camera must exist before the listener is attached, and the graph must be complete before the
// scene is moved away.
void Game::plugin_init(quarn::PluginContext& context) {
    // 1: the scene, with a stiffer solver than the default.
    quarn::Scene new_scene = quarn::Scene::create();
    {
        auto& parameters = new_scene.graph.physics().integration_parameters.get_mut();
        parameters.num_solver_iterations = 16;
        parameters.num_internal_stabilization_iterations = 8;
        parameters.normalized_max_corrective_velocity = 3.0f;
    }
    // 2-3: character rigs and the white emission mask.
    character_manager = CharacterManager::new_with_cosmetics(*context.resource_manager);
    vfx_emission_tex = emission_mask::build_white_emission_texture();
    // 4: ambient light instead of the sky box.
    {
        auto& options = new_scene.rendering_options.get_mut();
        options.ambient_lighting_color = quarn::Color{150, 150, 155, 255};
        options.environment_lighting_source = quarn::EnvironmentLightingSource::AmbientColor;
        options.environment_lighting_brightness = 1.0f;
    }
    // 5: the eye point, and the local player on its spawn when a map is built.
    glm::vec3 eye(0.0f, 101.8f, 0.0f);
    // Without a map the camera keeps the fixed point above and the player's position and yaw stay
    // as Game::create left them.
    if (map_loaded) {
        auto pose = game_plugin_init::choose_start_pose(local_team, sides_swapped, spawns_red, spawns_blue);
        if (!pose)
            quarn::stop(
                "FATAL: map loaded but contains zero spawn markers. Ensure the GLB has at least one 'spawn_red_*' or "
                "'spawn_blue_*' mesh.");
        // The camera takes the eye point but the player state takes the feet, so the two differ by
        // the eye height.
        eye = pose->eye;
        player.state.position = game::WorldPos(pose->feet);
        player.state.yaw = pose->yaw;
        quarn::log::info(LOG_GAME_PLUGIN_INIT, "{}", game_plugin_init::start_pose_line(*pose));
    }
    // 6: the first-person camera.
    camera = quarn::CameraBuilder(quarn::BaseBuilder().with_local_transform(
                                      quarn::TransformBuilder().with_local_position(eye).build()))
                 .with_projection(quarn::Projection{quarn::PerspectiveProjection{1.3089969f, 0.025f, 2048.0f}})
                 .with_viewport(quarn::ViewportRect{glm::vec2(0.0f), glm::vec2(1.0f)})
                 .with_enabled(true)
                 .with_exposure(quarn::Exposure{quarn::ManualExposure{1.0f}})
                 .with_hdr_adaptation_speed(0.5f)
                 .with_color_grading_enabled(false)
                 .build(new_scene.graph);
    // 7-9: the listener under the camera and the two viewmodels.
    attach_listener_and_viewmodels(new_scene, *context.resource_manager);
    // Starts equal to the slot in hand, so the first comparison of the two sees no weapon change.
    last_weapon_slot = player.weapons.current_slot;
    // 10: from here on the scene is reached only through its handle.
    scene = context.scenes.add(std::move(new_scene));
    // 11: the scene's sound.
    setup_scene_sound(context.scenes[scene], context.scenes);
    // 12: connect when starting straight into a server.
    if (game_state == GameState::Handshaking) {
        quarn::log::info(LOG_GAME_PLUGIN_INIT, "Attempting connection to '{}' as '{}'", config.server_addr, config.player_name);
        auto connected = NetworkClient::connect(connect_request(), *services.clock);
        if (connected) {
            quarn::log::info(LOG_GAME_PLUGIN_INIT, "Connected to server {}", config.server_addr);
            // The time is taken after connect() returns, from the injected clock and not the
            // system's.
            last_connect_sent = services.clock->now();
            network = std::move(*connected);
        } else {
            // Not fatal: `network` is left empty, and the update step tests it before resending.
            quarn::log::error(LOG_GAME_PLUGIN_INIT, "Failed to connect to server: {}. Running in offline mode.",
                              connected.error().message);
            network.reset();
        }
    }
    quarn::log::info(LOG_GAME_PLUGIN_INIT, "Game initialized");
    // 14: devices and the audio output.
    start_audio_output(context);
}

// Reads only the configuration and settings and changes nothing, so each call yields a fresh
// request reflecting their present values.
ConnectRequest Game::connect_request() const {
    ConnectRequest request;
    request.server_address = config.server_addr;
    request.player_name = config.player_name;
    request.preferred_team = config.preferred_team;
    // An id from the configuration wins; otherwise the one saved in the settings is used.
    request.client_id = config.client_id_override.value_or(settings.client_id);
    request.mac = config.resolve_mac();
    request.observer = config.observer;
    auto profile = game::net_sim::NetSimProfile::resolve_overrides(
        config.net_sim ? std::optional<std::string_view>(*config.net_sim) : std::nullopt, config.net_drop,
        config.net_latency_ms);
    // The seed counts only along with a resolved profile; given alone it has no effect. A profile
    // without a seed gets the fixed default.
    if (profile) request.net_sim = NetSimSettings{*profile, config.net_sim_seed.value_or(game::net_sim::CLIENT_DEFAULT_SEED)};
    return request;
}

}  // namespace game_struct
}  // namespace client
