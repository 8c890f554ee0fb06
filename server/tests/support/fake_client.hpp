#pragma once
// A client on the loopback address for the server's socket tests: sends
// client messages (plain or in a reliable envelope) and reads what the
// server sent, as it came or unwrapped with repeats dropped, the way a real
// client reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/protocol/messages.hpp"
#include "game/protocol/network_socket.hpp"

namespace server_test_support {

using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;

class FakeClient {
public:
    // `host` is a loopback address: 127.0.0.1, or another of 127.0.0.0/8
    // for a caller that must look like a host of its own.
    explicit FakeClient(SocketAddr server, std::string_view host = "127.0.0.1")
        : socket_(bind_loopback(host)), server_(server) {}

    SocketAddr addr() const { return socket_.local_addr().value(); }

    void send(const ClientMessage& message) { ASSERT_TRUE(socket_.send_to(message, server_).has_value()); }
    // Bytes as they are, framed or not.
    void send_bytes(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(socket_.send_bytes_to(bytes, server_).has_value());
    }
    void send_reliable(std::uint32_t seq, ClientMessage inner) {
        send(ClientMessage(ClientMessage::Reliable{seq, std::move(inner)}));
    }

    // Every datagram waiting now, as it came off the wire.
    std::vector<std::vector<std::uint8_t>> receive_datagrams() {
        std::vector<std::vector<std::uint8_t>> out;
        for (;;) {
            auto got = socket_.recv_bytes();
            if (!got || !*got) return out;
            out.push_back(std::move((*got)->bytes));
        }
    }
    // One datagram's message.
    static std::optional<ServerMessage> decode(const std::vector<std::uint8_t>& datagram) {
        auto plain = NetworkSocket::decompress_wire_bytes(datagram);
        EXPECT_TRUE(plain.has_value());
        if (!plain) return std::nullopt;
        auto decoded = game::protocol::wire::decode<ServerMessage>(*plain);
        EXPECT_TRUE(decoded.has_value());
        if (!decoded) return std::nullopt;
        return std::move(decoded->value);
    }

    // Every datagram waiting now, decoded; envelopes as they came.
    std::vector<ServerMessage> receive_raw() {
        std::vector<ServerMessage> out;
        for (const auto& datagram : receive_datagrams())
            if (auto m = decode(datagram)) out.push_back(std::move(*m));
        return out;
    }

    // Waiting messages with envelopes unwrapped and numbers seen among the
    // last 256 dropped.
    std::vector<ServerMessage> receive() {
        std::vector<ServerMessage> out;
        for (auto& m : receive_raw()) {
            if (auto* envelope = std::get_if<ServerMessage::Reliable>(&m)) {
                if (std::find(seen_.begin(), seen_.end(), envelope->seq) != seen_.end()) continue;
                if (seen_.size() == 256) seen_.pop_front();
                seen_.push_back(envelope->seq);
                ServerMessage inner = std::move(*envelope->inner);
                out.push_back(std::move(inner));
            } else {
                out.push_back(std::move(m));
            }
        }
        return out;
    }

    // The first message of type T to arrive within the bound (for a server
    // that runs on a thread of its own); other messages are passed over.
    template <class T>
    std::optional<T> wait_for(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        do {
            for (auto& m : receive())
                if (auto* hit = std::get_if<T>(&m)) return std::move(*hit);
            std::this_thread::yield();
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

private:
    static NetworkSocket bind_loopback(std::string_view host) {
        return NetworkSocket::bind(std::string(host) + ":0").value();
    }

    NetworkSocket socket_;
    SocketAddr server_;
    std::deque<std::uint32_t> seen_;
};

}  // namespace server_test_support
