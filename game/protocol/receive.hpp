#pragma once
// The receive pass both sides run: drain the socket until nothing waits (or
// a receive error), pass every datagram through the impairment simulator when
// one is on and take back the due ones, then unframe and decode each. A
// failing datagram is dropped alone (the next one goes on) and logged when
// the caller's gate lets it: a server keeps strangers from flooding its log.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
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
// `note` ends the line.
void unframe_failed(ReceiveSide side, bool simulated, const SocketAddr& from, std::size_t wire_bytes,
                    const NetError& e, std::string_view note = {});
void decode_failed(ReceiveSide side, bool simulated, const SocketAddr& from, std::size_t bytes,
                   const DecodeError& e, std::string_view note = {});
}  // namespace receive_log

// The gate that logs every failing datagram as it is.
struct LogEveryFailure {
    std::optional<std::string> operator()(const SocketAddr&) const { return std::string(); }
};

// What a client's pass asks beyond the server's.
struct ReceiveOptions {
    // Datagrams of any other sender are dropped unread, before the simulator.
    std::optional<SocketAddr> only_from;
    // The first datagram that fails to unframe or decode ends the pass; the
    // ones behind it wait for the next pass.
    bool stop_at_failure = false;
};

struct NothingOnTake {
    void operator()() const {}
};

// Calls on_message(Message&&, const SocketAddr& from, std::size_t wire_bytes)
// for each decoded message; returns how many there were. With a simulator,
// every datagram read is ingested at now and the due ones are popped at now.
// may_log(from) decides for each failing datagram: none keeps it out of the
// log, a text ends its line. on_taken() runs for every datagram taken (past
// the sender filter and the simulator) before it is unframed.
template <class Message, class Handler, class Gate = LogEveryFailure, class Taken = NothingOnTake>
std::size_t receive_pass(const NetworkSocket& socket, net_sim::NetSim* sim, net_sim::Clock::time_point now,
                         ReceiveSide side, Handler&& on_message, Gate&& may_log = Gate{},
                         const ReceiveOptions& options = {}, Taken&& on_taken = Taken{}) {
    const bool simulated = sim != nullptr;
    std::size_t delivered = 0;
    // False when the datagram failed.
    auto handle = [&](const std::vector<std::uint8_t>& bytes, const SocketAddr& from) {
        on_taken();
        auto plain = NetworkSocket::decompress_wire_bytes(bytes);
        if (!plain) {
            if (auto note = may_log(from)) {
                receive_log::unframe_failed(side, simulated, from, bytes.size(), plain.error(), *note);
            }
            return false;
        }
        auto decoded = wire::decode<Message>(*plain);
        if (!decoded) {
            if (auto note = may_log(from)) {
                receive_log::decode_failed(side, simulated, from, plain->size(), decoded.error(), *note);
            }
            return false;
        }
        ++delivered;
        on_message(std::move(decoded->value), from, bytes.size());
        return true;
    };
    for (;;) {
        auto got = socket.recv_bytes();
        if (!got) {
            receive_log::recv_failed(side, simulated, got.error());
            break;
        }
        if (!*got) break;
        if (options.only_from && !((*got)->from == *options.only_from)) continue;
        if (sim) {
            sim->ingest(std::move((*got)->bytes), (*got)->from, now);
        } else if (!handle((*got)->bytes, (*got)->from) && options.stop_at_failure) {
            return delivered;
        }
    }
    if (sim) {
        while (auto due = sim->pop_due(now)) {
            if (!handle(due->bytes, due->addr) && options.stop_at_failure) break;
        }
    }
    return delivered;
}

}  // namespace game::protocol
