#pragma once
// The receive pass both sides run: drain the socket until nothing waits (or
// a receive error), pass every datagram through the impairment simulator when
// one is on and take back the due ones, then unframe and decode each. A
// failing datagram is logged and dropped alone; the next one goes on.
#include <cstddef>
#include <utility>

#include "game/net_sim.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/protocol/wire.hpp"

namespace game::protocol {

// Whose log lines: the server's (target "server::dispatch") or the client's
// (target "client::network_client").
enum class ReceiveSide { Server, Client };

namespace receive_log {
void recv_failed(ReceiveSide side, bool simulated, const NetError& e);
void unframe_failed(ReceiveSide side, bool simulated, const SocketAddr& from, std::size_t wire_bytes,
                    const NetError& e);
void decode_failed(ReceiveSide side, bool simulated, const SocketAddr& from, std::size_t bytes,
                   const DecodeError& e);
}  // namespace receive_log

// Calls on_message(Message&&, const SocketAddr& from, std::size_t wire_bytes)
// for each decoded message; returns how many there were. With a simulator,
// every datagram read is ingested at now and the due ones are popped at now.
template <class Message, class Handler>
std::size_t receive_pass(const NetworkSocket& socket, net_sim::NetSim* sim, net_sim::Clock::time_point now,
                         ReceiveSide side, Handler&& on_message) {
    const bool simulated = sim != nullptr;
    std::size_t delivered = 0;
    auto handle = [&](const std::vector<std::uint8_t>& bytes, const SocketAddr& from) {
        auto plain = NetworkSocket::decompress_wire_bytes(bytes);
        if (!plain) return receive_log::unframe_failed(side, simulated, from, bytes.size(), plain.error());
        auto decoded = wire::decode<Message>(*plain);
        if (!decoded) return receive_log::decode_failed(side, simulated, from, plain->size(), decoded.error());
        ++delivered;
        on_message(std::move(decoded->value), from, bytes.size());
    };
    for (;;) {
        auto got = socket.recv_bytes();
        if (!got) {
            receive_log::recv_failed(side, simulated, got.error());
            break;
        }
        if (!*got) break;
        if (sim) {
            sim->ingest(std::move((*got)->bytes), (*got)->from, now);
        } else {
            handle((*got)->bytes, (*got)->from);
        }
    }
    if (sim) {
        while (auto due = sim->pop_due(now)) handle(due->bytes, due->addr);
    }
    return delivered;
}

}  // namespace game::protocol
