#include "client/net/network_client.hpp"

#include <mutex>

#include "foundation/log/log.hpp"
#include "game/protocol/build_id.hpp"
#include "game/protocol/network_socket.hpp"

namespace client {

using game::protocol::NetError;
using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;

namespace {
constexpr std::string_view TARGET = "client::network_client";
constexpr float kFirstResendSecs = 0.1f;
constexpr float kResendIntervalSecs = 0.05f;
constexpr std::uint8_t kResends = 7;

struct PendingResend {
    std::vector<std::uint8_t> bytes;
    float timer = kFirstResendSecs;
    std::uint8_t resends_left = kResends;
};
}  // namespace

struct NetworkClientShared {
    NetworkClientShared(NetworkSocket socket, SocketAddr server, quarn::Clock& clock)
        : socket(std::move(socket)), server(server), clock(&clock), last_receive(clock.now()) {}
    // The last holder says goodbye; a failure is of no interest any more.
    ~NetworkClientShared() {
        if (auto bytes = NetworkSocket::serialize_message(ClientMessage(ClientMessage::Disconnect{})))
            (void)socket.send_bytes_to(*bytes, server);
    }

    NetworkSocket socket;
    SocketAddr server;
    quarn::Clock* clock;
    quarn::Instant last_receive;
    std::uint32_t next_reliable_seq = 0;
    std::mutex resend_mutex;
    std::vector<PendingResend> resends;
    std::mutex sim_mutex;
    std::optional<game::net_sim::NetSim> outgoing_sim;
    std::optional<game::net_sim::NetSim> incoming_sim;

    void send_bytes(std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(sim_mutex);
        if (!outgoing_sim) {
            if (auto sent = socket.send_bytes_to(bytes, server); !sent)
                quarn::log::warn(TARGET, "Failed to send message: {}", sent.error().message);
            return;
        }
        outgoing_sim->ingest(std::move(bytes), server, clock->now());
        flush_outgoing_locked();
    }
    void flush_outgoing_locked() {
        if (!outgoing_sim) return;
        while (auto due = outgoing_sim->pop_due(clock->now())) {
            if (auto sent = socket.send_bytes_to(due->bytes, server); !sent)
                quarn::log::warn(TARGET, "Failed to send message: {}", sent.error().message);
        }
    }
};

std::expected<NetworkClient, NetError> NetworkClient::connect(const ConnectRequest& request, quarn::Clock& clock) {
    auto socket = NetworkSocket::bind("0.0.0.0:0");
    if (!socket) return std::unexpected(socket.error());
    const auto server = SocketAddr::parse(request.server_address);
    if (!server) return std::unexpected(NetError::invalid_input("invalid socket address syntax"));
    NetworkClient client;
    client.shared = std::make_shared<NetworkClientShared>(std::move(*socket), *server, clock);
    client.server_address = request.server_address;
    if (request.net_sim) {
        client.shared->outgoing_sim.emplace(request.net_sim->profile, request.net_sim->seed);
        client.shared->incoming_sim.emplace(request.net_sim->profile, request.net_sim->seed + 1);
    }
    client.send(ClientMessage(ClientMessage::Connect{request.player_name, request.preferred_team, request.client_id,
                                                     std::string(game::protocol::build_id()), request.mac,
                                                     request.observer}));
    return client;
}

void NetworkClient::send(const ClientMessage& message) const {
    auto bytes = NetworkSocket::serialize_message(message);
    if (!bytes) {
        quarn::log::warn(TARGET, "Failed to send message: {}", bytes.error().message);
        return;
    }
    shared->send_bytes(std::move(*bytes));
}

void NetworkClient::send_reliable(ClientMessage message) const {
    std::uint32_t seq = 0;
    {
        std::lock_guard lock(shared->resend_mutex);
        seq = shared->next_reliable_seq++;
    }
    auto bytes = NetworkSocket::serialize_message(ClientMessage(ClientMessage::Reliable{seq, std::move(message)}));
    if (!bytes) {
        quarn::log::warn(TARGET, "Failed to send message: {}", bytes.error().message);
        return;
    }
    {
        std::lock_guard lock(shared->resend_mutex);
        shared->resends.push_back(PendingResend{*bytes});
    }
    shared->send_bytes(std::move(*bytes));
}

std::vector<ServerMessage> NetworkClient::receive_all() const {
    std::vector<std::vector<std::uint8_t>> datagrams;
    {
        std::lock_guard lock(shared->sim_mutex);
        shared->flush_outgoing_locked();
        for (;;) {
            auto got = shared->socket.recv_bytes();
            if (!got) {
                quarn::log::warn(TARGET, "Failed to receive: {}", got.error().message);
                break;
            }
            if (!*got) break;
            if (shared->incoming_sim) {
                shared->incoming_sim->ingest(std::move((*got)->bytes), (*got)->from, shared->clock->now());
            } else {
                datagrams.push_back(std::move((*got)->bytes));
            }
        }
        if (shared->incoming_sim)
            while (auto due = shared->incoming_sim->pop_due(shared->clock->now())) datagrams.push_back(std::move(due->bytes));
    }
    std::vector<ServerMessage> out;
    for (const auto& bytes : datagrams) {
        auto plain = NetworkSocket::decompress_wire_bytes(bytes);
        if (!plain) {
            quarn::log::warn(TARGET, "Dropped an unreadable datagram: {}", plain.error().message);
            continue;
        }
        auto decoded = game::protocol::wire::decode<ServerMessage>(*plain);
        if (!decoded) {
            quarn::log::warn(TARGET, "Dropped an undecodable server message: {}", decoded.error().message);
            continue;
        }
        if (!game::protocol::messages::values_usable(decoded->value)) {
            quarn::log::warn(TARGET, "Dropped a server message with non-finite values");
            continue;
        }
        shared->last_receive = shared->clock->now();
        out.push_back(std::move(decoded->value));
    }
    return out;
}

quarn::Instant NetworkClient::last_receive() const { return shared->last_receive; }

void NetworkClient::tick_resends(float dt) const {
    std::vector<std::vector<std::uint8_t>> due;
    {
        std::lock_guard lock(shared->resend_mutex);
        for (auto it = shared->resends.begin(); it != shared->resends.end();) {
            it->timer -= dt;
            if (it->timer <= 0.0f) {
                due.push_back(it->bytes);
                it->resends_left -= 1;
                it->timer = kResendIntervalSecs;
                if (it->resends_left == 0) {
                    it = shared->resends.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
    for (const auto& bytes : due) {
        if (auto sent = shared->socket.send_bytes_to(bytes, shared->server); !sent)
            quarn::log::warn(TARGET, "Failed to resend reliable message: {}", sent.error().message);
    }
}

std::optional<SocketAddr> NetworkClient::local_addr() const {
    auto addr = shared->socket.local_addr();
    if (!addr) return std::nullopt;
    return *addr;
}

}  // namespace client
