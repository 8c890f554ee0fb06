// The client's audio work of one frame on the generated example map: the
// bus update and the local sound effects with a local and a remote
// footstep (goal 0.3 ms); a fixed step of a client with no sound and a
// planted bomb beeping, with the mix a device pulls in that time, made in
// full or only advanced; one room estimate timed against its 26 raw casts in
// the same run (goal: ratio 1.3 or less); the bomb beep track's render (goal
// 50 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "client/audio/output_device.hpp"
#include "client/core/scene_sound.hpp"
#include "client/audio/reverb.hpp"
#include "client/audio/bomb_beep.hpp"
#include "client/core/game_struct.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "sound/buffer/sound_buffer_loader.hpp"
#include "sound/sound_engine.hpp"
#include "game/bench/support/example_map.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using game::protocol::messages::PlayerSoundType;

const std::vector<glm::vec3> LISTENERS = {
    {0.0f, 1.7f, 0.0f}, {12.0f, 1.7f, 6.0f}, {-20.0f, 1.7f, -8.0f}, {30.0f, 1.7f, 15.0f}, {-35.0f, 1.7f, 20.0f}};

void BM_AudioFrame(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    quarn::log::set_level(quarn::log::Level::Warn);
    auto map = bench_support::load_example_map("bench_audio_frame");
    quarn::Scene& scene = map->scene;
    auto hub = std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-audio").value());
    hub->add_loader(std::make_shared<quarn_sound::SoundBufferLoader>());
    client::Game game = client::Game::create(client::ClientConfig{}, client::GameServices::system());
    quarn::SceneContainer scenes(quarn_sound::SoundEngine::without_device());
    client::game_plugin_init::build_scene_buses(scene.graph.sound_context().state()->bus_graph);
    game.camera = quarn::PivotBuilder(quarn::BaseBuilder()).build(scene.graph);
    for (const auto& [collider, material] : map->handles.collider_materials)
        game.surface_colliders[collider.transmute<quarn::Collider>()] = material;
    game.my_player_id = game::PlayerId{1};
    game.player.state.is_grounded = true;
    game.player.state.velocity = game::WorldVec(12.0f, 0.0f, 0.0f);
    scene.graph.sound_context().state()->listener.position = LISTENERS[0];
    quarn::UiContext ui(glm::vec2(1280.0f, 720.0f));
    const float dt = 1.0f / 144.0f;
    std::size_t frames = 0;
    for (auto _ : state) {
        game.viewmodel.bob_phase = (frames & 1) ? -0.5f : 0.5f;  // a local step every frame
        game.pending_remote_player_sounds.emplace_back(LISTENERS[0] + glm::vec3(4.0f, 0.0f, 0.0f),
                                                       PlayerSoundType::Footstep, std::uint8_t(0), true);
        game.update_reverb_and_audio_bus(scene, dt, ui, *hub);
        game.update_sfx(scene, dt, *hub);
        if (++frames % 64 == 0) {
            // Finished one-shots are the graph update's to remove; out of the timing.
            state.PauseTiming();
            for (auto& [cls, live] : game.sound_tracker.tracked) {
                for (const auto h : live)
                    if (scene.graph.is_valid_handle(h)) scene.graph.remove_node(h);
                live.clear();
            }
            state.ResumeTiming();
        }
    }
    for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(30));
}
BENCHMARK(BM_AudioFrame)->Unit(benchmark::kMicrosecond);

