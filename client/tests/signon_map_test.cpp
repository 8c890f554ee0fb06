// Sign-on with the generated example map: the real load pass, the digest
// proof and the stops that guard it, another server's map, and the game
// server itself on the loopback address. Driven update by update on a fake
// clock; a load is waited for through its resource handle.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/util/sha256.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_server.hpp"
#include "client/tests/support/fake_window.hpp"
#include "client/tests/support/loopback_client.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/os_event.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_loader.hpp"
#include "server/tests/support/test_server.hpp"

namespace signon_map_test {

namespace fs = std::filesystem;
using client::GameState;
using client_test_support::FakeServer;
using client_test_support::FakeWindow;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;

constexpr float kDt = 1.0f / 192.0f;
constexpr std::chrono::nanoseconds kStep(5'208'333);
constexpr const char* kMap = "data/maps/_tests/example_map/map_baked.glb";
constexpr const char* kOtherMap = "data/maps/other/map_baked.glb";

// The generated data lives beside the client executable.
const fs::path kGeneratedData = fs::path(CLIENT_APP_PATH).parent_path() / "data";
const fs::path kGeneratedMap = fs::path(CLIENT_APP_PATH).parent_path() / kMap;

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
std::optional<T> first_of(const std::vector<ClientMessage>& sent) {
    for (const auto& m : sent)
        if (auto* hit = std::get_if<T>(&m)) return *hit;
    return std::nullopt;
}

// A client built as for `--map`, with its game scene, one user interface and
// a recording window, in a working folder that holds copies of the example
// map under two names and the rest of the generated data by link.
struct MapSignOn {
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    bool running = true;
    float lag = 0.0f;
    client::Game game;
    FakeWindow* window = nullptr;

    explicit MapSignOn(const std::string& server_addr) {
        for (const char* copy : {kMap, kOtherMap}) {
            fs::create_directories(fs::path(copy).parent_path());
            fs::copy_file(kGeneratedMap, copy);
        }
        for (const auto& entry : fs::directory_iterator(kGeneratedData))
            if (entry.path().filename() != "maps") fs::create_directory_symlink(entry.path(), "data" / entry.path().filename());
        client::ClientConfig config;
        config.server_addr = server_addr;
        config.player_name = "Alice";
        config.map_path = kMap;
        config.mac_override = "00:11:22:33:44:55";
        game = fixture.build(config);
        game.initialized = true;
        executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f)));
        auto owned = std::make_unique<FakeWindow>();
        window = owned.get();
        executor.engine->graphics_context.state =
            quarn::InitializedGraphicsContext(quarn::GraphicsContextParams{}, nullptr, std::move(owned));
        game.scene = executor.engine->scenes.add(quarn::Scene::create());
    }
    void update(std::chrono::nanoseconds advance = kStep) {
        fixture.clock.time += advance;
        auto context = executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                                       kDt, lag);
        ASSERT_TRUE(game.update(context).has_value());
    }
    // The update that starts the load, then the wait for the hub to settle it.
    void start_load_and_wait() {
        update();
        ASSERT_EQ(game.game_state, GameState::LoadingMap);
        ASSERT_TRUE(game.pending_map_load.has_value());
        game.pending_map_load->wait();
    }
    // The message of the stop the next update ends in, or empty.
    std::string stop_of_update(std::chrono::nanoseconds advance) {
        quarn::ScopedFatalThrow throws;
        try {
            update(advance);
        } catch (const quarn::FatalError& e) {
            return e.what();
        }
        return {};
    }
};

ServerMessage accepted(const std::string& map, std::uint32_t id = 3) {
    ServerMessage::ConnectAccepted a;
    a.player_id = game::PlayerId{id};
    a.team = game::Team::Red;
    a.spawn_position = game::WorldPos(glm::vec3(1, 2, 3));
    a.map = map;
    return ServerMessage(a);
}

ServerMessage map_info(const std::string& map, const client::Sha256Digest& digest) {
    ServerMessage::MapInfo info;
    info.map = map;
    info.sha256 = digest;
    return ServerMessage(info);
}

ServerMessage baseline(std::uint64_t tick) {
    ServerMessage::BaselineSnapshot b;
    b.tick.value = tick;
    return ServerMessage(b);
}

