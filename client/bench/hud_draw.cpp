// The playing HUD drawn on llvmpipe (SDL offscreen) over the back buffer, as
// the client draws it: Renderer::render_ui with a glFinish inside the time.
// Sizes: the scripted clients' 200 x 150 window and 1280 x 720. The HUD is
// the one bench_hud_frame lays out (comp round, nine remote players, a
// flash fading). Counters: ui_ms (render_ui and its finish alone), the
// list's draw_commands, vertices and triangles, and draw_calls of one
// pass. Run from the bin folder so that the HUD font is found under
// data/fonts:
//   SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=1 ./bench_hud_draw --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "client/bench/support/hud_rig.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace hud_draw_bench {

using Clock = std::chrono::steady_clock;

constexpr float kDt = 1.0f / 64.0f;

struct Rig {
    std::unique_ptr<quarn::Window> window;
    std::shared_ptr<quarn::GraphicsBackend> backend;
    quarn::ResourceHub hub{quarn::AsyncTaskPool::create(1).value()};
    std::shared_ptr<quarn::Renderer> renderer;
    client::Game game;
    glm::vec2 size;
    quarn::UiContext ui;
    std::string error;

    Rig(std::uint32_t width, std::uint32_t height) : size(float(width), float(height)), ui(size) {
        auto opened = bench_support::open_gl_window(width, height);
        if (!opened.error.empty()) {
            error = opened.error;
            return;
        }
        window = std::move(opened.window);
        backend = std::move(opened.backend);
        auto made = quarn::Renderer::new_(backend, quarn::PhysicalSize{width, height}, hub);
        if (!made) {
            error = made.error().to_string();
            return;
        }
        renderer = std::move(*made);
        bench_support::create_playing_hud(game, ui);
        // Glyph pages and textures made and uploaded before the timing.
        for (int i = 0; i < 8 && error.empty(); ++i) frame();
    }

    // The seconds render_ui and its finish took; the error is kept.
    double frame() {
        bench_support::step_playing_hud(game, ui, size, kDt);
        renderer->uniform_memory_allocator.clear();
        renderer->statistics.geometry = {};
        const auto start = Clock::now();
        auto drawn = renderer->render_ui(quarn::UiRenderRequest{ui, hub, std::nullopt, quarn::Rgba8{0, 0, 0, 255}});
        backend->finish();
        if (!drawn) error = drawn.error().to_string();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void BM_HudDraw(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    Rig rig(std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        seconds += rig.frame();
        if (!rig.error.empty()) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
    }
    state.counters["ui_ms"] = seconds * 1e3 / double(state.iterations());
    state.counters["draw_commands"] = double(rig.ui.draw_list().commands.size());
    state.counters["draw_calls"] = double(rig.renderer->statistics.geometry.draw_calls);
    state.counters["vertices"] = double(rig.ui.draw_list().vertices.size());
    state.counters["triangles"] = double(rig.ui.draw_list().triangles.size());
}
BENCHMARK(BM_HudDraw)->Args({200, 150})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace hud_draw_bench
