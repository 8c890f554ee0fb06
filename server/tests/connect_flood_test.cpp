#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/log.hpp"
#include "game/protocol/build_id.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace connect_flood_test {

using game::Team;
using game::protocol::NetworkSocket;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;
using server::ClientStage;
using server::PlayerId;
using server_test_support::FakeClient;
using server_test_support::TestServer;
using std::chrono::milliseconds;

ClientMessage connect(std::string id, bool observer = false) {
    return ClientMessage::Connect{"Flood", Team::Spectator, std::move(id), std::string(game::protocol::build_id()), "",
                                  observer};
}

ClientMessage input(std::uint64_t client_tick) {
    ClientMessage::InputBatch batch;
    batch.frames.emplace_back();
    batch.frames.back().client_tick.value = client_tick;
    return batch;
}

template <class T>
std::size_t count_of(const std::vector<ServerMessage>& got) {
    std::size_t n = 0;
    for (const auto& m : got) n += std::holds_alternative<T>(m);
    return n;
}

// The whole sign-on of a real client: Connect, a keep-alive while the map
// loads, ClientReady, then its first input.
PlayerId sign_on(TestServer& server, FakeClient& c, const std::string& id) {
    c.send(connect(id));
    server.settle_admissions();
    std::optional<PlayerId> accepted;
    for (auto& m : c.receive())
        if (auto* a = std::get_if<ServerMessage::ConnectAccepted>(&m)) accepted = a->player_id;
    EXPECT_TRUE(accepted.has_value()) << id;
    if (!accepted) return PlayerId{};
    c.send(ClientMessage::InputBatch{});
    c.send(ClientMessage::ClientReady{server->map_sha256});
    c.send(input(1));
    server.pass();
    EXPECT_EQ(count_of<ServerMessage::BaselineSnapshot>(c.receive()), 1u) << id;
    EXPECT_EQ(server->clients.at(*accepted).stage, ClientStage::Playing) << id;
    return *accepted;
}

TEST(NetServerConnectFlood, SilentCallersLoseTheirSeatsWhileASendingClientStays) {
    TestServer server;
    FakeClient quiet(server.addr()), keeper(server.addr());
    const PlayerId quiet_id = sign_on(server, quiet, "1111111111111111");
    const PlayerId keeper_id = sign_on(server, keeper, "2222222222222222");

    // 200 callers from as many ports connect, half as observers, and never
    // answer; those past the seats are refused.
    std::vector<std::unique_ptr<FakeClient>> flood;
    for (int i = 0; i < 200; ++i) flood.push_back(std::make_unique<FakeClient>(server.addr()));
    for (int i = 0; i < 200; i += 10) {
        for (int k = i; k < i + 10; ++k) flood[k]->send(connect(fmt::format("{:016x}", 0x1000 + k), k % 2 == 1));
        server.settle_admissions();
    }
    std::size_t refused = 0;
    for (auto& c : flood) refused += count_of<ServerMessage::ConnectRejected>(c->receive());
    std::size_t players = 0;
    for (const auto& [id, p] : server->game_state.players) players += p.team != Team::Spectator;
    EXPECT_EQ(players, 10u);
    EXPECT_EQ(server->clients.size(), 20u);
    EXPECT_EQ(refused, 200u - 18u);

    // Time goes on; only the keeper goes on sending.
    std::uint64_t keeper_tick = 1;
    auto run_until = [&](std::chrono::seconds elapsed) {
        for (milliseconds t{0}; t < elapsed; t += milliseconds(500)) {
            server.clock.advance(milliseconds(500));
            keeper.send(input(++keeper_tick));
            server.pass();
            ASSERT_TRUE(server->clients.contains(keeper_id));
        }
    };
    run_until(std::chrono::seconds(5));
    EXPECT_EQ(server->clients.size(), 20u) << "none is past its limit yet";
    run_until(std::chrono::seconds(1));
    EXPECT_FALSE(server->clients.contains(quiet_id));
    EXPECT_EQ(server->clients.size(), 19u);
    run_until(std::chrono::seconds(5));
    EXPECT_EQ(server->clients.size(), 1u);
    EXPECT_EQ(server->game_state.players.size(), 1u);
    EXPECT_EQ(server->server_players.size(), 1u);
    // The silent player is kept for its return; the callers that never
    // answered are not.
    EXPECT_EQ(server->stash.size(), 1u);
    EXPECT_TRUE(server->stash.contains("1111111111111111"));

    // Past the longest limit the keeper is still there.
    run_until(std::chrono::seconds(40));

    // Every seat is free again: a real client signs on and plays.
    FakeClient newcomer(server.addr());
    const PlayerId new_id = sign_on(server, newcomer, "3333333333333333");
    (void)newcomer.receive();
    server.tick();
    EXPECT_EQ(count_of<ServerMessage::GameState>(newcomer.receive()), 1u);
    EXPECT_NE(server->game_state.get_player(new_id)->team, Team::Spectator);

    // The quiet player comes back to its stashed record.
    FakeClient back(server.addr());
    server.clock.advance(std::chrono::seconds(1));
    sign_on(server, back, "1111111111111111");
    EXPECT_TRUE(server->stash.empty());
}