TEST(NetSignOnExampleMap, LoadsTheMapProvesItAndPlaysOnTheBaseline) {
    FakeServer server;
    MapSignOn s(server.address());
    ASSERT_EQ(s.game.game_state, GameState::Handshaking);
    const client::Sha256Digest digest = client::Sha256::of(file_bytes(kMap));
    s.update();
    ASSERT_EQ(FakeServer::count<ClientMessage::Connect>(server.receive()), 1u);
    server.send_reliable(1, accepted(kMap));
    server.send_reliable(2, map_info(kMap, digest));
    s.update();
    EXPECT_EQ(s.game.game_state, GameState::LoadingMap);

    quarn::log::Capture log;
    s.start_load_and_wait();
    EXPECT_EQ(log.count(fmt::format("Beginning async map load: {}", kMap)), 1u);
    EXPECT_FALSE(s.game.map_loaded);
    s.update();
    EXPECT_TRUE(s.game.map_loaded);
    EXPECT_EQ(s.game.current_map_path, kMap);
    EXPECT_FALSE(s.game.map_root.is_none());
    EXPECT_EQ(s.game.game_state, GameState::JoiningGame);
    auto sent = server.receive();
    EXPECT_EQ(FakeServer::count<ClientMessage::InputBatch>(sent), 2u);
    const auto ready = first_of<ClientMessage::ClientReady>(sent);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->map_sha256, digest);

    server.send_reliable(3, baseline(500));
    s.update();
    EXPECT_EQ(s.game.game_state, GameState::Playing);
    EXPECT_EQ(s.game.latest_server_tick, 500u);
    EXPECT_EQ(s.window->grabs, std::vector{quarn::CursorGrabMode::Locked});
}

// The server's digest is compared in all 32 bytes and a different one ends
// the connection; it must come within 5.0 s of the map pass, limit included,
// or the connection ends too.
TEST(NetSignOnExampleMap, DigestEndsTheConnection) {
    const client::Sha256Digest digest = client::Sha256::of(file_bytes(kGeneratedMap));
    struct Case {
        const char* name;
        std::optional<std::size_t> flipped_byte;  // none: no MapInfo at first
        std::chrono::nanoseconds wait;
        // The home screen's notice; empty: still signing on.
        std::string notice;
    };
    client::Sha256Digest last_differs = digest;
    last_differs[31] ^= 1;
    const std::string short_digest =
        fmt::format("{:02x}{:02x}{:02x}{:02x}", digest[0], digest[1], digest[2], digest[3]);
    const Case cases[] = {
        {"last byte differs", 31, kStep, ""},
        {"MapInfo at 5.0 s", std::nullopt, std::chrono::seconds(5), ""},
        {"no MapInfo after 5.0 s", std::nullopt, std::chrono::seconds(5) + std::chrono::nanoseconds(1),
         "server never sent MapInfo within 5 s of map-load completion — connection up but content fingerprint "
         "never arrived. Stale server build or middlebox dropped the packet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        MapSignOn s(server.address());
        s.update();
        server.receive();
        server.send_reliable(1, accepted(kMap));
        if (c.flipped_byte) server.send_reliable(2, map_info(kMap, last_differs));
        s.update();
        s.start_load_and_wait();
        // The map pass; without a digest nothing more happens yet.
        quarn::log::Capture log;
        EXPECT_EQ(s.stop_of_update(std::chrono::nanoseconds(0)), "");
        if (c.flipped_byte) {
            // Another map version ends the connection, not the game: the
            // player reads why on the home screen.
            const std::string why = fmt::format(
                "server reports map sha256 {} but local '{}' has sha256 {}. Pull the latest data/maps/ contents.",
                short_digest, kMap, short_digest);
            EXPECT_EQ(s.game.game_state, GameState::MainMenu);
            EXPECT_EQ(s.game.disconnect_notice, why);
            EXPECT_FALSE(s.game.network);
            EXPECT_TRUE(log.contains(why));
            EXPECT_EQ(FakeServer::count<ClientMessage::ClientReady>(server.receive()), 0u);
            continue;
        }
        EXPECT_TRUE(s.game.map_loaded);
        EXPECT_EQ(s.game.game_state, GameState::LoadingMap);
        EXPECT_EQ(s.stop_of_update(c.wait), "");
        if (!c.notice.empty()) {
            EXPECT_EQ(s.game.game_state, GameState::MainMenu);
            EXPECT_EQ(s.game.disconnect_notice, c.notice);
            EXPECT_FALSE(s.game.network);
            EXPECT_TRUE(log.contains(c.notice));
            EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(server.receive()), 1u);
            continue;
        }
        // Still within the limit: a late MapInfo is accepted.
        server.send_reliable(2, map_info(kMap, digest));
        s.update(std::chrono::nanoseconds(0));
        EXPECT_EQ(s.game.game_state, GameState::JoiningGame);
        EXPECT_EQ(FakeServer::count<ClientMessage::ClientReady>(server.receive()), 1u);
    }
}

// A model loader that holds its load until the test lets it go, as a dead
// disk would.
class StalledLoader final : public quarn::ResourceFormatLoader {
public:
    explicit StalledLoader(std::shared_future<void> gate) : gate_(std::move(gate)) {}
    std::vector<std::string_view> extensions() const override { return {"stall"}; }
    quarn::Uuid data_type_uuid() const override { return quarn::Model::static_type_uuid(); }
    quarn::ResourceLoadResult load(const quarn::ResourceLoadContext&) const override {
        gate_.wait();
        return std::unexpected(quarn::LoadError::message("released"));
    }

private:
    std::shared_future<void> gate_;
};

