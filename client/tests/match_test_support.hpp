#pragma once
// A windowless client record on fake clocks for the match tests, a small
// scene with a floor, and a loopback server that reads what the client sent.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_server.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"

namespace match_test_support {

using game::protocol::messages::ClientMessage;

// A scene with a static box: the floor by default, its top at y = 0.
struct BoxScene {
    quarn::Scene scene = quarn::Scene::create();
    // The collider node of the last box added.
    quarn::PoolHandle<quarn::Node> add_box(glm::vec3 centre, glm::vec3 half, bool sensor = false) {
        const quarn::Transform at = quarn::TransformBuilder().with_local_position(centre).build();
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("Box").with_local_transform(at))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(scene.graph);
        const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("BoxCollider"))
                                  .with_shape(quarn::CuboidShape{half})
                                  .with_sensor(sensor)
                                  .build(scene.graph);
        scene.graph.link_nodes(collider, body);
        scene.update(quarn::GraphUpdateSwitches{});
        return collider;
    }
    BoxScene() { add_box({0.0f, -1.0f, 0.0f}, {50.0f, 1.0f, 50.0f}); }
    const quarn::Graph* graph() const { return &scene.graph; }
};

struct MatchFixture : game_test_support::GameFixture {
    client::Game game;
    std::optional<client_test_support::FakeServer> server;

    MatchFixture() {
        game.services = services();
        game.game_state = client::GameState::Playing;
        game.last_physics_time = clock.time;
    }
    // A connection to a fake server on loopback; its Connect is read away.
    void connect() {
        server.emplace();
        client::ConnectRequest request;
        request.server_address = server->address();
        request.player_name = "me";
        game.network = client::NetworkClient::connect(request, clock).value();
        (void)server->receive();
    }
    // What reached the server since the last look, reliable envelopes opened.
    std::vector<ClientMessage> sent() {
        std::vector<ClientMessage> out;
        for (ClientMessage& m : server->receive()) {
            if (auto* r = std::get_if<ClientMessage::Reliable>(&m))
                out.push_back(*r->inner);
            else
                out.push_back(std::move(m));
        }
        return out;
    }
    // The tick input the movement step consumed last.
    const game::PlayerInput& last_input() const { return game.predicted_states.back().input_used; }
    void tick(const quarn::Graph* graph = nullptr) { game.run_single_physics_tick(graph); }
};

}  // namespace match_test_support
