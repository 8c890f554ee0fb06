// One second of the headless loop at 192 steps a second with a plugin that
// only counts its updates. Reports the updates performed and the CPU time the
// process used meanwhile: the loop should sleep most of the second.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/plugin.hpp"

namespace {

using quarn::GameResult;
using quarn::PluginContext;

// Runs a fresh executor per iteration until its plugin asks to exit, then averages the plugin's
// update count and the CPU time. The count lives in the benchmark and the plugin writes to it
// through a pointer, so it survives the plugin and adds up over the iterations. CPU time is user
// plus system time of the whole process, so work on other threads counts too.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

class CountingPlugin final : public quarn::Plugin {
public:
    explicit CountingPlugin(int* updates) : updates_(updates) {}

    quarn::VisitResult visit(std::string_view, quarn::FieldVisitor&) override { return {}; }
    void describe_fields(quarn::Describer&) override {}

    GameResult init(std::optional<std::string>, PluginContext&) override {
        // The second starts at init, so building the executor does not shorten it.
        start_ = std::chrono::steady_clock::now();
        return {};
    }
    GameResult update(PluginContext& context) override {
        ++*updates_;
        // The update that finds the second over has already been counted when it requests the
        // exit.
        if (std::chrono::steady_clock::now() - start_ >= std::chrono::seconds(1)) context.loop_controller.exit();
        return {};
    }

private:
    int* updates_;
    std::chrono::steady_clock::time_point start_;
};

void BM_HeadlessSecondAt192(benchmark::State& state) {
    int updates = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        // A new executor is needed each time because run() is called on it as an rvalue.
        auto executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
        executor.resource_hot_reload = false;
        executor.desired_update_rate.set(192);
        executor.add_plugin(std::make_unique<CountingPlugin>(&updates));
        const double cpu_start = cpu_seconds();
        std::move(executor).run();
        cpu += cpu_seconds() - cpu_start;
    }
    state.counters["updates"] = double(updates) / double(state.iterations());
    state.counters["cpu_ms"] = 1000.0 * cpu / double(state.iterations());
}

// The iteration count is fixed because one takes about a second, and wall time is reported because
// CPU time would leave out the sleep.
BENCHMARK(BM_HeadlessSecondAt192)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
