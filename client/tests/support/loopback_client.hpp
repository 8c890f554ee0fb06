#pragma once
// Headless clients against the real server in-process on the generated
// example map, lock-step on the server's fake clock over UDP on 127.0.0.1.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/camera.hpp"

namespace loopback_support {

inline constexpr float kDt = 1.0f / 192.0f;
inline constexpr std::chrono::nanoseconds kStep(5'208'333);
inline constexpr const char* kMap = "data/maps/_tests/example_map/map_baked.glb";
inline const std::filesystem::path kGeneratedData = std::filesystem::path(CLIENT_APP_PATH).parent_path() / "data";

// A working folder with the generated example map and data, which the
// server and the clients read by the same relative paths.
struct DataFolder {
    game_test_support::InTempFolder folder;
    DataFolder() {
        namespace fs = std::filesystem;
        fs::create_directories(fs::path(kMap).parent_path());
        fs::copy_file(kGeneratedData.parent_path() / kMap, kMap);
        for (const auto& entry : fs::directory_iterator(kGeneratedData))
            if (entry.path().filename() != "maps")
                fs::create_directory_symlink(entry.path(), "data" / entry.path().filename());
    }
};

// Who a client says it is; each client of a test needs its own.
struct Identity {
    std::string client_id;
    std::string mac;
    static Identity numbered(int index) {
        return {fmt::format("0123456789abcdef0123456789abcd{:02}", index), fmt::format("00:11:22:33:44:{:02}", index)};
    }
};

// A simulated network profile ("internet", "bad") and its seed.
using NetSim = std::pair<std::string, std::uint64_t>;

// A client as the process runs it, without a display, on the server's clock.
struct HeadlessClient {
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    game_test_support::FakeWallClock wall;
    bool running = true;
    float lag = 0.0f;
    client::Game game;

    HeadlessClient(quarn::Clock& clock, const std::string& server_addr, const std::string& name, game::Team team,
                   const Identity& identity, std::optional<NetSim> net_sim = std::nullopt) {
        client::ClientConfig config;
        config.server_addr = server_addr;
        config.player_name = name;
        config.preferred_team = team;
        config.map_path = kMap;
        config.client_id_override = identity.client_id;
        config.mac_override = identity.mac;
        config.update_url = "http://127.0.0.1:9";
        if (net_sim) {
            config.net_sim = net_sim->first;
            config.net_sim_seed = net_sim->second;
        }
        game = client::Game::create(std::move(config), client::GameServices{&clock, &wall});
        game.initialized = true;
        executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f)));
        executor.engine->graphics_context.state = quarn::InitializedGraphicsContext(
            quarn::GraphicsContextParams{}, nullptr, std::make_unique<client_test_support::FakeWindow>());
        game.scene = executor.engine->scenes.add(quarn::Scene::create());
        // As the plugin start builds it: the scene with its camera.
        game.camera = quarn::CameraBuilder(quarn::BaseBuilder()).build(executor.engine->scenes[game.scene].graph);
    }

    void update() {
        auto context = executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                                       kDt, lag);
        ASSERT_TRUE(game.update(context).has_value());
        // The engine's own pass after the plugins: transforms and collision.
        if (quarn::Scene* scene = executor.engine->scenes.try_get(game.scene)) scene->update(quarn::GraphUpdateSwitches{});
    }
};

}  // namespace loopback_support
