// A headless rig made for a player the scene has none for, at a first
// spawn: the soldier instantiated with everything the rig record holds, or
// a spare made ahead taken, then the scene update that takes its nodes in.
// Against a tick's budget of 5,208 us, ten of them at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "engine/core/resource_loaders.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/character/character_manager.hpp"

namespace {

namespace fs = std::filesystem;
using game::character::CharacterManager;

std::shared_ptr<quarn::ResourceHub> make_hub() {
    quarn::log::set_level(quarn::log::Level::Warn);
    const fs::path registry = fs::temp_directory_path() / "bench_character_spawn";
    fs::create_directories(registry);
    auto hub = std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-spawn").value(),
                                                    quarn::ResourceRegistryLocation{registry / "r.registry", registry});
    quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    return hub;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// With `spares`, the rig is taken from those made ahead, as the server's
// are; without, the model is instantiated.
void first_spawn(benchmark::State& state, bool spares) {
    const auto hub = make_hub();
    CharacterManager manager = CharacterManager::new_headless(*hub);
    quarn::Scene scene = quarn::Scene::create();
    if (spares) manager.prepare_spares(scene, 1);
    double spawn_seconds = 0.0, update_seconds = 0.0;
    std::uint32_t next = 1;
    for (auto _ : state) {
        game::character::CharacterUpdate u;
        u.player_id = game::PlayerId{next++};
        u.position = game::WorldPos{1.0f, 0.0f, 2.0f};
        u.is_red_team = next % 2 == 0;
        const auto started = std::chrono::steady_clock::now();
        manager.update_player(scene, *hub, u);
        const double spawned = seconds_since(started);
        const auto updating = std::chrono::steady_clock::now();
        scene.update(quarn::GraphUpdateSwitches{});
        const double updated = seconds_since(updating);
        spawn_seconds += spawned;
        update_seconds += updated;
        state.SetIterationTime(spawned + updated);
        // Gone again before the next one, untimed.
        manager.remove_stale_players(scene, {});
        scene.update(quarn::GraphUpdateSwitches{});
    }
    const double n = double(state.iterations());
    state.counters["spawn_us"] = spawn_seconds * 1e6 / n;
    state.counters["update_us"] = update_seconds * 1e6 / n;
}

void BM_FirstSpawnHeadless(benchmark::State& state) { first_spawn(state, false); }
void BM_FirstSpawnFromSpares(benchmark::State& state) { first_spawn(state, true); }

BENCHMARK(BM_FirstSpawnHeadless)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSpawnFromSpares)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
