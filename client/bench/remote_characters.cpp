// The remote characters' pass on the generated example map with nine
// animated, armed, outlined and tagged soldiers (goal: under 1 ms a frame).
// Reports the time per rig and the allocations per frame. Run from the bin
// folder so that the soldier, the weapons and the font load.
#include <benchmark/benchmark.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "client/core/game_struct.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"

namespace {

constexpr std::uint32_t RIGS = 9;
constexpr float DT = 1.0f / 120.0f;

// Holds the map, the resources and the game state of nine remote players, and warms them up in its
// constructor, so that a benchmark just calls `frame`.
struct Pass {
    std::unique_ptr<bench_support::LoadedMap> map = bench_support::load_example_map("bench_remote_characters");
    std::shared_ptr<quarn::ResourceHub> hub =
        std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-remote").value());
    client::Game game;
    // Refers into `map`, so `map` must stay declared above it: members are initialised in the
    // order of their declaration.
    quarn::Scene& scene = map->scene;
    float t = 0.0f;

    Pass() {
        quarn::log::set_level(quarn::log::Level::Warn);
        // The loaders are registered before the character manager below is given the hub to take
        // its resources from.
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        game.character_manager = game::character::CharacterManager::new_with_cosmetics(*hub);
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder()).build(scene.graph);
        // The rigs get the ids 10 to 18, so none of them is the local player.
        game.my_player_id = game::PlayerId{1};
        game.local_team = game::Team::Red;
        game.mode = game::GameMode::Comp;
        // With the local team Red, the five even rigs are allies and the four odd ones enemies.
        // Turning both outlines on therefore gives every rig one.
        game.settings.ally_outline_enabled = game.settings.enemy_outline_enabled = true;
        for (std::uint32_t i = 0; i < RIGS; ++i) {
            game::protocol::messages::NetworkPlayer p;
            p.id = game::PlayerId{10 + i};
            p.name = "Player" + std::to_string(i);
            p.team = i % 2 == 0 ? game::Team::Red : game::Team::Blue;
            p.is_alive = p.is_grounded = true;
            p.health = 100.0f;
            p.current_weapon = std::uint8_t(i % 2 == 0 ? game::weapon::WeaponType::Rifle : game::weapon::WeaponType::Pistol);
            game.remote_players[p.id] = p;
        }
        move();
        // Two simulated seconds (240 / 120), which keep the making of the rigs and other
        // first-time work out of the measurement.
        for (int i = 0; i < 240; ++i) frame();
    }
    // Everyone walks a circle, turning as they go.
    void move() {
        for (auto& [id, p] : game.remote_players) {
            // The id is a phase, so neighbours are 1 rad apart on circles of radius 1 whose
            // centres lie 1.5 apart on x. At t = 0, id 10 has a = 10 and stands at (-0.84, 0,
            // -0.54). Ids start at 10, so `id.value - 10` does not go below zero.
            const float a = t * 0.5f + float(id.value);
            p.position = game::WorldPos(glm::vec3(float(id.value - 10) * 1.5f + std::cos(a), 0.0f, std::sin(a)));
            // Points along the circle's tangent with a fixed length of 3. It is set on its own,
            // not derived from how far the position moves in a frame.
            p.velocity = game::WorldVec(glm::vec3(-std::sin(a), 0.0f, std::cos(a)) * 3.0f);
            p.rotation = glm::angleAxis(a, glm::vec3(0, 1, 0));
            p.intent_z = 1;
        }
    }
    void frame() {
        t += DT;
        move();
        game.update_remote_characters(scene, DT, *hub);
    }
};

void BM_RemoteCharacters(benchmark::State& state) {
    Pass p;
    std::uint64_t frames = 0, outside = 0;
    // Read after `Pass` is built, so the allocations of loading and warm-up are not counted.
    const std::uint64_t before = bench_support::g_allocations.load();
    for (auto _ : state) {
        p.frame();
        ++frames;
        // The scene's own update runs every eighth frame, off the clock, and its allocations are
        // gathered in `outside` to be taken off the total. 100 frames make 12 such updates.
        if (frames % 8 == 0) {
            state.PauseTiming();
            const std::uint64_t at = bench_support::g_allocations.load();
            p.scene.update(quarn::GraphUpdateSwitches{});
            outside += bench_support::g_allocations.load() - at;
            state.ResumeTiming();
        }
    }
    // Keeps the division below defined if no frame ran.
    const double n = double(std::max<std::uint64_t>(frames, 1));
    state.counters["allocs_per_frame"] = double(bench_support::g_allocations.load() - before - outside) / n;
    // An inverted rate is time divided by count: 100 frames in 0.09 s are 900 rigs, hence 0.0001 s
    // a rig.
    state.counters["seconds_per_rig"] = benchmark::Counter(double(frames) * RIGS, benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoteCharacters)->Unit(benchmark::kMicrosecond);

}  // namespace
