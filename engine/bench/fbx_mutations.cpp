// The mutation test's inputs, timed one by one through the whole import
// (read, typed scene, conversion): the slowest input and the whole run, to
// show that no input takes long. Run it from the sanitizer build as well,
// where the test runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "engine/tests/fbx_mutation_corpus.hpp"
#include "foundation/log/log.hpp"

namespace fbx_mutations_bench {

using namespace quarn;
namespace corpus = fbx_mutation_corpus;

void BM_MutantImports(benchmark::State& state) {
    const auto inputs = corpus::inputs();
    log::set_level(log::Level::Error);
    double slowest = 0.0;
    std::size_t loaded = 0;
    for (auto _ : state) {
        loaded = 0;
        for (const auto& data : inputs) {
            const auto start = std::chrono::steady_clock::now();
            loaded += corpus::run_import(data).has_value() ? 1 : 0;
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            slowest = std::max(slowest, took.count());
        }
    }
    state.counters["inputs"] = double(inputs.size());
    state.counters["loaded"] = double(loaded);
    state.counters["slowest_input_ms"] = slowest;
}

BENCHMARK(BM_MutantImports)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace fbx_mutations_bench
