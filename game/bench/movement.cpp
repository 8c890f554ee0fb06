// The whole player tick (movement step, collision pass, fall damage,
// bounds) on the generated example map for ten players, each with a capsule
// collider of its own (membership 4) that the others' casts meet and its own
// casts skip. Inputs come from the recorded run, each player starting at a
// different point of it. Reports the time per player tick, heap
// allocations per tick once warm, and, measured in the same run at the same
// player states and asked as the tick asks them (of the colliders gathered
// around the player once), what the gather, the tick's 18 sweeps and its
// probe rays cost alone, with their shares of the tick. A real tick's pushes
// and steps move some probes; these stay at the player's place.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/bench/support/allocation_counter.hpp"
#include "engine/core/clock.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/native_shape.hpp"
#include "engine/scene/physics/nearby_colliders.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/physics/shape_cast.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/scene_loader.hpp"
#include "game/scene_util.hpp"
#include "game/simulate.hpp"
#include "game/tests/movement_inputs.hpp"

namespace bench_movement {

namespace fs = std::filesystem;

// CPU time of this thread: the machine may be shared, and the library's own
// per-tick figure is CPU time as well.
double thread_ns() { return double(quarn::thread_cpu_time().count()); }
using game::PlayerInput;
using game::PlayerState;

constexpr int PLAYERS = 10;

struct Player {
    std::size_t offset = 0;  // first recorded tick
    std::size_t tick = 0;    // next recorded tick
    PlayerState state;
    game::scene_loader::ColliderHandle capsule;
};

struct World {
    quarn::Scene scene = quarn::Scene::create();
    game::LoadedMapHandles handles;
    std::vector<PlayerInput> inputs;
    // The state before each recorded tick of the single-player run.
    std::vector<PlayerState> recorded;
    std::vector<Player> players;

    World() {
        const fs::path registry = fs::temp_directory_path() / "bench_movement";
        fs::create_directories(registry);
        auto hub = std::make_shared<quarn::ResourceHub>(
            quarn::AsyncTaskPool::create(1, "bench-move").value(),
            quarn::ResourceRegistryLocation{registry / "r.registry", registry});
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        // Untimed rays, as the server's world casts them.
        scene.graph.physics().time_ray_casts = false;
        handles = game::scene_loader::load_map_into(scene, *hub, movement_inputs::kExampleMap);
        scene.update(quarn::GraphUpdateSwitches{});

        inputs = movement_inputs::read();
        PlayerState s = movement_inputs::start_state();
        for (const PlayerInput& in : inputs) {
            recorded.push_back(s);
            game::simulate::execute_player_simulation_tick(s, in, scene.graph, 1.0f, false, 1.0f, {});
        }
        for (int i = 0; i < PLAYERS; ++i) {
            Player p;
            p.offset = p.tick = inputs.size() * std::size_t(i) / PLAYERS;
            p.state = recorded[p.offset];
            p.capsule = add_capsule(p.state.position);
            players.push_back(p);
        }
        quarn::GraphUpdateSwitches no_step;
        no_step.step_physics = false;
        scene.update(no_step);
    }

