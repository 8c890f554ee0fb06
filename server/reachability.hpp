#pragma once
// How other players can reach this server: its LAN address, its public
// address as web services see it, the external port the router maps the
// game socket to (one STUN binding request), and the banner that tells the
// host what to hand out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/clock.hpp"
#include "game/protocol/network_socket.hpp"
#include "server/config.hpp"

namespace server {

// An IPv4 or IPv6 address without a port.
struct IpAddress {
    bool is_v6 = false;
    // IPv4 uses the first four bytes.
    std::array<std::uint8_t, 16> bytes{};

    static std::optional<IpAddress> parse_v4(std::string_view text);
    static std::optional<IpAddress> parse_v6(std::string_view text);
    static IpAddress of(const game::protocol::SocketAddr& addr);
    // Dotted IPv4, IPv6 without brackets.
    std::string to_string() const;
    bool operator==(const IpAddress&) const = default;
};

std::optional<IpAddress> primary_lan_ip(const ReachabilitySettings& settings = {});
std::optional<IpAddress> fetch_public_ip(const ReachabilitySettings& settings = {});

// The first IPv4 address in an HTTP response's body, else the first IPv6.
std::optional<IpAddress> public_ip_from_response(std::string_view response);

// One binding request per resolved IPv4 address of each server in turn,
// from the given socket, each answer waited for at most 1.2 s on the clock.
std::optional<std::uint16_t> probe_mapped_port(const game::protocol::NetworkSocket& socket,
                                               const std::vector<std::string>& stun_servers, quarn::Clock& clock);

// The mapped port of one STUN datagram: nothing to say yet (keep reading),
// the port, or the end of the probe without one.
struct StunVerdict {
    enum class Kind { Ignored, Port, GiveUp } kind = Kind::Ignored;
    std::uint16_t port = 0;
};
StunVerdict read_stun_response(std::span<const std::uint8_t> datagram, std::span<const std::uint8_t, 12> transaction);

// The banner's lines, rules included.
std::vector<std::string> connection_banner(const std::optional<IpAddress>& lan, const std::optional<IpAddress>& public_ip,
                                           std::optional<std::uint16_t> mapped_port, std::uint16_t game_port);

}  // namespace server
