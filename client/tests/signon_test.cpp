// Sign-on against a fake server on the loopback address, driven update by
// update on a fake clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_server.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "foundation/log/log.hpp"

namespace {

using client::GameState;
using client_test_support::FakeServer;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;

// Frame length handed to the plugin context. It does not move the fake clock; step() does that on
// its own with the same 1/192 s in whole nanoseconds.
constexpr float kDt = 1.0f / 192.0f;

// A game waiting in the handshake, with a fake server as its peer. The game is built from the
// fixture and declared last, so it is destroyed first, while the server and the fixture still
// exist. The context made in step() holds a pointer to running, which is why that flag lives here
// and not in the function.
struct SignOn {
    game_test_support::GameFixture fixture;
    FakeServer server;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    bool running = true;
    float lag = 0.0f;
    client::Game game;

    // With a server address and a map path both configured, the built game starts in Handshaking,
    // so no test has to pass through the browser first. The initialized flag is set by hand
    // because nothing in these tests runs a start-up step.
    SignOn() {
        client::ClientConfig config;
        config.server_addr = server.address();
        config.player_name = "Alice";
        config.map_path = "data/maps/x.glb";
        config.mac_override = "00:11:22:33:44:55";
        game = fixture.build(config);
        game.initialized = true;
    }
    // Moves the clock first, then runs only the handshake part of an update, so whatever the tick
    // times already sees the new instant. The default is 1/192 s cut to whole nanoseconds: 48
    // steps add up to 249,999,984 ns, still just short of a quarter second.
    void step(std::chrono::nanoseconds advance = std::chrono::nanoseconds(5'208'333)) {
        fixture.clock.time += advance;
        auto context = executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                                       kDt, lag);
        game.tick_handshaking(context);
    }
};

TEST(NetSignOn, ConnectRetriesAtLeastAQuarterSecondApart) {
    SignOn s;
    ASSERT_EQ(s.game.game_state, GameState::Handshaking);
    // The first attempt waits for nothing: one step is enough to send a Connect. Later attempts
    // are timed from here.
    s.step();
    auto sent = s.server.receive();
    EXPECT_EQ(FakeServer::count<ClientMessage::Connect>(sent), 1u);
    // 47 steps of 1/192 s stay under 0.25 s: nothing more.
    for (int i = 0; i < 47; ++i) s.step();
    EXPECT_EQ(FakeServer::count<ClientMessage::Connect>(s.server.receive()), 0u);
    // The 47 steps add up to 244,791,651 ns; 10 ms more gives 254,791,651 ns since the first
    // Connect, past the quarter second, so exactly one retry is due.
    s.step(std::chrono::milliseconds(10));
    sent = s.server.receive();
    ASSERT_EQ(FakeServer::count<ClientMessage::Connect>(sent), 1u);
    // The count above guarantees a non-empty batch, so front() is valid. std::get also throws
    // unless the Connect is the first message in it.
    const auto& connect = std::get<ClientMessage::Connect>(sent.front());
    EXPECT_EQ(connect.name, "Alice");
    EXPECT_EQ(connect.mac, "00:11:22:33:44:55");
}