TEST(NetSignOnExampleMap, LoadStillRunningAfterNinetySecondsStops) {
    FakeServer server;
    MapSignOn s(server.address());
    // Declared after the client, so the worker is let go before the pool ends.
    struct Release {
        std::promise<void> gate;
        ~Release() { gate.set_value(); }
    } release;
    s.executor.engine->resource_manager->add_loader(std::make_shared<StalledLoader>(release.gate.get_future().share()));
    const std::string stalled = "data/maps/other/stalled.stall";
    std::ofstream(stalled) << "never read";
    s.update();
    server.receive();
    server.send_reliable(1, accepted(stalled));
    s.update();
    s.update();  // the load starts
    ASSERT_TRUE(s.game.pending_map_load.has_value());
    EXPECT_EQ(s.stop_of_update(std::chrono::seconds(90)), "");
    EXPECT_EQ(s.stop_of_update(std::chrono::nanoseconds(1)),
              fmt::format("FATAL: map load '{}' still in progress after 90s — the resource never resolved (dead disk, "
                          "corrupt GLB, or a stalled worker). Aborting rather than hanging on the loading screen.",
                          stalled));
}

// A map path the server names is used only as a plain file under data/maps/:
// anything else drops the connection before a load starts.
TEST(NetSignOnExampleMap, RefusedMapPathsDropTheConnection) {
    for (const std::string refused :
         {"/etc/passwd", "data/maps/../../etc/passwd", "data/maps/other/link.glb", "data/maps/other", "data/maps/none.glb"}) {
        SCOPED_TRACE(refused);
        FakeServer server;
        MapSignOn s(server.address());
        fs::create_symlink(fs::absolute(kMap), "data/maps/other/link.glb");
        s.update();
        server.receive();
        server.send_reliable(1, accepted(refused));
        quarn::log::Capture log;
        s.update();
        EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
        EXPECT_FALSE(s.game.network.has_value());
        EXPECT_FALSE(s.game.pending_map_path.has_value());
        EXPECT_FALSE(s.game.pending_map_load.has_value());
        EXPECT_EQ(log.count("Connection rejected: server named map"), 1u);
        EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(server.receive()), 1u);
        s.update();
        EXPECT_FALSE(s.game.pending_map_load.has_value());
    }
}

// Up to play on the example map as player 3, the baseline at `tick`.
void reach_play(MapSignOn& s, FakeServer& server, std::uint64_t tick = 500) {
    const client::Sha256Digest digest = client::Sha256::of(file_bytes(kMap));
    s.update();
    server.receive();
    server.send_reliable(1, accepted(kMap));
    server.send_reliable(2, map_info(kMap, digest));
    s.update();
    s.start_load_and_wait();
    s.update();
    server.send_reliable(3, baseline(tick));
    s.update();
    ASSERT_EQ(s.game.game_state, GameState::Playing);
    server.receive();
    // Play frames look through the game's camera.
    s.game.camera = quarn::CameraBuilder(quarn::BaseBuilder().with_name("camera"))
                        .with_projection(quarn::PerspectiveProjection{1.0f, 0.05f, 500.0f})
                        .build(s.executor.engine->scenes[s.game.scene].graph);
}

ServerMessage snapshot_of_me(std::uint64_t tick, glm::vec3 at) {
    ServerMessage::GameState g;
    g.tick.value = tick;
    game::protocol::messages::NetworkPlayer me;
    me.id = game::PlayerId{3};
    me.position = game::WorldPos(at);
    me.is_alive = true;
    me.team = game::Team::Red;
    me.health = 100;
    g.players.push_back(me);
    return ServerMessage(g);
}

// A hostile server in play, over seven seconds of 50 ms frames: each frame
// brings the real snapshot, and among them a tick gone back to 0, snapshots
// from far in the future (with the player's own id) and a tick leap. The
// client keeps its map, drops each bad one with one line, and keeps taking
// the server's corrections.
TEST(NetSignOnExampleMap, AHostileServerInPlayNeitherReloadsNorFreezesTheWorld) {
    FakeServer server;
    MapSignOn s(server.address());
    reach_play(s, server);
    const auto root = s.game.map_root;
    constexpr std::uint64_t kFarFuture = std::numeric_limits<std::uint64_t>::max() - 15;
    quarn::log::Capture log;
    std::uint64_t tick = 500;
    std::size_t far = 0;
    for (int frame = 0; frame < 140; ++frame) {
        tick += 10;  // 50 ms
        if (frame % 20 == 5) {
            server.send(ServerMessage(ServerMessage::ServerTick{game::Tick{0}}));
            server.send(snapshot_of_me(kFarFuture, glm::vec3(0, -500, 0)));
            server.send(snapshot_of_me(tick + 192 * 60, glm::vec3(0, -500, 0)));
            far += 2;
        }
        server.send(snapshot_of_me(tick, glm::vec3(1, 2, float(frame) * 0.01f)));
        s.update(std::chrono::milliseconds(50));
        ASSERT_EQ(s.game.game_state, GameState::Playing) << frame;
    }
    EXPECT_TRUE(s.game.map_loaded);
    EXPECT_EQ(s.game.map_root, root);
    EXPECT_EQ(s.game.current_map_path, kMap);
    EXPECT_TRUE(s.game.network);
    EXPECT_EQ(s.game.latest_server_tick, tick);
    EXPECT_EQ(s.game.my_last_snapshot_tick, tick);
    EXPECT_EQ(log.count("Dropped a GameState of tick"), far);
    EXPECT_EQ(log.count("Ignored a ServerTick that went back"), far / 2);
    EXPECT_EQ(log.count("Beginning async map load"), 0u);
}

