// One crosshair redraw at a fixed side of 80 px with the outline on (goal
// 100 us), and the same with the spread ring and diagonals also drawn.
#include <benchmark/benchmark.h>

#include "client/ui/crosshair_presets.hpp"
#include "client/ui/crosshair_raster.hpp"

namespace {

void BM_RedrawOutlined80(benchmark::State& state) {
    const client::CrosshairConfig c = client::crosshair::preset_classic_green();
    for (auto _ : state) {
        auto pixels = client::crosshair::rasterize(c, 0.5f, std::nullopt, 1.0f, 80u);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_RedrawOutlined80)->Unit(benchmark::kMicrosecond);

void BM_RedrawEveryLayer80(benchmark::State& state) {
    client::CrosshairConfig c = client::crosshair::preset_ring_plus();
    c.x = true;
    const client::crosshair::SpreadRing ring{30.0f, 200};
    for (auto _ : state) {
        auto pixels = client::crosshair::rasterize(c, 0.5f, ring, 0.8f, 80u);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_RedrawEveryLayer80)->Unit(benchmark::kMicrosecond);

}  // namespace
