// 1,000 dynamic 1 x 1 boxes falling in 20 columns onto a static ground, as
// 2D physics nodes stepped by the graph update, against a bare Box2D world
// with the same bodies stepped alongside in the same run. Reports the time
// of one update of each and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include <box2d/box2d.h>

#include "engine/scene/dim2/collider.hpp"
#include "engine/scene/dim2/rigid_body.hpp"
#include "engine/scene/scene.hpp"

namespace {

using namespace quarn;

constexpr int COLUMNS = 20;
constexpr int ROWS = 50;
constexpr float DT = 1.0f / 192.0f;

glm::vec2 box_position(int i) { return {float(i % COLUMNS) * 1.5f - COLUMNS * 0.75f, 1.0f + float(i / COLUMNS) * 1.1f}; }

void add_body(Graph& graph, RigidBodyType type, glm::vec2 at, glm::vec2 half) {
    dim2::RigidBody body;
    body.base = BaseBuilder()
                    .with_local_transform(TransformBuilder().with_local_position(glm::vec3(at, 0.0f)).build())
                    .build_base();
    body.set_body_type(type);
    const PoolHandle<Node> b = graph.add_node(Node::make(std::move(body)));
    dim2::Collider collider;
    collider.set_shape(dim2::CuboidShape{half});
    graph.link_nodes(graph.add_node(Node::make(std::move(collider))), b);
}

void add_bare_body(b2World& world, b2BodyType type, glm::vec2 at, glm::vec2 half) {
    b2BodyDef def;
    def.type = type;
    def.position.Set(at.x, at.y);
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape shape;
    shape.SetAsBox(half.x, half.y);
    body->CreateFixture(&shape, 1.0f);
}

double seconds_of(auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GraphUpdateWithFallingBoxes(benchmark::State& state) {
    Scene scene = Scene::create();
    b2World bare(b2Vec2(0.0f, -9.81f));
    const glm::vec2 ground_half(COLUMNS, 0.5f);
    add_body(scene.graph, RigidBodyType::Static, {0.0f, -0.5f}, ground_half);
    add_bare_body(bare, b2_staticBody, {0.0f, -0.5f}, ground_half);
    for (int i = 0; i < COLUMNS * ROWS; ++i) {
        add_body(scene.graph, RigidBodyType::Dynamic, box_position(i), glm::vec2(0.5f));
        add_bare_body(bare, b2_dynamicBody, box_position(i), glm::vec2(0.5f));
    }
    // The first update makes the native objects.
    scene.update({});
    bare.Step(DT, 8, 4);

    double graph_seconds = 0.0, bare_seconds = 0.0;
    std::int64_t updates = 0;
    for (auto _ : state) {
        graph_seconds += seconds_of([&] { scene.update({}); });
        bare_seconds += seconds_of([&] { bare.Step(DT, 8, 4); });
        ++updates;
    }
    state.counters["graph_us"] = graph_seconds / double(updates) * 1e6;
    state.counters["bare_us"] = bare_seconds / double(updates) * 1e6;
    state.counters["ratio"] = graph_seconds / bare_seconds;
}
BENCHMARK(BM_GraphUpdateWithFallingBoxes)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
