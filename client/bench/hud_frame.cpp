// One HUD frame while playing: the refresh of every section, the messages it
// sends applied, the layout and the frame's draw list (goal: under 1 ms).
// Counted: allocations per frame. Run from the bin folder so that the HUD
// font is found under data/fonts.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "client/bench/support/hud_rig.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/log/log.hpp"

namespace {

void BM_HudFrame(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    client::Game game;
    quarn::UiContext ui(glm::vec2(1920.0f, 1080.0f));
    bench_support::create_playing_hud(game, ui);
    const float dt = 1.0f / 144.0f;
    auto frame = [&] { bench_support::step_playing_hud(game, ui, glm::vec2(1920.0f, 1080.0f), dt); };
    for (int i = 0; i < 200; ++i) frame();
    const std::uint64_t before = bench_support::g_allocations.load();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        double(bench_support::g_allocations.load() - before) / double(std::max<std::uint64_t>(frames, 1));
    state.counters["hud_widgets"] = double(game.hud_handles.size());
    state.counters["draw_commands"] = double(ui.draw_list().commands.size());
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

// One step of a bot's HUD, its window seen (0) or not (1): the refresh, the
// messages it sends applied and the layout.
void BM_BotHudStep(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    client::Game game;
    quarn::UiContext ui(glm::vec2(640.0f, 360.0f));
    bench_support::create_playing_hud(game, ui);
    game.game_state = client::GameState::Playing;
    game.unseen_window = state.range(0) != 0;
    const float dt = 1.0f / 144.0f;
    auto step = [&] { bench_support::step_playing_hud(game, ui, glm::vec2(640.0f, 360.0f), dt); };
    for (int i = 0; i < 200; ++i) step();
    for (auto _ : state) step();
}
BENCHMARK(BM_BotHudStep)->ArgName("unseen")->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMicrosecond);

}  // namespace
