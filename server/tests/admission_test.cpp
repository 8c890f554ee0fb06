/*
 * Checks how the server decides a client's Connect, from the message sent to the reply the client
 * reads. A pass of the main loop takes the Connect in and parks it under its address, the stats
 * store answers on its own thread about bans and identity, and the server then accepts or refuses.
 * Time comes from a clock the tests move by hand, so limits of one or two seconds are tested
 * without waiting. The first fixture has a store that answers, the second holds the store's thread
 * inside a write, and the last has a store whose thread has ended.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log/log.hpp"
#include "game/protocol/build_id.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/gate_clock.hpp"
#include "server/tests/support/test_server.hpp"

namespace admission_test {

using game::Team;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::ClientStage;
using server::PlayerId;
using server_test_support::FakeClient;
using server_test_support::TestServer;

constexpr std::string_view ID_A = "0123456789abcdef";
constexpr std::string_view ID_B = "fedcba9876543210";

// The defaults give a Connect that passes the version check. Everyone is called Ann, so tests tell
// clients apart by id and address alone.
ClientMessage connect(std::string_view id, Team preferred = Team::Spectator, bool observer = false,
                      std::string version = std::string(game::protocol::build_id())) {
    return ClientMessage::Connect{"Ann", preferred, std::string(id), std::move(version), "", observer};
}

// receive() takes the messages away, so a second call sees only what came since. Use one of these
// two helpers per batch: the other would find the batch already gone.
std::optional<std::string> rejection(FakeClient& c) {
    for (auto& m : c.receive())
        if (auto* r = std::get_if<ServerMessage::ConnectRejected>(&m)) return r->reason;
    return std::nullopt;
}

std::optional<ServerMessage::ConnectAccepted> accepted(FakeClient& c) {
    for (auto& m : c.receive())
        if (auto* a = std::get_if<ServerMessage::ConnectAccepted>(&m)) return *a;
    return std::nullopt;
}

class NetServerAdmission : public server_test_support::SharedServerTest {
protected:
    void SetUp() override {
        // These are set before each test, so a phase or mode that one test writes does not reach
        // the next. In Warmup with a warmup time above zero the Comp roster is still open, which
        // is what lets plain Connects in.
        gs().match.phase = RoundState::Warmup;
        gs().match.rules.warmup_secs = 15.0f;
        gs().match.rules.mode = game::GameMode::Comp;
    }
    // Each Connect starts from a fresh second, so the per-address limit
    // never hides what a test checks.
    void join(FakeClient& c, ClientMessage m) {
        server().clock.advance(std::chrono::seconds(1));
        c.send(m);
        server().settle_admissions();
    }
};

TEST_F(NetServerAdmission, AnAdmittedPlayerGetsAcceptCareerAndMapInfoInOrder) {
    FakeClient c(server().addr());
    join(c, connect(ID_A));
    // The loop's ticks may add the once-a-second sign-on resend after them.
    const auto got = c.receive();
    // This has to stop the test on failure, because the next lines index the first three messages.
    ASSERT_GE(got.size(), 3u);
    const auto& a = std::get<ServerMessage::ConnectAccepted>(got[0]);
    // No preference and no players yet: the tie goes to Red.
    EXPECT_EQ(a.team, Team::Red);
    EXPECT_EQ(a.map, gs().map_path);
    EXPECT_TRUE(std::holds_alternative<ServerMessage::CareerWeapons>(got[1]));
    const auto& info = std::get<ServerMessage::MapInfo>(got[2]);
    // MapInfo carries the map's size in its tick field.
    EXPECT_EQ(info.tick.value, gs().map_size);
    EXPECT_EQ(info.sha256, gs().map_sha256);

    const auto& client = gs().clients.at(a.player_id);
    EXPECT_EQ(client.stage, ClientStage::Loading);
    EXPECT_EQ(client.client_id, ID_A);
    EXPECT_EQ(gs().game_state.get_player(a.player_id)->money, 16000u);

    // The simulated body starts where the client is told it spawns.
    const auto& body = gs().server_players.at(a.player_id).state;
    EXPECT_EQ(body.position, a.spawn_position);
    EXPECT_EQ(body.yaw, a.spawn_yaw);
    EXPECT_EQ(body.team, Team::Red);
    EXPECT_EQ(body.time_since_grounded, 1.0f);
    EXPECT_TRUE(body.is_alive);
}

TEST_F(NetServerAdmission, APassThatDrainsTheStoreAfterIntakeIdentifiesTheConnectItTookIn) {
    server::MainLoop& loop = server().loop();
    std::vector<std::size_t> parked_at_hook;
    // Waiting for the store inside the pass removes the race with its thread: the answers are
    // ready when the same pass polls. A failed ASSERT here returns from the lambda only, not from
    // the test.
    loop.after_intake = [&] {
        parked_at_hook.push_back(gs().pending_admissions.size());
        ASSERT_TRUE(gs().stats.watch().wait_drained(std::chrono::seconds(10)));
    };
    FakeClient c(server().addr());
    // Steps by hand instead of join, which would settle the admission before the state after one
    // pass could be seen.
    server().clock.advance(std::chrono::seconds(1));
    c.send(connect(ID_A));
    server().pass();
    // The hook refers to locals of this test, and the passes that settle the admission must not
    // add to the recorded counts.
    loop.after_intake = nullptr;
    // The hook ran once the Connect was parked and before it was polled, so
    // the ban and identity answers landed in that same pass however slow
    // the store: the admission has at least reached its rank queries.
    EXPECT_EQ(parked_at_hook, std::vector<std::size_t>{1});
    const auto parked = gs().pending_admissions.find(c.addr());
    EXPECT_TRUE(parked == gs().pending_admissions.end() || parked->second.identified);
    server().settle_admissions();
    EXPECT_TRUE(accepted(c).has_value());
}

TEST_F(NetServerAdmission, VersionAndClientIdChecks) {
    const std::string build(game::protocol::build_id());
    // The rows have three outcomes. Dashes between the digits are accepted; an id that has 15 or
    // 65 characters, contains a g or is empty gets silence; a wrong version gets a refusal that
    // names both builds, with an empty one shown as `unknown`.
    const struct {
        std::string id;
        std::string version;
        std::optional<std::string> reason;  // none: no reply at all
        bool admitted;
    } cases[] = {
        {"0123-4567-89ab-cdef", build, std::nullopt, true},
        {std::string(15, 'a'), build, std::nullopt, false},
        {std::string(65, 'a'), build, std::nullopt, false},
        {"0123456789abcdeg", build, std::nullopt, false},
        {"", build, std::nullopt, false},
        {std::string(ID_A), "",
         "Version mismatch: server " + build + ", you have unknown. Please download the new version.", false},
        {std::string(ID_A), "abc", "Version mismatch: server " + build + ", you have abc. Please download the new version.",
         false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id + " / " + k.version);
        FakeClient c(server().addr());
        join(c, connect(k.id, Team::Spectator, false, k.version));
        const auto got = c.receive();
        if (k.admitted) {
            ASSERT_FALSE(got.empty());
            EXPECT_TRUE(std::holds_alternative<ServerMessage::ConnectAccepted>(got[0]));
        } else if (k.reason) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(std::get<ServerMessage::ConnectRejected>(got[0]).reason, *k.reason);
        } else {
            EXPECT_TRUE(got.empty());
        }
        // Frees the seat, so a later row is not refused because its id is still in use.
        server().forget_participants();
    }
}

TEST_F(NetServerAdmission, AnIdentityInUseIsRefusedForTwoSecondsThenTakenOver) {
    FakeClient first(server().addr()), second(server().addr());
    join(first, connect(ID_A));
    const PlayerId id = accepted(first).value().player_id;

    join(second, connect(ID_A));  // one second after the first's Connect
    EXPECT_EQ(rejection(second).value(),
              "client_id '0123456789abcdef' is already in use by another active client. Two processes are sharing the "
              "same client_id \u2014 each client must have a unique id.");

    // A round start turned the body; the game model faces the old way until
    // the first frame.
    auto& body = gs().server_players.at(id).state;
    body.yaw = 1.25f;
    body.position = game::WorldPos{2.0f, 0.5f, -3.0f};
    // join adds its own second, so the first client has been silent for about three seconds, past
    // the two that protect its seat.
    server().clock.advance(std::chrono::milliseconds(1001));
    join(second, connect(ID_A));
    const auto taken = accepted(second);
    ASSERT_TRUE(taken);
    // The seat changes hands: same player, the body's present place and yaw rather than a new
    // spawn, and a new address on the one client record.
    EXPECT_EQ(taken->player_id, id);
    EXPECT_EQ(taken->spawn_yaw, 1.25f);
    EXPECT_EQ(glm::vec3(taken->spawn_position), glm::vec3(2.0f, 0.5f, -3.0f));
    EXPECT_EQ(gs().clients.at(id).addr, second.addr());
    EXPECT_EQ(gs().clients.size(), 1u);

    // A resend from the holder's own address is answered again.
    join(second, connect(ID_A));
    EXPECT_EQ(accepted(second).value().player_id, id);
}

// The store knows the MAC under an older id: the first Connect is admitted
// under it, and the same client's resend while it loads must find that
// record again rather than take a second seat.
TEST_F(NetServerAdmission, AResendUnderACanonicalIdTakesTheSameSeat) {
    constexpr std::string_view MAC = "02:00:00:00:00:7e";
    constexpr std::string_view CANONICAL = "00000000000000c1";
    gs().stats.event(stats::stats_event::PlayerSeen{std::string(CANONICAL), "Ann", std::string(MAC)});
    // The token stays the one passed in; only the shared MAC can lead the server to the older id.
    auto with_mac = [&](std::string_view id) {
        ClientMessage m = connect(id);
        std::get<ClientMessage::Connect>(m).mac = MAC;
        return m;
    };
    FakeClient host(server().addr()), other(server().addr());
    join(host, with_mac(ID_B));
    const PlayerId seat = accepted(host).value().player_id;
    EXPECT_EQ(gs().clients.at(seat).client_id, CANONICAL);

    join(host, with_mac(ID_B));
    EXPECT_EQ(accepted(host).value().player_id, seat);
    EXPECT_EQ(gs().clients.size(), 1u);

    // Another client behind the same MAC keeps the token it sent.
    join(other, with_mac("00000000000000c2"));
    const PlayerId second = accepted(other).value().player_id;
    EXPECT_NE(second, seat);
    EXPECT_EQ(gs().clients.at(second).client_id, "00000000000000c2");
}

TEST_F(NetServerAdmission, ConnectsFromOneAddressAreTakenOncePerSecond) {
    FakeClient c(server().addr());
    join(c, connect(ID_A));
    EXPECT_TRUE(accepted(c));
    // Sent without join, which would move the clock a second on and lift the limit. The different
    // id rules out a refusal for an identity in use.
    c.send(connect(ID_B));
    server().settle_admissions();
    EXPECT_FALSE(accepted(c));
    EXPECT_EQ(gs().clients.size(), 1u);
}

TEST_F(NetServerAdmission, OneHostHoldsAtMostFourSeatsExceptTheServersOwnLoopback) {
    // Two seats held on 127.0.0.2 already, one of them an observer's; both
    // stay within their stage's silence limit for the whole test.
    const auto on_host = [](int port) {
        return game::protocol::SocketAddr::parse(fmt::format("127.0.0.2:{}", port)).value();
    };
    server().admit(on_host(44000), ClientStage::BaselineSent, Team::Red);
    server().admit(on_host(44001), ClientStage::Loading, Team::Spectator, true);
    std::vector<std::unique_ptr<FakeClient>> callers;
    for (int i = 0; i < 3; ++i) callers.push_back(std::make_unique<FakeClient>(server().addr(), "127.0.0.2"));
    // Seats three and four; the next caller is over the limit. An observer counts like a player.
    join(*callers[0], connect("aaaaaaaaaaaaaaa1"));
    join(*callers[1], connect("aaaaaaaaaaaaaaa2", Team::Spectator, true));
    const auto third = accepted(*callers[0]);
    ASSERT_TRUE(third);
    ASSERT_TRUE(accepted(*callers[1]));
    join(*callers[2], connect("aaaaaaaaaaaaaaa3"));
    EXPECT_EQ(rejection(*callers[2]).value(), "Too many connections from your address (at most 4).");

    // A seat's own resend, or its identity from a new port, takes it over.
    join(*callers[0], connect("aaaaaaaaaaaaaaa1"));
    EXPECT_EQ(accepted(*callers[0]).value().player_id, third->player_id);
    // Makes the holder look silent for longer than two seconds without moving the clock, which
    // would bring the other seats nearer to their silence limits.
    gs().clients.at(third->player_id).last_heard -= std::chrono::seconds(3);
    FakeClient restarted(server().addr(), "127.0.0.2");
    join(restarted, connect("aaaaaaaaaaaaaaa1"));
    EXPECT_EQ(accepted(restarted).value().player_id, third->player_id);

    // Another host, and the server's own loopback, are not held back.
    FakeClient other(server().addr(), "127.0.0.3"), local(server().addr());
    join(other, connect("bbbbbbbbbbbbbbbb"));
    EXPECT_TRUE(accepted(other));
    join(local, connect("cccccccccccccccc"));
    EXPECT_TRUE(accepted(local));
    // Four on the crowded host, one on the other host and one on loopback; the takeovers added
    // none.
    EXPECT_EQ(gs().clients.size(), 6u);

    // A seat that leaves makes room.
    gs().process_player_disconnection_and_cleanup(on_host(44000));
    join(*callers[2], connect("aaaaaaaaaaaaaaa3"));
    EXPECT_TRUE(accepted(*callers[2]));
}

TEST_F(NetServerAdmission, CapacityObserversAndTheBannedAreDecidedWithExactReasons) {
    FakeClient placeholder(server().addr());
    // Odd and even turns fill both teams with five, the ten seats the message counts.
    for (int i = 0; i < 10; ++i) {
        server().admit(game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", 42000 + i)).value(),
                       ClientStage::Playing, i % 2 ? Team::Red : Team::Blue);
    }
    FakeClient full(server().addr()), watcher(server().addr()), banned(server().addr());
    join(full, connect(ID_A));
    EXPECT_EQ(rejection(full).value(), "Server full (10/10).");

    // Observers are counted apart from players, so a full server still takes one. It gets a client
    // record but no simulated body.
    join(watcher, connect(ID_B, Team::Spectator, true));
    const auto a = accepted(watcher).value();
    EXPECT_EQ(a.team, Team::Spectator);
    EXPECT_FALSE(gs().server_players.contains(a.player_id));

    gs().stats.event(stats::stats_event::Ban{"aaaaaaaaaaaaaaaa", "", "Cheat", "test"});
    // The ten seats are still taken, so the reason given shows that a ban outranks a full server.
    join(banned, connect("aaaaaaaaaaaaaaaa"));
    EXPECT_EQ(rejection(banned).value(), "You are banned from this server.");
}

TEST_F(NetServerAdmission, ObserversAreCappedAtTwiceTheTeamSize) {
    // Teams hold five, so the cap is 2 * 5 = 10; these ten fill it and leave the player seats
    // free.
    for (int i = 0; i < 10; ++i) {
        server().admit(game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", 43000 + i)).value(),
                       ClientStage::Playing, Team::Spectator, true);
    }
    FakeClient c(server().addr());
    join(c, connect(ID_A, Team::Spectator, true));
    EXPECT_EQ(rejection(c).value(), "Server full (10/10 observers).");
}

TEST_F(NetServerAdmission, TheCompRosterLocksAfterWarmupExceptForAStashedReturn) {
    gs().match.phase = RoundState::BuyPhase;
    server::StashedPlayer stashed;
    stashed.team = Team::Blue;
    stashed.money = 4321;
    stashed.kills = 3;
    gs().stash.emplace(std::string(ID_B), stashed);

    FakeClient newcomer(server().addr()), returning(server().addr());
    join(newcomer, connect(ID_A, Team::Red));
    EXPECT_EQ(rejection(newcomer).value(),
              "Comp match in progress \u2014 roster is locked. Try again after the match.");

    join(returning, connect(ID_B, Team::Red));
    const auto a = accepted(returning).value();
    // The stash outranks the Red it asked for and brings back money and kills.
    EXPECT_EQ(a.team, Team::Blue);
    const auto* p = gs().game_state.get_player(a.player_id);
    EXPECT_EQ(p->money, 4321u);
    EXPECT_EQ(p->kills, 3);
    EXPECT_FALSE(p->is_alive);  // a late joiner waits for the next round
    // The entry is used up, so the same stash cannot be restored twice.
    EXPECT_FALSE(gs().stash.contains(std::string(ID_B)));
    // Its frames do not bring it into the round it joined.
    returning.send(ClientMessage::ClientReady{gs().map_sha256});
    server().pass();
    for (std::uint64_t t = 1; t <= 3; ++t) {
        game::protocol::messages::InputFrame f;
        f.client_tick = game::Tick{t};
        returning.send(ClientMessage::InputBatch{{f}, std::nullopt});
        server().clock.advance(std::chrono::nanoseconds(5'208'333));
        server().pass();
    }
    // Without this check the two below would also hold if the server had ignored the frames.
    EXPECT_EQ(gs().server_players.at(a.player_id).max_client_tick, 3u) << "the frames were taken";
    EXPECT_FALSE(gs().game_state.get_player(a.player_id)->is_alive);
    EXPECT_FALSE(gs().server_players.at(a.player_id).state.is_alive);

    // A server without warmup never locks.
    server().forget_participants();
    // Nothing here sets the phase back to Warmup, so the zero warmup time is what opens the
    // roster. This player also starts alive, unlike the returning one above.
    gs().match.rules.warmup_secs = 0.0f;
    FakeClient late(server().addr());
    join(late, connect(ID_A));
    const auto b = accepted(late).value();
    EXPECT_EQ(gs().game_state.get_player(b.player_id)->money, gs().match.rules.per_round_money);
    EXPECT_TRUE(gs().game_state.get_player(b.player_id)->is_alive);
}

TEST_F(NetServerAdmission, AReturnToTheSpectatorSeatStaysOutOfPlayInWarmup) {
    server::StashedPlayer stashed;
    stashed.team = Team::Spectator;
    gs().stash.emplace(std::string(ID_B), stashed);
    FakeClient returning(server().addr());
    join(returning, connect(ID_B, Team::Red));
    const auto a = accepted(returning).value();
    EXPECT_EQ(a.team, Team::Spectator);
    for (int i = 0; i < 300; ++i) {
        // Keeps the seat from being dropped for silence, as the client sends nothing during the
        // ticks.
        gs().clients.at(a.player_id).last_heard = server().clock.now();
        server().tick();
        (void)returning.receive();
    }
    // Neither its record nor its body plays: alive, it would walk and shoot.
    EXPECT_FALSE(gs().game_state.get_player(a.player_id)->is_alive);
    EXPECT_FALSE(gs().server_players.at(a.player_id).state.is_alive);
}

TEST_F(NetServerAdmission, TeamChoiceFollowsModeCountsAndWeights) {
    using game::GameMode;
    // Comp honours the preference even for the larger team (2 to 1 still gives Red) until that
    // team has five, then takes the other. Casual ignores it: the smaller team comes first, and on
    // equal counts the scores decide, so two Red players at 10.0 each make Red the heavier side
    // and send the newcomer to Blue.
    const struct {
        const char* what;
        GameMode mode;
        int red, blue;
        Team preferred;
        float red_score;  // of every Red player
        Team want;
    } cases[] = {
        {"comp, preference", GameMode::Comp, 2, 1, Team::Red, 0.0f, Team::Red},
        {"comp, no preference, tie", GameMode::Comp, 1, 1, Team::Spectator, 0.0f, Team::Red},
        {"comp, preferred full", GameMode::Comp, 5, 1, Team::Red, 0.0f, Team::Blue},
        {"casual, smaller team", GameMode::Casual, 2, 1, Team::Red, 0.0f, Team::Blue},
        {"casual, equal, lighter red", GameMode::Casual, 2, 2, Team::Blue, 0.0f, Team::Red},
        {"casual, equal, heavier red", GameMode::Casual, 2, 2, Team::Red, 10.0f, Team::Blue},
        {"casual, red full", GameMode::Casual, 5, 4, Team::Spectator, 0.0f, Team::Blue},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        gs().match.rules.mode = k.mode;
        int port = 44000;
        // The first k.red turns join Red and the rest Blue. The largest row has nine players,
        // which leaves one of the ten seats for the Connect.
        for (int i = 0; i < k.red + k.blue; ++i) {
            const PlayerId id = server().admit(game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", port++)).value(),
                                               ClientStage::Playing, i < k.red ? Team::Red : Team::Blue);
            if (i < k.red) gs().game_state.get_player(id)->score = k.red_score;
        }
        FakeClient c(server().addr());
        join(c, connect(ID_A, k.preferred));
        EXPECT_EQ(accepted(c).value().team, k.want);
        // Empties the seats, so the next row can count from zero and use the same ports and id
        // again.
        server().forget_participants();
    }
}

// A server whose store thread is held inside an earlier write.
class NetServerAdmissionStalledStore : public ::testing::Test {
protected:
    // gate is declared before server, so it exists when the store options are built from it.
    NetServerAdmissionStalledStore() : server(server_test_support::test_config(), server_test_support::store_on(gate)) {
        // The gate is shut first, then a write makes the store thread run into it. Waiting until
        // it is held means that whatever a test queues stands behind that write.
        gate->shut();
        server->stats.event(stats::stats_event::PlayerSeen{"1111111111111111", "x", ""});
        gate->wait_held();
    }
    // Runs before the members are destroyed; otherwise the server would be torn down with its
    // store thread still held.
    ~NetServerAdmissionStalledStore() override { gate->open(); }

    std::shared_ptr<server_test_support::GateClock> gate = std::make_shared<server_test_support::GateClock>();
    TestServer server;
};

TEST_F(NetServerAdmissionStalledStore, TicksGoOnAndTheConnectIsAdmittedWithStandInsAfterTwoSeconds) {
    FakeClient c(server.addr());
    quarn::log::Capture capture;
    c.send(connect(ID_A));
    server.pass();
    const std::uint64_t before = server->game_state.tick;
    server.clock.advance(std::chrono::milliseconds(1990));
    // At 1990 ms the wait is not over: the simulation moves on, the client has heard nothing, and
    // the Connect is still parked.
    server.pass();
    EXPECT_GT(server->game_state.tick, before);
    for (const auto& m : c.receive()) ADD_FAILURE() << game::protocol::messages::name(m);
    EXPECT_EQ(server->pending_admissions.size(), 1u);

    // 1990 + 10 = 2000 ms, the limit itself, which already counts as over.
    server.clock.advance(std::chrono::milliseconds(10));
    server.pass();
    const auto a = accepted(c);
    ASSERT_TRUE(a);
    // With no identity answer the id is the one sent, and the ranks are the defaults.
    EXPECT_EQ(server->clients.at(a->player_id).client_id, ID_A);
    EXPECT_EQ(a->ranks, game::protocol::messages::PlayerRanks{});
    EXPECT_EQ(capture.count("did not answer within 2 s"), 1u);
}

// Admitted on the stand-in after 2 s, the banned player is refused with the
// ban's message once the store answers; the player it finds not banned stays.
TEST_F(NetServerAdmissionStalledStore, ABanThatAnswersLateRefusesThePlayerItLetIn) {
    // Queued behind the held write, so the ban is not known when the Connect arrives but is stored
    // before the late check is answered.
    server->stats.event(stats::stats_event::Ban{std::string(ID_A), "", "Cheat", "test"});
    FakeClient banned(server.addr()), clean(server.addr());
    quarn::log::Capture capture;
    banned.send(connect(ID_A));
    clean.send(connect(ID_B));
    server.pass();
    server.clock.advance(std::chrono::seconds(2));
    server.pass();
    const auto a = accepted(banned);
    const auto b = accepted(clean);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(server->clients.size(), 2u);

    gate->open();
    ASSERT_TRUE(server->stats.watch().wait_drained(std::chrono::seconds(10)));
    server.pass();
    EXPECT_EQ(rejection(banned), "You are banned from this server.");
    // A late refusal has to undo the admission: client record and player both go.
    EXPECT_FALSE(server->clients.contains(a->player_id));
    EXPECT_FALSE(server->game_state.get_player(a->player_id));
    EXPECT_TRUE(server->clients.contains(b->player_id));
    EXPECT_FALSE(rejection(clean));
    // Both checks are finished, the one that found no ban included, so nothing keeps waiting.
    EXPECT_TRUE(server->late_ban_checks.empty());
    EXPECT_EQ(capture.count("the store answered late"), 1u);
}

// The report re-sync of a player admitted while the store stalls: its
// answer, however late, reaches the player.
TEST_F(NetServerAdmissionStalledStore, AReportMaskThatAnswersLateStillReachesThePlayer) {
    FakeClient other(server.addr());
    // The target takes a seat without a Connect, so its client id is set by hand; the report is
    // stored by id and has to find its way back to this seat.
    const PlayerId target = server.admit(other.addr(), ClientStage::Playing, Team::Blue);
    server->clients.at(target).client_id = std::string(ID_B);
    for (std::string_view id : {ID_A, ID_B}) server->stats.event(stats::stats_event::PlayerSeen{std::string(id), "x", ""});
    (void)server->stats.record_report(ID_A, ID_B, game::protocol::messages::ReportReason::Toxic, true);
    FakeClient c(server.addr());
    c.send(connect(ID_A));
    server.pass();
    server.clock.advance(std::chrono::seconds(2));
    server.pass();
    ASSERT_TRUE(accepted(c));
    // Seven seconds after the Connect, well past the two the admission waited.
    server.clock.advance(std::chrono::seconds(5));
    server.pass();

    gate->open();
    ASSERT_TRUE(server->stats.watch().wait_drained(std::chrono::seconds(10)));
    server.pass();
    std::vector<ServerMessage::ReportStatus> statuses;
    for (auto& m : c.receive())
        if (auto* r = std::get_if<ServerMessage::ReportStatus>(&m)) statuses.push_back(*r);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].target, target);
    EXPECT_NE(statuses[0].report_mask, 0u);
}

TEST_F(NetServerAdmissionStalledStore, ADisconnectDropsTheParkedConnect) {
    FakeClient c(server.addr());
    c.send(connect(ID_A));
    server.pass();
    // Shows that the Connect was parked, so the empty list below is the Disconnect's doing.
    EXPECT_EQ(server->pending_admissions.size(), 1u);
    c.send(ClientMessage::Disconnect{});
    server.pass();
    EXPECT_TRUE(server->pending_admissions.empty());
}

}  // namespace admission_test

namespace admission_dead_store_test {

using game::Team;
using server_test_support::FakeClient;
using server_test_support::TestServer;

// A server whose store thread has ended (an injected wall clock before 1970).
class NetServerDeadStore : public ::testing::Test {
protected:
    // clock is declared before server because options() reads it while server is being built.
    NetServerDeadStore() : server(server_test_support::test_config(), options()) {
        auto watch = server->stats.watch();
        // The closed gate catches the store thread at its clock reading; opening it with -5 hands
        // that reading a time before 1970, which ends the thread. Only after wait_closed is the
        // store sure to be gone.
        clock->close_gate();
        server->stats.event(stats::stats_event::PlayerSeen{"1111111111111111", "x", ""});
        EXPECT_TRUE(clock->wait_for_reader());
        clock->open_gate(-5);
        EXPECT_TRUE(watch.wait_closed(stats_test_support::kBound));
    }
    stats::StoreOptions options() {
        stats::StoreOptions o;
        o.clock = clock;
        return o;
    }

    std::shared_ptr<stats_test_support::TestClock> clock = std::make_shared<stats_test_support::TestClock>();
    TestServer server;
};

TEST_F(NetServerDeadStore, TheMatchPlaysOnWithStandInsAndOneErrorLine) {
    quarn::log::Capture capture;
    FakeClient c(server.addr());
    c.send(admission_test::connect(admission_test::ID_A));
    server.pass();
    // The store answers at once that it is unavailable: no patience to wait out.
    const auto a = admission_test::accepted(c);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ranks, game::protocol::messages::PlayerRanks{});

    FakeClient b(server.addr());
    const auto other = server.admit(b.addr(), server::ClientStage::Playing, Team::Blue);
    server->process_player_report(a->player_id, other, game::protocol::messages::ReportReason::Toxic, true);
    server->stats_on_match_end(Team::Red);
    const std::uint64_t before = server->game_state.tick;
    // 400 ms in all, far less than two seconds, so nothing was cleared by waiting out that limit.
    for (int i = 0; i < 4; ++i) {
        server.clock.advance(std::chrono::milliseconds(100));
        server.pass();
    }
    EXPECT_GT(server->game_state.tick, before);
    EXPECT_TRUE(server->store_waits.empty());
    EXPECT_TRUE(server->clients.contains(a->player_id));
    EXPECT_EQ(capture.count("stats: stats-db thread is gone"), 1u);
}

}  // namespace admission_dead_store_test
