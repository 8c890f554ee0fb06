// The wind loop of remote players falling or flying fast: a positional
// looping sound made once the smoothed speed passes 20 m/s, then only moved
// and turned up or down.
#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "client/audio/audio_assert.hpp"
#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace client::game_struct {
namespace {

constexpr std::string_view WIND_LOOP = "data/sounds/player/fast.ogg";
constexpr float kStartSpeed = 20.0f;
constexpr float kSpan = 20.0f;
constexpr float kGainCeiling = 0.31622776f;

using audio::audio_assert_finite;

}  // namespace

void Game::update_remote_wind_loops(quarn::Scene& scene, float dt, quarn::ResourceHub& resources) {
    quarn::Graph& graph = scene.graph;
    std::optional<PlayerId> viewpoint;
    switch (spectator_mode) {
        case SpectatorMode::None:
        case SpectatorMode::DeathCam: viewpoint = my_player_id; break;
        case SpectatorMode::FollowPlayer: viewpoint = spectated_player_id; break;
        case SpectatorMode::FreeRoam: break;
    }
    const float base_gain = audio_gains::audio_gain("fast");
    for (const auto& [id, player] : remote_players) {
        if (id == viewpoint) continue;
        RemoteWindState& wind = remote_wind_states[id];
        if (!player.is_alive) {
            effects::remove_if_live(graph, wind.handle);
            wind.handle = {};
            wind.acc.smoothed_speed = 0.0f;
            continue;
        }
        const auto anim = remote_anim_states.find(id);
        const float speed = glm::length(anim != remote_anim_states.end() ? anim->second.smoothed_velocity : glm::vec3(player.velocity));
        wind.acc.update(speed, dt);
        const float level = std::clamp((wind.acc.smoothed_speed - kStartSpeed) / kSpan, 0.0f, 1.0f);
        const float loud = level * level * level;
        const glm::vec3 at = player.position;
        if (wind.handle.is_none()) {
            if (!(loud > 0.0f)) continue;
            if (!wind_loop_buffer) wind_loop_buffer = resources.request<quarn_sound::SoundBuffer>(std::string(WIND_LOOP));
            audio_assert_finite("remote_wind.spawn.x", at.x);
            audio_assert_finite("remote_wind.spawn.y", at.y);
            audio_assert_finite("remote_wind.spawn.z", at.z);
            wind.handle = quarn::sound::SoundBuilder(quarn::BaseBuilder().with_local_transform(
                                                         quarn::TransformBuilder().with_local_position(at).build()))
                              .with_buffer(*wind_loop_buffer)
                              .with_status(quarn::sound::Status::Playing)
                              .with_looping(true)
                              .with_play_once(false)
                              .with_gain(0.0f)
                              .with_pitch(1.0)
                              .with_panning(0.0f)
                              .with_playback_time(0.0f)
                              .with_radius(1.0f)
                              .with_max_distance(35.0f)
                              .with_rolloff_factor(1.3f)
                              .with_lowpass_cutoff_hz(std::numeric_limits<float>::infinity())
                              .with_reverb_send(0.15f)
                              .with_spatial_blend(1.0f)
                              .with_audio_bus(std::string(audio::GAMEPLAY_BUS))
                              .build(graph);
        }
        audio_assert_finite("remote_wind.update.level", loud);
        audio_assert_finite("remote_wind.update.base_gain", base_gain);
        audio_assert_finite("remote_wind.update.pos.x", at.x);
        audio_assert_finite("remote_wind.update.pos.y", at.y);
        audio_assert_finite("remote_wind.update.pos.z", at.z);
        const float gain = std::min(std::clamp(loud, 0.0f, 1.0f) * base_gain, kGainCeiling) * volume_scales().combat;
        audio_assert_finite("remote_wind.update.gain", gain);
        quarn::Node* node = graph.try_get(wind.handle);
        auto* sound = node ? node->cast<quarn::sound::Sound>() : nullptr;
        if (!sound) continue;
        effects::write_position(graph, wind.handle, at);
        sound->set_gain(gain);
    }
    for (auto it = remote_wind_states.begin(); it != remote_wind_states.end();) {
        if (remote_players.contains(it->first)) {
            ++it;
            continue;
        }
        effects::remove_if_live(graph, it->second.handle);
        it = remote_wind_states.erase(it);
    }
}

}  // namespace client::game_struct
