// One mixer block (2052 frames) read from a looping stereo source: at the
// exact rate (plain copies) and at pitch 1.5 (interpolated), from a whole
// decoded sound and from a streaming one crossing its 4096-frame blocks.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "sound/source.hpp"

namespace {

using namespace quarn_sound;

constexpr std::size_t kBlock = 2052;

// An endless stereo stream of a slow ramp.
class RampStream final : public RawStreamingDataSource {
public:
    std::optional<float> next() override { return float(position_++ % 1000) / 1000.0f; }
    std::string debug_text() const override { return "RampStream"; }
    std::size_t sample_rate() const override { return 44'100; }
    std::size_t channel_count() const override { return 2; }
    std::expected<void, SoundError> rewind() override {
        position_ = 0;
        return {};
    }
    std::expected<void, SoundError> time_seek(std::chrono::nanoseconds) override { return {}; }
    std::size_t channel_duration_in_samples() const override { return std::size_t(1) << 40; }

private:
    std::size_t position_ = 0;
};

SoundBufferResource make_buffer(bool streaming) {
    if (streaming) {
        auto b = StreamingBuffer::create(DataSource::raw_streaming(std::make_unique<RampStream>()));
        return SoundBufferResource::new_embedded(SoundBuffer(std::move(*b)));
    }
    std::vector<float> samples(2 * 44'100);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 1000) / 1000.0f;
    return *new_generic(DataSource::raw(44'100, 2, std::move(samples)));
}

void BM_ReadBlock(benchmark::State& state) {
    const bool streaming = state.range(0) != 0;
    const double pitch = double(state.range(1)) / 10.0;
    SoundSource source;
    if (!source.set_buffer(make_buffer(streaming))) state.SkipWithError("no buffer");
    source.set_pitch(pitch);
    source.set_looping(true);
    source.play();
    for (auto _ : state) {
        source.read_frames(kBlock);
        benchmark::DoNotOptimize(source.frame_samples.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kBlock));
}
BENCHMARK(BM_ReadBlock)->ArgNames({"streaming", "pitch_x10"})->Args({0, 10})->Args({0, 15})->Args({1, 10})->Args({1, 15});

}  // namespace
