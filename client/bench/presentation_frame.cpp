// The per-frame presentation (`update_audio_and_vfx`) on the generated
// example map with a full round's effects alive: the broken panes' shards,
// two smoke clouds, a fire zone, an HE blast, four grenades in flight, eight
// weapons on the ground, a planted bomb, and one remote rifle shot a frame
// (whose holes, chips, shells, flashes and tracers pile up). Goal: under
// 2 ms of CPU a frame. Reports allocations a frame and the heaviest steps.
// Argument 1: the same round in a bot's window that nobody sees.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "client/presentation/presentation_step.hpp"
#include "client/tests/support/full_round.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/log/log.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kDt = 1.0f / 120.0f;

// Times every step of the frame it runs.
class TimedSteps : public client::presentation::GameFrameSteps {
public:
    static constexpr std::array<const char*, 22> kNames = {
        "has_scene",          "area_callout",     "audio_update",     "character_visibility", "camera_viewmodels",
        "developer_hooks",    "field_of_view",    "round_reset",      "server_detonations",   "breakable_glass",
        "grenades_in_flight", "bomb_and_beacon",  "sky_labels",       "ground_weapons",       "smoke_blasts_fire",
        "remote_players",     "effect_lifetimes", "local_shots",      "remote_shots",         "frame_statistics",
        "renderer_stats",     "developer_overlay"};

    TimedSteps(client::Game& game, quarn::PluginContext& context, std::array<double, 22>& spent)
        : GameFrameSteps(game, context), spent_(spent) {}

#define TIMED(index, name)                                  \
    void name() override {                                  \
        const auto start = Clock::now();                    \
        GameFrameSteps::name();                             \
        spent_[index] += seconds_since(start);              \
    }
    TIMED(1, area_callout_and_overlay)
    TIMED(2, audio_update)
    TIMED(3, character_visibility)
    TIMED(4, camera_and_viewmodels)
    TIMED(5, developer_hooks)
    TIMED(6, field_of_view)
    TIMED(7, round_visual_reset)
    TIMED(8, server_grenade_detonations)
    TIMED(9, breakable_glass)
    TIMED(10, grenades_in_flight)
    TIMED(11, dropped_bomb_and_beacon)
    TIMED(12, sky_labels)
    TIMED(13, ground_weapons)
    TIMED(14, smoke_blasts_and_fire)
    TIMED(15, remote_players)
    TIMED(16, effect_lifetimes)
    TIMED(17, local_shots)
    TIMED(18, remote_shots_and_impacts)
    TIMED(19, frame_statistics)
    TIMED(20, renderer_statistics)
    TIMED(21, developer_overlay)
#undef TIMED

private:
    static double seconds_since(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::array<double, 22>& spent_;
};

struct RoundFrame : presentation_test::FullRound {
    RoundFrame() {
        game.player.state.position = game::WorldPos(-30.0f, 0.0f, 0.0f);
        listen_at({-30.0f, 1.7f, 0.0f});
        start_round();
    }

    void step(std::array<double, 22>& spent) {
        auto c = context(kDt);
        TimedSteps steps(game, c, spent);
        client::presentation::run_frame_steps(steps);
        graph().update({1280.0f, 720.0f}, kDt, quarn::GraphUpdateSwitches{});
    }
};

void BM_PresentationFrameFullRound(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    RoundFrame f;
    f.game.unseen_window = state.range(0) != 0;
    std::array<double, 22> spent{};
    // The detonations, breaks and first shots made, their resources loaded.
    std::uint32_t frame = 0;
    for (; frame < 60; ++frame) {
        f.queue_remote_shot(frame);
        f.step(spent);
    }
    for (const auto& r : f.hub().resources()) (void)r.wait_for(std::chrono::seconds(30));
    spent.fill(0.0);
    double frame_seconds = 0.0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        f.queue_remote_shot(frame++);
        const std::uint64_t before = bench_support::g_allocations.load();
        const auto start = Clock::now();
        auto c = f.context(kDt);
        TimedSteps steps(f.game, c, spent);
        client::presentation::run_frame_steps(steps);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        allocations += bench_support::g_allocations.load() - before;
        frame_seconds += seconds;
        state.SetIterationTime(seconds);
        // The graph's own update is the engine's, outside the timing.
        f.graph().update({1280.0f, 720.0f}, kDt, quarn::GraphUpdateSwitches{});
    }
    const double frames = double(state.iterations());
    state.counters["allocs_per_frame"] = double(allocations) / frames;
    state.counters["shards"] = double(f.game.glass_shards.size());
    state.counters["smoke_clouds"] = double(f.game.smoke_clouds.size());
    state.counters["fire_zones"] = double(f.game.fire_zones.size());
    state.counters["holes"] = double(f.game.bullet_holes.size());
    state.counters["chip_clusters"] = double(f.game.impact_clusters.size());
    state.counters["nodes"] = double(f.graph().pool().alive_count());
    // The three heaviest steps, in µs a frame.
    std::vector<std::pair<double, const char*>> ranked;
    for (std::size_t i = 1; i < spent.size(); ++i) ranked.emplace_back(spent[i], TimedSteps::kNames[i]);
    std::sort(ranked.rbegin(), ranked.rend());
    std::string label;
    for (std::size_t i = 0; i < 3 && i < ranked.size(); ++i)
        label += fmt::format("{}{} {:.0f}us", i ? ", " : "", ranked[i].second, ranked[i].first * 1e6 / frames);
    state.SetLabel(label);
    benchmark::DoNotOptimize(frame_seconds);
}
BENCHMARK(BM_PresentationFrameFullRound)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(240);

}  // namespace
