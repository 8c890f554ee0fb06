// Until the presentation and screenshots exist: the match update's calls
// into them do nothing.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::update_audio_and_vfx(quarn::PluginContext&) {}
void Game::capture_screenshot(quarn::PluginContext&, std::optional<std::string>) { screenshot_count += 1; }

}  // namespace client::game_struct
