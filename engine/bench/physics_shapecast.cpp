// The movement step's collision probes for one player tick, against a
// map-sized static triangle mesh (64 bumpy ground patches of 2,048
// triangles each plus 96 box-shaped walls, all colliders of one fixed
// body): 16 horizontal sweeps of the body cylinder (radius 0.4, half height
// 0.825, from 0.6 behind the player, up to 2.5 m, stopping at penetration)
// and a downward and an upward sweep of the foot disc (radius 0.28), with
// the movement step's groups and a predicate that sees the collider nodes.
// Reports the time per player tick, the share of a 192 Hz server tick that
// ten players take, and heap allocations made by the casts once warm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/bench/support/allocation_counter.hpp"
#include "engine/bench/support/bench_map.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/shape_cast.hpp"
#include "foundation/pool/object_pool.hpp"

namespace {

using namespace quarn;
using namespace bench_support;

constexpr int PLAYERS = 256;  // sampled player positions
constexpr double SERVER_TICK_MS = 5.208;

struct Map {
    PhysicsWorld world;
    // One collider node per library collider, for the predicate.
    ObjectPool<Node> nodes;
    std::vector<glm::vec3> players;

    Map() {
        std::mt19937 rng = build_map(world, [&] {
            return NativeUserData::from_node(nodes.spawn(ColliderBuilder(BaseBuilder()).build_node()));
        });
        std::uniform_real_distribution<float> pos(0.0f, MAP_SIZE);
        for (int i = 0; i < PLAYERS; ++i) {
            const float x = pos(rng), z = pos(rng);
            players.emplace_back(x, ground_height(x, z), z);
        }
        world.update(1.0f / 192.0f, true);
    }
};

// The 16 probe directions, 22.5 degrees apart from +x towards +z.
std::vector<glm::vec3> directions() {
    std::vector<glm::vec3> d;
    for (int k = 0; k < 16; ++k) {
        const float a = float(k) * 22.5f * 3.14159265f / 180.0f;
        d.emplace_back(std::cos(a), 0.0f, std::sin(a));
    }
    return d;
}

void BM_MovementProbesPerPlayerTick(benchmark::State& state) {
    Map map;
    constexpr float HEIGHT = 1.8f;
    constexpr float HALF = (HEIGHT - 0.15f) * 0.5f;
    const SharedNativeShape body = make_cylinder_shape(HALF, 0.4f);
    const SharedNativeShape foot = make_cylinder_shape(0.001f, 0.28f);
    const std::vector<glm::vec3> dirs = directions();
    const PoolHandle<Node> own = PoolHandle<Node>::none();
    const auto predicate = [&](PoolHandle<Node> h, const Collider& c) { return h != own && !c.is_sensor(); };
    ShapeCastFilter filter;
    filter.predicate = predicate;
    filter.groups = InteractionGroups::of(0xFFFF'FFFFu, 0xFFFF'FFF5u);
    const glm::quat identity(1, 0, 0, 0);
    const float dt = 1.0f / 192.0f, fall_speed = 2.0f;
    std::size_t hits = 0;

    auto player_tick = [&](glm::vec3 p) {
        for (const glm::vec3& d : dirs) {
            const glm::vec3 from(p.x - 0.6f * d.x, p.y + 0.15f + HALF, p.z - 0.6f * d.z);
            hits += map.world.cast_shape(map.nodes, *body, {from, identity}, d, 2.5f, true, filter).has_value();
        }
        const float fall = fall_speed * dt;
        hits += map.world
                    .cast_shape(map.nodes, *foot, {{p.x, p.y + 0.5f + fall, p.z}, identity}, {0, -1, 0}, fall + 1.0f,
                                false, filter)
                    .has_value();
        hits += map.world
                    .cast_shape(map.nodes, *foot, {{p.x, p.y + 0.1f, p.z}, identity}, {0, 1, 0},
                                HEIGHT - 0.1f + 0.05f, false, filter)
                    .has_value();
    };

    for (const glm::vec3& p : map.players) player_tick(p);  // warm up
    hits = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        for (const glm::vec3& p : map.players) player_tick(p);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    const double ticks = double(state.iterations()) * double(map.players.size());
    state.SetItemsProcessed(std::int64_t(ticks));
    state.counters["player_ticks_per_s"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate);
    // Seconds per player tick, shown by the library's unit prefixes.
    state.counters["time_per_player_tick"] =
        benchmark::Counter(ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_cast"] = double(allocations) / (ticks * 18.0);
    state.counters["hits_per_player_tick"] = double(hits) / ticks;
    // Ten players' share of one server tick, in percent: the library divides
    // the elapsed time by this value.
    state.counters["ten_players_tick_share_pct"] = benchmark::Counter(
        ticks * (SERVER_TICK_MS / 1000.0) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MovementProbesPerPlayerTick)->Unit(benchmark::kMillisecond);

}  // namespace
