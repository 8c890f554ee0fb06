#pragma once
// A headless client on fake clocks, connected to a fake server on the
// loopback address: the session's messages go through the real connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_server.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client_test_support {

struct Session {
    game_test_support::GameFixture fixture;
    FakeServer server;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    client::Game game;

    // `connect` opens the connection; the server learns where to answer.
    explicit Session(bool connect = true) {
        client::ClientConfig config;
        config.server_addr = server.address();
        config.player_name = "Alice";
        config.mac_override = "00:11:22:33:44:55";
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        game.initialized = true;
        executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f)));
        if (connect) {
            game.network = client::NetworkClient::connect(game.connect_request(), fixture.clock).value();
            server.receive_for(1);
        }
    }
    // A map file the map-path check accepts.
    static std::string map_file(const std::string& folder) {
        std::filesystem::create_directories("data/maps/" + folder);
        const std::string path = "data/maps/" + folder + "/map.glb";
        std::ofstream(path) << "glb";
        return path;
    }
    // In play: an own id, a loaded map.
    void play(game::PlayerId me = game::PlayerId{1}) {
        game.my_player_id = me;
        game.local_team = game::Team::Red;
        game.current_map_path = map_file("play");
        game.map_loaded = true;
        game.game_state = client::GameState::Playing;
    }
    void drain() {
        auto& engine = *executor.engine;
        game.drain_signon_messages(engine.user_interfaces, engine.graphics_context);
    }
    void pump() { game.receive_and_process_server_messages(); }
};

}  // namespace client_test_support
