#pragma once
// The one UDP endpoint type: a bound, non-blocking socket that sends and
// receives whole messages, one framed message per datagram. One receive call
// reads what waits, up to a batch, and the kernel may hand over a run of
// equal-size datagrams from one sender at once (a segmented send over
// loopback costs the sender one delivery instead of one per datagram); the
// datagrams read ahead wait inside the socket behind a lock of its own, so
// shared holders need none.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/protocol/framing.hpp"
#include "game/protocol/net_error.hpp"
#include "game/protocol/socket_addr.hpp"
#include "game/protocol/wire.hpp"

namespace game::protocol {

struct Datagram {
    std::vector<std::uint8_t> bytes;
    SocketAddr from;
};

// One datagram of a batch; both the bytes and the address outlive the send.
struct OutgoingDatagram {
    std::span<const std::uint8_t> bytes;
    const SocketAddr* to = nullptr;
};

class NetworkSocket {
public:
    // Receives use a buffer of this size, the largest UDP payload.
    static constexpr std::size_t RECV_BUFFER = 65535;

    // "0.0.0.0:0", "127.0.0.1:27015", "[::1]:0" or "host:port". Each resolved
    // address is tried in order; the first that binds is switched to
    // non-blocking mode, asked to hand over runs of datagrams at once where
    // the kernel can, and returned.
    static std::expected<NetworkSocket, NetError> bind(std::string_view address);

    NetworkSocket(NetworkSocket&& other) noexcept;
    NetworkSocket& operator=(NetworkSocket&& other) noexcept;
    NetworkSocket(const NetworkSocket&) = delete;
    NetworkSocket& operator=(const NetworkSocket&) = delete;
    ~NetworkSocket();

    // One non-blocking receive of one datagram, as sent. Nothing waiting is
    // std::nullopt, not an error.
    std::expected<std::optional<Datagram>, NetError> recv_bytes() const;
    // One datagram; the count sent is not checked.
    std::expected<void, NetError> send_bytes_to(std::span<const std::uint8_t> bytes, const SocketAddr& to) const;
    // The datagrams in their order, as many per system call as the kernel
    // takes. Each one goes or is dropped on its own as with send_bytes_to: one
    // the kernel refuses (would block included) does not stop the rest.
    // Gives how many went out.
    std::size_t send_batch(std::span<const OutgoingDatagram> batch) const;

    // Encodes (exact size, one allocation) and frames a message.
    template <class Message>
    static std::expected<std::vector<std::uint8_t>, NetError> serialize_message(const Message& message) {
        auto encoded = wire::encode(message);
        if (!encoded) return std::unexpected(NetError::invalid_data(encoded.error().message));
        return frame_encoded(*encoded);
    }

    // Nothing is sent when encoding fails.
    template <class Message>
    std::expected<void, NetError> send_to(const Message& message, const SocketAddr& to) const {
        auto bytes = serialize_message(message);
        if (!bytes) return std::unexpected(bytes.error());
        return send_bytes_to(*bytes, to);
    }

    static std::expected<std::vector<std::uint8_t>, NetError> decompress_wire_bytes(
        std::span<const std::uint8_t> datagram) {
        return unframe(datagram);
    }

    std::expected<SocketAddr, NetError> local_addr() const;

private:
    struct Received;
    NetworkSocket(int fd, std::unique_ptr<Received> received);
    int fd_ = -1;
    std::unique_ptr<Received> received_;
};

}  // namespace game::protocol
