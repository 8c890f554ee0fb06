// The scene work of one engine step of a client on the generated example
// map with nine animated, armed remote soldiers walking circles, as a bot
// runs it: the graph's update (reports, subtree transforms, sync, physics,
// per-node updates) and the resource hub's per-step update over every
// resource the map and the soldiers hold. The remote characters' own pass
// runs between the timed steps, outside the time. The graph case runs with a
// shown window (0) and with a bot's hidden one (1), whose rigs hold their
// poses. Run from the bin folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "client/core/game_struct.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"
#include "game/scene_loader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t RIGS = 9;
constexpr float DT = 1.0f / 120.0f;

struct Step {
    std::shared_ptr<quarn::ResourceHub> hub = make_hub();
    quarn::Scene scene = quarn::Scene::create();
    client::Game game;
    float t = 0.0f;

    static std::shared_ptr<quarn::ResourceHub> make_hub() {
        const std::filesystem::path registry = std::filesystem::temp_directory_path() / "bench_scene_step";
        std::filesystem::create_directories(registry);
        auto hub = std::make_shared<quarn::ResourceHub>(
            quarn::AsyncTaskPool::create(1, "bench-step").value(),
            quarn::ResourceRegistryLocation{registry / "r.registry", registry});
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        return hub;
    }

    explicit Step(bool hidden) {
        quarn::log::set_level(quarn::log::Level::Warn);
        game.unseen_window = hidden;
        (void)game::scene_loader::load_map_into(scene, *hub, bench_support::EXAMPLE_MAP);
        game.character_manager = game::character::CharacterManager::new_with_cosmetics(*hub);
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder()).build(scene.graph);
        game.my_player_id = game::PlayerId{1};
        game.local_team = game::Team::Red;
        game.mode = game::GameMode::Comp;
        for (std::uint32_t i = 0; i < RIGS; ++i) {
            game::protocol::messages::NetworkPlayer p;
            p.id = game::PlayerId{10 + i};
            p.name = "Player" + std::to_string(i);
            p.team = i % 2 == 0 ? game::Team::Red : game::Team::Blue;
            p.is_alive = p.is_grounded = true;
            p.health = 100.0f;
            p.current_weapon =
                std::uint8_t(i % 2 == 0 ? game::weapon::WeaponType::Rifle : game::weapon::WeaponType::Pistol);
            game.remote_players[p.id] = p;
        }
        for (int i = 0; i < 240; ++i) {
            characters();
            scene.update(quarn::GraphUpdateSwitches{});
            hub->state()->update(DT);
        }
        for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(30));
    }

    // Everyone walks a circle, turning as they go.
    void characters() {
        t += DT;
        for (auto& [id, p] : game.remote_players) {
            const float a = t * 0.5f + float(id.value);
            p.position = game::WorldPos(glm::vec3(float(id.value - 10) * 1.5f + std::cos(a), 0.0f, std::sin(a)));
            p.velocity = game::WorldVec(glm::vec3(-std::sin(a), 0.0f, std::cos(a)) * 3.0f);
            p.rotation = glm::angleAxis(a, glm::vec3(0, 1, 0));
            p.intent_z = 1;
        }
        game.update_remote_characters(scene, DT, *hub);
    }
};

Step& step(bool hidden = false) {
    static Step* kept[2] = {};
    if (!kept[hidden]) kept[hidden] = new Step(hidden);
    return *kept[hidden];
}

void BM_SceneStepGraphUpdate(benchmark::State& state) {
    Step& s = step(state.range(0) != 0);
    for (auto _ : state) {
        s.characters();
        const auto start = Clock::now();
        s.scene.graph.update({1.0f, 1.0f}, DT, quarn::GraphUpdateSwitches{});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["nodes"] = double(s.scene.graph.pool().alive_count());
}
BENCHMARK(BM_SceneStepGraphUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_SceneStepHubUpdate(benchmark::State& state) {
    Step& s = step();
    for (auto _ : state) s.hub->state()->update(DT);
    state.counters["resources"] = double(s.hub->resources().size());
}
BENCHMARK(BM_SceneStepHubUpdate)->Unit(benchmark::kMicrosecond);

// The same after the rest of a step has pushed the hub's records out of
// the caches, as a bot's step between two hub updates does.
void BM_SceneStepHubUpdateCold(benchmark::State& state) {
    Step& s = step();
    std::vector<std::uint64_t> other(std::size_t(16) << 20 >> 3, 1);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < other.size(); i += 8) sum += other[i]++;
        const auto start = Clock::now();
        s.hub->state()->update(DT);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SceneStepHubUpdateCold)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
