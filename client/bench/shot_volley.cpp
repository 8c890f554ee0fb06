// The frame that presents one remote 100-pellet shotgun shot on the
// generated example map: 100 rays, 50 tracers, an impact (chips, hole,
// sound) for every pellet that lands, the fly-by test and the gunshot with
// its reflections (goal: under 4 ms). Counted: nodes made and allocations.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "client/core/game_struct.hpp"
#include "client/effects/bullet_impacts.hpp"
#include "client/effects/flyby_sounds.hpp"
#include "client/effects/muzzle_flash.hpp"
#include "client/effects/shot_presentation.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"
#include "game/weapon/weapon_def.hpp"

namespace {

// Sets up the map, the sounds and the game state once. Each measured frame then goes through
// `clear`, `queue_shot` and `present`, in that order.
struct Volley {
    std::unique_ptr<bench_support::LoadedMap> map = bench_support::load_example_map("bench_shot_volley");
    std::shared_ptr<quarn::ResourceHub> hub;
    client::Game game;
    glm::vec3 muzzle{0.0f, 1.5f, 0.0f};

    Volley() {
        quarn::log::set_level(quarn::log::Level::Warn);
        // The hub gets a registry in a temporary folder of its own, which is created before the
        // hub is pointed at it.
        const auto folder = std::filesystem::temp_directory_path() / "bench_shot_volley_sounds";
        std::filesystem::create_directories(folder);
        hub = std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-sounds").value(),
                                                   quarn::ResourceRegistryLocation{folder / "r.registry", folder});
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        // Loading the map fills `map->handles`, but the presentation functions are given `game`,
        // so the collider materials and the invisible collider have to be carried over here.
        for (const auto& [collider, material] : map->handles.collider_materials)
            game.surface_colliders[collider] = material;
        game.invisible_collider = map->handles.invisible_collider.transmute<quarn::Node>();
        // Puts the muzzle 1.5 above the first spawn node; a map without one keeps the default of
        // 1.5 above the origin.
        if (!map->handles.spawn_nodes.empty())
            muzzle = map->scene.graph[map->handles.spawn_nodes.front()].base().global_position() + glm::vec3(0, 1.5f, 0);
        game.vfx_emission_tex = client::emission_mask::build_white_emission_texture();
        // The listener sits 2 m from the muzzle along x. The shot's centre line passes about 1 m
        // from that point, which gives the fly-by test close passes to deal with.
        map->scene.graph.sound_context().state()->listener.position = muzzle + glm::vec3(2, 0, 0);
    }

    // The direction falls by 0.43 for each metre flown, so over a flat floor 1.5 below the muzzle
    // the centre line lands after about 3.5 m.
    void queue_shot(std::uint32_t seed) {
        game.pending_remote_shots.emplace_back(game::PlayerId{7}, std::uint8_t(game::weapon::WeaponType::Shotgun), seed,
                                               0.02f, muzzle, glm::normalize(glm::vec3(1, -0.5f, 0.3f)), 0);
    }
    // The order matters: the shots come first and return the sounds that the second call plays.
    // The impacts are handed no result of the shots directly, so they depend on what the first
    // call left in `game` and the scene.
    void present() {
        quarn::Scene& scene = map->scene;
        const auto sounds = client::shot_presentation::present_remote_shots(game, scene);
        client::flyby_sounds::play_shot_sounds(game, scene, *hub, sounds);
        client::bullet_impacts::present_bullet_impacts(game, scene, *hub);
    }
    // Everything the frame made leaves the scene again.
    void clear() {
        quarn::Graph& g = map->scene.graph;
        // Skips a handle whose node has already left the graph, so a record may outlive its node.
        const auto drop = [&](quarn::PoolHandle<quarn::Node> h) {
            if (g.is_valid_handle(h)) g.remove_node(h);
        };
        // A flash owns two nodes, a mesh and a light, and both have to go.
        for (const auto& f : game.muzzle_flashes) drop(f.mesh_handle), drop(f.light_handle);
        for (const auto& t : game.bullet_tracers) drop(t.node);
        for (const auto& s : game.shells) drop(s.handle);
        for (const auto& c : game.impact_clusters)
            for (const auto& chip : c.chips) drop(chip.handle);
        for (const auto& h : game.bullet_holes) drop(h.handle);
        // The lists are emptied after their nodes are removed, since they hold the handles needed
        // to find them. Leaving them filled would also make the count of holes grow from frame to
        // frame.
        game.muzzle_flashes.clear();
        game.bullet_tracers.clear();
        game.shells.clear();
        game.impact_clusters.clear();
        game.bullet_holes.clear();
        // Sounds still waiting in the queue are dropped too, so that they do not carry over into
        // the next frame.
        game.scheduled_audio.queue.clear();
    }
    std::size_t live_nodes() { return map->scene.graph.pool().alive_count(); }
};

void BM_ShotVolleyFrame(benchmark::State& state) {
    Volley v;
    std::uint32_t seed = 1;
    double nodes = 0, allocations = 0, impacts = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Runs at the start of an iteration, so the scene is back to its bare state before each
        // shot; on the first pass the lists are empty and nothing is removed.
        v.clear();
        v.queue_shot(seed++);
        // Taken after `clear`, so the difference below is what this one frame added.
        const std::size_t before_nodes = v.live_nodes();
        state.ResumeTiming();
        // The allocation count is read right around `present`, which keeps clearing and queueing
        // out of it.
        const std::uint64_t before = bench_support::g_allocations.load();
        v.present();
        allocations += double(bench_support::g_allocations.load() - before);
        state.PauseTiming();
        nodes += double(v.live_nodes() - before_nodes);
        // The list was emptied before the shot, so its size is the number of holes this shot made.
        impacts += double(v.game.bullet_holes.size());
        ++frames;
        state.ResumeTiming();
    }
    // Turns the sums into means over all seeds fired: 80, 90 and 100 holes in three frames report
    // 90. The floor of 1 avoids dividing by zero.
    const double n = double(std::max<std::uint64_t>(frames, 1));
    state.counters["nodes_per_frame"] = nodes / n;
    state.counters["allocs_per_frame"] = allocations / n;
    state.counters["impacts_per_frame"] = impacts / n;
}
BENCHMARK(BM_ShotVolleyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
