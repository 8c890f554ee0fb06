// The per-step rig pass and the per-frame placement on the generated example
// map with ten soldiers and ten remote tracks (goals: post_update 200 µs,
// before_rendering 150 µs a call, no allocation once running). Run from the
// bin folder so that the soldier loads.
#include <benchmark/benchmark.h>

#include <cmath>

#include "client/core/game_struct.hpp"
#include "client/map_load/map_materials.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"

namespace {

// Soldiers take the player ids 10 to 19, and each id keys a character, an interpolation track and
// a remote animation state.
constexpr std::uint32_t RIGS = 10;

// Members are built in declaration order and destroyed in reverse, so the game goes before the hub
// and the executor whose scene it points into.
struct Presentation {
    std::unique_ptr<bench_support::LoadedMap> map = bench_support::load_example_map("bench_client_presentation");
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    std::shared_ptr<quarn::ResourceHub> hub =
        std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-presentation").value());
    client::Game game;
    // Contexts made by context() hold the address of this flag, so none may outlive the
    // Presentation.
    bool running = true;
    float lag = 0.0f;
    std::uint64_t tick = 1000;

    Presentation() {
        quarn::log::set_level(quarn::log::Level::Warn);
        // The loaders must be registered before the character manager and update_player ask the
        // hub for anything.
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        game.initialized = true;
        // From here on map->scene is moved from, and the scene is reached through the executor
        // with the handle in game.scene.
        game.scene = executor.engine->scenes.add(std::move(map->scene));
        quarn::Scene& scene = executor.engine->scenes[game.scene];
        game.character_manager = game::character::CharacterManager::new_with_cosmetics(*hub);
        for (std::uint32_t i = 0; i < RIGS; ++i) {
            game::character::CharacterUpdate u;
            u.player_id = game::PlayerId{10 + i};
            // Soldiers stand in a row along x, 1.5 apart: number 3 at 4.5 and the last at 13.5.
            u.position = game::WorldPos(glm::vec3(float(i) * 1.5f, 0.0f, 0.0f));
            u.weapon = game::weapon::WeaponType::Rifle;
            u.animation = game::character::AnimationState::Walking;
            u.is_red_team = i % 2 == 0;
            u.dt = 1.0f / 192.0f;
            // The first update for an id creates its character, which the at() below relies on, as
            // at() throws for an unknown id.
            game.character_manager->update_player(scene, *hub, u);
            auto& rig = game.character_manager->characters.at(u.player_id);
            // Recoil is set only here, while snapshot() starts the hit reaction again whenever it
            // has run down.
            rig.recoil_progress = 0.5f;
            rig.hit_react_state.progress = 1.0f;
            // The capacity matches the cap in snapshot(), so pushing to a full track needs no new
            // memory.
            game.interp_tracks[u.player_id].buffer.reserve(64);
            game.remote_anim_states[u.player_id] = client::RemoteAnimState{};
        }
        scene.update(quarn::GraphUpdateSwitches{});
    }
    // The step of 1/192 s equals the dt given to the characters in the constructor.
    quarn::PluginContext context() {
        return executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                               1.0f / 192.0f, lag);
    }
    // One snapshot per remote, the track kept at 64 as the intake keeps it.
    void snapshot() {
        ++tick;
        for (auto& [id, track] : game.interp_tracks) {
            client::PlayerSnapshot s;
            s.server_tick = tick;
            // One tick moves a remote 0.01 along z, which at 192 ticks a second is the 1.92 sent
            // as velocity. Tick 1001 gives 0.01 and tick 1499 gives 4.99; at 1500 the position
            // jumps back to 0.
            s.position = glm::vec3(float(id.value), 0.0f, 0.01f * float(tick % 500));
            s.velocity = glm::vec3(0.0f, 0.0f, 1.92f);
            // The oldest entry goes before the new one is added, so the size never passes 64.
            if (track.buffer.size() == 64) track.buffer.erase(track.buffer.begin());
            track.buffer.push_back(s);
        }
        game.last_snapshot_recv = std::tuple(game.services.clock->now(), tick);
        for (auto& [id, rig] : game.character_manager->characters)
            if (rig.hit_react_state.progress <= 0.001f) rig.hit_react_state.progress = 1.0f;
    }
};

// Runs 200 untimed rounds first, enough to fill the 64 entries of each track and let reused
// buffers grow. The allocation count starts after them, so the counter shows the running state and
// not the start.
template <class Step>
void run(benchmark::State& state, Presentation& p, Step step) {
    for (int i = 0; i < 200; ++i) {
        p.snapshot();
        step();
    }
    std::uint64_t calls = 0, outside = 0;
    const std::uint64_t before = bench_support::g_allocations.load();
    for (auto _ : state) {
        step();
        ++calls;
        // The next snapshot and the occasional graph update are kept out of both results: the
        // timer is paused, and their allocations are summed in outside. With 500 allocations in
        // all, 480 of them outside, 100 calls report 0.2 each.
        state.PauseTiming();
        const std::uint64_t at = bench_support::g_allocations.load();
        p.snapshot();
        if (calls % 64 == 0) p.executor.engine->scenes[p.game.scene].update(quarn::GraphUpdateSwitches{});
        outside += bench_support::g_allocations.load() - at;
        state.ResumeTiming();
    }
    state.counters["allocs_per_call"] =
        double(bench_support::g_allocations.load() - before - outside) / double(std::max<std::uint64_t>(calls, 1));
}

void BM_PostUpdate(benchmark::State& state) {
    Presentation p;
    run(state, p, [&] {
        // The context is made anew for each call, inside the timed part, so its cost is in the
        // figure.
        auto c = p.context();
        benchmark::DoNotOptimize(p.game.post_update(c));
    });
}
BENCHMARK(BM_PostUpdate)->Unit(benchmark::kMicrosecond);

void BM_BeforeRendering(benchmark::State& state) {
    Presentation p;
    // Recorded pose pairs, as the steps leave them.
    for (int i = 0; i < 2; ++i) {
        auto c = p.context();
        (void)p.game.post_update(c);
    }
    // No post_update runs during the timing, so the cost of the rig pass stays out of this figure.
    run(state, p, [&] {
        auto c = p.context();
        benchmark::DoNotOptimize(p.game.before_rendering(c));
    });
}
BENCHMARK(BM_BeforeRendering)->Unit(benchmark::kMicrosecond);

// The foliage sway an update sets on the map's foliage materials: a seen
// window's every update, a hidden bot's only before a frame it draws.
void BM_FoliageSway(benchmark::State& state) {
    Presentation p;
    const quarn::Graph& graph = p.executor.engine->scenes[p.game.scene].graph;
    // The list is collected once before the timing, so the loop pays for setting the sway and not
    // for the walk over the graph.
    p.game.foliage_materials = client::map_materials::collect_foliage_materials(graph, graph.root());
    for (auto _ : state) {
        // The time moves on in each pass, so no two neighbouring passes set the sway for the same
        // moment.
        p.game.elapsed_time += 1.0f / 192.0f;
        p.game.set_foliage_sway_time();
    }
    state.counters["materials"] = double(p.game.foliage_materials.size());
}
BENCHMARK(BM_FoliageSway)->Unit(benchmark::kMicrosecond);

}  // namespace
