// Joining a server: the remembered address, the sign-on drain against a fake
// server up to play, rejection and the accepted connection's rank snapshot.
#include <gtest/gtest.h>

#include "client/tests/support/session_fixture.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace session_signon_test {

using client::GameState;
using client_test_support::FakeServer;
using client_test_support::Session;
using game::PlayerId;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;
namespace messages = game::protocol::messages;

// Sets just the tick and the mode; a test fills in whatever else it checks. Comp matters for the
// rank notice: it makes my_ranks.comp the rank that counts after this baseline, and
// my_ranks.casual one that does not.
ServerMessage::BaselineSnapshot baseline(std::uint64_t tick) {
    ServerMessage::BaselineSnapshot b;
    b.tick.value = tick;
    b.match_state.mode = game::GameMode::Comp;
    return b;
}

TEST(NetSessionSignOn, AnAddressIsNormalisedAndRememberedFirst) {
    struct Case {
        const char* typed;
        const char* used;
    };
    // The rule turns on the ':' alone. An address without one gets port 27015 appended, and an
    // address with one is used as typed, so a bare IPv6 address ends up without a port.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1:27015"},
        {"127.0.0.1:27020", "127.0.0.1:27020"},
        {"::1", "::1"},  // contains ':', kept as typed
    };
    for (const auto& c : cases) {
        Session s(false);
        // No name on the command line: the settings' name signs on.
        s.game.config.player_name_given = false;
        s.game.settings.player_name = "Bob";
        s.game.initiate_server_connection(c.typed);
        EXPECT_EQ(s.game.config.server_addr, c.used) << c.typed;
        EXPECT_EQ(s.game.config.player_name, "Bob");
        EXPECT_EQ(s.game.game_state, GameState::Handshaking);
        // Fatal on failure, because front() on an empty list is undefined behaviour.
        ASSERT_FALSE(s.game.settings.recent_servers.empty());
        EXPECT_EQ(s.game.settings.recent_servers.front().address, c.used);
        EXPECT_TRUE(std::filesystem::exists("settings.json"));
    }
}

TEST(NetSessionSignOn, RecentServersKeepTheFiveNewestOnceEach) {
    Session s(false);
    s.game.settings.recent_servers.clear();
    // Six joins against a limit of five: after the loop the list is 6, 5, 4, 3, 2 and port 1 has
    // fallen off the end. Joining port 4 again moves its entry to the front instead of adding a
    // second one, which gives 4, 6, 5, 3, 2.
    for (int port = 1; port <= 6; ++port) s.game.initiate_server_connection(fmt::format("10.0.0.1:{}", port));
    s.game.initiate_server_connection("10.0.0.1:4");
    std::vector<std::string> kept;
    for (const auto& e : s.game.settings.recent_servers) kept.push_back(e.address);
    EXPECT_EQ(kept, (std::vector<std::string>{"10.0.0.1:4", "10.0.0.1:6", "10.0.0.1:5", "10.0.0.1:3", "10.0.0.1:2"}));
}

