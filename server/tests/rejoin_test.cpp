// A player who leaves and signs on again with the same identity, from a new
// client process: before its old connection timed out (the seat still held)
// and after it did (the stash). The new process counts its ticks and voice
// frames from the start; nothing the old connection left may drop them, its
// vote counts once, and what the match reset while the player was away is
// reset for it too.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/protocol/build_id.hpp"
#include "server/chat_moderation.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace rejoin_test {

using game::Team;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::MainLoop;
using server::PlayerId;
using server_test_support::FakeClient;
using server_test_support::TestServer;

constexpr const char* kRejoinerId = "00000000000000aa";

// Real sign-ons against a test server, each client read after every step.
class Session {
public:
    Session() {
        server->match.rules.mode = game::GameMode::Casual;
        server->match.phase = RoundState::Warmup;
        // Warmup holds until a case ends it.
        server->match.phase_timer = 1.0e6f;
    }

    // Connect, accept, a keep-alive while loading and ready.
    PlayerId sign_on(FakeClient& c, const std::string& id, game::protocol::messages::PlayerRanks& ranks) {
        c.send(ClientMessage::Connect{"P" + id.substr(14), Team::Red, id, std::string(game::protocol::build_id()), "",
                                      false});
        server.settle_admissions();
        std::optional<PlayerId> accepted;
        for (auto& m : c.receive())
            if (auto* a = std::get_if<ServerMessage::ConnectAccepted>(&m)) {
                accepted = a->player_id;
                ranks = a->ranks;
            }
        EXPECT_TRUE(accepted) << id;
        if (!accepted) return PlayerId{};
        c.send(ClientMessage::InputBatch{});
        c.send(ClientMessage::ClientReady{server->map_sha256});
        return *accepted;
    }

    // One tick period: every client but the silent ones sends its next frames
    // and voice, then the server's pass; what came back is kept.
    void step() {
        for (auto& p : peers_) send_frames(*p, 1, false);
        server.clock.advance(MainLoop::TICK_PERIOD);
        server.pass();
        for (auto& p : peers_) collect(*p);
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }

    struct Peer {
        explicit Peer(game::protocol::SocketAddr to) : client(to) {}
        FakeClient client;
        PlayerId id;
        bool silent = false;
        std::uint64_t next_tick = 1;
        std::uint32_t next_voice = 0;
        game::protocol::messages::PlayerRanks ranks;
        std::vector<ServerMessage> got;
    };
    Peer& add(const std::string& client_id) {
        peers_.push_back(std::make_unique<Peer>(server.addr()));
        Peer& p = *peers_.back();
        p.id = sign_on(p.client, client_id, p.ranks);
        step();
        bool baseline = false;
        for (const auto& m : p.got) baseline = baseline || std::holds_alternative<ServerMessage::BaselineSnapshot>(m);
        EXPECT_TRUE(baseline) << client_id;
        return p;
    }

    // Frames counted by the peer's own process, a few per batch as a client
    // sends them, and voice when asked.
    void send_frames(Peer& p, int batches, bool voice) {
        if (p.silent) return;
        for (int b = 0; b < batches; ++b) {
            ClientMessage::InputBatch batch;
            for (int f = 0; f < 4; ++f) {
                batch.frames.emplace_back();
                batch.frames.back().client_tick.value = p.next_tick++;
            }
            p.client.send(ClientMessage(std::move(batch)));
            if (voice) p.client.send(ClientMessage::VoiceFrame{p.next_voice++, std::vector<std::uint8_t>(20, 0x5a)});
        }
    }
    // The peer's own client tick the newest snapshot acknowledged.
    static std::optional<std::uint64_t> acked(const Peer& p) {
        for (auto it = p.got.rbegin(); it != p.got.rend(); ++it)
            if (auto* g = std::get_if<ServerMessage::GameState>(&*it))
                for (const auto& e : g->players)
                    if (e.id == p.id) return e.acked_client_tick.value;
        return std::nullopt;
    }
    static std::size_t voice_from(const Peer& listener, PlayerId speaker) {
        std::size_t n = 0;
        for (const auto& m : listener.got)
            if (auto* v = std::get_if<ServerMessage::VoiceFrame>(&m)) n += v->speaker == speaker;
        return n;
    }

    TestServer server;

private:
    static void collect(Peer& p) {
        for (auto& m : p.client.receive()) p.got.push_back(std::move(m));
    }
    std::vector<std::unique_ptr<Peer>> peers_;
};

