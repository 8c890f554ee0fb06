// The hand actions of the local tick and the key edges that start them.
// Until the fire gate, reloads, grenades and the bomb actions exist they do
// nothing (no click is taken by a chord).
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::on_drop_key_edge(bool) {}
void Game::on_reload_key_edge(bool) {}
void Game::request_load_offhand(WeaponSlot) {}
bool Game::handle_chord_click(bool) { return false; }

void Game::run_grenade_and_bomb_actions(const PlayerInput&, const quarn::Graph*) {}
void Game::run_fire_steps(const PlayerInput&, const quarn::Graph*) {}
void Game::run_reload_steps() {}
void Game::run_plant_defuse_requests(const PlayerInput&, const quarn::Graph*) {}

}  // namespace client::game_struct
