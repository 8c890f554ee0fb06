// Lag-compensated shots on the server: ten headless soldiers on the
// generated example map, each animated, twisted and captured every tick
// into a pose history. One shot rewinds all ten to the poses of 20 ticks
// ago, tests the ray against every rig (it crosses two broad capsules) and
// restores the current poses. Also timed apart: rewind plus restore alone,
// the ten captures of one tick, and the mesh pass of one rig.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "engine/core/resource_loaders.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/character/character_manager.hpp"
#include "game/character/hitbox.hpp"
#include "game/scene_loader.hpp"

namespace {

namespace fs = std::filesystem;
using game::PlayerId;
using game::WorldPos;
using game::WorldVec;
using game::character::CharacterManager;
using game::character::CharacterUpdate;
using game::character::PoseSample;

// Builds one Server on the first call of server() and lets the four benchmarks share it. The
// constructor loads the map and runs 64 ticks, which fill each player's history; no benchmark
// calls tick(), so the world stands still while it is measured. Rewinding and restoring are the
// same call, rewind_all, with 20 or 0 ticks back, because the newest record is the current pose. A
// benchmark that moves the rigs has to put them back for the next one.
const char* const kMap = "data/maps/_tests/example_map/map_baked.glb";
constexpr int RIGS = 10;
constexpr std::size_t HISTORY = 64;
// Must stay below HISTORY, as going back 20 ticks needs 21 records. At 192 ticks a second it is
// about 104 ms.
constexpr std::size_t REWIND_TICKS = 20;
constexpr float TICK = 1.0f / 192.0f;

struct Recorded {
    WorldPos position;
    float body_yaw;
    float aim_pitch;
    PoseSample sample;
};

struct Server {
    // Declared first and so destroyed last, after the scene and the manager that were filled
    // through it.
    std::shared_ptr<quarn::ResourceHub> hub;
    quarn::Scene scene = quarn::Scene::create();
    CharacterManager manager;
    std::unordered_map<PlayerId, std::deque<Recorded>> history;
    std::uint64_t tick_count = 0;

    Server() {
        quarn::log::set_level(quarn::log::Level::Warn);
        const fs::path registry = fs::temp_directory_path() / "bench_lag_compensation";
        fs::create_directories(registry);
        hub = std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-lagcomp").value(),
                                                   quarn::ResourceRegistryLocation{registry / "r.registry", registry});
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        (void)game::scene_loader::load_map_into(scene, *hub, kMap);
        manager = CharacterManager::new_headless(*hub);
        // Fills each history to exactly 64 records, from tick 0 at the front to tick 63 at the
        // back.
        for (std::size_t i = 0; i < HISTORY; ++i) tick();
    }

    // Two rigs stand on the shot line z = 0, the others 6 m beside it.
    static glm::vec3 place(int i, std::uint64_t t) {
        // The phase differs per rig. Rig 0 stands at z = 0.25 on tick 43 and at about 0.00 on tick
        // 63, so a rewind of 20 ticks really moves it.
        const float sway = 0.3f * std::sin(float(t) * 0.05f + float(i));
        return i < 2 ? glm::vec3(float(i) * 4.0f, 0.0f, sway) : glm::vec3(float(i) * 3.0f - 12.0f, 0.0f, 6.0f + sway);
    }

    // The capture has to follow the twist and look-at passes, or the records would lack them and a
    // restore would change the pose.
    void tick() {
        for (int i = 0; i < RIGS; ++i) {
            CharacterUpdate u;
            u.player_id = PlayerId{std::uint32_t(i + 1)};
            u.position = WorldPos(place(i, tick_count));
            u.yaw = 0.4f * std::sin(float(tick_count) * 0.03f + float(i)) - 1.5f;
            u.pitch = 0.2f * std::cos(float(tick_count) * 0.02f);
            u.velocity = WorldVec(glm::vec3(0.0f, 0.0f, 2.0f));
            u.dt = TICK;
            u.animation = game::character::AnimationState::Walking;
            u.is_red_team = i % 2 == 0;
            manager.update_player(scene, *hub, u);
        }
        scene.update(quarn::GraphUpdateSwitches{});
        CharacterManager::apply_aim_twist_all(manager.characters, scene.graph);
        CharacterManager::apply_look_at_all(manager.characters, scene.graph);
        capture_all();
        ++tick_count;
    }

