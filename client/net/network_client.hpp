#pragma once
// The client's end of one UDP connection to a game server. Copies share the
// connection; each shared part has its own lock and no two are held at once.
// The last copy to go says goodbye with one Disconnect.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/net/net_stats.hpp"
#include "engine/core/clock.hpp"
#include "game/net_sim.hpp"
#include "game/protocol/messages.hpp"
#include "game/protocol/net_error.hpp"
#include "game/team.hpp"

namespace client {

// Socket, server address, last-receive time, statistics, simulator, reliable
// counter and pending resends.
struct NetworkClientShared;

// A simulated network on the way in.
struct NetSimSettings {
    game::net_sim::NetSimProfile profile;
    std::uint64_t seed = 0;
};

// The seed a requested seed of 0 runs with.
inline constexpr std::uint64_t NET_SIM_ZERO_SEED = 0xdeadbeefcafebabeull;

// What connecting sends in its Connect message.
struct ConnectRequest {
    std::string server_address;
    std::string player_name;
    game::Team preferred_team = game::Team::Spectator;
    std::string client_id;
    std::string mac;
    bool observer = false;
    std::optional<NetSimSettings> net_sim;
};

struct NetworkClient {
    std::shared_ptr<NetworkClientShared> shared;
    std::string server_address;

    // Parses the address (an IP literal with a port, no name lookup), binds
    // "0.0.0.0:0" ("[::]:0" for an IPv6 server) and sends one Connect.
    static std::expected<NetworkClient, game::protocol::NetError> connect(const ConnectRequest& request,
                                                                         quarn::Clock& clock = quarn::system_clock());

    // Once; failures are logged. From the first input batch on (none since a
    // ClientReady), a caller whose frames stall keeps the connection alive:
    // on the system clock a watch repeats an empty batch with the last
    // spectate target a second after the last batch, and every second after
    // (logged once the next batch goes out).
    void send(const game::protocol::messages::ClientMessage& message) const;
    // One check of that watch: sends the keep-alive when it is due (on any
    // clock; tests call it on theirs).
    bool keep_alive_if_stalled() const;
    // In the next reliable envelope: sent now and queued for seven resends.
    void send_reliable(const game::protocol::messages::ClientMessage& message) const;
    // Every message readable now, in arrival (or simulated delivery) order.
    // A datagram that fails to unframe or decode ends the call.
    std::vector<game::protocol::messages::ServerMessage> receive_all() const;
    // Ages the resends by dt and sends the due ones, at most one per entry.
    void tick_resends(float dt) const;

    // When the last datagram from the server was taken, a ping's answer
    // aside (a server that dropped us still answers those).
    quarn::Instant last_recv() const;
    NetStatsSnapshot stats_snapshot() const;
    // The socket's local address (for tests and logs).
    std::optional<game::protocol::SocketAddr> local_addr() const;
    // Resend entries still queued (for tests).
    std::size_t pending_resend_count() const;
    // The sequence number the next reliable envelope takes (tests set it to
    // see the wrap).
    void set_next_event_id(std::uint32_t seq) const;
};

}  // namespace client
