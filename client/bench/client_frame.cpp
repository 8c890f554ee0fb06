// Whole client frames on llvmpipe (SDL offscreen), 1280 x 720: the example
// map loaded through the client's load pass, seen from the red spawn at eye
// height with the client's renderer settings; each frame runs the client's
// presentation (`update_audio_and_vfx`), the scene graph's update and
// Renderer::render_frame, with a glFinish so the GPU work is inside the time.
//
// BM_ClientFrameBareMap: the map alone, the baseline of the engine's own
// bench_render_frame (BM_FrameGl), which draws the same map from the same
// spawn without the client's load pass.
// BM_ClientFrameFullRound: the same view with a full round's effects alive,
// as bench_presentation_frame sets them going (broken panes' shards, two
// smoke clouds, a fire zone, an HE blast, grenades in flight, weapons on the
// ground, a planted bomb, one remote rifle shot a frame).
// BM_ClientFrameNineSmokes: the bare map with nine smoke clouds up at their
// full size in front of the spawn, as the server's detonations build them;
// goal: at most twice BM_ClientFrameBareMap. Run before the full round,
// after the bare map; the clouds are taken down again after it.
//
// CLIENT_FRAME_SCREENSHOTS=<folder> writes the last frame of each case there
// as <case>.png, to compare pictures across changes.
//
// Counters: render_ms (render_frame and its glFinish alone), render_cpu_ms
// (the same span in the CPU time of every thread of the process, llvmpipe's
// rasteriser threads included: a loaded machine does not stretch it), draw_calls and
// triangles of the last frame. Medians, with the engine's figures in the
// same session:
//   SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ./bench_client_frame --benchmark_repetitions=5
//   SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ./bench_render_frame --benchmark_filter='BM_FrameGl$'
//       --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include <time.h>

#include "client/bench/support/hud_rig.hpp"
#include "client/core/game_display.hpp"
#include "client/effects/round_reset.hpp"
#include "client/tests/support/full_round.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"

namespace client_frame_bench {

using Clock = std::chrono::steady_clock;

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr float kDt = 1.0f / 120.0f;
constexpr int kWarmUpFrames = 5;
// The detonations and breaks made and the first shots' marks piled up, as
// bench_presentation_frame warms up.
constexpr int kRoundWarmUpFrames = 60;

// A GL back end, the client with the map loaded and a renderer, made on
// first use and kept for the run; the round starts when first measured.
struct Rig {
    std::unique_ptr<quarn::Window> window;
    std::shared_ptr<quarn::GraphicsBackend> backend;
    std::unique_ptr<presentation_test::FullRound> client;
    std::shared_ptr<quarn::Renderer> renderer;
    quarn::ObjectPool<quarn::UiContext> interfaces;
    bool round_started = false;
    std::uint32_t shots = 0;
    float time = 0.0f;
    std::string error;

    Rig() {
        auto opened = bench_support::open_gl_window(kWidth, kHeight);
        if (!opened.error.empty()) {
            error = opened.error;
            return;
        }
        window = std::move(opened.window);
        backend = std::move(opened.backend);
        client = std::make_unique<presentation_test::FullRound>();
        if (!stand_on_red_spawn()) return;
        auto made = quarn::Renderer::new_(backend, quarn::PhysicalSize{kWidth, kHeight}, client->hub());
        if (!made) {
            error = made.error().to_string();
            return;
        }
        renderer = std::move(*made);
        if (auto set = renderer->set_quality_settings(client::game_display::quality_settings(true)); !set) {
            error = set.error().to_string();
            return;
        }
        for (int i = 0; i < kWarmUpFrames && error.empty(); ++i) frame();
    }

    // The local player on the red spawn in the middle of its row (the
    // engine bench's spawn_red_3), facing where it points; the presentation
    // places the camera at its eye.
    bool stand_on_red_spawn() {
        const auto& spawns = client->game.spawns_red;
        if (spawns.empty()) {
            error = "the example map has no red spawn";
            return false;
        }
        glm::vec3 centre(0.0f);
        for (const auto& [at, yaw] : spawns) centre += at / float(spawns.size());
        const auto* middle = &spawns.front();
        for (const auto& spawn : spawns)
            if (glm::distance(std::get<0>(spawn), centre) < glm::distance(std::get<0>(*middle), centre)) middle = &spawn;
        const auto& [at, yaw] = *middle;
        auto& player = client->game.player.state;
        player.position = game::WorldPos(at.x, at.y, at.z);
        player.yaw = yaw;
        player.pitch = 0.0f;
        client->game.prev_player_position = at;
        client->listen_at(at + glm::vec3(0.0f, 1.7f, 0.0f));
        return true;
    }

