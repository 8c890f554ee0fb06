// Joining a server: the address remembered, the sign-on drain with the
// baseline that starts play, a rejection, and the accepted connection's
// rank snapshot.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>

#include "client/core/game_init.hpp"
#include "client/core/game_struct.hpp"
#include "client/net/log_targets.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/log_text.hpp"
#include "game/tuning.hpp"
#include "stats/wall_clock.hpp"

namespace client::game_struct {

namespace {
// Takes the client from a typed address to play. Starting a connection records the address and
// moves the state to handshaking; the sign-on drain then reads network messages until a baseline
// arrives, applies it and switches to gameplay, or a rejection drops the network and returns to
// the main menu. The baseline is handed to the same handlers that serve later updates, so their
// tick checks hold for it too. The ranks stored for a ranked official server are the ones the
// baseline's chat notice reads.
constexpr std::size_t kRecentServers = 5;

using messages::ServerMessage;
}  // namespace

void Game::initiate_server_connection(std::string_view typed) {
    std::string address(typed);
    // A name without a colon gets the default port: "host" becomes "host:27015", while
    // "host:27016" stays as typed. This comes before the search below, so both spellings of one
    // server share an entry.
    if (address.find(':') == std::string::npos) address += ":27015";
    quarn::log::info(LOG_GAME_INIT, "Connecting to server: {}", address);
    auto& recent = settings.recent_servers;
    // Erasing an equal entry before the insert keeps the list free of duplicates and moves a
    // server joined again to the front.
    std::erase_if(recent, [&](const ServerEntry& e) { return e.address == address; });
    recent.insert(recent.begin(), ServerEntry{address, std::nullopt});
    // A sixth address pushes out the one at the back, the least recently joined. The size test
    // matters because resize would also fill a shorter list with blank entries.
    if (recent.size() > kRecentServers) recent.resize(kRecentServers);
    // A failed save costs only the remembered list, so it is logged and the connection goes on.
    if (auto saved = settings.save(); !saved) quarn::log::warn(LOG_GAME_INIT, "Failed to save settings: {}", saved.error());
    config.server_addr = address;
    // The settings' name may have changed since the start.
    config.player_name = config.played_name(settings.player_name);
    game_state = GameState::Handshaking;
}

void Game::drain_signon_messages(quarn::ObjectPool<quarn::UiContext>& user_interfaces,
                                 quarn::GraphicsContext& graphics_context) {
    if (!network) return;
    for (ServerMessage& received : network->receive_all()) {
        // Points at the received message or at the one inside its envelope, so the branches below
        // treat both alike.
        ServerMessage* message = &received;
        if (auto* envelope = std::get_if<ServerMessage::Reliable>(&received)) {
            // A sequence number that is refused skips the whole message, before anything in it
            // takes effect.
            if (!game_init::accept_reliable_seq(seen_event_ids, envelope->seq)) continue;
            message = &*envelope->inner;
            // One layer is unwrapped and no more. A second envelope would match no branch below
            // and vanish without a trace, hence the warning.
            if (std::holds_alternative<ServerMessage::Reliable>(*message)) {
                quarn::log::warn(LOG_GAME_NET, "Dropped a reliable envelope nested in another (seq {})", envelope->seq);
                continue;
            }
        }
        if (auto* m = std::get_if<ServerMessage::CareerWeapons>(message)) {
            // An empty list leaves the weapons already known in place.
            if (!m->weapons.empty()) my_weapons = std::move(m->weapons);
        } else if (auto* m = std::get_if<ServerMessage::MapInfo>(message)) {
            // Tested before the assignment, so a repeated MapInfo replaces the hash without
            // another log line.
            if (!server_map_sha256)
                quarn::log::info(LOG_GAME_NET, "MapInfo received during signon (sha256 prefix {})",
                                 game_init::hex_short(m->sha256));
            server_map_sha256 = m->sha256;
        } else if (auto* m = std::get_if<ServerMessage::ConnectRejected>(message)) {
            handle_connect_rejected(m->reason);
        } else if (auto* m = std::get_if<ServerMessage::BaselineSnapshot>(message)) {
            // The baseline answers our ready message: before the server
            // accepted us there is no own player to apply it to.
            if (!my_player_id) {
                quarn::log::warn(LOG_GAME_NET, "Dropped a BaselineSnapshot that came before ConnectAccepted");
                continue;
            }
            // Play starts only after the whole baseline is in, and the message is spent afterwards
            // because its lists are moved out.
            apply_baseline(*m);
            transition_to_gameplay_state(user_interfaces, graphics_context);
        }
        // Everything else arrives before the client can use it.
    }
}

// The order counts: tunables are set before any handler runs, and the counts are logged before the
// lists are moved away, after which they could read as zero.
void Game::apply_baseline(ServerMessage::BaselineSnapshot& m) {
    // 1: the replicated tunables.
    for (const auto& [name, value] : m.tunables) game::tuning::client_apply(name, value);
    // 2: peers' client ids, and kick marks carried over.
    quarn::log::info(LOG_GAME_NET, "Baseline carried {} peer client_ids for cache seeding", m.peer_client_ids.size());
    for (auto& [player_id, client_id] : m.peer_client_ids) {
        // Without a client id there is nothing to remember the peer by or to match a kick mark
        // against.
        if (client_id.empty()) continue;
        peer_client_ids[player_id] = client_id;
        reassert_kick_vote(player_id, client_id);
    }
    // 3
    quarn::log::info(LOG_GAME_NET, "Applying BaselineSnapshot: tick={} players={} grenades={} glass_panes={} fire_zones={}",
                     m.tick.value, m.players.size(), m.grenades.size(), m.glass_panes.size(), m.fire_zones.size());
    // 4: the rank notice for the mode played.
    const messages::ModeRank& rank = m.match_state.mode == GameMode::Comp ? my_ranks.comp : my_ranks.casual;
    // Rank zero means no rank and gives no notice. Any mode other than Comp uses the casual rank.
    if (rank.rank != 0)
        chat_messages.insert(chat_messages.begin(),
                             {std::string(),
                              fmt::format("You are the #{} best player in the world (of {})", rank.rank, rank.total),
                              10.0f});
    // 5-8
    handle_match_state(m.match_state);
    handle_game_state(std::move(m.players), m.tick, {}, std::move(m.grenades), std::move(m.glass_panes),
                      std::move(m.dropped_weapons));
    // This passes the usual tick check, so a bomb record older than the last one applied is
    // dropped. The two carrier fields below are set regardless, and without the fire-release step
    // of handle_bomb_carrier_update.
    handle_bomb_state_update(m.tick, m.bomb);
    bomb_carrier = m.bomb_carrier;
    bomb_carrier_team = m.bomb_carrier_team;
    // 9: a later entry for the same player wins.
    peer_money.clear();
    for (const auto& [player_id, money] : m.peer_money) peer_money[player_id] = money;
    // 10: the caller made sure the server accepted us.
    if (my_player_id) handle_inventory_update(*my_player_id, m.tick, m.inventory, {});
    // Set after the inventory, which carries a money figure of its own: the baseline's separate
    // figure wins, and it holds even if the inventory was refused as old.
    player.weapons.money = m.money;
    // 11: fire zones are not shown from the baseline.
    for (const auto& zone : m.fire_zones)
        quarn::log::warn(LOG_GAME_NET, "BaselineSnapshot fire zone (REVISIT-step5 visual): thrower={} tiles={} age={:.2f}s",
                         zone.thrower, zone.tiles.size(), zone.age);
}

void Game::handle_connect_rejected(const std::string& reason) {
    quarn::log::error(LOG_GAME_NET_CONN, "Connection rejected: {}", quarn::text::log_text(reason));
    // With no network the sign-on drain returns at once on its next call.
    network.reset();
    disconnect_notice = reason;
    game_state = GameState::MainMenu;
    main_menu_selection = MainMenuOption{};
    // Buttons held while connecting must not carry over into the menu.
    input = PlayerInput{};
}

void Game::persist_connect_snapshot(const PlayerRanks& ranks, const CareerCard& career, bool ranked) {
    server_ranked = ranked;
    // Asked before the ranked test, so joining an unranked server starts the fetch as well when
    // its address is not yet known as official.
    if (!official_servers.is_official(config.server_addr)) official_servers.start_fetch(config.update_url);
    if (!ranked || unranked_match) return;
    official_servers.pump();
    // Checked again after the pump, which may have changed the answer. If the address is still not
    // official, neither ranks nor career are kept from this connection.
    if (!official_servers.is_official(config.server_addr)) return;
    my_ranks = ranks;
    my_career = career;
    const auto since_epoch = services.wall_clock->now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 gives negative seconds, which would turn into a huge unsigned
    // number; zero is stored instead.
    record_connect_snapshot(local_stats, config.player_name, ranks, career, secs > 0 ? std::uint64_t(secs) : 0);
    local_stats.save();
}

}  // namespace client::game_struct
