// Until the shader reload and the probe capture exist.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

std::pair<std::size_t, std::size_t> Game::reload_shaders() { return {0, 0}; }
void Game::tick_capture_ibl(quarn::PluginContext&) {}

}  // namespace client::game_struct
