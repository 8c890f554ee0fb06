// Until the HUD and the spectator director exist: no scoreboard row is hit,
// no player is picked, and the camera controls do nothing.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

std::optional<PlayerId> Game::scoreboard_hit_test() const { return std::nullopt; }
std::optional<PlayerId> Game::director_pick_target() const { return std::nullopt; }
void Game::toggle_free_cam_mode() {}
void Game::cycle_spectated_player(bool) {}

}  // namespace client::game_struct
