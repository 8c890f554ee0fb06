#pragma once
// A game server on the loopback address for the client's session tests:
// reads what the client sent (waiting a bounded time when asked) and answers
// it with server messages, plain, in reliable envelopes with a chosen
// sequence number, repeated, or as corrupt bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "game/protocol/messages.hpp"
#include "game/protocol/network_socket.hpp"

namespace client_test_support {

using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;

class FakeServer {
public:
    // The longest a test waits for datagrams it expects.
    static constexpr std::chrono::seconds WAIT_LIMIT{5};

    FakeServer() : socket_(NetworkSocket::bind("127.0.0.1:0").value()) {}

    std::string address() const {
        const auto a = socket_.local_addr().value();
        return fmt::format("127.0.0.1:{}", a.port());
    }

    // Every datagram waiting now, decoded, in arrival order; remembers the
    // sender for the answers.
    std::vector<ClientMessage> receive() { return decode_all(receive_raw()); }

    // Waits (at most WAIT_LIMIT) until at least `count` datagrams came, then
    // returns them and whatever else waits.
    std::vector<ClientMessage> receive_for(std::size_t count) { return decode_all(receive_raw_for(count)); }

    // The datagrams' bytes as they came.
    std::vector<std::vector<std::uint8_t>> receive_raw() {
        std::vector<std::vector<std::uint8_t>> out;
        for (;;) {
            auto got = socket_.recv_bytes();
            if (!got || !*got) return out;
            client_ = (*got)->from;
            out.push_back(std::move((*got)->bytes));
        }
    }
    std::vector<std::vector<std::uint8_t>> receive_raw_for(std::size_t count) {
        std::vector<std::vector<std::uint8_t>> out;
        const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
        for (;;) {
            for (auto& bytes : receive_raw()) out.push_back(std::move(bytes));
            if (out.size() >= count || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_GE(out.size(), count) << "datagrams the client never sent";
        return out;
    }

    static std::optional<ClientMessage> decode(const std::vector<std::uint8_t>& datagram) {
        auto plain = NetworkSocket::decompress_wire_bytes(datagram);
        EXPECT_TRUE(plain.has_value());
        if (!plain) return std::nullopt;
        auto decoded = game::protocol::wire::decode<ClientMessage>(*plain);
        EXPECT_TRUE(decoded.has_value());
        if (!decoded) return std::nullopt;
        return std::move(decoded->value);
    }

    // The message out of its reliable envelope, with the envelope's number.
    struct Unwrapped {
        std::optional<std::uint32_t> seq;
        ClientMessage message;
    };
    static std::vector<Unwrapped> unwrap(std::vector<ClientMessage> messages) {
        std::vector<Unwrapped> out;
        for (auto& m : messages) {
            if (auto* r = std::get_if<ClientMessage::Reliable>(&m)) {
                out.push_back({r->seq, ClientMessage(*r->inner)});
            } else {
                out.push_back({std::nullopt, std::move(m)});
            }
        }
        return out;
    }

    void send(const ServerMessage& message) {
        ASSERT_TRUE(client_.has_value());
        ASSERT_TRUE(socket_.send_to(message, *client_).has_value());
    }
    void send_reliable(std::uint32_t seq, ServerMessage inner) {
        send(ServerMessage(ServerMessage::Reliable{seq, std::move(inner)}));
    }
    // The same envelope `times` times, as the server's resends would.
    void send_reliable_repeated(std::uint32_t seq, const ServerMessage& inner, int times) {
        for (int i = 0; i < times; ++i) send_reliable(seq, inner);
    }
    // Bytes that do not unframe.
    void send_corrupt() { send_bytes({0x10, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff}); }
    void send_bytes(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(client_.has_value());
        ASSERT_TRUE(socket_.send_bytes_to(bytes, *client_).has_value());
    }

    template <class T>
    static std::size_t count(const std::vector<ClientMessage>& messages) {
        std::size_t n = 0;
        for (const auto& m : messages) n += std::holds_alternative<T>(m);
        return n;
    }
    // Counts the messages of a kind, in or out of reliable envelopes.
    template <class T>
    static std::size_t count_unwrapped(const std::vector<ClientMessage>& messages) {
        std::size_t n = 0;
        for (const auto& u : unwrap(messages)) n += std::holds_alternative<T>(u.message);
        return n;
    }

private:
    static std::vector<ClientMessage> decode_all(const std::vector<std::vector<std::uint8_t>>& datagrams) {
        std::vector<ClientMessage> out;
        for (const auto& d : datagrams)
            if (auto m = decode(d)) out.push_back(std::move(*m));
        return out;
    }

    NetworkSocket socket_;
    std::optional<SocketAddr> client_;
};

}  // namespace client_test_support
