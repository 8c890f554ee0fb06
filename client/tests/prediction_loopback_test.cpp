// The client's prediction against the real server in-process on the example
// map, lock-step on one fake clock over UDP on 127.0.0.1: every tick the
// server simulated for the client must equal the client's own record of it,
// bit for bit, and no correction may snap.
#include <gtest/gtest.h>

#include <memory>

#include "client/core/game_struct.hpp"
#include "engine/core/resource_loaders.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/scene_loader.hpp"
#include "client/tests/game_test_support.hpp"
#include "server/tests/support/test_server.hpp"

namespace prediction_loopback_test {

using game::protocol::messages::ServerMessage;
namespace fs = std::filesystem;

constexpr std::chrono::nanoseconds TICK(5'208'333);

struct ClientMap {
    stats_test_support::TempFolder folder;
    quarn::Scene scene = quarn::Scene::create();
    ClientMap() {
        auto hub = std::make_shared<quarn::ResourceHub>(
            quarn::AsyncTaskPool::create(1, "client-map").value(),
            quarn::ResourceRegistryLocation{folder.path() / "r.registry", folder.path()});
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        (void)game::scene_loader::load_map_into(scene, *hub, server::ServerConfig{}.map_path);
        scene.update(quarn::GraphUpdateSwitches{});
    }
};

// One scripted movement per stretch of ticks.
game::PlayerInput script(int tick) {
    game::PlayerInput in;
    const int phase = (tick / 96) % 6;
    in.forward = phase != 3;
    in.left = phase == 1;
    in.right = phase == 4;
    in.jump = phase == 2 && tick % 48 == 0;
    in.crouch = phase == 5 && tick % 96 < 60;
    in.walk = phase == 3;
    in.backward = phase == 3;
    in.mouse_delta = {phase == 4 ? 3.0f : -1.5f, tick % 7 == 0 ? 1.0f : -0.5f};
    return in;
}

TEST(NetPrediction, ServerAndClientAgreeOnEverySimulatedTick) {
    server_test_support::TestServer srv;
    ClientMap map;
    game_test_support::FakeWallClock wall;
    client::Game game;
    game.services = client::GameServices{&srv.clock, &wall};
    client::ConnectRequest request;
    request.server_address = fmt::format("127.0.0.1:{}", srv.addr().port());
    request.player_name = "me";
    game.network = client::NetworkClient::connect(request, srv.clock).value();
    const auto addr =
        game::protocol::SocketAddr::parse(fmt::format("127.0.0.1:{}", game.network->local_addr()->port())).value();
    srv.pass();
    const game::PlayerId id = srv.admit(addr, server::ClientStage::Playing, game::Team::Red);
    const server::ServerPlayer& on_server = srv->server_players.at(id);
    game.my_player_id = id;
    game.local_team = game::Team::Red;
    game.player.state = on_server.state;
    game.player.weapons = on_server.inventory;
    game.last_physics_time = srv.clock.now();
    const quarn::Graph* graph = &map.scene.graph;

    std::uint64_t compared = 0;
    std::uint64_t last_compared = 0;
    for (int step = 0; step < 576; ++step) {
        srv.clock.advance(TICK);
        srv.pass();
        const server::ServerPlayer& s = srv->server_players.at(id);
        if (s.last_applied_client_tick > last_compared) {
            for (std::size_t i = 0; i < game.predicted_states.size(); ++i) {
                const client::PredictedTick& p = game.predicted_states[i];
                if (p.client_tick != s.last_applied_client_tick) continue;
                SCOPED_TRACE(fmt::format("client tick {}", p.client_tick));
                EXPECT_EQ(glm::vec3(p.state_after.position), glm::vec3(s.state.position));
                EXPECT_EQ(glm::vec3(p.state_after.velocity), glm::vec3(s.state.velocity));
                EXPECT_EQ(p.state_after.yaw, s.state.yaw);
                EXPECT_EQ(p.state_after.pitch, s.state.pitch);
                EXPECT_EQ(p.state_after.crouch_progress, s.state.crouch_progress);
                ++compared;
            }
            last_compared = s.last_applied_client_tick;
        }
        // The snapshots this client would be handed by its dispatcher.
        for (ServerMessage& m : game.network->receive_all())
            if (auto* g = std::get_if<ServerMessage::GameState>(&m))
                game.handle_game_state(std::move(g->players), g->tick, std::move(g->pos_frames),
                                       std::move(g->grenades), std::move(g->glass_panes),
                                       std::move(g->dropped_weapons));
        game.reconcile_prediction(graph);
        game.input = script(step);
        game.run_single_physics_tick(graph);
        if (HasFailure()) break;
    }
    EXPECT_GT(compared, 400u);
    EXPECT_EQ(game.reconcile_snap_count, 0u);
}

}  // namespace prediction_loopback_test
