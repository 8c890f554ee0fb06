// Until the presentation and screenshots exist: the match update's calls
// into them do nothing.
#include "client/core/game_struct.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/scene.hpp"

namespace client::game_struct {

// Of the presentation step, so far only its audio, in the step's order: the
// bus update, the probe (a hook of the living first-person view), the local
// sound effects; skipped without a scene or its camera.
void Game::update_audio_and_vfx(quarn::PluginContext& context) {
    quarn::Scene* s = scene.is_some() ? context.scenes.try_get(scene) : nullptr;
    if (!s || !s->graph.is_valid_handle(camera) || !context.resource_manager) return;
    update_reverb_and_audio_bus(*s, context.dt, *context.resource_manager);
    if (spectator_mode == SpectatorMode::None && player.state.is_alive)
        run_spatial_audio_probe(*s, context.dt, *context.resource_manager);
    update_sfx(*s, context.dt, *context.resource_manager);
}
void Game::capture_screenshot(quarn::PluginContext&, std::optional<std::string>) { screenshot_count += 1; }

}  // namespace client::game_struct
