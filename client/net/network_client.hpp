#pragma once
// The client's connection to a game server. Copies share everything but the
// server address; the last holder of the shared parts says goodbye.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/clock.hpp"
#include "game/net_sim.hpp"
#include "game/protocol/messages.hpp"
#include "game/protocol/net_error.hpp"
#include "game/team.hpp"

namespace client {

// Socket, last-receive time, statistics, event counter, pending resends and
// the optional network simulator.
struct NetworkClientShared;

// A simulated network between the client and the server.
struct NetSimSettings {
    game::net_sim::NetSimProfile profile;
    std::uint64_t seed = 0;
};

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

    // Binds "0.0.0.0:0", parses the address as an IP address with a port and
    // sends one Connect (its outcome does not matter); never waits for a
    // reply.
    static std::expected<NetworkClient, game::protocol::NetError> connect(const ConnectRequest& request,
                                                                         quarn::Clock& clock = quarn::system_clock());

    // One datagram, once; a failure is logged.
    void send(const game::protocol::messages::ClientMessage& message) const;
    // Inside the next reliable envelope, and queued for blind resends.
    void send_reliable(game::protocol::messages::ClientMessage message) const;
    // Every waiting datagram, decoded, in arrival order; undecodable ones
    // are logged and dropped.
    std::vector<game::protocol::messages::ServerMessage> receive_all() const;
    // Advances the resend timers by dt and sends what is due.
    void tick_resends(float dt) const;

    // When a server message last arrived (the connect time before any).
    quarn::Instant last_receive() const;

    // The socket's local address (for tests and logs).
    std::optional<game::protocol::SocketAddr> local_addr() const;
};

}  // namespace client
