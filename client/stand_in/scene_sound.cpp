// Until the client's sound set-up exists: no buses, no devices, no output.
#include "client/core/game_struct.hpp"
#include "client/core/voice_send.hpp"

namespace client {
namespace game_struct {

void Game::setup_scene_sound(quarn::Scene&, quarn::SceneContainer&) {}
void Game::start_audio_output(quarn::PluginContext&) {}
void Game::emit_pickup_sound(PlayerId, std::optional<glm::vec3>) {}

}  // namespace game_struct

namespace voice_send {
std::vector<std::vector<std::int16_t>> drain_captured_frames(VoiceCapture&) { return {}; }
}  // namespace voice_send
}  // namespace client