TEST(NetRejoin, ANewProcessOfTheSamePlayerIsHeardAndItsEconomyFollowsTheMatch) {
    enum class Away { SeatHeld, TimedOut };
    struct Case {
        const char* name;
        Away away;
        bool match_starts_meanwhile;
        bool same_seat;
        bool alive_on_return;
    };
    const Case cases[] = {
        {"quick rejoin, old seat held", Away::SeatHeld, false, true, true},
        {"quick rejoin, the match went live meanwhile", Away::SeatHeld, true, true, true},
        {"after the time-out", Away::TimedOut, false, false, true},
        {"after the time-out, the match went live meanwhile", Away::TimedOut, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        Session::Peer& listener = s.add("00000000000000b1");
        s.add("00000000000000b2");
        Session::Peer& old = s.add(kRejoinerId);
        const PlayerId first_id = old.id;
        old.client.send(ClientMessage::Chat{"/restart", false});
        // A map vote opened as at a match's end, where the case lets it stay.
        const bool map_vote = !c.match_starts_meanwhile;
        if (map_vote) {
            s.server->map_vote = server::MapVoteState{{"harbor", "other"}, {}, 1.0e6f};
            old.client.send(ClientMessage::MapVote{0, true});
        }
        // A first connection whose ticks and voice numbers run far past where
        // the new process starts, its ticks still inside the server's ring of
        // repeats (1,024).
        for (int i = 0; i < 100; ++i) {
            s.send_frames(old, 1, i < 80);
            s.step();
        }
        ASSERT_LT(old.next_tick, server::SEEN_CLIENT_TICK_SLOTS);
        ASSERT_TRUE(s.server->chat_vote);
        ASSERT_EQ(s.server->chat_vote->yes_voters, std::set<PlayerId>{first_id});
        ASSERT_EQ(Session::acked(old), old.next_tick - 1);
        ASSERT_EQ(Session::voice_from(listener, first_id), 80u);
        const std::uint32_t warmup_money = s.server->game_state.get_player(first_id)->money;
        ASSERT_GT(warmup_money, s.server->match.rules.per_round_money);

        // The old process goes silent: past the window in which its identity
        // counts as in use, and for the time-out past its limit too.
        old.silent = true;
        s.steps(c.away == Away::SeatHeld ? 2 : 1);
        s.server.clock.advance(c.away == Away::SeatHeld ? std::chrono::milliseconds(2500) : std::chrono::seconds(6));
        s.steps(2);
        ASSERT_EQ(s.server->clients.contains(first_id), c.away == Away::SeatHeld);
        if (c.away == Away::SeatHeld) {
            // Ranks from when the seat was taken, since moved by a match.
            s.server->clients.at(first_id).ranks.casual.rank = 77;
            s.server->game_state.get_player(first_id)->ranks.casual.rank = 77;
        }
        if (c.match_starts_meanwhile) {
            s.server->match.phase_timer = 0.0f;
            s.steps(2);
            ASSERT_EQ(s.server->match.phase, RoundState::BuyPhase);
        }

        Session::Peer& again = s.add(kRejoinerId);
        EXPECT_EQ(again.id == first_id, c.same_seat);
        // One person, one vote, whichever id it came back under.
        again.client.send(ClientMessage::Chat{"/yes", false});
        if (map_vote) again.client.send(ClientMessage::MapVote{0, true});
        s.steps(2);
        for (int i = 0; i < 10; ++i) {
            s.send_frames(again, 1, true);
            s.step();
        }
        const auto* back = s.server->game_state.get_player(again.id);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->ranks, again.ranks);
        EXPECT_EQ(s.server->clients.at(again.id).ranks, again.ranks);
        EXPECT_EQ(back->money, c.match_starts_meanwhile ? s.server->match.rules.per_round_money : warmup_money);
        const auto& inventory = s.server->server_players.at(again.id).inventory;
        EXPECT_EQ(inventory.money, back->money);
        EXPECT_EQ(s.server->round_purchases.count(again.id), 0u);
        if (c.alive_on_return) {
            // The first frames of the new process are taken, not seen as repeats.
            EXPECT_EQ(Session::acked(again), again.next_tick - 1);
        }
        EXPECT_EQ(Session::voice_from(listener, again.id) - (c.same_seat ? 80u : 0u), 10u);
        EXPECT_TRUE(s.server->chat_vote);
        if (s.server->chat_vote) {
            EXPECT_EQ(s.server->chat_vote->yes_voters, std::set<PlayerId>{again.id});
        }
        if (map_vote) {
            EXPECT_EQ(s.server->compute_map_vote_counts(), (std::vector<std::uint32_t>{1, 0}));
        }
    }
}

// Chat strikes count per person for the whole match: a leaver who signs on
// again under a new id after the time-out brings them back, unless the match
// they belong to ended meanwhile.
TEST(NetRejoin, ChatStrikesOfAMatchCountAcrossASignOnUnderANewId) {
    const std::string slur = server::chat_moderation::hard_slurs().words.front();
    const struct {
        const char* name;
        bool match_ends_meanwhile;
        bool banned_by_the_next_line;
    } cases[] = {
        {"the same match", false, true},
        {"the match ended while away", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.add("00000000000000b1");
        Session::Peer& old = s.add(kRejoinerId);
        const PlayerId first_id = old.id;
        for (int i = 0; i < 3; ++i) {
            old.client.send(ClientMessage::Chat{"you " + slur, false});
            s.step();
        }
        ASSERT_EQ(s.server->moderation.slur_strikes.at(first_id).size(), 3u);
        old.silent = true;
        s.steps(1);
        s.server.clock.advance(std::chrono::seconds(6));
        s.steps(2);
        ASSERT_FALSE(s.server->clients.contains(first_id));
        if (c.match_ends_meanwhile) s.server->stats_abandon_open_match("map change");

        Session::Peer& again = s.add(kRejoinerId);
        ASSERT_NE(again.id, first_id);
        again.client.send(ClientMessage::Chat{"you " + slur, false});
        s.steps(2);
        EXPECT_EQ(!s.server->clients.contains(again.id), c.banned_by_the_next_line);
        if (!c.banned_by_the_next_line) {
            EXPECT_EQ(s.server->moderation.slur_strikes.at(again.id).size(), 1u);
        }
    }
}

}  // namespace rejoin_test
