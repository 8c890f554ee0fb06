/*
 * Turns text, native socket structures and name lookups into IPv4 or IPv6 addresses, and back into
 * text. Text goes through one splitter and one port check, whether it holds a literal or a host
 * name; resolving tries the literal first and asks the system resolver only when that fails. An
 * address is a sockaddr_storage plus the length of the structure inside it, and the family field
 * decides which structure the accessors, comparison and hash read. Ports stay in network byte
 * order in storage and are converted on the way in and out.
 */
#include "game/protocol/socket_addr.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace game::protocol {
namespace {

// The end check makes the whole text count: "80x" stops at the x and is refused, and so is a sign
// or a leading space, which from_chars does not skip. A value such as 65536 fits an unsigned but
// not a port, so it is caught before the cast could wrap it to 0.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Splits "host:port" or "[v6]:port" at the port colon.
std::optional<std::pair<std::string, std::uint16_t>> split_host_port(std::string_view text) {
    // The last colon is taken because an IPv6 host has colons of its own. "[::1]:27015" splits at
    // the colon after the bracket and gives host "::1", while "[::1]" leaves "1]" as the port and
    // fails.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto port = parse_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::pair{std::string(host), *port};
}

}  // namespace

// The family must be set even for the empty address: the accessors choose their structure by it,
// and a zeroed storage_ alone would not count as IPv4.
SocketAddr::SocketAddr() {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage_);
    in->sin_family = AF_INET;
    len_ = sizeof(sockaddr_in);
}

// A length beyond the structure's size is accepted, and just the structure itself is copied. Other
// families, or a length too short for the family, give nullopt.
std::optional<SocketAddr> SocketAddr::from_native(const sockaddr* sa, socklen_t len) {
    SocketAddr a;
    if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
        a.storage_ = {};
        std::memcpy(&a.storage_, sa, sizeof(sockaddr_in));
        a.len_ = sizeof(sockaddr_in);
        return a;
    }
    if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(sockaddr_in6))) {
        a.storage_ = {};
        std::memcpy(&a.storage_, sa, sizeof(sockaddr_in6));
        a.len_ = sizeof(sockaddr_in6);
        return a;
    }
    return std::nullopt;
}

std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
    auto hp = split_host_port(text);
    if (!hp) return std::nullopt;
    bool bracketed = text.front() == '[';
    SocketAddr a;
    a.storage_ = {};
    if (!bracketed) {
        auto* in = reinterpret_cast<sockaddr_in*>(&a.storage_);
        if (inet_pton(AF_INET, hp->first.c_str(), &in->sin_addr) == 1) {
            in->sin_family = AF_INET;
            in->sin_port = htons(hp->second);
            a.len_ = sizeof(sockaddr_in);
            return a;
        }
        return std::nullopt;
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage_);
    if (inet_pton(AF_INET6, hp->first.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(hp->second);
        a.len_ = sizeof(sockaddr_in6);
        return a;
    }
    return std::nullopt;
}

std::expected<std::vector<SocketAddr>, NetError> SocketAddr::resolve(std::string_view text) {
    if (auto literal = parse(text)) return std::vector<SocketAddr>{*literal};
    auto hp = split_host_port(text);
    if (!hp) return std::unexpected(NetError::invalid_input("invalid socket address"));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    // No service is passed, so the results carry no port; the loop below writes in the one parsed
    // from the text.
    int rc = getaddrinfo(hp->first.c_str(), nullptr, &hints, &list);
    std::vector<SocketAddr> out;
    if (rc != 0) {
        if (rc == EAI_NONAME || rc == EAI_NODATA) {
            return std::unexpected(NetError::invalid_input("could not resolve to any addresses"));
        }
        return std::unexpected(
            NetError{NetError::Kind::Os, 0, std::string("failed to lookup address information: ") + gai_strerror(rc)});
    }
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (auto a = from_native(ai->ai_addr, ai->ai_addrlen)) {
            if (a->is_ipv4()) {
                reinterpret_cast<sockaddr_in*>(&a->storage_)->sin_port = htons(hp->second);
            } else {
                reinterpret_cast<sockaddr_in6*>(&a->storage_)->sin6_port = htons(hp->second);
            }
            out.push_back(*a);
        }
    }
    // The entries were copied by value into out, so the list can go before the result is returned.
    freeaddrinfo(list);
    if (out.empty()) return std::unexpected(NetError::invalid_input("could not resolve to any addresses"));
    return out;
}

std::uint16_t SocketAddr::port() const {
    if (is_ipv4()) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
}

std::string SocketAddr::to_string() const {
    char buf[INET6_ADDRSTRLEN] = {};
    if (is_ipv4()) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buf, sizeof buf);
        return fmt::format("{}:{}", buf, port());
    }
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buf, sizeof buf);
    return fmt::format("[{}]:{}", buf, port());
}

// Compares field by field rather than over the raw storage, whose padding may differ between equal
// addresses. Ports are compared unconverted, as both sides hold network order.
bool operator==(const SocketAddr& a, const SocketAddr& b) {
    if (a.storage_.ss_family != b.storage_.ss_family) return false;
    if (a.is_ipv4()) {
        auto* x = reinterpret_cast<const sockaddr_in*>(&a.storage_);
        auto* y = reinterpret_cast<const sockaddr_in*>(&b.storage_);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    auto* x = reinterpret_cast<const sockaddr_in6*>(&a.storage_);
    auto* y = reinterpret_cast<const sockaddr_in6*>(&b.storage_);
    return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0 &&
           x->sin6_scope_id == y->sin6_scope_id && x->sin6_flowinfo == y->sin6_flowinfo;
}

// Mixes in the address bytes one by one after the port. Scope id and flow info are left out: equal
// addresses still hash alike, and two that differ just there collide and are told apart by
// operator==.
std::size_t SocketAddr::hash() const {
    std::size_t h = std::hash<std::uint16_t>{}(port());
    auto mix = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = h * 1099511628211ull ^ b[i];
    };
    if (is_ipv4()) {
        mix(&reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, 4);
    } else {
        mix(&reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, 16);
    }
    return h;
}

}  // namespace game::protocol
