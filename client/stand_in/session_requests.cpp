// Until the net session exists: its requests do the least they promise.
#include "client/core/game_struct.hpp"
#include "game/weapon/buy_codes.hpp"

namespace client::game_struct {

void Game::toggle_ready_or_short_consent() {}

// Sends nothing unless the weapon has a buy code and there is a connection. The off-hand choice is
// the modifier's state at the moment of the call; no local state changes here.
void Game::buy_weapon(WeaponType kind) {
    const auto code = game::weapon::buy_code_of(kind);
    if (!code || !network) return;
    send_reliable_to_server(messages::ClientMessage::BuyWeapon{*code, offhand_modifier_held});
}

// Same conditions as a purchase, but the message carries only the code.
void Game::refund_weapon(WeaponType kind) {
    const auto code = game::weapon::buy_code_of(kind);
    if (!code || !network) return;
    send_reliable_to_server(messages::ClientMessage::RefundWeapon{*code});
}

void Game::toggle_kick_vote(PlayerId) {}
void Game::send_player_report(PlayerId, bool) {}


}  // namespace client::game_struct
