// Remote shots, player sounds, grenades, flashes and glass: filled by the
// remote presentation.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

using messages::ServerMessage;

void Game::handle_weapon_fired(const ServerMessage::WeaponFired&) {}
void Game::handle_player_sound(const ServerMessage::PlayerSound&) {}
void Game::handle_grenade_thrown(const ServerMessage::GrenadeThrown&) {}
void Game::handle_cooked_grenade_dropped(const ServerMessage::CookedGrenadeDropped&) {}
void Game::handle_grenade_detonated(const ServerMessage::GrenadeDetonated&) {}
void Game::handle_player_flashed(const ServerMessage::PlayerFlashed&) {}
void Game::handle_glass_break(const ServerMessage::GlassBreak&) {}

}  // namespace client::game_struct