// A session's first snapshots are judged by its own baseline: neither a far
// tick that rides in the batch of a map reload, before any baseline, nor the
// ticks of the session before (a server whose clock ran far ahead) leave the
// new session's real snapshots looking stale.
TEST(NetSignOnExampleMap, TheFirstSnapshotsOfASessionAreJudgedByItsBaseline) {
    constexpr std::uint64_t kFarFuture = std::numeric_limits<std::uint64_t>::max() - 15;
    struct Case {
        const char* name;
        bool new_connection;
        std::uint64_t first_baseline;
        std::size_t dropped;
    };
    for (const Case c : {Case{"far tick in a reload's batch", false, 500, 1},
                         Case{"after a session far ahead", true, 1'000'000'000, 0}}) {
        SCOPED_TRACE(c.name);
        FakeServer first;
        MapSignOn s(first.address());
        reach_play(s, first, c.first_baseline);
        for (std::uint64_t t = c.first_baseline + 10; t <= c.first_baseline + 50; t += 10) {
            first.send(snapshot_of_me(t, glm::vec3(1, 2, 3)));
            s.update(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(s.game.my_last_snapshot_tick, c.first_baseline + 50);
        const client::Sha256Digest digest = client::Sha256::of(file_bytes(kMap));

        std::optional<FakeServer> second;
        FakeServer* server = &first;
        std::uint32_t seq = 4;
        quarn::log::Capture log;
        if (c.new_connection) {
            second.emplace();
            server = &*second;
            seq = 1;
            s.game.network.reset();
            s.game.config.server_addr = second->address();
            s.game.game_state = GameState::Handshaking;
            s.update();
            second->receive();
            second->send_reliable(seq++, accepted(kMap));
            second->send_reliable(seq++, map_info(kMap, digest));
        } else {
            // The reload and a snapshot from far ahead in one batch.
            first.send_reliable(seq++, accepted(kMap));
            first.send(snapshot_of_me(kFarFuture, glm::vec3(0, -500, 0)));
            s.update();
            first.send_reliable(seq++, map_info(kMap, digest));
        }
        // The load, from the hub's cache or the disk, up to the ready message.
        for (int frame = 0; frame < 20 && s.game.game_state != GameState::JoiningGame; ++frame) {
            s.update();
            if (s.game.pending_map_load) s.game.pending_map_load->wait();
        }
        ASSERT_EQ(s.game.game_state, GameState::JoiningGame);
        server->send_reliable(seq++, baseline(50));
        s.update();
        ASSERT_EQ(s.game.game_state, GameState::Playing);

        std::uint64_t tick = 50;
        for (int frame = 0; frame < 20; ++frame) {
            tick += 10;
            server->send(snapshot_of_me(tick, glm::vec3(4, 5, float(frame) * 0.01f)));
            s.update(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(s.game.latest_server_tick, tick);
        EXPECT_EQ(s.game.my_last_snapshot_tick, tick);
        EXPECT_EQ(log.count("Dropped a GameState of tick"), c.dropped);
    }
}

// A server naming a file of the map that is no model (a probe's picture),
// at the join and as a reload in play, ends the connection with a notice.
TEST(NetSignOnExampleMap, AMapFileThatIsNoModelEndsTheConnection) {
    const std::string picture = "data/maps/_tests/example_map/hdris/face_px.jpg";
    for (const bool in_play : {false, true}) {
        SCOPED_TRACE(in_play ? "reload in play" : "join");
        FakeServer server;
        MapSignOn s(server.address());
        fs::create_directories(fs::path(picture).parent_path());
        std::ofstream(picture) << "\xff\xd8\xff not a model";
        if (in_play) reach_play(s, server);
        else s.update();
        server.receive();
        server.send_reliable(in_play ? 4 : 1, accepted(picture));
        quarn::log::Capture log;
        for (int frame = 0; frame < 120; ++frame) {
            EXPECT_EQ(s.stop_of_update(std::chrono::milliseconds(50)), "") << frame;
            if (s.game.game_state == GameState::MainMenu) break;
        }
        const std::string why = fmt::format("server named map \"{}\": not a model the game can load", picture);
        EXPECT_EQ(s.game.game_state, GameState::MainMenu);
        EXPECT_EQ(s.game.disconnect_notice, why);
        EXPECT_FALSE(s.game.network);
        EXPECT_FALSE(s.game.pending_map_load);
        EXPECT_EQ(log.count(why), 1u);
        EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(server.receive()), 1u);
    }
}

// A server naming a map file this client holds but cannot load (damaged,
// another build's), at the join and as a map change in play: the connection
// ends with a notice, the program goes on.
TEST(NetSignOnExampleMap, AMapThatDoesNotLoadEndsTheConnection) {
    struct Case {
        const char* what;
        const char* map;
        std::optional<std::string> content;  // none: no such file
    };
    const Case cases[] = {
        {"damaged", "data/maps/damaged/map_baked.glb", std::string("glTF\x02\0\0\0 but nothing more")},
        {"empty", "data/maps/empty/map_baked.glb", std::string()},
    };
    for (const Case& c : cases) {
        for (const bool in_play : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", c.what, in_play ? "map change in play" : "join"));
            FakeServer server;
            MapSignOn s(server.address());
            if (c.content) {
                fs::create_directories(fs::path(c.map).parent_path());
                std::ofstream(c.map, std::ios::binary) << *c.content;
            }
            if (in_play) reach_play(s, server);
            else s.update();
            server.receive();
            server.send_reliable(in_play ? 4 : 1, accepted(c.map));
            quarn::log::Capture log;
            for (int frame = 0; frame < 600; ++frame) {
                ASSERT_EQ(s.stop_of_update(std::chrono::milliseconds(50)), "") << frame;
                if (s.game.game_state == GameState::MainMenu) break;
                if (s.game.pending_map_load) (void)s.game.pending_map_load->wait();
            }
            const std::string why = fmt::format("map \"{}\" could not be loaded: ", c.map);
            EXPECT_EQ(s.game.game_state, GameState::MainMenu);
            const std::string notice = s.game.disconnect_notice.value_or("");
            EXPECT_TRUE(notice.starts_with(why)) << notice;
            EXPECT_FALSE(s.game.network);
            EXPECT_FALSE(s.game.pending_map_load);
            EXPECT_EQ(log.count("Connection ended: " + why), 1u);
            EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(server.receive()), 1u);
        }
    }
}

// After one server's map, the next server's sign-on starts afresh: its own
// reliable numbers, the connect retries, and a map that is loaded and proved
// unless it is the very file already built.
TEST(NetSignOnExampleMap, ASecondServersMapIsLoadedAndProved) {
    struct Case {
        const char* map;
        bool already_loaded;
    };
    for (const Case c : {Case{kOtherMap, false}, Case{kMap, true}}) {
        SCOPED_TRACE(c.map);
        FakeServer first;
        MapSignOn s(first.address());
        const client::Sha256Digest digest = client::Sha256::of(file_bytes(kMap));
        s.update();
        first.receive();
        first.send_reliable(1, accepted(kMap));
        first.send_reliable(2, map_info(kMap, digest));
        s.update();
        s.start_load_and_wait();
        s.update();
        first.send_reliable(3, baseline(10));
        s.update();
        ASSERT_EQ(s.game.game_state, GameState::Playing);
        const auto first_root = s.game.map_root;

        // The player picks another server.
        FakeServer second;
        s.game.network.reset();
        s.game.config.server_addr = second.address();
        s.game.game_state = GameState::Handshaking;
        s.update();
        EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(first.receive()), 1u);
        EXPECT_EQ(FakeServer::count<ClientMessage::Connect>(second.receive()), 1u);
        EXPECT_FALSE(s.game.my_player_id.has_value());
        EXPECT_FALSE(s.game.client_ready_sent);
        EXPECT_FALSE(s.game.server_map_sha256.has_value());
        // Reliable number 1 again: a new server counts afresh.
        second.send_reliable(1, accepted(c.map, 7));
        quarn::log::Capture log;
        s.update();
        EXPECT_EQ(s.game.my_player_id, game::PlayerId{7});
        EXPECT_EQ(s.game.game_state, GameState::LoadingMap);
        second.send_reliable(2, map_info(c.map, digest));
        if (c.already_loaded) {
            // Kept, not loaded again, but still proved to the new server.
            EXPECT_EQ(log.count(fmt::format("Map already loaded, proving it to the server: {}", kMap)), 1u);
            EXPECT_TRUE(s.game.map_loaded);
            s.update();
            EXPECT_EQ(log.count("Beginning async map load"), 0u);
            EXPECT_EQ(s.game.map_root, first_root);
        } else {
            EXPECT_EQ(log.count(fmt::format("Storing map_path for loading: {}", kOtherMap)), 1u);
            EXPECT_FALSE(s.game.map_loaded);
            s.start_load_and_wait();
            EXPECT_EQ(log.count("Removing previous map subtree before reload."), 1u);
            s.update();
            EXPECT_NE(s.game.map_root, first_root);
        }
        EXPECT_EQ(s.game.current_map_path, c.map);
        EXPECT_EQ(s.game.game_state, GameState::JoiningGame);
        const auto ready = first_of<ClientMessage::ClientReady>(second.receive());
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->map_sha256, digest);
        second.send_reliable(3, baseline(20));
        s.update();
        EXPECT_EQ(s.game.game_state, GameState::Playing);
        EXPECT_EQ(s.game.latest_server_tick, 20u);
    }
}

quarn::OsEvent escape_pressed() {
    return {quarn::WindowEvent{quarn::WindowEvent::KeyboardInput{
        quarn::PhysicalKey::code(quarn::KeyCode::Escape), quarn::ElementState::Pressed, std::nullopt, false}}};
}

// A server that never answers, silent or gone: the sign-on gives up once the
// client's clock is more than 10 s past the last word from it, and says so on
// the server browser; Escape gives up sooner. Either way the connection is
// dropped and nothing more is sent.
TEST(NetSignOnExampleMap, AServerThatNeverAnswersEndsTheSignOn) {
    struct Case {
        const char* name;
        bool port_closed;
        bool escape;
    };
    for (const Case c : {Case{"silent server", false, false}, Case{"closed port", true, false},
                         Case{"Escape", false, true}, Case{"Escape, closed port", true, true}}) {
        SCOPED_TRACE(c.name);
        std::optional<FakeServer> silent;
        silent.emplace();
        const std::string address = silent->address();
        if (c.port_closed) silent.reset();
        MapSignOn s(address);
        // A player who has a name: no name entry takes the keys.
        s.game.text_input_active = false;
        s.game.editing_player_name = false;
        s.game.force_name_entry = false;
        s.update();
        ASSERT_EQ(s.game.game_state, GameState::Handshaking);
        quarn::log::Capture log;
        if (c.escape) {
            s.update(std::chrono::seconds(2));
            ASSERT_EQ(s.game.game_state, GameState::Handshaking);
            s.game.route_os_event(escape_pressed(), s.window, nullptr);
            EXPECT_EQ(log.count(fmt::format("Sign-on to {} cancelled; back to the server browser", address)), 1u);
            EXPECT_FALSE(s.game.disconnect_notice.has_value());
        } else {
            s.update(std::chrono::seconds(5));
            s.update(std::chrono::seconds(5));
            ASSERT_EQ(s.game.game_state, GameState::Handshaking) << "10 s exactly: still waiting";
            ASSERT_TRUE(s.game.network.has_value());
            s.update(std::chrono::nanoseconds(1));
            EXPECT_EQ(s.game.disconnect_notice, fmt::format("Could not reach {}", address));
            EXPECT_EQ(log.count(fmt::format("No answer from {} within 10s; back to the server browser", address)), 1u);
        }
        EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
        EXPECT_FALSE(s.game.network.has_value());
        if (silent) {
            const auto sent = silent->receive();
            EXPECT_GE(FakeServer::count<ClientMessage::Connect>(sent), 2u) << "the retries went on while waiting";
            EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(sent), 1u);
        }
        s.update(std::chrono::seconds(1));
        EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
        if (silent) {
            EXPECT_TRUE(silent->receive().empty());
        }
    }
}

// A process that hosts a match and then joins a server from the browser
// gives up on one that never answers as any client does: 10 s on the
// client's clock after the last word from it, back to the browser with the
// reason. Its own server owes no answer while it loads its map; once it
// serves, the same limit runs. Until a server names its map the screen
// names none, shows no map's picture, and hides the scene behind it (the
// map left loaded, the held gun).
TEST(NetSignOnExampleMap, AHostingProcessGivesUpOnAServerThatNeverAnswers) {
    struct Case {
        const char* name;
        bool own_server;
    };
    for (const Case c : {Case{"another server", false}, Case{"its own server, loading its map, then serving", true}}) {
        SCOPED_TRACE(c.name);
        FakeServer silent;
        const std::string address = silent.address();
        MapSignOn s(address);
        s.game.text_input_active = false;
        s.game.editing_player_name = false;
        s.game.force_name_entry = false;
        // The hosted map has a picture, and a previous session left its map.
        s.game.config.host_map = fs::path(kMap);
        s.game.current_map_path = kMap;
        std::vector<std::uint8_t> grey(8 * 8, 128);
        ASSERT_NE(stbi_write_png("data/maps/_tests/example_map/map.png", 8, 8, 1, grey.data(), 8), 0);
        const auto serving = std::make_shared<std::atomic<bool>>(false);
        s.game.hosted_server = client::HostedServer{c.own_server ? address : std::string("127.0.0.1:1"), serving};
        quarn::log::Capture log;
        s.update();
        ASSERT_EQ(s.game.game_state, GameState::Handshaking);

        // The screen while no server has answered.
        quarn::UiContext& ui = *client::ui_access::any_user_interface(s.executor.engine->user_interfaces);
        while (ui.poll_message()) {
        }
        const auto& text = std::get<quarn::TextWidget>(ui.tree().get(s.game.menu_text)->kind).text;
        EXPECT_NE(text.find("CONNECTING..."), std::string::npos) << text;
        EXPECT_NE(text.find(address), std::string::npos) << text;
        EXPECT_EQ(text.find("map_baked"), std::string::npos) << text;
        EXPECT_EQ(text.find("LOADING"), std::string::npos) << text;
        const quarn::Widget& panel = *ui.tree().get(s.game.menu_background);
        EXPECT_TRUE(panel.layout.visible);
        EXPECT_EQ(std::get<quarn::BorderWidget>(panel.kind).fill.a, 255) << "the scene shows through";
        if (!s.game.loading_screen_image.is_none()) {
            EXPECT_FALSE(ui.tree().get(s.game.loading_screen_image)->layout.visible) << "a map's picture shows";
        }

        if (c.own_server) {
            s.update(std::chrono::seconds(30));
            ASSERT_EQ(s.game.game_state, GameState::Handshaking) << "gave up on its own server loading its map";
            serving->store(true);
            s.update();
        }
        s.update(std::chrono::seconds(5));
        s.update(std::chrono::seconds(5));
        ASSERT_EQ(s.game.game_state, GameState::Handshaking) << "10 s exactly: still waiting";
        s.update(std::chrono::nanoseconds(1));
        EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
        EXPECT_FALSE(s.game.network.has_value());
        EXPECT_EQ(s.game.disconnect_notice, fmt::format("Could not reach {}", address));
        EXPECT_EQ(log.count(fmt::format("No answer from {} within 10s; back to the server browser", address)), 1u);
        const auto sent = silent.receive();
        EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(sent), 1u);
    }
}

