// The server browser against fake servers on loopback, on the game's own
// elapsed-time clock: which addresses are pinged, which replies count, and
// what the rows and keys then do.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/tests/game_test_support.hpp"
#include "client/ui/server_browser.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/network_socket.hpp"

namespace server_browser_test {

using client::ServerBrowserOption;
using client::ServerEntry;
using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;
using quarn::KeyCode;
namespace browser = client::server_browser;

// Loopback delivery is synchronous: a datagram sent is waiting on return.
struct FakeServer {
    // Port 0 lets the system pick a free port, so several fake servers can run in one test;
    // address() reads the chosen port back.
    NetworkSocket socket = NetworkSocket::bind("127.0.0.1:0").value();
    // take() appends here and nothing clears it, so a later answer() replies again to pings taken
    // long before, with their old nonces.
    std::vector<std::pair<SocketAddr, std::uint64_t>> pings;

    std::string address() const { return fmt::format("127.0.0.1:{}", socket.local_addr().value().port()); }
    // Takes the waiting pings; gives how many came.
    std::size_t take() {
        std::size_t n = 0;
        // Drains the socket until a receive fails or finds nothing waiting, so a following take()
        // counts just the pings sent since.
        for (;;) {
            auto got = socket.recv_bytes();
            if (!got || !*got) return n;
            auto plain = NetworkSocket::decompress_wire_bytes((*got)->bytes);
            auto m = game::protocol::wire::decode<ClientMessage>(plain.value()).value();
            pings.emplace_back((*got)->from, std::get<ClientMessage::Ping>(m.value).sent_at_ms);
            ++n;
        }
    }
    // Sends one Pong for each ping taken so far, so without a take() first it sends nothing. An
    // echo_xor of 0 returns the nonce unchanged; 1 flips its lowest bit and makes it wrong.
    void answer(std::string name, std::uint8_t players = 3, std::uint8_t capacity = 10, std::uint64_t echo_xor = 0) {
        for (const auto& [to, nonce] : pings)
            ASSERT_TRUE(socket.send_to(ServerMessage{ServerMessage::Pong{players, capacity, name, nonce ^ echo_xor}}, to));
    }
};

struct Browser : ::testing::Test {
    game_test_support::GameFixture fixture;
    client::Game game;

