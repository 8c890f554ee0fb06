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
#include <cmath>
#include <memory>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_build.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "graphics_gl/server.hpp"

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
        quarn::WindowAttributes attributes;
        attributes.inner_size = quarn::PhysicalSize{width, height};
        attributes.visible = false;
        const quarn_gl::GlKind kinds[] = {quarn_gl::GlKind::OpenGL};
        auto created = quarn_gl::GlGraphicsServer::create(0, std::nullopt, attributes, false, kinds);
        if (!created) {
            error = "no OpenGL context: " + created.error().to_string();
            return;
        }
        window = std::move(created->first);
        backend = std::move(created->second);
        auto made = quarn::Renderer::new_(backend, quarn::PhysicalSize{width, height}, hub);
        if (!made) {
            error = made.error().to_string();
            return;
        }
        renderer = std::move(*made);
        game.my_player_id = game::PlayerId{1};
        game.local_team = game::Team::Red;
        game.round_attacker_team = game::Team::Red;
        game.bomb_carrier_team = game::Team::Red;
        game.game_phase = client::GamePhase::Playing;
        game.mode = game::GameMode::Comp;
        game.round_number = 4;
        for (std::uint32_t id = 2; id <= 10; ++id) {
            auto& p = game.remote_players[game::PlayerId{id}];
            p.team = id % 2 ? game::Team::Red : game::Team::Blue;
            p.name = "player";
        }
        client::game_hud::create_hud(game, ui);
        // Glyph pages and textures made and uploaded before the timing.
        for (int i = 0; i < 8 && error.empty(); ++i) frame();
    }

    // The seconds render_ui and its finish took; the error is kept.
    double frame() {
        game.phase_timer = 100.0f - std::fmod(game.phase_timer + kDt, 100.0f);
        game.local_flash_peak = 1.0f;
        game.local_flash_duration_remaining = 2.5f;
        client::game_hud::update_hud_content(game, ui, kDt);
        while (ui.poll_message()) {
        }
        ui.update(size, kDt);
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
