/*
 * Tests the way from the end of a match to the next one: the map vote opens after a delay,
 * possibly waiting for pick rates from the statistics store, then closes into a rematch, a reload
 * of another map, or a refusal that keeps the current one. The reload tests check what players,
 * clients and world state keep or lose, and that clients sign on again. Fixtures reuse one server
 * across tests, so settings and clocks are set before the tick that should act on them and put
 * back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/scene/graph/graph.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/net_sim.hpp"
#include "game/time_units.hpp"
#include "server/tests/support/gate_clock.hpp"
#include "server/tests/support/match_fixture.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace map_change_test {

namespace msg = game::protocol::messages;
using game::Team;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponType;
using server::ClientStage;
using server::PlayerId;
using server_test_support::FakeClient;

// A relative path, so the tests have to run from the folder that contains data.
const char* const EXAMPLE_MAP = "data/maps/_tests/example_map/map_baked.glb";

// The example map under another name. With `pad` its JSON chunk gains four
// spaces: the same map in a file of another size and digest.
std::string copy_map(const std::filesystem::path& maps, const std::string& name, bool pad) {
    std::ifstream in(EXAMPLE_MAP, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (pad) {
        // Both helpers ask for bytes.data() on each call, because the insert below may move the
        // buffer. The memcpy avoids an unaligned read.
        auto u32_at = [&](std::size_t at) {
            std::uint32_t v;
            std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        auto put_u32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
        // A binary glTF file has its total length at byte 8, the JSON chunk's length at 12 and the
        // JSON itself from byte 20. The spaces go at the end of the JSON, where they are legal
        // padding, and both lengths grow by the same four. Four also keeps the next chunk on a
        // 4-byte boundary.
        const std::uint32_t json_length = u32_at(12);
        bytes.insert(20 + json_length, "    ");
        put_u32(12, json_length + 4);
        put_u32(8, u32_at(8) + 4);
    }
    std::filesystem::create_directories(maps / name);
    const auto path = maps / name / "map_baked.glb";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Enough for the catalogue, which looks for the folder and its file, but the content is no map, so
// tests using these stop before a map is loaded.
void make_dummy_maps(const std::filesystem::path& maps, int n) {
    for (int i = 0; i < n; ++i) {
        std::filesystem::create_directories(maps / fmt::format("m{:02}", i));
        std::ofstream(maps / fmt::format("m{:02}", i) / "map_baked.glb") << "x";
    }
}

// Each test gets an empty maps folder of its own, so the maps that can be offered are those the
// test puts there or points to.
class MapVote : public server_test_support::MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        gs().maps_folder = maps_.path().string();
        // A request for pick rates left open by an earlier test would otherwise still be waiting
        // on the server.
        gs().pending_catalog.reset();
    }
    void TearDown() override {
        // The temporary folder disappears with the fixture while the server stays, so it must not
        // go on pointing there.
        gs().maps_folder = "data/maps";
        gs().wall_nanos = server::system_wall_nanos;
        MatchTest::TearDown();
    }
    // Ends the delay before the vote at the next tick.
    void vote_due() {
        gs().match.phase = RoundState::MatchEnd;
        // Less than one tick of 1/192 s, about 0.005 s, so the countdown runs out in the next
        // tick.
        gs().pending_map_vote_start = 0.001f;
    }
    stats_test_support::TempFolder maps_;
};

TEST_F(MapVote, TheVoteOpensWithThePlayableMapsAndForgetsLeavers) {
    for (const char* name : {"quarry", "testing", "_old", "test_range", "box_test"}) {
        std::filesystem::create_directories(maps_ / name);
        std::ofstream(maps_ / name / "map_baked.glb") << "x";
    }
    const PlayerId a = join(Team::Red);
    // A stashed player lives in the map and in the order list, so both are filled to keep them in
    // agreement.
    gs().stash.emplace("someone", server::StashedPlayer{});
    gs().stash_order.push_back("someone");
    vote_due();
    tick();
    ASSERT_TRUE(gs().map_vote);
    EXPECT_EQ(gs().map_vote->options, (std::vector<std::string>{"quarry", "testing"}));
    EXPECT_FLOAT_EQ(gs().map_vote->seconds_left, 20.0f - game::time_units::TICK_DT) << "the vote's own step ran once";
    EXPECT_TRUE(gs().stash.empty());
    const auto started = got_of<ServerMessage::MapVoteStarted>(a);
    ASSERT_EQ(started.size(), 1u);
    // The message announces the full 20 seconds, although the server's own countdown has already
    // lost one tick.
    EXPECT_EQ(started[0], (ServerMessage::MapVoteStarted{{"quarry", "testing"}, 20}));
}

// The maps folder is empty here, so no vote opens. The match goes back to warmup with round and
// score at zero, but money and kills stay, unlike in the rematch after a vote.
TEST_F(MapVote, WithoutMapsTheMatchStartsOverOnTheSameMap) {
    const PlayerId a = join(Team::Red);
    gs().game_state.get_player(a)->money = 4321;
    gs().game_state.get_player(a)->kills = 7;
    gs().match.red_score = 13;
    gs().match.round_number = 24;
    const std::string before = gs().map_path;
    quarn::log::Capture log;
    vote_due();
    tick();
    EXPECT_TRUE(log.contains("No maps found for vote, keeping current map"));
    EXPECT_FALSE(gs().map_vote);
    EXPECT_EQ(gs().map_path, before);
    EXPECT_EQ(gs().match.phase, RoundState::Warmup);
    EXPECT_EQ(gs().match.round_number, 0u);
    EXPECT_EQ(gs().match.red_score, 0u);
    EXPECT_EQ(gs().game_state.get_player(a)->money, 4321u);
    EXPECT_EQ(gs().game_state.get_player(a)->kills, 7u);
}

TEST_F(MapVote, TheCurrentMapWinningStartsARematch) {
    // The current map can only be offered when it lies directly in the maps folder, so the folder
    // is moved to the parent of the example map.
    gs().maps_folder = "data/maps/_tests";
    const PlayerId a = join(Team::Red);
    const PlayerId b = join(Team::Blue);
    for (PlayerId id : {a, b}) {
        auto& p = *gs().game_state.get_player(id);
        p.money = 3000;
        p.kills = 5;
        p.deaths = 2;
        p.assists = 1;
        p.score = 12.5f;
    }
    gs().match.ready_set.insert(a);
    gs().match.red_score = 13;
    gs().match.sides_swapped = true;
    vote_due();
    tick();
    ASSERT_TRUE(gs().map_vote);
    const auto& options = gs().map_vote->options;
    const auto current = std::find(options.begin(), options.end(), "example_map");
    ASSERT_NE(current, options.end());
    // Votes name a map by its place in the options, so the index is looked up instead of assumed.
    // One approval is enough to win when nobody else votes.
    gs().handle_map_vote(a, std::uint8_t(current - options.begin()), true);
    gs().map_vote->seconds_left = 0.001f;
    // Clears what the opening of the vote sent, so the messages counted below come from the tick
    // that closes it.
    forget_received();
    tick();
    EXPECT_FALSE(gs().map_vote);
    EXPECT_EQ(gs().map_path, EXAMPLE_MAP);
    EXPECT_EQ(gs().match.phase, RoundState::BuyPhase);
    EXPECT_EQ(gs().match.round_number, 1u);
    EXPECT_EQ(gs().match.red_score, 0u);
    EXPECT_FALSE(gs().match.sides_swapped);
    EXPECT_TRUE(gs().match.ready_set.empty());
    for (PlayerId id : {a, b}) {
        const auto& p = *gs().game_state.get_player(id);
        // Money is held both in the game state and in the inventory, and the two have to agree
        // after the reset.
        EXPECT_EQ(p.money, 800u);
        EXPECT_EQ(gs().server_players.at(id).inventory.money, 800u);
        // The counters are unsigned, so a single sum of zero stands for each of them being zero.
        EXPECT_EQ(p.kills + p.deaths + p.assists, 0u);
        EXPECT_EQ(p.score, 0.0f);
    }
    EXPECT_EQ(got_of<ServerMessage::MapVoteResult>(a), std::vector<ServerMessage::MapVoteResult>{{"example_map"}});
    const auto started = got_of<ServerMessage::RoundStarted>(a);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].round_number, 1u);
}

// Twelve maps are more than can be offered, so choosing needs the pick rates, which the store
// delivers outside the tick.
TEST_F(MapVote, MoreThanTenMapsWaitForThePickRatesWithoutHoldingTheTick) {
    make_dummy_maps(maps_.path(), 12);
    (void)join(Team::Red);
    vote_due();
    tick();
    // Either state is right, since the store may answer before this tick has ended or after it.
    ASSERT_TRUE(gs().pending_catalog || gs().map_vote);
    // Waits in real time until the store has worked through its queue; the next tick then finds
    // the answer and opens the vote.
    ASSERT_TRUE(gs().stats.watch().wait_drained(std::chrono::seconds(10)));
    tick();
    ASSERT_TRUE(gs().map_vote);
    EXPECT_EQ(gs().map_vote->options.size(), 10u);
}

// A store held inside an earlier write never answers the pick rates: the
// vote opens two seconds later with every map rated alike.
TEST(MapVoteStalledStore, ThePickRatesAreAwaitedTwoSecondsAtMost) {
    // The store reads its time through this gate, while the server's timeout runs on its own
    // clock. One can therefore be stopped while the other moves on.
    auto gate = std::make_shared<server_test_support::GateClock>();
    server_test_support::TestServer server(server_test_support::test_config(), server_test_support::store_on(gate));
    stats_test_support::TempFolder maps;
    make_dummy_maps(maps.path(), 12);
    server->maps_folder = maps.path().string();
    gate->shut();
    // Writing this event makes the store ask for the time and hang there. Waiting until it is held
    // ensures that the later question about pick rates queues up behind it.
    server->stats.event(stats::stats_event::PlayerSeen{"1111111111111111", "x", ""});
    gate->wait_held();

    server->match.phase = RoundState::MatchEnd;
    server->pending_map_vote_start = 0.001f;
    quarn::log::Capture log;
    server.tick();
    // Ticks alone do not use up the two seconds; the wait is measured on the server's clock, which
    // moves only with the advance below.
    for (int i = 0; i < 10; ++i) server.tick();
    EXPECT_FALSE(server->map_vote);
    ASSERT_TRUE(server->pending_catalog);
    server.clock.advance(std::chrono::seconds(2));
    server.tick();
    ASSERT_TRUE(server->map_vote);
    EXPECT_EQ(server->map_vote->options.size(), 10u);
    EXPECT_TRUE(log.contains("every map rates 0.5"));
    // Lets the held write finish before the server and its store are destroyed.
    gate->open();
}

// The server keeps the map that the last test loaded, so the copied maps live in a folder that
// lasts for the whole suite and not just for one test.
class MapReload : public server_test_support::MatchTest {
protected:
    static void SetUpTestSuite() {
        MatchTest::SetUpTestSuite();
        maps_ = new stats_test_support::TempFolder();
    }
    static void TearDownTestSuite() {
        delete maps_;
        maps_ = nullptr;
        MatchTest::TearDownTestSuite();
    }
    // NetMapReload inherits the suite functions and so uses this same pointer. That works because
    // suites run one after the other, and each deletes its folder before the next makes one.
    static inline stats_test_support::TempFolder* maps_ = nullptr;
};

TEST_F(MapReload, PlayersComeAlongWithFreshCountersAndSignOnAgain) {
    // Padded, so that size and digest differ from the current map and a client's digest tells
    // which one it has loaded.
    const std::string other = copy_map(maps_->path(), "other", true);
    const PlayerId red = join(Team::Red);
    const PlayerId blue = join(Team::Blue);
    const PlayerId watcher = join(Team::Spectator);
    FakeClient observer_client(server().addr());
    const PlayerId observer = server().admit(observer_client.addr(), ClientStage::Playing, Team::Red, true);
    // Leaves a client without a player in the game state. It was admitted as Red, yet the accept
    // sent after the reload must say Spectator.
    gs().game_state.remove_player(observer);
    for (PlayerId id : {red, blue}) {
        auto& p = *gs().game_state.get_player(id);
        p.money = 3000;
        p.kills = 5;
        p.score = 12.5f;
        p.deaths = 3;
        // Set 100 ticks ahead so that a deadline is running when the reload puts the tick count
        // back to zero.
        gs().server_players.at(id).reload_end_tick = gs().game_state.tick + 100;
    }
    gs().server_players.at(red).inventory.primary = Weapon(WeaponType::Rifle);
    const auto inventory_before = gs().server_players.at(red).inventory;
    gs().match.ready_set.insert(red);
    // Something lying in the old world, which the reload must clear away. The counter for drop
    // ids, however, carries on from its value.
    gs().spawn_dropped_weapon(Weapon(WeaponType::SMG), {-40.0f, 1.0f, 0.0f}, {}, red);
    const std::uint32_t next_drop = gs().ordnance.next_drop_id;
    // A copy taken before the reload; it later plays the part of a client that still has the old
    // map.
    const auto old_digest = gs().map_sha256;
    const std::uint32_t old_nodes = gs().scene.graph.pool().alive_count();
    forget_received();
    (void)observer_client.receive();

    quarn::log::Capture log;
    gs().reload_map(other);
    EXPECT_TRUE(log.contains("Loading new map: " + other));
    EXPECT_TRUE(log.contains("Map loaded: " + other));
    EXPECT_EQ(gs().map_path, other);
    EXPECT_EQ(gs().game_state.tick, 0u);
    EXPECT_NE(gs().map_sha256, old_digest);
    EXPECT_EQ(gs().map_size, std::filesystem::file_size(other));
    EXPECT_TRUE(gs().ordnance.dropped_weapons.empty());
    EXPECT_EQ(gs().ordnance.next_drop_id, next_drop);
    EXPECT_FALSE(gs().ordnance.bomb.planted);
    EXPECT_FALSE(gs().ordnance.bomb_carrier);
    EXPECT_TRUE(gs().match.ready_set.empty());
    // The new file holds the same scene, so the count would rise if the old nodes stayed in the
    // pool. It falls because the reload frees them.
    EXPECT_LT(gs().scene.graph.pool().alive_count(), old_nodes);

    for (PlayerId id : {red, blue}) {
        SCOPED_TRACE(id.value);
        const auto& p = *gs().game_state.get_player(id);
        const auto& sp = gs().server_players.at(id);
        EXPECT_EQ(p.money, 800u);
        EXPECT_EQ(p.kills + p.deaths + p.assists + p.flash_assists, 0u);
        EXPECT_EQ(p.score, 0.0f);
        EXPECT_TRUE(p.is_alive);
        EXPECT_EQ(p.health, 100.0f);
        EXPECT_EQ(sp.state.team, p.team) << "the movement state keeps the team";
        EXPECT_EQ(sp.state.position, p.position);
        EXPECT_EQ(sp.reload_end_tick, 0u) << "a deadline of the old tick count would never come";
        EXPECT_EQ(gs().clients.at(id).stage, ClientStage::Loading);
    }
    EXPECT_EQ(gs().game_state.get_player(red)->team, Team::Red);
    EXPECT_EQ(gs().game_state.get_player(blue)->team, Team::Blue);
    // Weapons come along unchanged, the rifle included, while the player's money above drops from
    // 3000 to 800.
    EXPECT_EQ(gs().server_players.at(red).inventory, inventory_before);
    // The spectator is carried over too, but is not spawned like the two team players with their
    // 100 health.
    EXPECT_FALSE(gs().game_state.get_player(watcher)->is_alive);
    EXPECT_EQ(gs().game_state.get_player(watcher)->health, 0.0f);

    const auto got = observer_client.receive();
    // Exactly two messages in this order: the accept names the map, then the map info gives the
    // digest to compare it with.
    ASSERT_EQ(got.size(), 2u);
    const auto* accepted = std::get_if<ServerMessage::ConnectAccepted>(&got[0]);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->player_id, observer);
    EXPECT_EQ(accepted->team, Team::Spectator);
    EXPECT_EQ(accepted->map, other);
    const auto* info = std::get_if<ServerMessage::MapInfo>(&got[1]);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->sha256, gs().map_sha256);

    // A client still on the old map is refused; the others sign on.
    gs().handle_client_ready(red, gs().clients.at(red).addr, old_digest);
    EXPECT_FALSE(gs().clients.contains(red));
    gs().handle_client_ready(blue, gs().clients.at(blue).addr, gs().map_sha256);
    EXPECT_EQ(gs().clients.at(blue).stage, ClientStage::BaselineSent);

    // Walking over a weapon picks it up right away on the new map.
    gs().match.phase = RoundState::Playing;
    auto& b = gs().server_players.at(blue);
    b.inventory.pistol.reset();
    // Emptying the slot may leave the selection on a weapon that is gone, so it is brought back
    // into line first.
    b.inventory.revalidate_selection();
    // Dropped exactly where blue stands, so reach is not in question, and blue's pistol slot is
    // free to take it.
    gs().spawn_dropped_weapon(Weapon(WeaponType::Pistol), b.state.position, {}, red);
    gs().auto_pickup_dropped_weapons();
    EXPECT_TRUE(b.inventory.pistol);
}

// Over loopback sockets.
class NetMapReload : public MapReload {};

TEST_F(NetMapReload, AClientThatLostTheAcceptGetsTheSameOneEverySecondUntilItIsReady) {
    const std::string next = copy_map(maps_->path(), "resent", true);
    // The client's end of the link loses the first datagram after the
    // reload and delivers every later one, a millisecond or so late.
    auto profile = *game::net_sim::NetSimProfile::preset("lan");
    // The link starts in its good state, where everything is lost, moves to the bad state with
    // certainty and never returns. So the loss hits just the first datagram, and the bad state
    // keeps the loss rate of the preset.
    profile.loss_good = 1.0f;
    profile.p_g_to_b = 1.0f;
    profile.p_b_to_g = 0.0f;
    game::net_sim::NetSim link(profile, 1234567);
    // The link runs on a time of its own, apart from the server's clock, so that delivering
    // datagrams never makes a resend due.
    auto link_time = game::net_sim::Clock::time_point{} + std::chrono::seconds(1);
    FakeClient lossy(server().addr()), silent(server().addr());
    const PlayerId id = server().admit(lossy.addr(), ClientStage::Playing, Team::Red);
    const PlayerId never_ready = server().admit(silent.addr(), ClientStage::Playing, Team::Blue);
    std::vector<std::uint8_t> first_accept;
    // What reached the client through the link, as datagrams.
    auto arrived = [&] {
        for (auto& d : lossy.receive_datagrams()) {
            const auto m = FakeClient::decode(d);
            if (m && std::holds_alternative<ServerMessage::ConnectAccepted>(*m) && first_accept.empty()) first_accept = d;
            link.ingest(std::move(d), server().addr(), link_time);
        }
        // 100 ms is far more than the link's delay, so whatever was not lost is due within the
        // same call.
        link_time += std::chrono::milliseconds(100);
        std::vector<std::vector<std::uint8_t>> out;
        while (auto s = link.pop_due(link_time)) out.push_back(std::move(s->bytes));
        return out;
    };
    // Returns the raw bytes and not the decoded messages, so that a resend can be checked to be
    // identical.
    auto accepts_in = [](const std::vector<std::vector<std::uint8_t>>& datagrams) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& d : datagrams) {
            const auto m = FakeClient::decode(d);
            if (m && std::holds_alternative<ServerMessage::ConnectAccepted>(*m)) out.push_back(d);
        }
        return out;
    };
    auto a_second_later = [&] {
        server().clock.advance(std::chrono::seconds(1));
        // Inputs keep both clients heard.
        for (PlayerId p : {id, never_ready}) gs().clients.at(p).last_heard = server().clock.now();
        tick();
    };

    // The sign-on resend of this instant is behind us.
    tick();
    (void)lossy.receive_datagrams();
    (void)silent.receive_datagrams();
    gs().reload_map(next);
    auto got = arrived();
    // One loss in total, and the accept does not arrive, so the accept was the first datagram sent
    // after the reload.
    EXPECT_EQ(link.stats().dropped, 1u);
    ASSERT_FALSE(first_accept.empty()) << "the reload sent it";
    EXPECT_TRUE(accepts_in(got).empty()) << "and the link lost it";
    EXPECT_EQ(accepts_in(silent.receive_datagrams()).size(), 1u);

    // Within a tick nothing more; a second later the same bytes again.
    tick();
    EXPECT_TRUE(accepts_in(arrived()).empty());
    a_second_later();
    got = accepts_in(arrived());
    ASSERT_EQ(got.size(), 1u);
    // Equal down to the byte, so the server sends the same datagram again and does not build a new
    // one.
    EXPECT_EQ(got[0], first_accept);
    const auto accepted = std::get<ServerMessage::ConnectAccepted>(*FakeClient::decode(got[0]));
    EXPECT_EQ(accepted.player_id, id);
    EXPECT_EQ(accepted.map, next);
    EXPECT_EQ(accepts_in(silent.receive_datagrams()).size(), 1u);

    // Ready on the new map: no more copies for it; the other still gets
    // one a second until a joining client would time out.
    gs().handle_client_ready(id, lossy.addr(), gs().map_sha256);
    EXPECT_EQ(gs().clients.at(id).stage, ClientStage::BaselineSent);
    std::vector<std::size_t> to_silent;
    // Second 1 has passed above, so the loop begins at 2 and makes 47 entries. The first 44 of
    // them, seconds 2 to 45, hold one accept each, and the last three hold none.
    for (int s = 2; s <= 48; ++s) {
        a_second_later();
        EXPECT_TRUE(accepts_in(arrived()).empty()) << s;
        to_silent.push_back(accepts_in(silent.receive_datagrams()).size());
    }
    std::vector<std::size_t> want(47, 0);
    std::fill(want.begin(), want.begin() + 44, 1);  // seconds 2 to 45
    EXPECT_EQ(to_silent, want);
    // When the resends end, the client itself stays, still waiting to become ready.
    EXPECT_EQ(gs().clients.at(never_ready).stage, ClientStage::Loading);
}

TEST_F(MapReload, TheMapBeforeAReloadLeavesMemoryOnceNothingHoldsIt) {
    const std::string before = gs().map_path;
    // An exact copy will do here, because the resources are looked up by path and not by content.
    const std::string next = copy_map(maps_->path(), "later", false);
    auto held = [&](const std::string& path) { return bool(gs().resources->state()->find(path)); };
    ASSERT_TRUE(held(before));
    gs().reload_map(next);
    EXPECT_TRUE(held(before)) << "let go only after a while, not at once";

    // Half a minute of ticks on the injected clock.
    for (int i = 0; i < 30 * 192; ++i) gs().execute_game_server_tick();
    EXPECT_FALSE(held(before));
    // The map in use must survive the same clean-up that released the old one.
    EXPECT_TRUE(held(next));
}

TEST_F(MapReload, AVoteForAnotherMapLoadsIt) {
    const std::string next = copy_map(maps_->path(), "next", false);
    gs().maps_folder = maps_->path().string();
    const PlayerId a = join(Team::Red);
    // The vote is put in place directly, with no ballots and less than a tick left, so the next
    // tick closes it. Index 1 below is "next".
    gs().map_vote = server::MapVoteState{{"example_map", "next"}, {}, 0.001f};
    gs().handle_map_vote(a, 1, true);
    tick();
    EXPECT_EQ(gs().map_path, next);
    // Another map begins in warmup with its clients loading, whereas a rematch on the same map
    // goes straight to the buy phase.
    EXPECT_EQ(gs().match.phase, RoundState::Warmup);
    EXPECT_EQ(gs().clients.at(a).stage, ClientStage::Loading);
    gs().maps_folder = "data/maps";
}

// The winning map's file went bad after the vote opened: the change is
// refused with one line and the match starts over where it is, with every
// player still in it.
TEST_F(MapReload, AVoteForAMapThatNoLongerLoadsKeepsTheMatchWhereItIs) {
    struct Case {
        const char* what;
        const char* content;  // none: the file is gone
    };
    const Case cases[] = {{"damaged", "glTF but not really"}, {"removed", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before ends in a running match with players, so each one starts from a clean
        // match.
        reset_match(game::GameMode::Comp);
        const std::string name = std::string("bad_") + c.what;
        // A good copy first, spoiled further down once the vote is open. The damaged case cuts the
        // file to a few bytes that are no valid map; the other removes it and leaves the folder.
        const std::string bad = copy_map(maps_->path(), name, false);
        gs().maps_folder = maps_->path().string();
        const PlayerId a = join(Team::Red);
        const PlayerId b = join(Team::Blue);
        gs().map_vote = server::MapVoteState{{"example_map", name}, {}, 0.001f};
        gs().handle_map_vote(a, 1, true);
        if (c.content)
            std::ofstream(bad, std::ios::binary | std::ios::trunc) << c.content;
        else
            std::filesystem::remove(bad);
        forget_received();
        // The suite's server keeps the map an earlier test changed to.
        const std::string current = gs().map_path;
        quarn::log::Capture log;
        // Turns a fatal stop into an exception, so a server that gives up on the bad file fails
        // this test instead of ending the whole test program.
        quarn::ScopedFatalThrow throws;  // a stop fails the case
        tick();
        EXPECT_EQ(log.count("Map change to " + bad + " refused, it cannot be loaded: "), 1u);
        EXPECT_EQ(gs().map_path, current);
        // The same outcome as when the current map wins: round 1 in the buy phase, not warmup.
        EXPECT_EQ(gs().match.phase, RoundState::BuyPhase);
        EXPECT_EQ(gs().match.round_number, 1u);
        for (PlayerId id : {a, b}) {
            // Still Playing and not Loading, so the refusal came before any client was told to
            // sign on again.
            EXPECT_EQ(gs().clients.at(id).stage, ClientStage::Playing);
            EXPECT_NE(gs().game_state.get_player(id), nullptr);
        }
        gs().maps_folder = "data/maps";
    }
}

}  // namespace map_change_test