// Started straight into a server, the plugin's init opens the connection
// and says Connect once; without a usable address it stays offline in the
// same state, and the first update tries again.
TEST(NetSignOnExampleMap, PluginInitConnectsOrStaysOffline) {
    struct Case {
        bool usable;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.usable);
        FakeServer server;
        MapSignOn s(c.usable ? server.address() : std::string("no address"));
        quarn::log::Capture log;
        auto context = s.executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&s.running}}, kDt, s.lag);
        ASSERT_TRUE(s.game.init(std::nullopt, context).has_value());
        EXPECT_EQ(log.count("Game initialized"), 1u);
        EXPECT_EQ(s.game.game_state, GameState::Handshaking);
        EXPECT_EQ(s.game.network.has_value(), c.usable);
        // The scene hears from the camera, wherever it goes.
        quarn::Scene& scene = s.executor.engine->scenes[s.game.scene];
        scene.graph[s.game.camera].base_mut().local_transform_mut().set_position({3.0f, 4.0f, 5.0f});
        scene.graph.update({320.0f, 240.0f}, 0.0f, quarn::GraphUpdateSwitches{});
        EXPECT_EQ(scene.graph.sound_context().state()->listener.position,
                  glm::vec3(scene.graph[s.game.camera].base().global_transform()[3]));
        EXPECT_NE(scene.graph.sound_context().state()->listener.position, glm::vec3(0.0f));
        if (!c.usable) {
            EXPECT_EQ(log.count("Failed to connect to server: "), 1u);
            EXPECT_EQ(log.count(". Running in offline mode."), 1u);
            s.update();
            EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
            continue;
        }
        EXPECT_EQ(FakeServer::count<ClientMessage::Connect>(server.receive()), 1u);
        // The connection is fresh: the first update sends no retry.
        s.update();
        EXPECT_EQ(FakeServer::count<ClientMessage::Connect>(server.receive()), 0u);
        EXPECT_EQ(log.count("Establishing connection to"), 0u);
    }
}