TEST(NetSessionSignOn, TheBaselineArrivingEightTimesIsAppliedOnceAndStartsPlay) {
    Session s;
    // The own id has to be known before the baseline arrives, otherwise the baseline is dropped
    // and play does not start.
    s.game.my_player_id = PlayerId{1};
    s.game.my_ranks.comp = {7, 120};
    s.game.settings.kick_list = {"cid-bad"};
    s.game.game_state = GameState::JoiningGame;
    auto b = baseline(500);
    // Player 2 is listed twice on purpose: the later entry wins, so 250 replaces 100.
    b.peer_money = {{PlayerId{2}, 100}, {PlayerId{3}, 300}, {PlayerId{2}, 250}};
    // Three pairs go in but two are kept, since an empty client id is not stored. "cid-bad" is
    // also on the kick list above, which ties the remembered mark to player 3 in this match.
    b.peer_client_ids = {{PlayerId{2}, "cid-good"}, {PlayerId{3}, "cid-bad"}, {PlayerId{4}, ""}};
    b.bomb_carrier = PlayerId{3};
    b.bomb_carrier_team = game::Team::Blue;
    b.money = 1234;
    b.bomb.timer = 12.0f;
    quarn::log::Capture log;
    // All eight copies carry sequence number 40, so the first is applied and the rest are
    // recognised as repeats. The single log line, single chat notice and single kick vote below
    // would each multiply if a repeat got through.
    s.server.send_reliable_repeated(40, ServerMessage(b), 8);
    s.drain();
    EXPECT_EQ(s.game.game_state, GameState::Playing);
    EXPECT_EQ(log.count("Applying BaselineSnapshot: tick=500 players=0"), 1u);
    ASSERT_EQ(s.game.chat_messages.size(), 1u);
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "You are the #7 best player in the world (of 120)");
    EXPECT_EQ(s.game.peer_money.at(PlayerId{2}), 250u);
    EXPECT_EQ(s.game.peer_money.at(PlayerId{3}), 300u);
    EXPECT_EQ(s.game.peer_client_ids.size(), 2u);
    EXPECT_EQ(s.game.bomb_carrier, PlayerId{3});
    EXPECT_EQ(s.game.bomb_state.timer, 12.0f);
    EXPECT_EQ(s.game.player.weapons.money, 1234u);
    EXPECT_EQ(s.game.game_phase, client::GamePhase::Warmup);
    // The marked client's mark goes out again under its new id.
    const auto sent = FakeServer::unwrap(s.server.receive_for(1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, ClientMessage(ClientMessage::KickVote{PlayerId{3}, true}));
}

TEST(NetSessionSignOn, NoRankNoticeForARankOfZero) {
    Session s;
    s.game.my_player_id = PlayerId{1};
    // my_ranks.comp stays at rank 0, and the baseline is for Comp. The casual rank of 9 must not
    // be announced in its place.
    s.game.my_ranks.casual = {9, 50};  // not the mode played
    s.server.send(ServerMessage(baseline(1)));
    s.drain();
    EXPECT_EQ(s.game.game_state, client::GameState::Playing);
    EXPECT_TRUE(s.game.chat_messages.empty());
}

TEST(NetSessionSignOn, ThreeHundredEnvelopesForgetTheFirstFortyFour) {
    Session s;
    // In batches the socket's receive buffer holds.
    for (std::uint32_t seq = 0; seq < 300; ++seq) {
        s.server.send_reliable(seq, ServerMessage(ServerMessage::ServerTick{game::Tick{seq}}));
        // Drains after envelopes 49, 99 and so on up to 299, so the last batch is handled too and
        // nothing is still waiting when the window is checked.
        if (seq % 50 == 49) s.drain();
    }
    // The window holds 256 ids. Of 0 to 299 the oldest 300 - 256 = 44 are gone (0 to 43), which
    // leaves 44 at the front.
    EXPECT_EQ(s.game.seen_event_ids.front(), 44u);
    EXPECT_EQ(s.game.seen_event_ids.size(), 256u);
    ServerMessage::MapInfo forgotten;
    forgotten.sha256[0] = 0x43;
    ServerMessage::MapInfo remembered;
    remembered.sha256[0] = 0x44;
    // 44 is sent first because the window is full: accepting 43 as new adds an id and pushes out
    // the oldest, which is 44. In the other order 44 would count as new as well.
    s.server.send_reliable(44, ServerMessage(remembered));
    s.server.send_reliable(43, ServerMessage(forgotten));
    s.drain();
    ASSERT_TRUE(s.game.server_map_sha256);
    // Envelope 43 was forgotten, so its reuse is applied as a new message and its hash is the one
    // that stays.
    EXPECT_EQ((*s.game.server_map_sha256)[0], 0x43);
}

TEST(NetSessionSignOn, MapInfoAndCareerRowsDuringTheDrain) {
    Session s;
    ServerMessage::MapInfo info;
    // The remaining bytes of the hash are zero. The log line prints the first four as hex, hence
    // "deadbeef".
    info.sha256 = {0xde, 0xad, 0xbe, 0xef};
    quarn::log::Capture log;
    s.server.send(ServerMessage(info));
    s.server.send(ServerMessage(ServerMessage::CareerWeapons{{messages::WeaponCareer{5}}}));
    s.server.send(ServerMessage(ServerMessage::CareerWeapons{}));  // empty: no change
    s.drain();
    EXPECT_EQ(log.count("MapInfo received during signon (sha256 prefix deadbeef)"), 1u);
    EXPECT_EQ(s.game.my_weapons.size(), 1u);
}

