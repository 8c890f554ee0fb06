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

// One scripted movement per stretch of ticks: run, strafe, jump, walk
// backwards, turn and crouch-jump; `mirror` turns the other way.
game::PlayerInput script(int tick, bool mirror) {
    game::PlayerInput in;
    const int phase = (tick / 96) % 6;
    in.forward = phase != 3;
    in.left = phase == 1;
    in.right = phase == 4;
    in.jump = (phase == 2 || phase == 5) && tick % 48 == 0;
    in.crouch = phase == 5 && tick % 96 < 60;
    in.walk = phase == 3;
    in.backward = phase == 3;
    const float turn = phase == 4 ? 3.0f : -1.5f;
    in.mouse_delta = {mirror ? -turn : turn, tick % 7 == 0 ? 1.0f : -0.5f};
    return in;
}

// A headless client admitted straight into play, stepped by hand.
struct LoopbackClient {
    client::Game game;
    game::PlayerId id;
    bool mirror = false;
    std::uint64_t last_compared = 0;
    std::uint64_t compared = 0;

    LoopbackClient(server_test_support::TestServer& srv, stats::WallClock& wall, game::Team team, bool mirror,
                   glm::vec3 start)
        : mirror(mirror) {
        game.services = client::GameServices{&srv.clock, &wall};
        client::ConnectRequest request;
        request.server_address = fmt::format("127.0.0.1:{}", srv.addr().port());
        request.player_name = "me";
        game.network = client::NetworkClient::connect(request, srv.clock).value();
        const auto addr = game::protocol::SocketAddr::parse(
                              fmt::format("127.0.0.1:{}", game.network->local_addr()->port()))
                              .value();
        id = srv.admit(addr, server::ClientStage::Playing, team);
        server::ServerPlayer& on_server = srv->server_players.at(id);
        on_server.state.position = start;
        game.my_player_id = id;
        game.local_team = team;
        game.player.state = on_server.state;
        game.player.weapons = on_server.inventory;
        game.last_physics_time = srv.clock.now();
    }

    // The server's word on the newest client tick it simulated, against the
    // client's record of that tick.
    void compare(const server::ServerPlayer& s) {
        if (s.last_applied_client_tick <= last_compared) return;
        last_compared = s.last_applied_client_tick;
        for (std::size_t i = 0; i < game.predicted_states.size(); ++i) {
            const client::PredictedTick& p = game.predicted_states[i];
            if (p.client_tick != s.last_applied_client_tick) continue;
            SCOPED_TRACE(fmt::format("player {} client tick {}", id.value, p.client_tick));
            EXPECT_EQ(glm::vec3(p.state_after.position), glm::vec3(s.state.position));
            EXPECT_EQ(glm::vec3(p.state_after.velocity), glm::vec3(s.state.velocity));
            EXPECT_EQ(p.state_after.yaw, s.state.yaw);
            EXPECT_EQ(p.state_after.pitch, s.state.pitch);
            EXPECT_EQ(p.state_after.crouch_progress, s.state.crouch_progress);
            ++compared;
        }
    }

    void step(int tick, const quarn::Graph* graph) {
        // The snapshots this client's dispatcher would hand over.
        for (ServerMessage& m : game.network->receive_all())
            if (auto* g = std::get_if<ServerMessage::GameState>(&m))
                game.handle_game_state(std::move(g->players), g->tick, std::move(g->pos_frames),
                                       std::move(g->grenades), std::move(g->glass_panes),
                                       std::move(g->dropped_weapons));
        game.reconcile_prediction(graph);
        game.input = script(tick, mirror);
        game.run_single_physics_tick(graph);
    }
};

TEST(NetPrediction, ServerAndClientsAgreeOnEverySimulatedTick) {
    server_test_support::TestServer srv;
    ClientMap map;
    game_test_support::FakeWallClock wall;
    srv.pass();
    // Turning opposite ways from 10 m apart, their paths never meet.
    LoopbackClient red(srv, wall, game::Team::Red, false, {0.0f, 0.0f, 0.0f});
    LoopbackClient blue(srv, wall, game::Team::Blue, true, {-10.0f, 0.0f, 0.0f});
    const quarn::Graph* graph = &map.scene.graph;
    for (int tick = 0; tick < 576 && !HasFailure(); ++tick) {
        srv.clock.advance(TICK);
        srv.pass();
        for (LoopbackClient* c : {&red, &blue}) {
            c->compare(srv->server_players.at(c->id));
            c->step(tick, graph);
        }
    }
    for (const LoopbackClient* c : {&red, &blue}) {
        EXPECT_GT(c->compared, 400u) << c->id.value;
        EXPECT_EQ(c->game.reconcile_snap_count, 0u) << c->id.value;
        EXPECT_EQ(c->game.remote_players.size(), 1u) << "each sees the other";
    }
}

}  // namespace prediction_loopback_test
