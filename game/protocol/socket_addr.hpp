#pragma once
// An IPv4 or IPv6 socket address (address and port), as the socket calls take
// and give it.
#include <sys/socket.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/protocol/net_error.hpp"

namespace game::protocol {

class SocketAddr {
public:
    SocketAddr();  // 0.0.0.0:0
    static std::optional<SocketAddr> from_native(const sockaddr* sa, socklen_t len);

    // An IP literal with a port: "127.0.0.1:27015", "[::1]:27015".
    static std::optional<SocketAddr> parse(std::string_view text);
    // A literal, or "host:port" looked up by name. A text that names no port
    // is an invalid-input error; a name that yields no address gives
    // "could not resolve to any addresses".
    static std::expected<std::vector<SocketAddr>, NetError> resolve(std::string_view text);

    bool is_ipv4() const { return storage_.ss_family == AF_INET; }
    bool is_ipv6() const { return storage_.ss_family == AF_INET6; }
    std::uint16_t port() const;
    const sockaddr* native() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t native_len() const { return len_; }

    // "127.0.0.1:27015", "[::1]:27015".
    std::string to_string() const;

    friend bool operator==(const SocketAddr& a, const SocketAddr& b);
    std::size_t hash() const;

private:
    sockaddr_storage storage_{};
    socklen_t len_ = 0;
};

}  // namespace game::protocol

template <>
struct std::hash<game::protocol::SocketAddr> {
    size_t operator()(const game::protocol::SocketAddr& a) const noexcept { return a.hash(); }
};

template <>
struct fmt::formatter<game::protocol::SocketAddr> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <class Ctx>
    auto format(const game::protocol::SocketAddr& v, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "{}", v.to_string());
    }
};