// The game server itself, on a free loopback port, from the same folder:
// its own fingerprint of the map is what the client proves.
TEST(NetSignOnGameServer, ReachesPlayingAgainstTheServer) {
    std::optional<MapSignOn> client;
    std::optional<server_test_support::TestServer> server;
    client.emplace("127.0.0.1:0");
    server.emplace();
    auto& s = *client;
    s.game.config.server_addr = fmt::format("127.0.0.1:{}", server->addr().port());

    s.update();
    server->settle_admissions();
    s.update();
    EXPECT_EQ(s.game.game_state, GameState::LoadingMap);
    EXPECT_EQ(s.game.pending_map_path, kMap);
    ASSERT_TRUE(s.game.server_map_sha256.has_value());
    EXPECT_EQ(*s.game.server_map_sha256, (*server)->map_sha256);

    s.start_load_and_wait();
    s.update();
    EXPECT_EQ(s.game.game_state, GameState::JoiningGame);
    server->pass();
    s.update();
    EXPECT_EQ(s.game.game_state, GameState::Playing);
    ASSERT_EQ((*server)->clients.size(), 1u);
    const auto id = (*server)->clients.begin()->first;
    EXPECT_EQ(s.game.my_player_id, id);
    EXPECT_EQ((*server)->clients.at(id).stage, server::ClientStage::BaselineSent);
}

}  // namespace signon_map_test

