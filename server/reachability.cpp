/*
 * Gathers what a host needs to hand out and turns it into banner lines. A UDP socket connected
 * towards a route target reveals the LAN address, an HTTP GET to a lookup service yields the
 * public one, and a STUN request sent from the caller's own socket yields the external port. A
 * failed lookup comes back as an empty optional. connection_banner does no lookups itself: it
 * compares the three results, so they must be collected before it is called. Connecting, sending
 * and receiving block the caller, each up to a time limit.
 */
#include "server/reachability.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>

namespace server {

namespace {

using game::protocol::SocketAddr;
constexpr int TCP_TIMEOUT_MS = 2000;
constexpr std::size_t RESPONSE_LIMIT = 4096;
constexpr std::chrono::milliseconds STUN_READ_TIMEOUT{1200};
constexpr std::chrono::microseconds STUN_POLL_SLICE{500};
// Datagrams read per request. Those that are not the awaited answer use up a receive too, so one
// request waits at most 3 * 1.2 = 3.6 s.
constexpr int STUN_RECEIVES = 3;
constexpr std::size_t STUN_HEADER = 20;
constexpr std::size_t STUN_LENGTH_LIMIT = 493;
constexpr std::uint8_t MAGIC_COOKIE[4] = {0x21, 0x12, 0xA4, 0x42};
constexpr std::uint16_t XOR_MAPPED_ADDRESS = 0x0020;
constexpr std::string_view RULE = "=====================================================";

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice. A negative value from a failed socket call may be held and is
// not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool usable_local(const IpAddress& a) {
    if (!a.is_v6) return !(a.bytes[0] == 127 || (a.bytes[0] == 0 && a.bytes[1] == 0 && a.bytes[2] == 0 && a.bytes[3] == 0));
    const bool zero_head = std::all_of(a.bytes.begin(), a.bytes.end() - 1, [](std::uint8_t b) { return b == 0; });
    return !(zero_head && (a.bytes[15] == 0 || a.bytes[15] == 1));
}

// Connecting a UDP socket sends no packet. It makes the kernel pick a route and with it the source
// address, which getsockname then reads back, so the target need not answer.
std::optional<IpAddress> local_address_towards(const std::string& target) {
    // The family is chosen by the text: a target starting with a bracket uses IPv6, anything else
    // uses the first IPv4 address it resolves to.
    const bool v6 = !target.empty() && target.front() == '[';
    auto resolved = SocketAddr::resolve(target);
    if (!resolved) return std::nullopt;
    auto to = std::find_if(resolved->begin(), resolved->end(),
                           [&](const SocketAddr& a) { return v6 ? a.is_ipv6() : a.is_ipv4(); });
    if (to == resolved->end()) return std::nullopt;
    Fd fd(::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0));
    if (fd.get() < 0) return std::nullopt;
    auto any = SocketAddr::parse(v6 ? "[::]:0" : "0.0.0.0:0");
    if (!any || ::bind(fd.get(), any->native(), any->native_len()) != 0) return std::nullopt;
    if (::connect(fd.get(), to->native(), to->native_len()) != 0) return std::nullopt;
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
    auto addr = SocketAddr::from_native(reinterpret_cast<sockaddr*>(&local), len);
    if (!addr) return std::nullopt;
    const IpAddress ip = IpAddress::of(*addr);
    if (!usable_local(ip)) return std::nullopt;
    return ip;
}

// The host part and the "host:port" text to resolve, port 80 by default.
std::pair<std::string, std::string> split_service(const std::string& service) {
    // Bare IPv6 must be tested first, since the search for the last colon below would cut such an
    // address apart. "::1" gives the host "::1" and the target "[::1]:80".
    if (IpAddress::parse_v6(service)) return {service, "[" + service + "]:80"};
    if (!service.empty() && service.front() == '[') {
        const auto close = service.find(']');
        const std::string host = service.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        // "[::1]:8080" is kept as the target, while "[::1]" has nothing after the bracket and gets
        // port 80.
        return {host, close != std::string::npos && close + 1 < service.size() ? service : "[" + host + "]:80"};
    }
    const auto colon = service.rfind(':');
    if (colon == std::string::npos) return {service, service + ":80"};
    return {service.substr(0, colon), service};
}

