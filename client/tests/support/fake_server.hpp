#pragma once
// A game server on the loopback address for the client's sign-on tests:
// reads what the client sent and answers it, plain or in reliable envelopes.
#include <gtest/gtest.h>

#include <optional>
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
    FakeServer() : socket_(NetworkSocket::bind("127.0.0.1:0").value()) {}

    std::string address() const {
        const auto a = socket_.local_addr().value();
        return fmt::format("127.0.0.1:{}", a.port());
    }

    // Every datagram waiting now, decoded, in arrival order; remembers the
    // sender for the answers.
    std::vector<ClientMessage> receive() {
        std::vector<ClientMessage> out;
        for (;;) {
            auto got = socket_.recv_bytes();
            if (!got || !*got) return out;
            client_ = (*got)->from;
            auto plain = NetworkSocket::decompress_wire_bytes((*got)->bytes);
            EXPECT_TRUE(plain.has_value());
            if (!plain) continue;
            auto decoded = game::protocol::wire::decode<ClientMessage>(*plain);
            EXPECT_TRUE(decoded.has_value());
            if (decoded) out.push_back(std::move(decoded->value));
        }
    }

    void send(const ServerMessage& message) {
        ASSERT_TRUE(client_.has_value());
        ASSERT_TRUE(socket_.send_to(message, *client_).has_value());
    }
    void send_reliable(std::uint32_t seq, ServerMessage inner) {
        send(ServerMessage(ServerMessage::Reliable{seq, std::move(inner)}));
    }

    template <class T>
    static std::size_t count(const std::vector<ClientMessage>& messages) {
        std::size_t n = 0;
        for (const auto& m : messages) n += std::holds_alternative<T>(m);
        return n;
    }

private:
    NetworkSocket socket_;
    std::optional<SocketAddr> client_;
};

}  // namespace client_test_support