    void capture_all() {
        for (auto& [player, rig] : manager.characters) {
            auto& h = history[player];
            h.push_back({WorldPos(*scene.graph[rig.root].base().local_transform().position()), rig.body_yaw,
                         rig.aim_pitch, manager.capture_pose(scene.graph, player)});
            // Drops the oldest record once there are 65, so the back stays the newest.
            if (h.size() > HISTORY) h.pop_front();
        }
    }

    // Counts from the newest record: with 64 records, 20 ticks back is index 43 and 0 is index 63.
    // ticks_back must be below the history's size, since the unsigned index would wrap and is not
    // checked.
    void rewind_all(std::size_t ticks_back) {
        for (auto& [player, h] : history) {
            const Recorded& r = h[h.size() - 1 - ticks_back];
            manager.set_transform_for_lag_comp(scene, player, r.position, r.body_yaw, r.aim_pitch, r.sample);
        }
    }

    // Tests the rigs as they stand in the graph, so the caller rewinds first. The ray runs along
    // +x at z = 0 and reaches the rigs at x = 0 and x = 4 after about 20 and 24 m; the empty
    // argument excludes nobody.
    std::optional<game::character::hitbox::PlayerHit> shoot() const {
        return game::character::hitbox::raycast_hitboxes_excluding(
            manager.characters, scene.graph, {}, WorldPos(glm::vec3(-20.0f, 1.3f, 0.0f)),
            WorldVec(glm::vec3(1.0f, 0.0f, 0.0f)), 100.0f, manager.mesh_scope());
    }
};

// Each benchmark calls this before its loop, which keeps the map load and the 64 ticks out of the
// timings.
Server& server() {
    static Server s;
    return s;
}

// Goal: at most 200 us per shot.
void BM_LagCompensatedShot(benchmark::State& state) {
    Server& s = server();
    std::uint64_t hits = 0;
    for (auto _ : state) {
        s.rewind_all(REWIND_TICKS);
        const auto hit = s.shoot();
        // Part of the timed shot; it also makes the next iteration start from the same poses.
        s.rewind_all(0);
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hits_per_shot"] = double(hits) / double(state.iterations());
}

void BM_RewindAndRestore(benchmark::State& state) {
    Server& s = server();
    for (auto _ : state) {
        s.rewind_all(REWIND_TICKS);
        s.rewind_all(0);
    }
}

// Records the unchanged current pose over and over. After 64 passes the history holds nothing
// else, so the rewinding benchmarks must run before this one, as the registration order below has
// it.
void BM_CapturesOfOneTick(benchmark::State& state) {
    Server& s = server();
    for (auto _ : state) s.capture_all();
}

void BM_MeshPassOneRig(benchmark::State& state) {
    Server& s = server();
    const auto& rig = s.manager.characters.at(PlayerId{1});
    // Taken from the rig's own place, so that the ray starts 5 m to its side and passes over its
    // root whatever the sway.
    const glm::vec3 at = s.scene.graph[rig.root].base().global_position();
    for (auto _ : state) {
        const auto hit = rig.raycast_hitboxes(s.scene.graph, WorldPos(at + glm::vec3(-5.0f, 1.3f, 0.0f)),
                                              WorldVec(glm::vec3(1.0f, 0.0f, 0.0f)), 100.0f, s.manager.mesh_scope());
        benchmark::DoNotOptimize(hit);
    }
}

BENCHMARK(BM_LagCompensatedShot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewindAndRestore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapturesOfOneTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshPassOneRig)->Unit(benchmark::kMicrosecond);

}  // namespace