    // Nine smokes in three rows of three on the floor the player stands on,
    // from the spawn towards the middle of the map, where it looks, bloomed
    // to full size.
    void raise_nine_smokes() {
        const glm::vec3 feet = client->game.prev_player_position;
        const glm::vec3 ahead = glm::normalize(glm::vec3(-feet.x, 0.0f, -feet.z)), side(-ahead.z, 0.0f, ahead.x);
        std::uint32_t id = 1000;
        for (int row = 0; row < 3; ++row)
            for (int column = -1; column <= 1; ++column) {
                const glm::vec3 at = feet + ahead * (16.0f + 14.0f * float(row)) + side * (8.0f * float(column));
                client->game.pending_server_detonations.emplace_back(
                    id++, std::uint8_t(game::weapon::WeaponType::Smoke), std::array<float, 3>{at.x, at.y + 0.1f, at.z});
            }
        frame();
        // One long step past the clouds' growth.
        client->frame(1.0f);
        for (int i = 0; i < kWarmUpFrames && error.empty(); ++i) frame();
    }
    void take_smokes_down() {
        client::round_reset::reset_round_visuals(client->game, client->scene());
        for (int i = 0; i < kWarmUpFrames && error.empty(); ++i) frame();
    }

    // The next frame goes to <folder>/<name>.png when the variable names a folder.
    void screenshot(std::string_view name) {
        const char* folder = std::getenv("CLIENT_FRAME_SCREENSHOTS");
        if (!folder || !*folder) return;
        renderer->request_screenshot({std::filesystem::path(folder) / (std::string(name) + ".png"), {}});
        frame();
    }

    void start_round() {
        if (round_started) return;
        round_started = true;
        client->start_round();
        for (int i = 0; i < kRoundWarmUpFrames && error.empty(); ++i) frame();
        for (const auto& r : client->hub().resources()) (void)r.wait_for(std::chrono::seconds(30));
        for (int i = 0; i < kWarmUpFrames && error.empty(); ++i) frame();
    }

    // The process's CPU seconds in the last frame's render_frame and finish.
    double last_render_cpu = 0.0;

    // The seconds render_frame and its finish took; the error is kept.
    double frame() {
        if (round_started) client->queue_remote_shot(shots++);
        client->frame(kDt);
        client->graph().update(glm::vec2(kWidth, kHeight), kDt, quarn::GraphUpdateSwitches{});
        time += kDt;
        const auto start = Clock::now();
        const double cpu_start = process_cpu_seconds();
        auto drawn = renderer->render_frame(client->session.executor.engine->scenes, time, interfaces, client->hub());
        backend->finish();
        last_render_cpu = process_cpu_seconds() - cpu_start;
        if (!drawn) error = drawn.error().to_string();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    void report(benchmark::State& state, double render_seconds, double render_cpu_seconds) const {
        state.counters["render_ms"] = render_seconds * 1e3 / double(state.iterations());
        state.counters["render_cpu_ms"] = render_cpu_seconds * 1e3 / double(state.iterations());
        state.counters["draw_calls"] = double(renderer->statistics.geometry.draw_calls);
        state.counters["triangles"] = double(renderer->statistics.geometry.triangles);
    }
};

Rig* rig(benchmark::State& state) {
    static Rig* kept = nullptr;
    if (!kept) {
        quarn::log::set_level(quarn::log::Level::Warn);
        kept = new Rig();
    }
    if (!kept->error.empty()) {
        state.SkipWithError(kept->error.c_str());
        return nullptr;
    }
    return kept;
}

void run(benchmark::State& state, Rig& r) {
    double render_seconds = 0.0, render_cpu_seconds = 0.0;
    for (auto _ : state) {
        render_seconds += r.frame();
        render_cpu_seconds += r.last_render_cpu;
        if (!r.error.empty()) {
            state.SkipWithError(r.error.c_str());
            return;
        }
    }
    r.report(state, render_seconds, render_cpu_seconds);
}

void BM_ClientFrameBareMap(benchmark::State& state) {
    Rig* r = rig(state);
    if (!r) return;
    if (r->round_started) {
        state.SkipWithError("the round has started: run the bare map first");
        return;
    }
    run(state, *r);
    r->screenshot("bare_map");
}
BENCHMARK(BM_ClientFrameBareMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_ClientFrameNineSmokes(benchmark::State& state) {
    Rig* r = rig(state);
    if (!r) return;
    if (r->round_started) {
        state.SkipWithError("the round has started: run the nine smokes before it");
        return;
    }
    r->raise_nine_smokes();
    run(state, *r);
    r->screenshot("nine_smokes");
    r->take_smokes_down();
}
BENCHMARK(BM_ClientFrameNineSmokes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_ClientFrameFullRound(benchmark::State& state) {
    Rig* r = rig(state);
    if (!r) return;
    r->start_round();
    if (!r->error.empty()) {
        state.SkipWithError(r->error.c_str());
        return;
    }
    run(state, *r);
    r->screenshot("full_round");
}
BENCHMARK(BM_ClientFrameFullRound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace client_frame_bench
