// Until the net session exists: the sign-on drain applies the sign-on
// messages it needs.
#include "client/core/game_init.hpp"
#include "client/core/game_struct.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

using game::protocol::messages::ServerMessage;

// Handles messages in the order received until a rejection or a usable baseline snapshot ends the
// pass. Without a connection it does nothing.
void Game::drain_signon_messages(quarn::ObjectPool<quarn::UiContext>& user_interfaces,
                                 quarn::GraphicsContext& graphics_context) {
    if (!network) return;
    for (ServerMessage& received : network->receive_all()) {
        ServerMessage* message = &received;
        if (auto* envelope = std::get_if<ServerMessage::Reliable>(&received)) {
            // A reliable message comes wrapped with a sequence number. If the number is refused
            // the message is skipped; otherwise it is unwrapped, so the checks below serve wrapped
            // and plain messages alike.
            if (!game_init::accept_reliable_seq(seen_event_ids, envelope->seq)) continue;
            message = &*envelope->inner;
        }
        if (auto* m = std::get_if<ServerMessage::MapInfo>(message)) {
            // Only the first MapInfo is logged, but each one replaces the stored hash.
            if (!server_map_sha256)
                quarn::log::info("client::game_net", "MapInfo received during signon (sha256 prefix {})",
                                 game_init::hex_short(m->sha256));
            server_map_sha256 = m->sha256;
        } else if (auto* m = std::get_if<ServerMessage::CareerWeapons>(message)) {
            // An empty list leaves the current weapons as they are.
            if (!m->weapons.empty()) my_weapons = m->weapons;
        } else if (auto* m = std::get_if<ServerMessage::ConnectRejected>(message)) {
            handle_connect_rejected(m->reason);
            // The connection has just been dropped and the state set to the main menu, so no later
            // message may be applied.
            return;
        } else if (auto* m = std::get_if<ServerMessage::BaselineSnapshot>(message)) {
            // A snapshot that comes before the player id is known is passed over, and sign-on goes
            // on waiting. Otherwise the tick is set before the transition, so gameplay starts from
            // the server's tick.
            if (!my_player_id) continue;
            game_tick = m->tick.value;
            transition_to_gameplay_state(user_interfaces, graphics_context);
            return;
        }
    }
}

// Resetting network makes a later drain return at once; the reason is kept in disconnect_notice.
void Game::handle_connect_rejected(const std::string& reason) {
    quarn::log::error("client::game_net", "Connection rejected: {}", reason);
    network.reset();
    disconnect_notice = reason;
    game_state = GameState::MainMenu;
}

// Only the ranked flag is kept from the snapshot.
void Game::persist_connect_snapshot(const PlayerRanks&, const CareerCard&, bool ranked) { server_ranked = ranked; }
void Game::reassert_kick_vote(PlayerId, const std::string&) {}
void Game::handle_money_update(PlayerId, std::uint32_t, std::int32_t, MoneyReason) {}
void Game::handle_inventory_update(PlayerId, game::Tick, const game::weapon::WeaponInventory&,
                                   const std::vector<std::uint8_t>&) {}

}  // namespace client::game_struct
