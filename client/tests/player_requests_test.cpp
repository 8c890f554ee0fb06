// The player's requests as the fake server receives them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client/tests/support/session_fixture.hpp"
#include "foundation/log/log.hpp"

namespace player_requests_test {

using client_test_support::FakeServer;
using client_test_support::Session;
using game::PlayerId;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ReportReason;
using game::protocol::messages::ServerMessage;
using game::weapon::WeaponType;

// Calls the game's request methods directly and checks each from three sides: local state and chat
// line, log output, and the messages that reach the fake server. Requests builds on Session and
// adds what the methods look up: the local player's id, and a client id and name for Bob. The
// tests act first and read the wire last through sent(), which asks for a stated number of
// messages; refused requests are checked by an empty receive instead.
constexpr PlayerId kMe{1};
constexpr PlayerId kBob{2};

// Reads relative to the current directory. A missing file gives an empty string, so the kick test
// first finds the id in the text and only then checks that it has gone.
std::string settings_text() {
    std::ifstream in("settings.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Callers assert the size before indexing, so a short result ends the test instead of reading past
// the end.
std::vector<FakeServer::Unwrapped> sent(Session& s, std::size_t count) {
    return FakeServer::unwrap(s.server.receive_for(count));
}

struct Requests : Session {
    Requests() {
        game.my_player_id = kMe;
        game.peer_client_ids[kBob] = "cid-bob";
        game.name_cache[kBob] = "Bob";
    }
};

TEST(NetRequests, AKickMarkTogglesAndIsSavedEachTime) {
    Requests s;
    // The saved mark is keyed by client id, while the message sent to the server carries the
    // player id.
    s.game.toggle_kick_vote(kBob);
    EXPECT_TRUE(s.game.settings.kick_list.contains("cid-bob"));
    EXPECT_NE(settings_text().find("cid-bob"), std::string::npos);
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "Marked Bob for kick — persists until you unmark them");
    s.game.toggle_kick_vote(kBob);
    EXPECT_FALSE(s.game.settings.kick_list.contains("cid-bob"));
    EXPECT_EQ(settings_text().find("cid-bob"), std::string::npos);
    // Index 0 holds the newest chat line: the second toggle's text is found where the first one's
    // was.
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "Unmarked Bob — kick withdrawn");
    const auto out = sent(s, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].message, ClientMessage(ClientMessage::KickVote{kBob, true}));
    EXPECT_EQ(out[1].message, ClientMessage(ClientMessage::KickVote{kBob, false}));
    EXPECT_TRUE(out[0].seq && out[1].seq);
}

TEST(NetRequests, AKickMarkWithoutAClientIdIsRefused) {
    Requests s;
    quarn::log::Capture log;
    // Requests registers a client id for Bob only, so player 5 has none to store in the kick list.
    s.game.toggle_kick_vote(PlayerId{5});
    EXPECT_EQ(log.count("KICK ignored: no client_id known yet for player #5"), 1u);
    EXPECT_TRUE(s.game.settings.kick_list.empty());
    EXPECT_TRUE(s.server.receive().empty());
}

TEST(NetRequests, AReportIsFiledThenWithdrawnOnceTheServerHasIt) {
    Requests s;
    s.game.send_player_report(kBob, ReportReason::Cheating);
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "Reported Bob for cheating");
    // After this status the same Cheating call withdraws (false), yet Toxic is still filed (true):
    // reports are tracked per reason, not per player.
    s.game.handle_report_status(kBob, 1);
    s.game.send_player_report(kBob, ReportReason::Cheating);
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "Withdrew report of Bob for cheating");
    s.game.send_player_report(kBob, ReportReason::Toxic);
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "Reported Bob for toxic behavior");
    const auto out = sent(s, 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].message, ClientMessage(ClientMessage::ReportPlayer{kBob, ReportReason::Cheating, true}));
    EXPECT_EQ(out[1].message, ClientMessage(ClientMessage::ReportPlayer{kBob, ReportReason::Cheating, false}));
    EXPECT_EQ(out[2].message, ClientMessage(ClientMessage::ReportPlayer{kBob, ReportReason::Toxic, true}));
}

TEST(NetRequests, NoPeerRequestsFromObserversBotsOrAtOneself) {
    for (int who = 0; who < 3; ++who) {
        Requests s;
        // Starting with one mark catches a change either way: toggling Bob would leave 0 entries,
        // and toggling oneself would leave 2.
        s.game.settings.kick_list = {"cid-bob"};
        PlayerId target = kBob;
        if (who == 0) s.game.observer = true;
        if (who == 1) s.game.test_player.emplace().bot_brain.emplace();
        if (who == 2) {
            target = kMe;
            // With a client id for oneself, the refusal can't come from the missing-id check.
            s.game.peer_client_ids[kMe] = "cid-me";
        }
        s.game.toggle_kick_vote(target);
        s.game.send_player_report(target, ReportReason::Toxic);
        // The id passed here is in the kick list, so an absent mark can't explain the silence.
        s.game.reassert_kick_vote(target, "cid-bob");
        EXPECT_TRUE(s.game.chat_messages.empty()) << who;
        EXPECT_EQ(s.game.settings.kick_list.size(), 1u) << who;
        EXPECT_TRUE(s.server.receive().empty()) << who;
    }
}

TEST(NetRequests, BuyingAndRefunding) {
    Requests s;
    quarn::log::Capture log;
    s.game.offhand_modifier_held = true;
    s.game.buy_weapon(WeaponType::Rifle);
    s.game.buy_weapon(WeaponType::Bomb);  // cannot be bought
    EXPECT_EQ(log.count("Requesting buy for slot 4 -> OFFHAND (awaiting server)"), 1u);
    s.game.refund_weapon(WeaponType::Rifle);  // not bought this round
    EXPECT_EQ(log.count("Refund for slot 4 ignored (not refundable)"), 1u);
    s.game.my_refundable_slots = {4};
    s.game.refund_weapon(WeaponType::Rifle);
    // Four calls give two messages. Had the bomb purchase or the early refund been sent, out[1]
    // would not be the accepted refund.
    const auto out = sent(s, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].message, ClientMessage(ClientMessage::BuyWeapon{4, true}));
    EXPECT_TRUE(out[0].seq);
    EXPECT_EQ(out[1].message, ClientMessage(ClientMessage::RefundWeapon{4}));
    EXPECT_FALSE(out[1].seq);
}

TEST(NetRequests, ReadyOrWithShiftTheShortStartConsent) {
    Requests s;
    s.game.toggle_ready_or_short_consent();
    s.game.shift_held = true;
    s.game.toggle_ready_or_short_consent();
    EXPECT_TRUE(s.game.is_ready);
    EXPECT_TRUE(s.game.is_short_consent);
    const auto out = sent(s, 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].message, ClientMessage(ClientMessage::SetReady{true}));
    EXPECT_EQ(out[1].message, ClientMessage(ClientMessage::ShortStartConsent{true}));
    // Without a connection only the local flag changes.
    s.game.network.reset();
    // Shift is still held, so this flips the consent from true back to false.
    s.game.toggle_ready_or_short_consent();
    EXPECT_FALSE(s.game.is_short_consent);
}

}  // namespace player_requests_test