// One fixed step of a no-sound client (1/192 s): the bus update, the sound
// effects, the bomb beep, and the mix a device would pull in that time. The
// argument: 1, only advanced (nobody reads it); 0, made in full. The graph
// update that makes and retires the sources is outside the timing.
void BM_NoSoundStep(benchmark::State& state) {
    const bool unheard = state.range(0) == 1;
    quarn::log::set_level(quarn::log::Level::Warn);
    auto map = bench_support::load_example_map("bench_audio_frame");
    quarn::Scene& scene = map->scene;
    auto hub = std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-audio").value());
    hub->add_loader(std::make_shared<quarn_sound::SoundBufferLoader>());
    client::ClientConfig config;
    config.no_sound = true;
    client::Game game = client::Game::create(config, client::GameServices::system());
    const quarn_sound::SoundEngine engine = quarn_sound::SoundEngine::without_device();
    client::game_plugin_init::install_scene_sound(
        scene.graph.sound_context(),
        client::game_plugin_init::load_hrir_sphere(client::game_plugin_init::HRIR_SPHERE_PATH));
    engine.add_context(scene.graph.sound_context());
    engine.set_unheard(unheard);
    client::audio::output_device::PacedStream output(engine);
    (void)output.play();
    game.camera = quarn::PivotBuilder(quarn::BaseBuilder()).build(scene.graph);
    for (const auto& [collider, material] : map->handles.collider_materials)
        game.surface_colliders[collider.transmute<quarn::Collider>()] = material;
    game.my_player_id = game::PlayerId{1};
    game.player.state.is_grounded = true;
    game.player.state.velocity = game::WorldVec(6.0f, 0.0f, 0.0f);
    game.bomb_state.planted = true;
    game.bomb_state.timer = 1e6f;
    game.bomb_state.position = LISTENERS[3];
    scene.graph.sound_context().state()->listener.position = LISTENERS[0];
    quarn::UiContext ui(glm::vec2(200.0f, 150.0f));
    const float dt = 1.0f / 192.0f;
    quarn::Instant now = quarn::Instant{} + std::chrono::hours(1);
    std::size_t frames = 0;
    for (auto _ : state) {
        // A local step every 24 steps, a remote one every 8.
        game.viewmodel.bob_phase = (frames / 24) % 2 ? -0.5f : 0.5f;
        if (frames % 8 == 0)
            game.pending_remote_player_sounds.emplace_back(LISTENERS[0] + glm::vec3(4.0f, 0.0f, 6.0f),
                                                           PlayerSoundType::Footstep, std::uint8_t(0), true);
        game.update_reverb_and_audio_bus(scene, dt, ui, *hub);
        game.update_sfx(scene, dt, *hub);
        game.update_bomb_beep(scene, dt, *hub);
        now += std::chrono::nanoseconds(5'208'333);
        output.pump(now);
        ++frames;
        state.PauseTiming();
        scene.graph.update({200.0f, 150.0f}, dt, quarn::GraphUpdateSwitches{});
        state.ResumeTiming();
    }
    for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(30));
}
BENCHMARK(BM_NoSoundStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One estimate (26 casts plus the heuristics) against the 26 bare casts.
void BM_RoomEstimateVsRawCasts(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    auto map = bench_support::load_example_map("bench_audio_frame");
    const quarn::PhysicsWorld& world = map->scene.graph.physics();
    client::audio::reverb::SurfaceTable surfaces;
    for (const auto& [collider, material] : map->handles.collider_materials)
        surfaces[collider.transmute<quarn::Collider>()] = material;
    std::vector<quarn::Intersection> scratch;
    Clock::duration estimate{}, raw{};
    std::size_t rounds = 0;
    for (auto _ : state) {
        for (const glm::vec3 p : LISTENERS) {
            const auto t0 = Clock::now();
            const auto params = client::audio::reverb::estimate_room(map->scene.graph, p, {1, 0, 0}, surfaces);
            const auto t1 = Clock::now();
            quarn::RayCastOptions options;
            options.ray_origin = p;
            options.max_len = client::audio::reverb::MISS_DISTANCE;
            options.groups = quarn::InteractionGroups::all();
            options.sort_results = true;
            for (const glm::vec3 d : client::audio::reverb::ROOM_PROBE_DIRECTIONS) {
                scratch.clear();
                options.ray_direction = d;
                world.cast_ray(options, scratch);
                benchmark::DoNotOptimize(scratch.data());
            }
            const auto t2 = Clock::now();
            benchmark::DoNotOptimize(params);
            estimate += t1 - t0;
            raw += t2 - t1;
            ++rounds;
        }
    }
    const auto us = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / double(rounds);
    };
    state.counters["estimate_us"] = us(estimate);
    state.counters["raw_casts_us"] = us(raw);
    state.counters["ratio"] = us(estimate) / us(raw);
}
BENCHMARK(BM_RoomEstimateVsRawCasts)->Unit(benchmark::kMicrosecond);

// The whole countdown from a 0.1 s source.
void BM_BeepRender(benchmark::State& state) {
    std::vector<float> source(4410);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0.5f * float(std::sin(0.3 * double(i)));
    for (auto _ : state) benchmark::DoNotOptimize(client::bomb_beep::render_bomb_beep_track(source, 44'100).data());
}
BENCHMARK(BM_BeepRender)->Unit(benchmark::kMillisecond);

}  // namespace