// The name a client signs on under, from the command line as main parses it
// and the settings file as the player left it: a given name wins on every
// path, else the settings' name, else "Player".
TEST(NetSignOn, TheNameIsTheGivenOneElseTheSettingsOne) {
    enum class Path { Map, Host, Browser };
    // args holds only what the case adds; the arguments shared by all cases and those of its path
    // are joined to it in the loop.
    struct Case {
        const char* name;
        Path path;
        std::vector<std::string> args;
        std::optional<std::string> saved;  // none: no settings file
        std::string expected;
    };
    // The cleaned case loses its outer spaces, the accented letter and the exclamation marks,
    // which leaves "Zo". In the positional case the first argument is an address and the second
    // the name; that address is later replaced by the typed one.
    const Case cases[] = {
        {"--map, saved name", Path::Map, {}, "Zoe", "Zoe"},
        {"--map, --name wins", Path::Map, {"--name", "Alice"}, "Zoe", "Alice"},
        {"hosting, saved name", Path::Host, {}, "Zoe", "Zoe"},
        {"hosting, --name wins", Path::Host, {"--name", "Alice"}, "Zoe", "Alice"},
        {"hosting, no name anywhere", Path::Host, {}, std::nullopt, "Player"},
        {"browser, saved name", Path::Browser, {}, "Zoe", "Zoe"},
        {"browser, --name wins", Path::Browser, {"--name", "Alice"}, "Zoe", "Alice"},
        {"browser, positional name wins", Path::Browser, {"127.0.0.1:9", "Bob"}, "Zoe", "Bob"},
        {"browser, saved name is cleaned", Path::Browser, {}, "  Zo\u00eb!! ", "Zo"},
        {"browser, no name anywhere", Path::Browser, {}, std::nullopt, "Player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game_test_support::GameFixture fixture;
        FakeServer server;
        // The settings must be on disk before the arguments are parsed and the game is built,
        // since the saved name can only come from there. Without a saved name nothing is written,
        // which is how the "Player" cases arise.
        if (c.saved) {
            client::GameSettings settings = client::GameSettings::make_default();
            settings.player_name = *c.saved;
            ASSERT_TRUE(settings.save().has_value());
        }
        std::vector<std::string> args{"--mac", "00:11:22:33:44:55", "--update-url", "http://127.0.0.1:9"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Each path learns the fake server's address differently: here from the command line, for
        // a host by assignment after parsing, and in the browser by typing it.
        if (c.path == Path::Map) args.insert(args.end(), {"--server", server.address(), "--map", "data/maps/x.glb"});
        if (c.path == Path::Host) {
            args.insert(args.end(), {"--host-map", "data/maps/x.glb"});
            // A host watches its shaders.
            std::filesystem::create_directories("data/shaders");
        }
        client::ClientConfig config = client::ClientConfig::from_args(args);
        // As the host does once its server runs.
        if (c.path == Path::Host) config.server_addr = server.address();
        client::Game game = fixture.build(std::move(config));
        game.initialized = true;
        // Name entry and text input are switched off first so that the key press reaches the
        // browser itself. The buffer is emptied before typing, so the field holds the server's
        // address and nothing left from earlier. The characters travel in the second argument,
        // which is why one key code serves for all of them; Enter carries no character and submits
        // the field.
        if (c.path == Path::Browser) {
            game.text_input_active = game.editing_player_name = game.force_name_entry = false;
            game.game_state = GameState::ServerBrowser;
            game.process_server_browser_input(quarn::KeyCode::Space);
            game.text_input_buffer.clear();
            for (char ch : server.address()) game.process_text_input_for_fields(quarn::KeyCode::KeyA, char32_t(ch));
            game.process_text_input_for_fields(quarn::KeyCode::Enter, std::nullopt);
        }
        // All three paths must meet in this state. The clock is not advanced below, as the first
        // tick sends its Connect at once.
        ASSERT_EQ(game.game_state, GameState::Handshaking);
        quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
        bool running = true;
        float lag = 0.0f;
        auto context =
            executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}}, kDt, lag);
        game.tick_handshaking(context);
        const auto sent = server.receive();
        ASSERT_EQ(FakeServer::count<ClientMessage::Connect>(sent), 1u);
        EXPECT_EQ(std::get<ClientMessage::Connect>(sent.front()).name, c.expected);
        // The scoreboard's own row and the chat read this name.
        EXPECT_EQ(game.config.player_name, c.expected);
    }
}

TEST(NetSignOn, RejectionReturnsToTheBrowserAndSaysGoodbye) {
    SignOn s;
    s.step();
    // Takes the Connect out of the way, so the last receive() sees only what the rejection caused.
    s.server.receive();
    s.server.send(ServerMessage(ServerMessage::ConnectRejected{"server full"}));
    s.step();
    EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
    EXPECT_FALSE(s.game.network.has_value());
    EXPECT_EQ(s.game.disconnect_notice, "server full");
    // The goodbye has to leave before the connection object is dropped, and it goes out in the
    // same step that reads the rejection.
    EXPECT_EQ(FakeServer::count<ClientMessage::Disconnect>(s.server.receive()), 1u);
}

TEST(NetSignOn, AnAddressThatCannotBeUsedReturnsToTheBrowser) {
    // The second entry has a port above 65535, the largest a 16-bit port can hold; the third has
    // no port at all.
    for (const char* address : {"not an address", "127.0.0.1:99999", "127.0.0.1", ""}) {
        SCOPED_TRACE(address);
        SignOn s;
        // Replacing the address after construction still works because the socket is opened in the
        // first step, not when the game is built. The log capture therefore starts before that
        // step.
        s.game.config.server_addr = address;
        quarn::log::Capture log;
        s.step();
        EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
        EXPECT_FALSE(s.game.network.has_value());
        EXPECT_EQ(log.count("Failed to connect: "), 1u);
        EXPECT_EQ(log.count("Socket connected to server"), 0u);
    }
}