    Browser() {
        client::ClientConfig config;
        // A loopback address, so a client built here has no outside host to ask for updates.
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        // Each test starts with no favourites, no text field open and the browser on screen,
        // whatever the build left behind.
        game.settings.favorite_servers.clear();
        game.text_input_active = game.editing_player_name = game.force_name_entry = false;
        game.game_state = client::GameState::ServerBrowser;
    }
    // Sets the clock by hand before the step, so seconds of probing pass without any waiting and
    // the time limits can be met exactly.
    void step_at(float t) {
        game.elapsed_time = t;
        browser::run_probe_step(game);
    }
    // Dereferences probe_socket, so call it after a probe step has run, as its one caller does.
    SocketAddr client_addr() const {
        return SocketAddr::parse(fmt::format("127.0.0.1:{}", (*game.probe_socket)->local_addr().value().port()))
            .value();
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : browser::generate_server_browser_lines(game)) out.push_back(l.text);
        return out;
    }
    // Compares whole lines, so the marker column, the favourite star and the spacing are all part
    // of what is checked.
    bool has_line(const std::string& text) const {
        const auto t = texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
};

TEST_F(Browser, NetWhatIsPingedOncePerPass) {
    FakeServer a, eleventh;
    auto& recent = game.settings.recent_servers;
    // The first address, the host name and eight fillers take the first ten places, which leaves
    // the last server at index 10, outside the part of the recent list that is pinged.
    recent = {{a.address(), {}}, {"game.example.org:27015", {}}};
    for (int i = 0; i < 8; ++i) recent.push_back({fmt::format("filler{}.example.org", i), {}});
    recent.push_back({eleventh.address(), {}});
    game.settings.favorite_servers = {{a.address(), {}}};
    step_at(0.0f);
    // This address is in both lists and still gets one ping.
    EXPECT_EQ(a.take(), 1u);
    EXPECT_EQ(eleventh.take(), 0u);
    // A host name gets no probe, so its row reads Offline at once and does not pass through
    // Checking.
    EXPECT_FALSE(game.probe_sent_at.contains("game.example.org:27015"));
    EXPECT_FALSE(game.probe_sent_at.contains(eleventh.address()));
    EXPECT_TRUE(has_line("  Offline  game.example.org:27015"));
    EXPECT_TRUE(has_line("  Checking* " + a.address()));
    // Not before five seconds; the first time is kept.
    step_at(4.9f);
    EXPECT_EQ(a.take(), 0u);
    step_at(5.0f);
    EXPECT_EQ(a.take(), 1u);
    // The ping at 5.0 must not overwrite the first time. At 6.5 the server has then been silent
    // for 6.5 seconds and turns Offline; counted from 5.0 it would be 1.5 seconds and still
    // Checking.
    EXPECT_EQ(game.probe_sent_at.at(a.address()), 0.0f);
    step_at(6.5f);
    EXPECT_TRUE(has_line("  Offline* " + a.address()));
    // An eleventh recent server is pinged when it is also a favourite.
    game.settings.favorite_servers.push_back({eleventh.address(), {}});
    // Five seconds after the pass at 5.0, so the next pass is due.
    step_at(10.0f);
    EXPECT_EQ(eleventh.take(), 1u);
}

TEST_F(Browser, NetRepliesMakeServersOnlineUntilStale) {
    FakeServer a, b;
    // The silent server is listed first on purpose: the order can change only through the other
    // one coming online.
    game.settings.favorite_servers = {{b.address(), {}}, {a.address(), {}}};
    step_at(0.0f);
    a.take();
    b.take();
    game.elapsed_time = 10.0f;
    a.answer("Alpha");
    step_at(10.0f);
    // The online server moves ahead of the one that never replied, against the order of the
    // favourites.
    EXPECT_EQ(browser::build_server_list(game), (std::vector<std::string>{a.address(), b.address()}));
    EXPECT_TRUE(has_line("  Online* Alpha (" + a.address() + ") 3/10"));
    // Passes at 15.0 and 16.5; only the second finds the reply over 6 s old.
    game.last_probe_time = -10.0f;
    step_at(15.0f);
    EXPECT_TRUE(game.server_status.at(a.address()).online);
    // Makes a pass due again at once. With the last pass at 15.0, the next would otherwise wait
    // until 20.0.
    game.last_probe_time = -10.0f;
    step_at(16.5f);
    EXPECT_FALSE(game.server_status.at(a.address()).online);
    // Going offline keeps the learned name, while the row falls back to its place in the
    // favourites.
    EXPECT_EQ(game.server_status.at(a.address()).server_name, "Alpha");
    EXPECT_EQ(browser::build_server_list(game), (std::vector<std::string>{b.address(), a.address()}));
}

TEST_F(Browser, NetNamesAreLearnedAndSavedOnce) {
    quarn::log::Capture log;
    FakeServer a;
    game.settings.favorite_servers = {{a.address(), {}}};
    game.settings.recent_servers = {{a.address(), "Old"}};
    step_at(0.0f);
    a.take();
    a.answer("Alpha");
    step_at(1.0f);
    // One reply updates the name in both lists, replacing a missing name and an old one, and the
    // two changes share a single save.
    EXPECT_EQ(game.settings.favorite_servers[0].name, "Alpha");
    EXPECT_EQ(game.settings.recent_servers[0].name, "Alpha");
    EXPECT_EQ(log.count("Saved settings to"), 1u);
    // The same name again changes nothing, so the settings are not written.
    a.answer("Alpha");
    step_at(2.0f);
    EXPECT_EQ(log.count("Saved settings to"), 1u);
    // An empty name is stored as no name at all, and since that is a change it is saved.
    a.answer("");
    step_at(3.0f);
    EXPECT_EQ(game.settings.favorite_servers[0].name, std::nullopt);
    EXPECT_EQ(log.count("Saved settings to"), 2u);

    // A long name with a line break: cleaned before it is stored or shown.
    const std::string long_name = "Bad\nName" + std::string(192, 'x');
    // 200 bytes in all. Dropping the line break leaves 199, and the cut at 64 keeps the 7 of
    // BadName and 57 of the x's.
    a.answer(long_name);
    step_at(4.0f);
    const std::string want = "BadName" + std::string(57, 'x');
    EXPECT_EQ(game.server_status.at(a.address()).server_name, want);
    EXPECT_EQ(game.settings.favorite_servers[0].name, want);
}

TEST_F(Browser, NetOnlyTheProbedAddressWithItsNonceCounts) {
    FakeServer a, spoofer;
    game.settings.favorite_servers = {{a.address(), {}}};
    step_at(0.0f);
    a.take();
    // The nonce sent to a, replayed from elsewhere, and a wrong nonce from a.
    spoofer.pings = a.pings;
    spoofer.answer("Spoof");
    a.answer("Wrong", 1, 2, 1);
    // A datagram that does not decode is dropped alone.
    const std::uint8_t junk[] = {0xff, 0x00, 0x13};
    // Sent from the probed server's own socket, so the source address is right and the decoding
    // alone fails.
    ASSERT_TRUE(a.socket.send_bytes_to(junk, client_addr()));
    // Queued behind the bad datagrams and read in the same step, so it arrives only if none of
    // them stops the reading.
    a.answer("Real");
    step_at(1.0f);
    EXPECT_EQ(game.server_status.size(), 1u);
    EXPECT_EQ(game.server_status.at(a.address()).server_name, "Real");
    EXPECT_FALSE(game.server_status.contains(spoofer.address()));
    // Nonces differ by address, so one server's nonce does not fit another.
    EXPECT_NE(browser::probe_nonce(a.address()), browser::probe_nonce(spoofer.address()));
}

TEST(ServerBrowserNames, CleanedAndCut) {
    // Control characters go, including the two-byte U+0085, whose neighbouring spaces both stay.
    // The limit is 64 bytes, not characters, and no character is split: 63 + 3 bytes drops the
    // euro sign whole, while 62 + 2 fits exactly and loses the z.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"tab\there\x7f", "tabhere"},
        {"c1 \xc2\x85 gone", "c1  gone"},
        {std::string(63, 'a') + "\u20ac", std::string(63, 'a')},
        {std::string(62, 'a') + "\u00e9" + "z", std::string(62, 'a') + "\u00e9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(browser::clean_server_name(in), out) << in;
}

TEST_F(Browser, KeysMoveConnectAndToggleFavourites) {
    quarn::log::Capture log;
    game.settings.recent_servers = {{"10.0.0.5:27015", {}}};
    game.settings.favorite_servers = {{"10.0.0.5", {}}};
    // The capacity of 0 makes the rows show the bare player count, 1, with no slash.
    game.server_status["10.0.0.5:27015"] = client::ServerStatus{true, 1, 0, "Five", 0.0f};
    // Two rows, one status: both normalise to the same address.
    EXPECT_TRUE(has_line("  Online* Five (10.0.0.5) 1"));
    EXPECT_TRUE(has_line("  Online  Five (10.0.0.5:27015) 1"));
    // Up from the address field at the top wraps round to Back at the bottom.
    game.process_server_browser_input(KeyCode::ArrowUp);
    EXPECT_EQ(game.server_browser_selection, ServerBrowserOption::back());
    game.process_server_browser_input(KeyCode::ArrowUp);
    EXPECT_EQ(game.server_browser_selection, ServerBrowserOption::server(1));
    EXPECT_EQ(texts()[texts().size() - 2], "[Enter] Connect [F] Fav [Del] Remove [Esc] Back");
    game.process_server_browser_input(KeyCode::KeyF);
    EXPECT_EQ(game.settings.favorite_servers.size(), 2u);
    game.process_server_browser_input(KeyCode::KeyF);
    EXPECT_EQ(game.settings.favorite_servers.size(), 1u);
    // Adding and removing the favourite each write the settings.
    EXPECT_EQ(log.count("Saved settings to"), 2u);
    game.process_server_browser_input(KeyCode::Delete);
    EXPECT_EQ(game.settings.recent_servers.size(), 1u);

    // The address field: Space edits, Down keeps the typed text and moves on.
    game.server_browser_selection = ServerBrowserOption::direct_connect();
    game.direct_connect_address.clear();
    // With the empty address field selected, F adds no favourite and Enter does not connect.
    game.process_server_browser_input(KeyCode::KeyF);
    EXPECT_EQ(game.settings.favorite_servers.size(), 1u);
    game.process_server_browser_input(KeyCode::Enter);
    EXPECT_EQ(game.game_state, client::GameState::ServerBrowser);
    game.process_server_browser_input(KeyCode::Space);
    ASSERT_TRUE(game.text_input_active);
    // The key code is the same for each character; the text comes from the character argument.
    for (char c : std::string("10.1.1.1")) game.process_text_input_for_fields(KeyCode::KeyA, char32_t(c));
    EXPECT_EQ(texts()[2], "> [ 10.1.1.1_]");
    game.process_text_input_for_fields(KeyCode::ArrowDown, std::nullopt);
    EXPECT_FALSE(game.text_input_active);
    EXPECT_EQ(game.direct_connect_address, "10.1.1.1");
    EXPECT_EQ(game.server_browser_selection, ServerBrowserOption::server(0));
    // Connects to the selected row, not to the address just typed. Either row gives this result,
    // as the address without a port gains 27015.
    game.process_server_browser_input(KeyCode::Enter);
    EXPECT_EQ(game.game_state, client::GameState::Handshaking);
    EXPECT_EQ(game.config.server_addr, "10.0.0.5:27015");
}

TEST_F(Browser, EmptyListAndNotice) {
    game.disconnect_notice = "Lost connection\nServer closed";
    const auto t = texts();
    // The notice is split at its line break and followed by a blank line, which moves the address
    // field from index 2 to index 5.
    const std::vector<std::string> top(t.begin(), t.begin() + 6);
    EXPECT_EQ(top, (std::vector<std::string>{"SERVER BROWSER", "", "Lost connection", "Server closed", "",
                                             "> [ 127.0.0.1:27015 ]"}));
    EXPECT_TRUE(has_line(" (no servers yet)"));
    // With no server rows, Down goes from the address field straight to Back.
    game.process_server_browser_input(KeyCode::ArrowDown);
    EXPECT_EQ(game.server_browser_selection, ServerBrowserOption::back());
    game.process_server_browser_input(KeyCode::Enter);
    EXPECT_EQ(game.game_state, client::GameState::MainMenu);
}

}  // namespace server_browser_test
