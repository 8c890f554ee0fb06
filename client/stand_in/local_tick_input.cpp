// Until the local tick exists: the drop and reload edges, the off-hand load
// and the chord clicks do nothing (no click is taken by a chord).
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::on_drop_key_edge(bool) {}
void Game::on_reload_key_edge(bool) {}
void Game::request_load_offhand(WeaponSlot) {}
bool Game::handle_chord_click(bool) { return false; }

}  // namespace client::game_struct