// Both answers of one batch are handled in order: the rejection wins, and
// what the acceptance set stays.
TEST(NetSignOn, AcceptanceThenRejectionInOneBatchEndsInTheBrowser) {
    SignOn s;
    // The map file really exists, so the acceptance has nothing to fail on and only the rejection
    // can send the game back.
    std::filesystem::create_directories("data/maps/t");
    std::ofstream("data/maps/t/m.glb") << "glb";
    s.step();
    s.server.receive();
    ServerMessage::ConnectAccepted accepted;
    accepted.player_id = game::PlayerId{4};
    accepted.map = "data/maps/t/m.glb";
    // Both messages are queued before a single step, which puts them in one batch.
    s.server.send_reliable(1, ServerMessage(accepted));
    s.server.send(ServerMessage(ServerMessage::ConnectRejected{"changed my mind"}));
    s.step();
    EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
    EXPECT_FALSE(s.game.network.has_value());
    EXPECT_EQ(s.game.disconnect_notice, "changed my mind");
    // The id and the pending map outlive the rejection, so neither being set means that the game
    // is signed on.
    EXPECT_EQ(s.game.my_player_id, game::PlayerId{4});
    EXPECT_EQ(s.game.pending_map_path, "data/maps/t/m.glb");
}

TEST(NetSignOn, AcceptedMapOutsideDataMapsDropsTheConnection) {
    SignOn s;
    s.step();
    s.server.receive();
    ServerMessage::ConnectAccepted accepted;
    accepted.player_id = game::PlayerId{3};
    accepted.team = game::Team::Red;
    // The path climbs out of data/maps with "..". It must be refused before it is stored, and the
    // whole sign-on ends with it, not just the map.
    accepted.map = "../../etc/passwd";
    s.server.send_reliable(1, ServerMessage(accepted));
    s.step();
    EXPECT_EQ(s.game.game_state, GameState::ServerBrowser);
    EXPECT_FALSE(s.game.network.has_value());
    EXPECT_FALSE(s.game.pending_map_path.has_value());
}

TEST(NetSignOn, AcceptedMapIsStoredForLoadingAndRepeatsAreDropped) {
    SignOn s;
    std::filesystem::create_directories("data/maps/t");
    std::ofstream("data/maps/t/m.glb") << "glb";
    s.step();
    s.server.receive();
    ServerMessage::MapInfo info;
    info.map = "data/maps/t/m.glb";
    // The first byte tells the two MapInfo messages apart: 0xab staying in place below shows that
    // the second was dropped and did not overwrite the first.
    info.sha256[0] = 0xab;
    s.server.send_reliable(7, ServerMessage(info));
    ServerMessage::MapInfo other = info;
    other.sha256[0] = 0xcd;
    s.server.send_reliable(7, ServerMessage(other));  // same number: ignored
    ServerMessage::ConnectAccepted accepted;
    accepted.player_id = game::PlayerId{3};
    accepted.team = game::Team::Blue;
    accepted.spawn_position = game::WorldPos(glm::vec3(1, 2, 3));
    accepted.spawn_yaw = 0.5f;
    accepted.map = "data/maps/t/m.glb";
    // A new number, so this one is handled although 7 was just repeated. All three messages are
    // read in the one step below.
    s.server.send_reliable(8, ServerMessage(accepted));
    quarn::log::Capture log;
    s.step();
    EXPECT_EQ(s.game.game_state, GameState::LoadingMap);
    EXPECT_EQ(s.game.pending_map_path, "data/maps/t/m.glb");
    EXPECT_EQ(s.game.local_team, game::Team::Blue);
    ASSERT_TRUE(s.game.server_map_sha256);
    EXPECT_EQ((*s.game.server_map_sha256)[0], 0xab);
    EXPECT_EQ(log.count("MapInfo received during Handshaking (sha256 prefix ab000000)"), 1u);
    // The spawn position (1, 2, 3) is already applied to the player while the map is still waiting
    // to be loaded.
    EXPECT_EQ(s.game.player.state.position.y, 2.0f);
}

}  // namespace