// The socket is made non-blocking for the connect alone, so that poll can limit the wait. The old
// flags are put back at the end because http_get relies on blocking calls with socket time-outs.
bool connect_within(int fd, const SocketAddr& to) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    if (::connect(fd, to.native(), to.native_len()) != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, TCP_TIMEOUT_MS) != 1) return false;
        // poll reports a refused connection as ready too; SO_ERROR tells whether the connect
        // really succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
    }
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Returns whatever arrived, possibly an empty string, once the peer closes, a receive fails or
// times out, or 4096 bytes are in. Nothing is returned only if connecting or sending fails.
std::optional<std::string> http_get(const SocketAddr& to, const std::string& host) {
    Fd fd(::socket(to.is_ipv6() ? AF_INET6 : AF_INET, SOCK_STREAM, 0));
    if (fd.get() < 0 || !connect_within(fd.get(), to)) return std::nullopt;
    // The 2 s limit applies to each send and receive call, not to the whole exchange.
    const timeval limit{TCP_TIMEOUT_MS / 1000, 0};
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string request =
        fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nUser-Agent: tarvex-server\r\nConnection: close\r\n\r\n", host);
    std::size_t sent = 0;
    while (sent < request.size()) {
        // send may take part of the request, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return std::nullopt;
        sent += static_cast<std::size_t>(n);
    }
    std::string response;
    char buffer[1024];
    while (response.size() < RESPONSE_LIMIT) {
        const ssize_t n = ::recv(fd.get(), buffer, std::min(sizeof buffer, RESPONSE_LIMIT - response.size()), 0);
        if (n <= 0) break;
        response.append(buffer, static_cast<std::size_t>(n));
    }
    return response;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xE2 shifted right by 4 is 0xE, so three bytes.
        // A continuation byte in lead position gives 0 and fails, as does a sequence cut off by
        // the end of the text.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(first, last - first + 1);
}

// One receive with a deadline on a non-blocking socket: the datagram, or
// nothing on a time-out or a receive error.
std::optional<std::vector<std::uint8_t>> receive_within(const game::protocol::NetworkSocket& socket,
                                                        quarn::Clock& clock) {
    const quarn::Instant deadline = clock.now() + STUN_READ_TIMEOUT;
    for (;;) {
        // Two layers: an empty outer value is a receive error, an empty inner one means no
        // datagram yet. Reading comes before the deadline check, so a datagram that came in during
        // the last sleep is still returned.
        auto got = socket.recv_bytes();
        if (!got) return std::nullopt;
        if (*got) return std::move((*got)->bytes);
        const quarn::Instant now = clock.now();
        if (now >= deadline) return std::nullopt;
        clock.sleep_for(std::min<std::chrono::nanoseconds>(deadline - now, STUN_POLL_SLICE));
    }
}

}  // namespace

std::optional<IpAddress> IpAddress::parse_v4(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    in_addr a{};
    if (::inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
    IpAddress ip;
    std::memcpy(ip.bytes.data(), &a, 4);
    return ip;
}

std::optional<IpAddress> IpAddress::parse_v6(std::string_view text) {
    const std::string s(text);
    in6_addr a{};
    if (::inet_pton(AF_INET6, s.c_str(), &a) != 1) return std::nullopt;
    IpAddress ip;
    ip.is_v6 = true;
    std::memcpy(ip.bytes.data(), &a, 16);
    return ip;
}

// Drops the port. The address bytes are in network order, as the parse functions store them, and
// the twelve bytes IPv4 leaves unused stay zero, so the defaulted comparison works across both
// sources.
IpAddress IpAddress::of(const SocketAddr& addr) {
    IpAddress ip;
    if (addr.is_ipv6()) {
        ip.is_v6 = true;
        std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(addr.native())->sin6_addr, 16);
    } else {
        std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(addr.native())->sin_addr, 4);
    }
    return ip;
}

