// Both first-person weapons posed once a frame on the generated example map,
// the player walking, turning and standing by a wall (goal 10 µs a frame, no
// allocation). Counted: allocations per frame; the pose itself takes none,
// the graph's transform-change notifications it sends do (their channel
// queue takes a block every so many messages). Run from the bin folder so
// that the weapon models load.
#include <benchmark/benchmark.h>

#include <cmath>

#include "client/presentation/viewmodel.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"

namespace {

void BM_ViewmodelPose(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    auto map = bench_support::load_example_map("bench_viewmodel_pose");
    quarn::Scene& scene = map->scene;
    auto hub = std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-viewmodel").value());
    quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    const auto camera = quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
                                                quarn::TransformBuilder().with_local_position({0, 1.7f, 0}).build()))
                            .build(scene.graph);
    client::Viewmodel main = client::Viewmodel::create(scene, camera);
    client::Viewmodel offhand = client::Viewmodel::create_mirrored(scene, camera);
    main.switch_weapon(scene, game::weapon::WeaponType::Rifle, *hub);
    offhand.switch_weapon(scene, game::weapon::WeaponType::Pistol, *hub);
    scene.update(quarn::GraphUpdateSwitches{});

    const float dt = 1.0f / 144.0f;
    std::uint64_t frames = 0;
    const auto pose_frame = [&] {
        const float t = float(frames) * dt;
        const glm::vec3 velocity(4.0f * std::sin(t), 0.0f, 4.0f * std::cos(t));
        const float yaw = std::fmod(t * 0.7f, 6.2831853f) - 3.1415927f;
        const float pitch = 0.2f * std::sin(t * 1.3f);
        const bool landed = frames % 200 == 0;
        for (client::Viewmodel* vm : {&main, &offhand})
            vm->update_weapon_position_and_recoil(scene, dt, velocity, true, yaw, pitch, false, 0.0f, 2.5f, 0.0f, 1.0f,
                                                  landed, 6.0f, 0.0f, -0.05f, -0.005f, -0.015f, 0.035f);
        benchmark::DoNotOptimize(main.wall_pullback_z);
        ++frames;
    };
    // The game's scene update takes the graph's change messages every frame;
    // here it runs outside the timing (and the count) every 64 frames, after
    // a warm-up that lets the message queue reach its size.
    constexpr std::uint64_t UPDATE_EVERY = 64;
    for (std::uint64_t i = 0; i < 4 * UPDATE_EVERY; ++i) {
        pose_frame();
        if (frames % UPDATE_EVERY == 0) scene.update(quarn::GraphUpdateSwitches{});
    }
    std::uint64_t counted_frames = 0, outside = 0;
    const std::uint64_t before = bench_support::g_allocations.load();
    for (auto _ : state) {
        pose_frame();
        ++counted_frames;
        if (frames % UPDATE_EVERY == 0) {
            state.PauseTiming();
            const std::uint64_t at = bench_support::g_allocations.load();
            scene.update(quarn::GraphUpdateSwitches{});
            outside += bench_support::g_allocations.load() - at;
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_frame"] = double(bench_support::g_allocations.load() - before - outside) /
                                         double(std::max<std::uint64_t>(counted_frames, 1));
}
BENCHMARK(BM_ViewmodelPose)->Unit(benchmark::kMicrosecond);

}  // namespace
