/*
 * Follows a player from the Connect message to the Playing stage, and checks that a different map
 * ends the connection. A fake client sends a message, the test lets the server work through
 * settle_admissions, pass or tick, and the replies are then read, which also empties the client.
 * The once-a-second messages follow the test's own clock, so they come only after it is advanced.
 * A second client that is already playing shows what others are told about a join or a leave.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/protocol/build_id.hpp"
#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace signon_test {

using game::Team;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::LeaveReason;
using game::protocol::messages::ServerMessage;
using server::ClientStage;
using server::PlayerId;
using server_test_support::FakeClient;
using server_test_support::TestServer;

// The id the newcomer connects with. Peers are expected to see public_client_id of it instead of
// this text.
constexpr std::string_view NEW_ID = "0123-4567-89ab-cdef";

// Picks out the messages of one type in the order they arrived and passes over the rest, so it
// cannot show that something unexpected came too; names() serves for that.
template <class T>
std::vector<T> all_of(const std::vector<ServerMessage>& got) {
    std::vector<T> out;
    for (const auto& m : got)
        if (auto* hit = std::get_if<T>(&m)) out.push_back(*hit);
    return out;
}

// Comparing the full list of names checks the order and also that nothing else was sent.
std::vector<std::string> names(const std::vector<ServerMessage>& got) {
    std::vector<std::string> out;
    for (const auto& m : got) out.emplace_back(game::protocol::messages::name(m));
    return out;
}

ClientMessage connect_message() {
    return ClientMessage::Connect{"Newcomer", Team::Blue, std::string(NEW_ID),
                                  std::string(game::protocol::build_id()), "", false};
}

ClientMessage first_input() {
    ClientMessage::InputBatch batch;
    batch.frames.emplace_back();
    batch.frames.back().client_tick.value = 1;
    return batch;
}

TEST(NetServerSignOn, FromConnectThroughTheBaselineToPlaying) {
    TestServer server;
    FakeClient peer(server.addr()), newcomer(server.addr());
    const PlayerId peer_id = server.admit(peer.addr(), ClientStage::Playing, Team::Red);
    // The peer is admitted without a Connect message, so its id is set by hand to give the later
    // checks a known input.
    server->clients.at(peer_id).client_id = "aaaaaaaaaaaaaaaa";

    server.clock.advance(std::chrono::seconds(1));
    newcomer.send(connect_message());
    server.settle_admissions();
    EXPECT_EQ(names(newcomer.receive()), (std::vector<std::string>{"ConnectAccepted", "CareerWeapons", "MapInfo"}));
    // Both ASSERT and the lookup matter here: the next line dereferences the result, which
    // requires the newcomer to be among the clients already.
    ASSERT_EQ(server->clients.size(), 2u);
    const PlayerId new_id = *server->get_player_id_by_addr(server->clients, newcomer.addr());

    // The very first snapshot has no position frame; later ones carry the
    // previous tick's.
    server.tick();
    server.tick();
    const auto snapshots = all_of<ServerMessage::GameState>(peer.receive());
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_TRUE(snapshots[0].pos_frames.empty());
    ASSERT_EQ(snapshots[1].pos_frames.size(), 1u);
    EXPECT_EQ(snapshots[1].pos_frames[0].tick.value + 1, snapshots[1].tick.value);

    // While loading: the tick and the map once a second, no snapshots.
    EXPECT_EQ(names(newcomer.receive()), (std::vector<std::string>{"ServerTick", "MapInfo"}));
    // A third tick with the clock standing still sends nothing, so the interval is measured in
    // time and not in ticks.
    server.tick();
    EXPECT_TRUE(newcomer.receive().empty());
    server.clock.advance(std::chrono::seconds(1));
    server.tick();
    EXPECT_EQ(names(newcomer.receive()), (std::vector<std::string>{"ServerTick", "MapInfo"}));

    // Sending back the server's own map hash is what lets the newcomer move on from loading.
    newcomer.send(ClientMessage::ClientReady{server->map_sha256});
    server.pass();
    const auto got = newcomer.receive();
    ASSERT_GE(got.size(), 3u);
    // std::get throws on any other type, so the baseline has to be the first message, ahead of the
    // join messages that refer to its players.
    const auto& baseline = std::get<ServerMessage::BaselineSnapshot>(got[0]);
    EXPECT_EQ(baseline.players.size(), 2u);
    EXPECT_EQ(baseline.money, 16000u);
    const auto joined = all_of<ServerMessage::PlayerJoined>(got);
    // The newcomer is told about the peer but not about itself, although the baseline counts both
    // players.
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].player_id, peer_id);
    const std::string peer_public = server->public_client_id("aaaaaaaaaaaaaaaa");
    EXPECT_EQ(joined[0].client_id, peer_public);
    // The raw id is made of hex digits too, so it would pass the character check below; its length
    // of 16 is what this check rules out.
    EXPECT_EQ(peer_public.size(), 32u);
    EXPECT_EQ(peer_public.find_first_not_of("0123456789abcdef"), std::string::npos);
    for (const auto& [id, client_id] : baseline.peer_client_ids) {
        EXPECT_EQ(client_id, server->public_client_id(server->clients.at(id).client_id));
        EXPECT_NE(client_id, server->clients.at(id).client_id);
    }
    // The baseline alone does not make the client a player; that takes its first input batch.
    EXPECT_EQ(server->clients.at(new_id).stage, ClientStage::BaselineSent);

    const auto announced = all_of<ServerMessage::PlayerJoined>(peer.receive());
    // The read after the second tick had already emptied the peer, so this single announcement
    // came later than that.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].player_id, new_id);
    EXPECT_EQ(announced[0].client_id, server->public_client_id(NEW_ID));
    EXPECT_EQ(announced[0].name, "Newcomer");

    // A retry re-sends the baseline only.
    newcomer.send(ClientMessage::ClientReady{server->map_sha256});
    server.pass();
    EXPECT_EQ(names(newcomer.receive()), std::vector<std::string>{"BaselineSnapshot"});

    // Baseline sent: the tick alone once a second.
    server.clock.advance(std::chrono::seconds(1));
    server.tick();
    // MapInfo is no longer repeated once the map has been confirmed.
    EXPECT_EQ(names(newcomer.receive()), std::vector<std::string>{"ServerTick"});

    newcomer.send(first_input());
    server.pass();
    EXPECT_EQ(server->clients.at(new_id).stage, ClientStage::Playing);
    (void)newcomer.receive();  // from the ticks that pass ran
    server.tick();
    EXPECT_EQ(all_of<ServerMessage::GameState>(newcomer.receive()).size(), 1u);

    // Playing: a further ClientReady is ignored.
    newcomer.send(ClientMessage::ClientReady{server->map_sha256});
    server.pass();
    EXPECT_TRUE(newcomer.receive().empty());
}

TEST(NetServerSignOn, AWrongMapEndsTheConnectionInEveryStage) {
    TestServer server;
    std::array<std::uint8_t, 32> wrong{};
    wrong[0] = 0xab;
    // The whole text is compared, so its wording is fixed by this test. The client's hash is 0xab
    // followed by 31 zero bytes, which prints as "ab" and 62 zeros.
    const std::string reason = "Map content mismatch: server has sha256 " + server::hex_lower(server->map_sha256) +
                               ", client has ab" + std::string(62, '0') + ".";
    for (ClientStage stage : {ClientStage::Loading, ClientStage::BaselineSent, ClientStage::Playing}) {
        SCOPED_TRACE(static_cast<int>(stage));
        // Both clients are new in each round, so no messages from the stage before can be mistaken
        // for this one's.
        FakeClient watcher(server.addr()), c(server.addr());
        server.admit(watcher.addr());
        const PlayerId id = server.admit(c.addr(), stage);
        c.send(ClientMessage::ClientReady{wrong});
        server.pass();
        const auto rejected = all_of<ServerMessage::ConnectRejected>(c.receive());
        ASSERT_EQ(rejected.size(), 1u);
        EXPECT_EQ(rejected[0].reason, reason);
        // The client entry and the player record are held separately, and both have to go.
        EXPECT_FALSE(server->clients.contains(id));
        EXPECT_EQ(server->game_state.get_player(id), nullptr);
        const auto left = all_of<ServerMessage::PlayerLeft>(watcher.receive());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].player_id, id);
        EXPECT_EQ(left[0].reason, LeaveReason::Disconnected);
        // One server is used for all three stages, so this runs before the next round admits its
        // clients.
        server.forget_participants();
    }
}

}  // namespace signon_test