// Joining the same server again on the map already built, against the real
// server: after the menu's DISCONNECT or a lost connection, the rejoin
// proves the map, gets its baseline and the server plays the player's input.
namespace signon_rejoin_test {

using client::GameState;
using loopback_support::kStep;
using quarn::KeyCode;

struct RejoinFixture {
    loopback_support::DataFolder data;
    std::optional<server_test_support::TestServer> srv;
    std::unique_ptr<loopback_support::HeadlessClient> client;
    std::string address;

    RejoinFixture() {
        srv.emplace();
        address = fmt::format("127.0.0.1:{}", srv->addr().port());
        client = std::make_unique<loopback_support::HeadlessClient>(srv->clock, address, "Alice", game::Team::Red,
                                                                    loopback_support::Identity::numbered(1));
    }
    client::Game& game() { return client->game; }
    server::GameServer& server() { return **srv; }

    // One 1/192 s step: a server pass, then the client's update.
    void step(bool server_runs = true) {
        srv->clock.advance(kStep);
        if (server_runs) srv->pass();
        client->update();
    }
    // A step of the server only: the client sits in its menu, whose scene
    // this windowless client does not build.
    void server_step() {
        srv->clock.advance(kStep);
        srv->pass();
    }
    // Steps until the client plays, the map load waited for through its
    // handle and parked admissions through the store.
    void play() {
        for (int i = 0; i < 192 * 30 && game().game_state != GameState::Playing; ++i) {
            if (game().game_state == GameState::LoadingMap && game().pending_map_load) game().pending_map_load->wait();
            if (!server().pending_admissions.empty()) {
                ASSERT_TRUE(server().stats.watch().wait_drained(std::chrono::seconds(10)));
            }
            step();
        }
        ASSERT_EQ(game().game_state, GameState::Playing);
    }
    // The server's player for this client's current connection.
    server::ServerPlayer& on_server() { return server().server_players.at(*game().my_player_id); }
    // How far the player got on the server in a second of running forward.
    float server_run_distance() {
        const glm::vec3 start = on_server().state.position;
        for (int i = 0; i < 192; ++i) {
            game().input = {};
            game().input.forward = true;
            step();
        }
        game().input = {};
        return glm::length(on_server().state.position - start);
    }
};

TEST(NetSignOnRejoin, TheServerTakesTheInputOfARejoin) {
    enum class Leave { MenuDisconnect, LostConnection };
    for (const Leave leave : {Leave::MenuDisconnect, Leave::LostConnection}) {
        SCOPED_TRACE(leave == Leave::MenuDisconnect ? "DISCONNECT" : "connection lost");
        RejoinFixture f;
        f.play();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const game::PlayerId first = *f.game().my_player_id;
        EXPECT_GT(f.server_run_distance(), 1.0f) << "the first join moves";

        if (leave == Leave::MenuDisconnect) {
            // Escape, then DISCONNECT pressed twice, as the player does.
            f.game().game_state = GameState::MainMenu;
            f.game().main_menu_selection = client::MainMenuOption::Disconnect;
            f.game().route_menu_key_input(KeyCode::Enter, true);
            f.game().route_menu_key_input(KeyCode::Enter, true);
            ASSERT_FALSE(f.game().network.has_value());
            for (int i = 0; i < 8 && f.server().clients.count(first); ++i) f.server_step();
            EXPECT_EQ(f.server().clients.count(first), 0u) << "the server heard the disconnect";
        } else {
            // The server goes quiet until the client calls the connection lost.
            for (int i = 0; i < 192 * 6 && f.game().network; ++i) f.step(false);
            ASSERT_FALSE(f.game().network.has_value());
            ASSERT_EQ(f.game().game_state, GameState::MainMenu);
            // Lost both ways: the server, back, hears nothing more and lets the
            // old connection go (until then its id is still in use).
            for (int i = 0; i < 192 * 30 && f.server().clients.count(first); ++i) f.server_step();
            EXPECT_EQ(f.server().clients.count(first), 0u) << "the server timed the old connection out";
        }
        EXPECT_TRUE(f.game().map_loaded);

        // The server browser's join, to the same server and map.
        quarn::log::Capture log;
        f.game().initiate_server_connection(f.address);
        f.play();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_EQ(log.count("Beginning async map load"), 0u) << "the built map is kept";
        EXPECT_EQ(log.count("ClientReady sent"), 1u);
        EXPECT_NE(f.server().clients.at(*f.game().my_player_id).stage, server::ClientStage::Loading);
        EXPECT_GT(f.server_run_distance(), 1.0f) << "the server plays the rejoin's input";
        EXPECT_EQ(f.server().clients.at(*f.game().my_player_id).stage, server::ClientStage::Playing);
    }
}

}  // namespace signon_rejoin_test