// A full server under a stream of strangers' Connects (300 ports, each
// resending four times a second): the player who leaves comes back to its
// seat at its first Connect, and plays; no stranger takes the seat meanwhile.
TEST(NetServerConnectFlood, APlayerWhoLeavesDuringAFloodGetsItsSeatBackAheadOfStrangers) {
    TestServer server;
    for (int i = 0; i < 9; ++i) {
        server.admit(game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", 45000 + i)).value(),
                     ClientStage::Playing, i % 2 ? Team::Red : Team::Blue);
    }
    const std::string returner = "4444444444444444";
    FakeClient leaver(server.addr());
    sign_on(server, leaver, returner);
    ASSERT_EQ(server->game_state.players.size(), 10u);

    std::vector<std::unique_ptr<FakeClient>> flood;
    for (int i = 0; i < 300; ++i) flood.push_back(std::make_unique<FakeClient>(server.addr()));
    std::size_t strangers_in = 0;
    // A pass every 50 keeps the socket's buffer from overflowing; `between`
    // sends in the middle of the round's flood.
    auto flood_round = [&](const std::function<void()>& between = {}) {
        server.clock.advance(milliseconds(250));
        for (int i = 0; i < 300; ++i) {
            flood[i]->send(connect(fmt::format("{:016x}", 0x9000 + i)));
            if (i == 150 && between) between();
            if (i % 50 == 49) server.pass();
        }
    };
    auto count_strangers_in = [&] {
        for (auto& c : flood) strangers_in += count_of<ServerMessage::ConnectAccepted>(c->receive());
    };
    flood_round();
    server.settle_admissions();
    count_strangers_in();

    leaver.send(ClientMessage::Disconnect{});
    server.pass();
    ASSERT_TRUE(server->stash.contains(returner));

    FakeClient back(server.addr());
    std::optional<PlayerId> accepted;
    int rounds = 0;
    while (!accepted && rounds < 12) {
        ++rounds;
        flood_round([&] { back.send(connect(returner)); });
        server.settle_admissions();
        count_strangers_in();
        for (auto& m : back.receive()) {
            if (auto* a = std::get_if<ServerMessage::ConnectAccepted>(&m)) accepted = a->player_id;
            if (auto* r = std::get_if<ServerMessage::ConnectRejected>(&m)) ADD_FAILURE() << r->reason;
        }
    }
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(rounds, 1);
    back.send(ClientMessage::ClientReady{server->map_sha256});
    back.send(input(1));
    server.pass();
    EXPECT_EQ(count_of<ServerMessage::BaselineSnapshot>(back.receive()), 1u);
    EXPECT_EQ(server->clients.at(*accepted).stage, ClientStage::Playing);
    EXPECT_FALSE(server->stash.contains(returner));

    // More of the flood finds the server as full as before.
    for (int i = 0; i < 8; ++i) {
        flood_round();
        server.settle_admissions();
    }
    count_strangers_in();
    EXPECT_EQ(strangers_in, 0u);
    EXPECT_EQ(server->game_state.players.size(), 10u);
}

TEST(NetServerConnectFlood, GarbageFromStrangersWritesOneWarningASecondWithTheCount) {
    TestServer server;
    FakeClient own(server.addr());
    server.admit(own.addr());
    std::vector<NetworkSocket> strangers;
    for (int i = 0; i < 200; ++i) strangers.push_back(NetworkSocket::bind("127.0.0.1:0").value());
    const std::vector<std::uint8_t> undecodable[] = {{1, 2, 3}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00}};

    quarn::log::Capture capture;
    // Nine rounds a quarter of a second apart: the first datagram at 0 s, 1 s
    // and 2 s is written. The client's own garbage has its own limit.
    for (int round = 0; round < 9; ++round) {
        for (std::size_t i = 0; i < strangers.size(); ++i) {
            ASSERT_TRUE(strangers[i].send_bytes_to(undecodable[(round + i) % 2], server.addr()).has_value());
            // A pass every 50 keeps the socket's buffer from overflowing.
            if (i % 50 == 49) server.pass();
        }
        for (int i = 0; i < 10; ++i) own.send_bytes({1, 2, 3});
        server.pass();
        server.clock.advance(milliseconds(250));
    }
    const std::string own_line = "Failed to decompress ClientMessage from " + own.addr().to_string();
    std::vector<std::string> lines;
    for (const auto& r : capture.records()) {
        if (r.level == quarn::log::Level::Warn && r.message.starts_with("Failed to ") &&
            !r.message.starts_with(own_line)) {
            lines.push_back(r.message);
        }
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("held back"), std::string::npos) << lines[0];
    const std::string count = "(799 more warnings about senders without a client held back since the last)";
    EXPECT_TRUE(lines[1].ends_with(count)) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(count)) << lines[2];
    EXPECT_EQ(capture.count(own_line), 3u);
}

}  // namespace connect_flood_test
