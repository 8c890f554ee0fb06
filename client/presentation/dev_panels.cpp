#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::update_frame_statistics(float) {}
void Game::copy_renderer_statistics(quarn::PluginContext&) {}
void Game::update_debug_overlay(quarn::PluginContext&) {}
std::string Game::sparkline(const VecDeque<float>&, std::size_t) { return {}; }

}  // namespace client::game_struct