std::string IpAddress::to_string() const {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(is_v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
    return text;
}

std::optional<IpAddress> primary_lan_ip(const ReachabilitySettings& settings) {
    // Order matters: the first target that gives a usable address wins.
    for (const auto& target : settings.route_targets)
        if (auto ip = local_address_towards(target)) return ip;
    return std::nullopt;
}

// Scans the body line by line and returns the first line that is an address as a whole, of either
// family. Other lines, such as the size lines of a chunked body, fail both parses and are passed
// over. The status code is not looked at.
std::optional<IpAddress> public_ip_from_response(std::string_view response) {
    if (!valid_utf8(response)) return std::nullopt;
    const auto head_end = response.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    std::string_view body = response.substr(head_end + 4);
    while (!body.empty()) {
        const auto end = body.find('\n');
        const std::string_view line = trim(body.substr(0, end));
        if (auto v4 = IpAddress::parse_v4(line)) return v4;
        if (auto v6 = IpAddress::parse_v6(line)) return v6;
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<IpAddress> fetch_public_ip(const ReachabilitySettings& settings) {
    for (const auto& service : settings.public_ip_services) {
        const auto [host, target] = split_service(service);
        auto resolved = SocketAddr::resolve(target);
        if (!resolved) continue;
        for (const auto& to : *resolved) {
            auto response = http_get(to, host);
            // A failed exchange moves on to the service's next address, and then to the next
            // service.
            if (!response) continue;
            if (auto ip = public_ip_from_response(*response)) return ip;
        }
    }
    return std::nullopt;
}

// Ignored means the datagram is no usable answer and reading may go on. GiveUp is for a datagram
// that carries our transaction but has an oversized length or an attribute running past the end.
StunVerdict read_stun_response(std::span<const std::uint8_t> d, std::span<const std::uint8_t, 12> transaction) {
    using K = StunVerdict::Kind;
    if (d.size() < STUN_HEADER || d[0] != 0x01 || d[1] != 0x01 || !std::equal(d.begin() + 4, d.begin() + 8, MAGIC_COOKIE) ||
        !std::equal(d.begin() + 8, d.begin() + 20, transaction.begin())) {
        return {};
    }
    // Big-endian, and it counts the attributes without the 20 header bytes.
    const std::size_t length = std::size_t{d[2]} << 8 | d[3];
    if (length >= STUN_LENGTH_LIMIT) return {K::GiveUp};
    if (length < 4) return {};
    // An attribute area longer than the datagram is not a response.
    if (d.size() < STUN_HEADER + length) return {};
    const auto area = d.subspan(STUN_HEADER, length);
    std::size_t at = 0;
    while (at + 4 <= length) {
        const std::uint16_t type = static_cast<std::uint16_t>(area[at] << 8 | area[at + 1]);
        const std::size_t value_length = std::size_t{area[at + 2]} << 8 | area[at + 3];
        if (at + 4 + value_length > length) return {K::GiveUp};
        const auto value = area.subspan(at + 4, value_length);
        // Family 1 is IPv4. Its value takes 8 bytes: a reserved byte, the family, two for the port
        // and four for the address.
        if (type == XOR_MAPPED_ADDRESS && value_length >= 8 && value[1] == 1) {
            // The port is sent XORed with the top half of the magic cookie. Bytes 0x3F 0x73 give
            // 0x3F73 ^ 0x2112 = 0x1E61, port 7777.
            return {K::Port, static_cast<std::uint16_t>((value[2] << 8 | value[3]) ^ 0x2112)};
        }
        // Values are padded to a multiple of four that the length field leaves out: a 5-byte value
        // takes 8, so the next attribute starts 12 bytes on.
        at += 4 + (value_length + 3) / 4 * 4;
    }
    return {};
}

// A NAT maps each local port separately, so the request must leave through the socket whose port
// is in question. Datagrams other than the answer are read and dropped here, so game traffic
// arriving during the probe is lost.
std::optional<std::uint16_t> probe_mapped_port(const game::protocol::NetworkSocket& socket,
                                               const std::vector<std::string>& stun_servers, quarn::Clock& clock) {
    // One transaction id serves all requests, so a late answer from an earlier server still
    // counts.
    std::array<std::uint8_t, 12> transaction{};
    if (RAND_bytes(transaction.data(), static_cast<int>(transaction.size())) != 1) return std::nullopt;
    std::vector<std::uint8_t> request{0x00, 0x01, 0x00, 0x00, MAGIC_COOKIE[0], MAGIC_COOKIE[1], MAGIC_COOKIE[2],
                                      MAGIC_COOKIE[3]};
    request.insert(request.end(), transaction.begin(), transaction.end());

    for (const auto& server : stun_servers) {
        auto resolved = SocketAddr::resolve(server);
        if (!resolved) continue;
        for (const auto& to : *resolved) {
            // read_stun_response takes only IPv4 mappings, so an IPv6 server could not give a
            // port.
            if (!to.is_ipv4()) continue;
            if (!socket.send_bytes_to(request, to)) continue;
            for (int i = 0; i < STUN_RECEIVES; ++i) {
                auto datagram = receive_within(socket, clock);
                if (!datagram) break;
                const StunVerdict v = read_stun_response(*datagram, transaction);
                if (v.kind == StunVerdict::Kind::Port) return v.port;
                // Ends the whole probe, including the servers not yet asked.
                if (v.kind == StunVerdict::Kind::GiveUp) return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> connection_banner(const std::optional<IpAddress>& lan, const std::optional<IpAddress>& public_ip,
                                           std::optional<std::uint16_t> mapped_port, std::uint16_t port) {
    std::vector<std::string> lines{std::string(RULE), " HOW PEOPLE CAN CONNECT:"};
    lines.push_back(lan ? fmt::format(" Same WiFi: {}:{}", lan->to_string(), port)
                        : std::string(" Same WiFi: not available \u2014 no network connection"));
    // The zero array stands in when there is no public address. The conditional yields a temporary
    // copy, which the const reference keeps alive to the end of the function.
    const auto& b = public_ip ? public_ip->bytes : std::array<std::uint8_t, 16>{};
    const bool v4 = public_ip && !public_ip->is_v6;
    if (!public_ip) {
        lines.emplace_back(" Internet: not available \u2014 this PC seems offline");
    } else if (v4 && b[0] == 100 && b[1] >= 64 && b[1] <= 127) {
        lines.emplace_back(" Internet: not available \u2014 your ISP uses shared IPs, use a mesh VPN instead");
    } else if (v4 && (b[0] == 10 || (b[0] == 172 && b[1] >= 16 && b[1] <= 31) || (b[0] == 192 && b[1] == 168))) {
        lines.emplace_back(" Internet: not available \u2014 you're on a VPN, turn it off or use a mesh VPN");
    } else if (lan && *lan == *public_ip) {
        // The machine holds the public address itself, so there is no translation and the probe
        // result is not consulted.
        lines.push_back(fmt::format(" Internet: {}:{}", public_ip->to_string(), port));
    } else if (!mapped_port) {
        lines.push_back(fmt::format(
            " Internet: {}:{} (couldn't auto-verify \u2014 forward port {} on your router if connections fail)",
            public_ip->to_string(), port, port));
    } else if (*mapped_port == port) {
        lines.push_back(fmt::format(" Internet: {}:{} (port {} confirmed forwarded)", public_ip->to_string(), port, port));
    } else {
        lines.push_back(fmt::format(" Internet: NOT reachable \u2014 port {} is not forwarded on your router", port));
        lines.push_back(fmt::format(" (NAT mapped outbound to external port {} instead of {})", *mapped_port, port));
        lines.push_back(fmt::format(" fix: forward UDP {} \u2192 this PC in your router's port-forwarding settings", port));
    }
    lines.emplace_back(RULE);
    return lines;
}

}  // namespace server