    // A standing player's capsule where the player starts.
    game::scene_loader::ColliderHandle add_capsule(game::WorldPos feet) {
        auto& graph = scene.graph;
        const quarn::Transform at = quarn::TransformBuilder().with_local_position(feet).build();
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("PlayerBody").with_local_transform(at))
                              .with_body_type(quarn::RigidBodyType::KinematicPositionBased)
                              .build(graph);
        const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("PlayerCapsule"))
                                  .with_shape(quarn::CapsuleShape{{0, 0.4f, 0}, {0, 1.4f, 0}, 0.4f})
                                  .with_collision_groups(quarn::InteractionGroups::of(4, 0xFFFF'FFFFu))
                                  .build(graph);
        graph.link_nodes(collider, body);
        return collider.transmute<quarn::Collider>();
    }

    void tick(Player& p) {
        if (p.tick == inputs.size()) {
            p.tick = p.offset;
            p.state = recorded[p.offset];
        }
        game::simulate::execute_player_simulation_tick(p.state, inputs[p.tick], scene.graph, 1.0f, false, 1.0f,
                                                       p.capsule);
        ++p.tick;
    }
};

const float DIRECTIONS[16][2] = {{1, 0},        {0.92388f, 0.38268f},   {0.70711f, 0.70711f},   {0.38268f, 0.92388f},
                                 {0, 1},        {-0.38268f, 0.92388f},  {-0.70711f, 0.70711f},  {-0.92388f, 0.38268f},
                                 {-1, 0},       {-0.92388f, -0.38268f}, {-0.70711f, -0.70711f}, {-0.38268f, -0.92388f},
                                 {0, -1},       {0.38268f, -0.92388f},  {0.70711f, -0.70711f},  {0.92388f, -0.38268f}};

// The box the tick gathers around a player (see game::simulate).
void gather_around(quarn::NearbyColliders& nearby, const World& w, const Player& p) {
    constexpr float REACH = 2.9f;
    constexpr float CLEARANCE = 0.75f;
    constexpr float DT = 1.0f / 192.0f;
    const glm::vec3 at = p.state.position;
    const float height = game::player::player_height(p.state.crouch_progress);
    const float fall = std::max(-p.state.velocity.y, 0.0f) * DT;
    const float rise = std::max(p.state.velocity.y, 0.0f) * DT;
    nearby.gather(w.scene.graph.physics(), {at.x - REACH, at.y - CLEARANCE - fall, at.z - REACH},
                  {at.x + REACH, at.y + height + CLEARANCE + fall + rise, at.z + REACH});
}

// The tick's 16 body sweeps and 2 disc sweeps at the player's state.
std::size_t sweeps_alone(const World& w, const Player& p, const quarn::NearbyColliders& nearby) {
    static const quarn::SharedNativeShape body = quarn::make_cylinder_shape((1.8f - 0.15f) * 0.5f, 0.4f);
    static const quarn::SharedNativeShape foot = quarn::make_cylinder_shape(0.001f, 0.28f);
    quarn::ShapeCastFilter filter;
    filter.groups = quarn::InteractionGroups::of(0xFFFF'FFFFu, game::scene_util::kPlayerCollisionFilter);
    filter.flags = quarn::shape_cast_flags::EXCLUDE_SENSORS;
    filter.exclude_collider = p.capsule.transmute<quarn::Node>();
    const auto& pool = w.scene.graph.pool();
    const glm::quat id(1, 0, 0, 0);
    const glm::vec3 at = p.state.position;
    std::size_t hits = 0;
    for (const auto& d : DIRECTIONS) {
        const glm::vec3 from(at.x - 0.6f * d[0], at.y + 0.15f + 0.825f, at.z - 0.6f * d[1]);
        hits += nearby.cast_shape(pool, *body, {from, id}, {d[0], 0, d[1]}, 2.5f, true, filter).has_value();
    }
    hits += nearby.cast_shape(pool, *foot, {{at.x, at.y + 0.5f, at.z}, id}, {0, -1, 0}, 1.0f, false, filter)
                .has_value();
    hits += nearby.cast_shape(pool, *foot, {{at.x, at.y + 0.1f, at.z}, id}, {0, 1, 0}, 1.75f, false, filter)
                .has_value();
    return hits;
}

// The low probe ray of each of the 16 directions, and the knee ray where
// the low one meets something within a step, as the tick asks them.
std::size_t rays_alone(const World& w, const Player& p, const quarn::NearbyColliders& nearby) {
    std::size_t hits = 0;
    const glm::vec3 at = p.state.position;
    const auto ray = [&](float up, game::WorldVec dir) {
        return game::scene_util::raycast_scene_and_get_hit_details_for_player_collision(
            w.scene.graph, nearby, game::WorldPos{at.x, at.y + up, at.z}, dir, 1.9f, p.capsule);
    };
    for (const auto& d : DIRECTIONS) {
        const game::WorldVec dir{d[0], 0, d[1]};
        const auto low = ray(0.15f, dir);
        if (!low) continue;
        ++hits;
        if (low->distance < 0.43f) hits += ray(0.6f, dir).has_value();
    }
    return hits;
}

void BM_PlayerTick(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Error);
    World w;
    for (Player& p : w.players)
        for (int i = 0; i < 200; ++i) w.tick(p);  // warm up

    std::uint64_t allocations = 0;
    double tick_ns = 0, gather_ns = 0, sweep_ns = 0, ray_ns = 0;
    std::size_t hits = 0;
    quarn::NearbyColliders nearby;
    for (auto _ : state) {
        const std::uint64_t before = bench_support::g_allocations.load(std::memory_order_relaxed);
        const double started = thread_ns();
        for (Player& p : w.players) w.tick(p);
        tick_ns += thread_ns() - started;
        allocations += bench_support::g_allocations.load(std::memory_order_relaxed) - before;

        state.PauseTiming();
        for (const Player& p : w.players) {
            const double t0 = thread_ns();
            gather_around(nearby, w, p);
            const double t1 = thread_ns();
            hits += sweeps_alone(w, p, nearby);
            const double t2 = thread_ns();
            hits += rays_alone(w, p, nearby);
            const double t3 = thread_ns();
            gather_ns += t1 - t0;
            sweep_ns += t2 - t1;
            ray_ns += t3 - t2;
        }
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(hits);
    const double ticks = double(state.iterations()) * PLAYERS;
    state.SetItemsProcessed(std::int64_t(ticks));
    state.counters["time_per_player_tick"] =
        benchmark::Counter(ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_tick"] = double(allocations) / ticks;
    state.counters["gather_us_per_tick"] = gather_ns / ticks / 1000.0;
    state.counters["sweeps_us_per_tick"] = sweep_ns / ticks / 1000.0;
    state.counters["rays_us_per_tick"] = ray_ns / ticks / 1000.0;
    // Of the tick's CPU time in the same run.
    state.counters["gather_share"] = tick_ns > 0 ? gather_ns / tick_ns : 0.0;
    state.counters["sweeps_share"] = tick_ns > 0 ? sweep_ns / tick_ns : 0.0;
    state.counters["rays_share"] = tick_ns > 0 ? ray_ns / tick_ns : 0.0;
}
BENCHMARK(BM_PlayerTick)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace bench_movement
