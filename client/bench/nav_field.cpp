// The navigation grid on the generated example map: its build (time and
// node count), one flow field per goal (goal: 5 ms each) and a flow sample
// (goal: 1 µs).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client/nav_field/flow_field.hpp"
#include "client/nav_field/flow_goals.hpp"
#include "client/nav_field/nav_grid.hpp"
#include "client/tests/support/nav_map.hpp"
#include "foundation/log/log.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/bench/support/example_map.hpp"

namespace {

// Holds what the three benchmarks share. The order of construction matters: the sites are read
// from the loaded scene, and the grid is built from both.
struct Map {
    std::unique_ptr<bench_support::LoadedMap> loaded;
    nav_map::MapSites sites;
    client::NavGrid grid;

    Map() {
        quarn::log::set_level(quarn::log::Level::Warn);
        loaded = bench_support::load_example_map("bench_nav_field");
        sites = nav_map::sites_of(loaded->scene.graph, loaded->handles);
        // value() throws if the build fails, so no benchmark runs on a missing grid.
        grid = client::NavGrid::build(loaded->scene.graph, sites.build_input()).value();
    }
};

// The map is loaded on the first call and kept until the program ends. The benchmarks share it, so
// none may change it.
Map& map() {
    static Map m;
    return m;
}

void BM_NavGridBuild(benchmark::State& state) {
    Map& m = map();
    std::size_t nodes = 0;
    for (auto _ : state) {
        // Builds into a local and leaves the shared grid alone. The result is read without a check
        // because the constructor has already built from the same input.
        auto grid = client::NavGrid::build(m.loaded->scene.graph, m.sites.build_input());
        nodes = grid->nodes.size();
        benchmark::DoNotOptimize(grid);
    }
    state.counters["nodes"] = double(nodes);
    state.SetLabel(fmt::format("{}x{} columns", m.grid.cols, m.grid.rows));
}
BENCHMARK(BM_NavGridBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FlowFieldCompute(benchmark::State& state) {
    Map& m = map();
    const auto goals = m.sites.goal_sites();
    // The benchmark's argument is an index into this list. DenseRange(0, 3) includes both ends, so
    // a key added here needs a wider range there.
    const std::string keys[] = {"red_spawn", "blue_spawn", "bomb_red_0", "bomb_blue_0"};
    const std::string& key = keys[state.range(0)];
    // Looked up before the timing; value() throws for a key without a goal.
    const glm::vec3 goal = client::nav_field::bot_objective_pos(key, goals).value();
    for (auto _ : state) benchmark::DoNotOptimize(client::FlowField::compute(m.grid, goal));
    state.SetLabel(key);
}
BENCHMARK(BM_FlowFieldCompute)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_FlowFieldSample(benchmark::State& state) {
    Map& m = map();
    const auto goals = m.sites.goal_sites();
    const client::FlowField field =
        client::FlowField::compute(m.grid, client::nav_field::bot_objective_pos("bomb_red_0", goals).value());
    const glm::vec3 from = client::nav_field::bot_objective_pos("blue_spawn", goals).value();
    float t = 0.0f;
    for (auto _ : state) {
        // Moves the sample point diagonally in steps of 0.37, so calls do not repeat one cell.
        // After 54 steps t is 19.98, the next gives 20.35, and the one after returns to 0.
        t = t > 20.0f ? 0.0f : t + 0.37f;
        benchmark::DoNotOptimize(field.sample(m.grid, from + glm::vec3(t, 0.0f, -t)));
    }
}
BENCHMARK(BM_FlowFieldSample)->Unit(benchmark::kNanosecond);

}  // namespace