TEST(NetSessionSignOn, ARejectionLeavesForTheMainMenuAndSaysGoodbye) {
    Session s;
    s.game.game_state = GameState::JoiningGame;
    // Held input and a menu selection other than Play are set up beforehand, so the checks below
    // can tell a real reset from values that were simply never touched.
    s.game.input.forward = true;
    s.game.main_menu_selection = client::MainMenuOption::Quit;
    s.server.send(ServerMessage(ServerMessage::ConnectRejected{"banned"}));
    s.drain();
    EXPECT_EQ(s.game.game_state, GameState::MainMenu);
    EXPECT_EQ(s.game.main_menu_selection, client::MainMenuOption::Play);
    EXPECT_EQ(s.game.disconnect_notice, "banned");
    EXPECT_FALSE(s.game.network);
    EXPECT_FALSE(s.game.input.forward);
    // The network object is already gone here, so the goodbye must have been sent before it was
    // released. Releasing it first would leave the server without a Disconnect.
    EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(s.server.receive_for(1)), 1u);
}

// Before the server accepted us there is no own player for a baseline: it
// is dropped with one line and the sign-on goes on.
TEST(NetSessionSignOn, ABaselineBeforeTheOwnIdIsDroppedWithOneLine) {
    Session s;
    // Taken from the fixture instead of being named, since the test needs the state to stay the
    // same, whichever one it is.
    const auto before = s.game.game_state;
    s.server.send(ServerMessage(baseline(1)));
    quarn::ScopedFatalThrow fatal;
    quarn::log::Capture log;
    s.drain();
    EXPECT_EQ(log.count("Dropped a BaselineSnapshot that came before ConnectAccepted"), 1u);
    EXPECT_EQ(s.game.game_state, before);
    EXPECT_FALSE(s.game.my_player_id.has_value());
}

TEST(NetSessionSignOn, OnlyAnOfficialRankedServerWritesTheLocalCareer) {
    struct Case {
        const char* name;
        const char* address;
        bool ranked;
        bool unranked_match;
        bool written;
    };
    // The career is written when three conditions hold together: the server is ranked, the match
    // is not marked unranked, and the address counts as official, which loopback does. Each later
    // row breaks exactly one of them.
    const Case cases[] = {
        {"loopback ranked", "127.0.0.1:27015", true, false, true},
        {"unranked server", "127.0.0.1:27015", false, false, false},
        {"unranked match", "127.0.0.1:27015", true, true, false},
        {"not official", "192.0.2.7:27015", true, false, false},
    };
    for (const auto& c : cases) {
        Session s(false);
        s.game.config.server_addr = c.address;
        // The unranked mark is read from the game and not passed in, so it has to be set before
        // persist_connect_snapshot runs.
        s.game.unranked_match = c.unranked_match;
        messages::PlayerRanks ranks;
        ranks.comp = {3, 10};
        messages::CareerCard career;
        career.matches = 42;
        s.game.persist_connect_snapshot(ranks, career, c.ranked);
        // The ranked flag is remembered in every case, even where the career and ranks are not
        // taken over.
        EXPECT_EQ(s.game.server_ranked, c.ranked) << c.name;
        // Comparing with c.written checks both directions: 42 matches must be there when the case
        // writes, and must be absent when it does not.
        EXPECT_EQ(s.game.local_stats.career.matches == 42, c.written) << c.name;
        EXPECT_EQ(s.game.my_ranks.comp.rank == 3, c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(s.game.local_stats.updated_unix, 1'700'000'000u) << c.name;
            EXPECT_EQ(s.game.local_stats.player_name, "Alice") << c.name;
            EXPECT_TRUE(std::filesystem::exists("stats.json")) << c.name;
        }
    }
}

}  // namespace session_signon_test
