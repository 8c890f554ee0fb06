// The hub's per-step update over a client's worth of resources (the
// argument), each also held by its user, on a step that lets nothing go:
// warm, and after the rest of a step has pushed the resources' records out
// of the caches, as a game's step between two hub updates does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float DT = 1.0f / 120.0f;

// Resources the registry has no file for: failed at once, no load task.
struct HeldResources {
    std::shared_ptr<quarn::ResourceHub> hub =
        std::make_shared<quarn::ResourceHub>(quarn::AsyncTaskPool::create(1, "bench-hub").value());
    std::vector<quarn::UntypedResourceHandle> users;
    // Allocations between the records, as a loaded game has.
    std::vector<std::unique_ptr<char[]>> between;

    explicit HeldResources(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            users.push_back(hub->request_by_uuid(quarn::Uuid::new_v4()));
            between.push_back(std::make_unique<char[]>(512));
        }
    }
};

void BM_HubUpdateWarm(benchmark::State& state) {
    HeldResources held(std::size_t(state.range(0)));
    for (auto _ : state) held.hub->state()->update(DT);
    state.counters["resources"] = double(held.hub->resources().size());
}
BENCHMARK(BM_HubUpdateWarm)->Arg(400)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_HubUpdateCold(benchmark::State& state) {
    HeldResources held(std::size_t(state.range(0)));
    std::vector<std::uint64_t> other(std::size_t(48) << 20 >> 3, 1);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < other.size(); i += 8) sum += other[i]++;
        const auto start = Clock::now();
        held.hub->state()->update(DT);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    benchmark::DoNotOptimize(sum);
    state.counters["resources"] = double(held.hub->resources().size());
}
BENCHMARK(BM_HubUpdateCold)->Arg(400)->Arg(2000)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

}  // namespace
