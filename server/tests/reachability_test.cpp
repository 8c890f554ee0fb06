/*
 * Checks how the server works out and reports the ways players can reach it: the banner text, the
 * public address taken from an HTTP answer, the LAN address and the port a STUN server sees. The
 * banner and the parsing are tested as plain functions over tables. The network paths run against
 * fakes on loopback, each on its own thread and on a port the system picks, so no outside service
 * is needed. A fake's thread is joined before the helper returns or the fake is gone, so each fake
 * must get the traffic it waits for.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/reachability.hpp"

namespace reachability_test {

using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
using server::IpAddress;

// Gives nothing for text that is neither kind, so a mistyped address in a table turns into "no
// address" rather than an error.
std::optional<IpAddress> ip(std::string_view text) {
    if (auto v4 = IpAddress::parse_v4(text)) return v4;
    return IpAddress::parse_v6(text);
}

TEST(ConnectionBanner, LinesFollowTheAddressesAndTheMappedPort) {
    const std::string rule(53, '=');
    const struct {
        const char* what;
        std::optional<IpAddress> lan, pub;
        // The outside port found for the game's port 27015; none means it could not be verified.
        std::optional<std::uint16_t> mapped;
        std::vector<std::string> middle;  // between the heading and the closing rule
    } cases[] = {
        {"offline", std::nullopt, std::nullopt, std::nullopt,
         {" Same WiFi: not available \u2014 no network connection",
          " Internet: not available \u2014 this PC seems offline"}},
        {"shared 100.64/10, even with a port", ip("192.168.1.5"), ip("100.64.1.1"), 27015,
         {" Same WiFi: 192.168.1.5:27015", " Internet: not available \u2014 your ISP uses shared IPs, use a mesh VPN instead"}},
        {"100.128 is public", std::nullopt, ip("100.128.0.1"), 27015,
         {" Same WiFi: not available \u2014 no network connection",
          " Internet: 100.128.0.1:27015 (port 27015 confirmed forwarded)"}},
        {"172.31 is private", std::nullopt, ip("172.31.0.1"), std::nullopt,
         {" Same WiFi: not available \u2014 no network connection",
          " Internet: not available \u2014 you're on a VPN, turn it off or use a mesh VPN"}},
        {"172.32 is public, unverified", std::nullopt, ip("172.32.0.1"), std::nullopt,
         {" Same WiFi: not available \u2014 no network connection",
          " Internet: 172.32.0.1:27015 (couldn't auto-verify \u2014 forward port 27015 on your router if connections "
          "fail)"}},
        {"public is the LAN address (IPv6)", ip("2001:db8::5"), ip("2001:db8::5"), 1234,
         {" Same WiFi: 2001:db8::5:27015", " Internet: 2001:db8::5:27015"}},
        {"another mapped port", ip("10.0.0.2"), ip("203.0.113.9"), 40000,
         {" Same WiFi: 10.0.0.2:27015", " Internet: NOT reachable \u2014 port 27015 is not forwarded on your router",
          " (NAT mapped outbound to external port 40000 instead of 27015)",
          " fix: forward UDP 27015 \u2192 this PC in your router's port-forwarding settings"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> want{rule, " HOW PEOPLE CAN CONNECT:"};
        want.insert(want.end(), k.middle.begin(), k.middle.end());
        want.push_back(rule);
        EXPECT_EQ(server::connection_banner(k.lan, k.pub, k.mapped, 27015), want);
    }
}

// The body starts after an empty line ended by CRLF, so an answer with bare line feeds has none.
// Spaces around the address are dropped, but a first line that is no address is not skipped: the
// address after the \xff line is not taken.
TEST(PublicAddress, TheFirstAddressLineOfTheBodyCounts) {
    const struct {
        std::string response;
        std::optional<IpAddress> want;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n203.0.113.7\n", ip("203.0.113.7")},
        {"HTTP/1.1 200 OK\r\n\r\n  203.0.113.7 \r\n", ip("203.0.113.7")},
        {"HTTP/1.1 200 OK\r\n\r\n2001:db8::1", ip("2001:db8::1")},
        {"HTTP/1.1 200 OK\r\n\r\n<html>203.0.113.7</html>\n", std::nullopt},
        {"HTTP/1.1 200 OK\n\n203.0.113.7\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\n\r\n\xff\n203.0.113.7\n", std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(server::public_ip_from_response(k.response), k.want) << k.response;
}

// An HTTP service on loopback that answers each connection with one body.
class FakeHttp {
public:
    // Listens before the thread starts, so a client may connect at once and wait in the queue
    // until the thread accepts it.
    explicit FakeHttp(std::vector<std::string> bodies) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Binding to port 0 let the system choose, so the real port has to be read back for
        // `service`.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 4);
        // The bodies move into the thread, which outlives the constructor's argument. It serves
        // one connection per body and then ends.
        thread_ = std::thread([this, bodies = std::move(bodies)] {
            for (const auto& body : bodies) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char buffer[2048];
                std::string request;
                // A request may arrive in pieces, so this reads on until the empty line that ends
                // the headers.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(n));
                }
                // Stored before the answer goes out, so a client that has read the answer finds
                // its request already here.
                requests.push_back(request);
                // No length is given; closing the connection is what marks the end of the body.
                const std::string response = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
                (void)::send(c, response.data(), response.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~FakeHttp() {
        // Waits until each body has been served, so a test must make as many connections as it
        // gave bodies. The socket closes only afterwards, as the thread still accepts on it.
        thread_.join();
        ::close(fd_);
    }
    std::string service() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> requests;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST(PublicAddress, AServiceWithoutAnAddressPassesToTheNext) {
    std::optional<IpAddress> got;
    std::vector<std::string> first_requests;
    {
        // Both fakes end with this block, which needs the fetch to have reached the second service
        // too.
        FakeHttp html({"<html>hello</html>"}), plain({"198.51.100.4\n"});
        server::ReachabilitySettings settings{{html.service(), plain.service()}, {}, {}};
        got = server::fetch_public_ip(settings);
        first_requests = html.requests;
    }
    EXPECT_EQ(got, ip("198.51.100.4"));
    ASSERT_EQ(first_requests.size(), 1u);
    EXPECT_EQ(first_requests[0],
              "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: tarvex-server\r\nConnection: close\r\n\r\n");
}

TEST(LanAddress, LoopbackRoutesGiveNone) {
    // The local end of a route to loopback is itself a loopback address, which is no use to other
    // machines on the network.
    EXPECT_EQ(server::primary_lan_ip({{}, {}, {"127.0.0.1:80", "[::1]:80"}}), std::nullopt);
}

// A STUN server on loopback that answers each request with the datagrams
// the test makes from it.
using Replies = std::vector<std::vector<std::uint8_t>>;
using Reply = std::function<Replies(std::span<const std::uint8_t> request)>;

// Builds a STUN success response: type 0x0101, the length of the attributes with the high byte
// first, then the attributes as given, well formed or not.
std::vector<std::uint8_t> response(std::span<const std::uint8_t> request, std::vector<std::uint8_t> attributes) {
    // A request shorter than its header has no transaction id to echo.
    if (request.size() < 20) return {};
    std::vector<std::uint8_t> d{0x01, 0x01, static_cast<std::uint8_t>(attributes.size() >> 8),
                                static_cast<std::uint8_t>(attributes.size())};
    // Bytes 4 to 19 are the magic cookie and the transaction id, which the asker uses to match an
    // answer to its request.
    d.insert(d.end(), request.begin() + 4, request.begin() + 20);
    d.insert(d.end(), attributes.begin(), attributes.end());
    return d;
}

// An XOR-MAPPED-ADDRESS attribute with an 8-byte IPv4 value. The port is sent XORed with the top
// half of the magic cookie: 27015 is 0x6987 and goes out as 0x4895.
std::vector<std::uint8_t> xor_mapped(std::uint16_t port) {
    const std::uint16_t x = port ^ 0x2112;
    return {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x),
            1, 2, 3, 4};
}

// Runs the real probe against a fake server that answers only the first request, sending all its
// replies at once and in order; a repeated request gets nothing.
std::optional<std::uint16_t> probe_against(Reply reply) {
    NetworkSocket stun = NetworkSocket::bind("127.0.0.1:0").value();
    NetworkSocket game_socket = NetworkSocket::bind("127.0.0.1:0").value();
    std::thread fake([&] {
        for (;;) {
            auto got = stun.recv_bytes();
            if (!got) return;
            // No datagram has come yet, so the thread gives way and asks again.
            if (!*got) {
                std::this_thread::yield();
                continue;
            }
            if ((*got)->bytes.empty()) return;  // the test is done
            for (const auto& d : reply((*got)->bytes)) (void)stun.send_bytes_to(d, (*got)->from);
            return;
        }
    });
    const std::string where = "127.0.0.1:" + std::to_string(stun.local_addr()->port());
    auto port = server::probe_mapped_port(game_socket, {where}, quarn::system_clock());
    // The thread uses this function's sockets and `reply` by reference, so it has to end before
    // they go.
    fake.join();
    return port;
}

// The bad attribute claims 9 bytes where 8 follow. The 493 zero bytes make a datagram of 513 with
// the header, and the good answer sent after it is not used.
TEST(StunProbe, ResponsesDecideTheMappedPort) {
    const struct {
        const char* what;
        Reply reply;
        std::optional<std::uint16_t> want;
    } cases[] = {
        {"a mapped port", [](std::span<const std::uint8_t> r) -> Replies { return Replies{response(r, xor_mapped(27015))}; }, 27015},
        {"another transaction first",
         [](std::span<const std::uint8_t> r) -> Replies {
             auto stranger = response(r, xor_mapped(1111));
             // Byte 8 is the first of the transaction id, so this answer belongs to no request of
             // the probe, which must pass over it and take 40000.
             stranger[8] ^= 0xff;
             return Replies{stranger, response(r, xor_mapped(40000))};
         },
         40000},
        {"three answers without the attribute",
         [](std::span<const std::uint8_t> r) -> Replies {
             // A well-formed attribute of another type with no value. After three such answers the
             // probe has given up, so port 5 in the fourth is not reported.
             auto none = response(r, {0x80, 0x22, 0x00, 0x00});
             return Replies{none, none, none, response(r, xor_mapped(5))};
         },
         std::nullopt},
        {"an attribute running past the length",
         [](std::span<const std::uint8_t> r) -> Replies { return Replies{response(r, {0x00, 0x20, 0x00, 0x09, 0, 1, 2, 3, 4, 5, 6, 7})}; },
         std::nullopt},
        {"a length of 493",
         [](std::span<const std::uint8_t> r) -> Replies { return Replies{response(r, std::vector<std::uint8_t>(493, 0)), response(r, xor_mapped(5))}; },
         std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(probe_against(k.reply), k.want);
    }
}

}  // namespace reachability_test
