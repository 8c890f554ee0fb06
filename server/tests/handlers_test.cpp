/*
 * Feeds client messages to the server's dispatcher and checks both the state they leave behind and
 * what other clients receive. A test admits fake clients with a stage and team, passes a message
 * through from(), then reads a client's inbox with all_of(). Reading empties the inbox, so a later
 * count covers just what came since. Phase, mode, map vote and tuning values outlast a message, so
 * the fixture or the test itself puts them back.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "foundation/log/log.hpp"
#include "game/tuning.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace handlers_test {

using game::Team;
using game::protocol::SocketAddr;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::protocol::messages::VoiceChannel;
using server::ClientStage;
using server::PlayerId;
using server_test_support::FakeClient;

// Takes everything waiting for the client and keeps the messages of type T in arrival order. The
// rest are lost, so asking for a second type afterwards finds nothing from before; a test that
// needs several types has to walk one receive() itself.
template <class T>
std::vector<T> all_of(FakeClient& c) {
    std::vector<T> out;
    for (auto& m : c.receive())
        if (auto* hit = std::get_if<T>(&m)) out.push_back(std::move(*hit));
    return out;
}

class NetServerHandlers : public server_test_support::SharedServerTest {
protected:
    void SetUp() override {
        gs().match.phase = RoundState::Warmup;
        gs().match.rules.mode = game::GameMode::Comp;
        gs().map_vote.reset();
    }
    // Calls the dispatcher directly with the client's address as sender, so the handler has
    // finished when this returns and no server pass is needed.
    void from(const FakeClient& c, ClientMessage m) { gs().dispatch_client_message_to_handler(std::move(m), c.addr()); }
    game::protocol::messages::NetworkPlayer& record(PlayerId id) { return *gs().game_state.get_player(id); }
};

TEST_F(NetServerHandlers, ChatIsCutByCharactersAndReachesTheRightPeople) {
    FakeClient red(server().addr()), red_loading(server().addr()), blue(server().addr()), spectator(server().addr());
    const PlayerId red_id = server().admit(red.addr(), ClientStage::Playing, Team::Red);
    server().admit(red_loading.addr(), ClientStage::Loading, Team::Red);
    server().admit(blue.addr(), ClientStage::Playing, Team::Blue);
    server().admit(spectator.addr(), ClientStage::Playing, Team::Red, true);

    const std::string ascii(300, 'a');
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "\u00e9";
    // The limit counts characters, not bytes: 300 letters are cut to 256 bytes, while 300 two-byte
    // characters keep 256 of them and so 512 bytes. An empty line is still sent on, with no text.
    const struct {
        const char* what;
        std::string text;
        std::size_t bytes;
    } lines[] = {{"300 ASCII", ascii, 256}, {"300 two-byte", wide, 512}, {"empty", "", 0}};
    for (const auto& l : lines) {
        SCOPED_TRACE(l.what);
        from(red, ClientMessage::Chat{l.text, false});
        const auto got = all_of<ServerMessage::Chat>(blue);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text.size(), l.bytes);
        EXPECT_EQ(got[0].player_id, red_id);
        EXPECT_EQ(got[0].name, record(red_id).name);
        (void)red.receive();
    }

    from(red, ClientMessage::Chat{"/help", false});
    // The command must stay between red and the server, and the observer's line must reach neither
    // player, although it was admitted on the red team. Red's single message is therefore the
    // reply to the command.
    from(spectator, ClientMessage::Chat{"hello", false});
    EXPECT_TRUE(all_of<ServerMessage::Chat>(blue).empty());
    EXPECT_EQ(all_of<ServerMessage::Chat>(red).size(), 1u) << "only the command's reply";

    from(red, ClientMessage::Chat{"team", true});
    EXPECT_EQ(all_of<ServerMessage::Chat>(red).size(), 1u);
    // Team chat does not wait for the Playing stage: a team-mate who is still loading gets it too.
    EXPECT_EQ(all_of<ServerMessage::Chat>(red_loading).size(), 1u);
    EXPECT_TRUE(all_of<ServerMessage::Chat>(blue).empty());
}

TEST_F(NetServerHandlers, TunablesChangeOnlyFromThisMachineAndWithinTheirRules) {
    FakeClient local(server().addr()), watcher(server().addr());
    const PlayerId local_id = server().admit(local.addr());
    server().admit(watcher.addr());
    // This player has no fake client, just a sender address that is not local, so its request
    // below goes to the handler by id.
    const PlayerId remote_id = server().admit(SocketAddr::parse("192.0.2.7:27000").value());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float before = game::tuning::find("grenade_throw_speed")->value();

    quarn::log::Capture capture;
    // Four requests, each refused for a different reason: a remote sender, the developer switch
    // itself, an unknown name, and a developer value while the switch is 0.
    gs().handle_set_cvar(remote_id, "grenade_throw_speed", 20.0f);
    from(local, ClientMessage::SetCvar{"sv_developer", 1.0f});
    from(local, ClientMessage::SetCvar{"no_such_cvar", 1.0f});
    from(local, ClientMessage::SetCvar{"grenade_throw_speed", 20.0f});
    EXPECT_TRUE(capture.contains(fmt::format("player {} set cvar 'grenade_throw_speed' from a remote address", remote_id)));
    EXPECT_TRUE(capture.contains(fmt::format("player {} tried to set sv_developer via console", local_id)));
    EXPECT_TRUE(capture.contains(fmt::format("player {} set unknown cvar 'no_such_cvar'", local_id)));
    EXPECT_TRUE(capture.contains(
        fmt::format("player {} set dev cvar 'grenade_throw_speed' but sv_developer is 0 \u2014 rejected", local_id)));
    EXPECT_TRUE(all_of<ServerMessage::CvarUpdate>(watcher).empty());

    // Sets the switch without going through the handler, which refuses to change it.
    game::tuning::client_apply("sv_developer", 1.0f);
    // NaN brings no update at all, whereas 500 is pulled down to 40 and announced, which leaves
    // one update in total.
    from(local, ClientMessage::SetCvar{"grenade_throw_speed", nan});
    from(local, ClientMessage::SetCvar{"grenade_throw_speed", 500.0f});
    const auto updates = all_of<ServerMessage::CvarUpdate>(watcher);
    // Both values go back before the first assertion, because a failing ASSERT leaves the test at
    // once and would carry them into later tests.
    game::tuning::client_apply("sv_developer", 0.0f);
    game::tuning::client_apply("grenade_throw_speed", before);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].name, "grenade_throw_speed");
    EXPECT_EQ(updates[0].value, 40.0f);
}

TEST_F(NetServerHandlers, ReadyAndConsentAreBroadcastEveryTimeWithAFreshMatchState) {
    FakeClient c(server().addr()), obs(server().addr());
    const PlayerId id = server().admit(c.addr());
    const PlayerId observer = server().admit(obs.addr(), ClientStage::Playing, Team::Red, true);
    from(c, ClientMessage::SetReady{true});
    // A repeat changes nothing in the ready set but is still broadcast, so two messages give two
    // PlayerReady and one entry.
    from(c, ClientMessage::SetReady{true});
    from(obs, ClientMessage::SetReady{true});
    from(c, ClientMessage::ShortStartConsent{true});
    EXPECT_EQ(gs().match.ready_set, std::set<PlayerId>{id});
    EXPECT_FALSE(gs().match.ready_set.contains(observer));

    // Read once and sorted by hand, because all_of() would throw away the other types.
    auto got = c.receive();
    int ready = 0, consent = 0;
    std::vector<game::protocol::messages::MatchState> states;
    for (auto& m : got) {
        ready += std::holds_alternative<ServerMessage::PlayerReady>(m);
        consent += std::holds_alternative<ServerMessage::ShortStartConsent>(m);
        if (auto* s = std::get_if<ServerMessage::MatchState>(&m)) states.push_back(*s);
    }
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(consent, 1);
    // Two ready messages and one consent give three states; the observer's ready adds neither a
    // state nor a PlayerReady.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states.back().ready_players, 1u);
    EXPECT_EQ(states.back().consent_players, 1u);
    EXPECT_EQ(states.back().total_players, 1u);  // the observer does not count
}

TEST_F(NetServerHandlers, APingIsAnsweredEvenFromAStranger) {
    FakeClient stranger(server().addr());
    server().admit(SocketAddr::parse("127.0.0.1:45001").value());
    stranger.send(ClientMessage::Ping{77, 12});
    // This ping takes the client's own send path, so the server has to make a pass before there is
    // an answer to read.
    server().pass();
    const auto pong = all_of<ServerMessage::Pong>(stranger);
    ASSERT_EQ(pong.size(), 1u);
    EXPECT_EQ(pong[0].players, 1);
    EXPECT_EQ(pong[0].capacity, 10);
    EXPECT_EQ(pong[0].server_name, "Velmor's server");
    EXPECT_EQ(pong[0].echo, 77u);

    FakeClient c(server().addr());
    const PlayerId id = server().admit(c.addr());
    from(c, ClientMessage::Ping{1, 42});
    EXPECT_EQ(record(id).ping_ms, 42);
}

TEST_F(NetServerHandlers, VoiceFollowsTeamModePhaseAndDistance) {
    FakeClient speaker(server().addr()), mate(server().addr()), opponent(server().addr());
    const PlayerId speaker_id = server().admit(speaker.addr(), ClientStage::Playing, Team::Red);
    server().admit(mate.addr(), ClientStage::Playing, Team::Red);
    const PlayerId opponent_id = server().admit(opponent.addr(), ClientStage::Playing, Team::Blue);
    record(speaker_id).position = game::WorldPos(0.0f, 0.0f, 0.0f);

    // What the opponent receives. Team stands for a frame on a channel other than Spatial; the
    // check below tells just these two apart.
    enum class Heard { Nothing, Team, Spatial };
    const struct {
        const char* what;
        game::GameMode mode;
        RoundState phase;
        float distance;
        std::size_t bytes;
        Heard opponent_hears;
        bool mate_hears;
    } cases[] = {
        {"comp warmup", game::GameMode::Comp, RoundState::Warmup, 1.0f, 10, Heard::Nothing, true},
        {"casual warmup, far", game::GameMode::Casual, RoundState::Warmup, 100.0f, 10, Heard::Team, true},
        {"comp live, exactly 8 m", game::GameMode::Comp, RoundState::Playing, 8.0f, 10, Heard::Spatial, true},
        {"comp live, beyond 8 m", game::GameMode::Comp, RoundState::Playing, 8.01f, 10, Heard::Nothing, true},
        {"400 bytes", game::GameMode::Comp, RoundState::Warmup, 1.0f, 400, Heard::Nothing, true},
        {"401 bytes", game::GameMode::Comp, RoundState::Warmup, 1.0f, 401, Heard::Nothing, false},
    };
    // The cases share the same players and change mode, phase and position in place. In live comp
    // play 8.0 m is still heard and 8.01 m is not; in casual warmup the opponent hears at 100 m,
    // without a spatial channel. A payload of 400 bytes passes, while 401 does not even reach the
    // team-mate.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        gs().match.rules.mode = k.mode;
        gs().match.phase = k.phase;
        record(opponent_id).position = game::WorldPos(k.distance, 0.0f, 0.0f);
        from(speaker, ClientMessage::VoiceFrame{5, std::vector<std::uint8_t>(k.bytes, 1)});
        EXPECT_EQ(all_of<ServerMessage::VoiceFrame>(mate).size(), k.mate_hears ? 1u : 0u);
        const auto heard = all_of<ServerMessage::VoiceFrame>(opponent);
        ASSERT_EQ(heard.size(), k.opponent_hears == Heard::Nothing ? 0u : 1u);
        if (heard.empty()) continue;
        EXPECT_EQ(heard[0].speaker, speaker_id);
        EXPECT_EQ(heard[0].seq, 5u);
        EXPECT_EQ(std::holds_alternative<VoiceChannel::Spatial>(heard[0].channel), k.opponent_hears == Heard::Spatial);
    }
    // Not read inside the loop, so this covers all the cases: the speaker gets none of its own
    // voice back.
    EXPECT_TRUE(all_of<ServerMessage::VoiceFrame>(speaker).empty());
}

TEST_F(NetServerHandlers, VoiceNumbersThatRunBackOrLeapAreDroppedWithOneLine) {
    FakeClient speaker(server().addr()), mate(server().addr());
    const PlayerId speaker_id = server().admit(speaker.addr(), ClientStage::Playing, Team::Red);
    server().admit(mate.addr(), ClientStage::Playing, Team::Red);
    quarn::log::Capture log;
    const struct {
        std::uint32_t seq;
        bool relayed;
    } frames[] = {
        {100, true},  {101, true},         {101, true},         {99, false},  {100u + 0x80000000u, false},
        {103, true},  {103 + 1500, true},  {103 + 3001, false}, {102, false}, {103 + 1501, true},
    };
    // A frame is measured against the last relayed one, and a dropped frame does not move that
    // mark. After 101, both 99 and the huge leap are dropped and 103 passes. From 103 a step of
    // 1500 to 1603 passes; 3104 would be a step of 1501 and is dropped, 102 runs back, and 1604
    // follows 1603. Repeating 101 is allowed.
    for (const auto& f : frames) {
        SCOPED_TRACE(f.seq);
        from(speaker, ClientMessage::VoiceFrame{f.seq, {1, 2, 3}});
        const auto heard = all_of<ServerMessage::VoiceFrame>(mate);
        ASSERT_EQ(heard.size(), f.relayed ? 1u : 0u);
        if (f.relayed) { EXPECT_EQ(heard[0].seq, f.seq); }
    }
    // Four frames were dropped, but they share one line, which names the first of them.
    EXPECT_EQ(log.count("voice frames dropped"), 1u);
    EXPECT_TRUE(log.contains(fmt::format("player {} voice frames dropped: sequence jumped from 101 to 99", speaker_id)));
}

TEST_F(NetServerHandlers, ADeadCompListenerHearsOpponentsOnlyThroughAnAliveTeammate) {
    gs().match.phase = RoundState::Playing;
    FakeClient speaker(server().addr()), dead(server().addr()), mate(server().addr());
    const PlayerId speaker_id = server().admit(speaker.addr(), ClientStage::Playing, Team::Red);
    const PlayerId dead_id = server().admit(dead.addr(), ClientStage::Playing, Team::Blue);
    const PlayerId mate_id = server().admit(mate.addr(), ClientStage::Playing, Team::Blue);
    record(speaker_id).position = game::WorldPos(0.0f, 0.0f, 0.0f);
    record(dead_id).is_alive = false;
    record(mate_id).position = game::WorldPos(3.0f, 0.0f, 0.0f);

    using game::protocol::messages::SpectateTarget;
    // Free roam 1 m from the speaker does not help, and neither does following the speaker.
    // Following the living team-mate works, as that player stands 3 m from the speaker, within the
    // 8 m of the voice test above.
    const struct {
        const char* what;
        std::optional<SpectateTarget> spectate;
        bool heard;
    } cases[] = {
        {"free roam next to the speaker", SpectateTarget(SpectateTarget::FreeRoam{game::WorldPos(0.0f, 0.0f, 1.0f)}),
         false},
        {"following a teammate 3 m away", SpectateTarget(SpectateTarget::FollowPlayer{mate_id}), true},
        {"following the opponent", SpectateTarget(SpectateTarget::FollowPlayer{speaker_id}), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        gs().server_players.at(dead_id).spectate = k.spectate;
        from(speaker, ClientMessage::VoiceFrame{1, {1, 2, 3}});
        EXPECT_EQ(all_of<ServerMessage::VoiceFrame>(dead).size(), k.heard ? 1u : 0u);
    }
}

TEST_F(NetServerHandlers, MapVotePicksCountOncePerChange) {
    FakeClient c(server().addr());
    server().admit(c.addr());
    // Opens a vote by hand; with two options the valid picks are 0 and 1.
    gs().map_vote.emplace();
    gs().map_vote->options = {"alpha", "beta"};
    from(c, ClientMessage::MapVote{1, true});
    from(c, ClientMessage::MapVote{1, true});
    // Index 2 is past the last option and is ignored. The repeated pick brings no new counts
    // either, so three messages give one broadcast of {0, 1}.
    from(c, ClientMessage::MapVote{2, true});
    const auto counts = all_of<ServerMessage::MapVoteCounts>(c);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].counts, (std::vector<std::uint32_t>{0, 1}));
    from(c, ClientMessage::MapVote{1, false});
    // Taking a pick back is a change too. at(0) throws if no counts came, which fails the test
    // instead of reading past the end.
    EXPECT_EQ(all_of<ServerMessage::MapVoteCounts>(c).at(0).counts, (std::vector<std::uint32_t>{0, 0}));
}

}  // namespace handlers_test
