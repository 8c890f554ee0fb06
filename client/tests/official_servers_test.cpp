/*
 * Takes the official server list from raw text to a decision about one address: parsing, building
 * the URL, fetching and matching. A fetch delivers its list through the channel held in `rx`,
 * `pump` moves a waiting list into `addresses`, and `is_official` checks against that. Some tests
 * set these fields directly; the others fetch from a local fake HTTP server and call `await_list`
 * before `pump`, so that `pump` is sure to find the result. Warnings are part of the expected
 * outcome, so the log capture has to exist before the call it observes.
 */
#include "client/net/official_servers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/tests/support/fake_http_server.hpp"
#include "foundation/log/log.hpp"

namespace official_servers_test {

using client::OfficialServers;
using client_test_support::FakeHttpServer;
using testing::ElementsAre;

// A host name the resolver refuses by its form, so no lookup leaves the machine.
const std::string UNRESOLVABLE = "no!such!host:27015";

// An entry without a port is refused even though the same address with a port was accepted.
// Accepted entries keep the order of their first appearance, and the last line counts without a
// newline after it.
TEST(OfficialServersList, LinesCommentsAndDuplicates) {
    quarn::log::Capture log;
    auto list = client::official_servers::parse_list(
        "203.0.113.7:27015   # main\r\n"
        "# only a comment\r\n"
        "   \r\n"
        "\n"
        "[2001:db8::1]:27016\r\n"
        "203.0.113.7:27015\n"
        "203.0.113.7\n" +
        UNRESOLVABLE +
        "\n"
        "127.0.0.1:27015\n"
        "198.51.100.2:1");
    EXPECT_THAT(list, ElementsAre("203.0.113.7:27015", "[2001:db8::1]:27016", "127.0.0.1:27015", "198.51.100.2:1"));
    EXPECT_EQ(log.count("Official server list: cannot resolve '203.0.113.7'"), 1u);
    EXPECT_EQ(log.count("Official server list: cannot resolve '" + UNRESOLVABLE + "'"), 1u);
    // The total proves that the comment lines, the blank lines and the duplicate were dropped
    // without a warning.
    EXPECT_EQ(log.count("cannot resolve"), 2u);
    EXPECT_TRUE(client::official_servers::parse_list("").empty());
    EXPECT_TRUE(client::official_servers::parse_list("# a\n#b\n").empty());
}

TEST(OfficialServersList, UrlDropsEveryTrailingSlash) {
    for (std::string_view base : {"http://h", "http://h/", "http://h///"})
        EXPECT_EQ(client::official_servers::list_url(base), "http://h/servers.txt") << base;
}

TEST(OfficialServersList, WhoIsOfficial) {
    OfficialServers s;
    s.addresses = {"203.0.113.7:27015", "[2001:db8::1]:27016"};
    struct Case {
        std::string address;
        bool official;
    };
    // Loopback is official on any port without being listed. Every other address must match an
    // entry including its port, and the IPv4-mapped IPv6 form does not match the plain IPv4 entry.
    const Case cases[] = {
        {"127.0.0.1:27015", true},
        {"127.5.6.7:1", true},
        {"[::1]:27015", true},
        {"localhost:27015", true},
        {"192.0.2.1:27015", false},
        {"203.0.113.7:27015", true},
        {"203.0.113.7:27016", false},
        {"[::ffff:203.0.113.7]:27015", false},
        {"[2001:db8::1]:27016", true},
        {"[2001:db8::1]:27015", false},
        {"203.0.113.7", false},
        {UNRESOLVABLE, false},
    };
    for (const auto& c : cases) EXPECT_EQ(s.is_official(c.address), c.official) << c.address;
    EXPECT_EQ(client::debug_string(s),
              "OfficialServers { addresses: [\"203.0.113.7:27015\", \"[2001:db8::1]:27016\"], rx: None, requested: "
              "false }");
}

TEST(OfficialServersList, PumpReplacesWholly) {
    quarn::log::Capture log;
    OfficialServers s;
    s.addresses = {"192.0.2.9:1"};
    s.pump();  // nothing requested: nothing changes
    auto [tx, rx] = quarn::channel<std::vector<std::string>>();
    s.rx = std::move(rx);
    // The channel is open but empty here, so the old list has to stay.
    s.pump();
    EXPECT_THAT(s.addresses, ElementsAre("192.0.2.9:1"));
    (void)tx.send({"203.0.113.7:27015", "198.51.100.2:1"});
    s.pump();
    EXPECT_THAT(s.addresses, ElementsAre("203.0.113.7:27015", "198.51.100.2:1"));
    EXPECT_TRUE(log.contains("Official servers: 203.0.113.7:27015, 198.51.100.2:1"));
    (void)tx.send({});
    // An empty list is still a delivery: it clears the addresses, but it writes no log line, so
    // the count below stays at one.
    s.pump();
    EXPECT_TRUE(s.addresses.empty());
    EXPECT_EQ(log.count("Official servers:"), 1u);
}

// Waits for the fetch thread's one list, then lets `pump` take it.
void await_list(OfficialServers& s) {
    // Blocking on the receiver uses up the list, so it is sent again through a new channel for
    // `pump` to read. `rx` must already be set, which means `start_fetch` comes first.
    auto source = std::move(*s.rx);
    auto [tx, rx] = quarn::channel<std::vector<std::string>>();
    if (auto list = source.recv()) (void)tx.send(std::move(*list));
    s.rx = std::move(rx);
}

TEST(NetOfficialServers, FetchedOnceAndKeptForTheRun) {
    FakeHttpServer server;
    server.route("/servers.txt", {200, "203.0.113.7:27015 # main\r\n203.0.113.7:27015\r\n"});
    quarn::log::Capture log;
    OfficialServers s;
    // The extra slashes must not reach the request path, or the fake server's route would not
    // match.
    s.start_fetch(server.base_url() + "//");
    s.start_fetch(server.base_url());
    EXPECT_TRUE(s.requested);
    await_list(s);
    s.pump();
    EXPECT_THAT(s.addresses, ElementsAre("203.0.113.7:27015"));
    EXPECT_TRUE(log.contains("Official servers: 203.0.113.7:27015"));
    EXPECT_TRUE(s.is_official("203.0.113.7:27015"));
    // Even with the list already delivered, another start makes no request; the count of one
    // covers all three calls.
    s.start_fetch(server.base_url());
    EXPECT_EQ(server.requests("/servers.txt"), 1);
}

TEST(NetOfficialServers, FailuresDeliverAnEmptyListOnce) {
    struct Case {
        FakeHttpServer::Route route;
        // Empty where the answer is a valid list with no entries, for which no warning is looked
        // for.
        std::string warning;
        // Short only where the fake never answers.
        std::chrono::milliseconds time_limit = OfficialServers::FETCH_TIME_LIMIT;
    };
    // The 70000 '#' characters would parse as one comment and also give an empty list, so only the
    // warning shows that the 65536-byte limit stopped the body.
    const Case cases[] = {
        {{404, "missing"}, "/servers.txt: status code 404"},
        {{200, ""}, ""},
        {{200, "# nothing here\n"}, ""},
        {{200, std::string(70000, '#')}, "): body larger than 65536 bytes"},
        {{200, "", FakeHttpServer::Mode::Stall}, "): Timeout was reached", std::chrono::milliseconds(300)},
    };
    for (const auto& c : cases) {
        FakeHttpServer server;
        server.route("/servers.txt", c.route);
        quarn::log::Capture log;
        OfficialServers s;
        s.start_fetch(server.base_url(), c.time_limit);
        await_list(s);
        s.pump();
        EXPECT_TRUE(s.addresses.empty());
        EXPECT_FALSE(log.contains("Official servers:"));
        if (!c.warning.empty()) {
            EXPECT_TRUE(log.contains("Official server list unavailable (" + server.base_url() + "/servers.txt)"));
            EXPECT_TRUE(log.contains(c.warning)) << c.warning;
        }
        // A failed fetch counts as the run's one fetch: starting again must not reach the server.
        s.start_fetch(server.base_url());
        s.pump();
        EXPECT_EQ(server.requests("/servers.txt"), 1);
    }
}

}  // namespace official_servers_test
