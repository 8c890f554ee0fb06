// One second of the game's sound: 22 blocks of 2052 frames mixing 32 HRTF
// sources (the generated HRIR sphere) and 32 plain panned sources, looping
// 48 kHz stereo sounds, all sending to "Reverb", through the game's buses
// (a limiter on "Primary"; "Gameplay" with its low-pass; "Reverb" with the
// stereo reverb, a high-pass and a low-pass; "Ambient"). The counter
// `real_time` is the time spent per second of audio: the goal is well
// under 0.05 of one core in a Release build. The bus graph alone, reverb
// included, is timed per block too, busy and in a silent stretch.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include "sound/decoder/data_source.hpp"
#include "sound/dsp/flush_denormals.hpp"
#include "sound/mixer.hpp"
#include "sound/sound_engine.hpp"

namespace mixer_bench {

using namespace quarn_sound;

constexpr int kBlocksPerSecond = 22;

// The game's bus layout under the root "Primary".
void add_game_buses(AudioBusGraph& graph) {
    graph.bus(graph.root)->effects.push_back(LimiterEffect{});
    const auto gameplay = graph.add_bus(AudioBus("Gameplay"), graph.root);
    graph.bus(gameplay)->effects.push_back(LowPassFilterEffect(22'000.0f, 1.0f, 0.5f));
    const auto reverb = graph.add_bus(AudioBus("Reverb", 4.5f), graph.root);
    auto& effects = graph.bus(reverb)->effects;
    effects.emplace_back().kind.emplace<StereoReverb>();
    effects.emplace_back(HighPassFilterEffect(100.0f, 1.0f, 0.5f));
    effects.emplace_back(LowPassFilterEffect(6000.0f, 1.0f, 0.5f));
    graph.add_bus(AudioBus("Ambient"), graph.root);
}

// Two seconds of a 48 kHz stereo chord.
SoundBufferResource stereo_48k(int voice) {
    std::vector<float> samples(2 * 96'000);
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const float t = float(i) / 48'000.0f;
        samples[2 * i] = 0.1f * std::sin(2.0f * std::numbers::pi_v<float> * (220.0f + 7.0f * float(voice)) * t);
        samples[2 * i + 1] = 0.1f * std::sin(2.0f * std::numbers::pi_v<float> * (330.0f + 5.0f * float(voice)) * t);
    }
    return *new_generic(DataSource::raw(48'000, 2, std::move(samples)));
}

void add_sources(context::State& state, int count) {
    for (int i = 0; i < count; ++i) {
        SoundSource s;
        (void)s.set_buffer(stereo_48k(i));
        s.set_looping(true);
        s.set_bus(i % 2 ? "Gameplay" : "Ambient");
        s.set_reverb_send(0.3f);
        const float a = float(i) * 0.7f;
        s.position = {8.0f * std::sin(a), 0.5f * float(i % 3), 8.0f * std::cos(a)};
        s.play();
        state.sources.spawn(std::move(s));
    }
}

std::optional<hrtf::HrirSphere> game_sphere() {
    std::ifstream in("data/sounds/hrir/IRC_1047_C.bin", std::ios::binary);
    auto sphere = hrtf::read_sphere(in, kEngineSampleRate);
    if (!sphere) return std::nullopt;
    return *sphere;
}

void BM_MixerSecond(benchmark::State& bench) {
    const int hrtf_sources = int(bench.range(0));
    const int plain_sources = int(bench.range(1));
    SoundEngine engine = SoundEngine::without_device();
    if (hrtf_sources > 0) {
        auto sphere = game_sphere();
        if (!sphere) {
            bench.SkipWithError("data/sounds/hrir/IRC_1047_C.bin not found: run from the bin folder after game_data");
            return;
        }
        SoundContext context = SoundContext::create();
        auto state = context.state();
        state->renderer = HrtfRenderer(HrirResource::new_embedded(HrirSphereResourceData(std::move(*sphere))));
        add_game_buses(state->bus_graph);
        add_sources(*state, hrtf_sources);
        engine.add_context(context);
    }
    if (plain_sources > 0) {
        SoundContext context = SoundContext::create();
        auto state = context.state();
        add_game_buses(state->bus_graph);
        add_sources(*state, plain_sources);
        engine.add_context(context);
    }
    std::vector<StereoFrame> out(kMixerBlockFrames);
    // The first block makes the HRTF processor.
    engine.state()->render(out);
    for (auto _ : bench) {
        auto state = engine.state();
        for (int block = 0; block < kBlocksPerSecond; ++block) state->render(out);
        benchmark::DoNotOptimize(out.data());
    }
    const double audio_seconds = double(kBlocksPerSecond * kMixerBlockFrames) / double(kEngineSampleRate);
    bench.counters["real_time"] = benchmark::Counter(audio_seconds * double(bench.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixerSecond)
    ->ArgNames({"hrtf", "plain"})
    ->Args({32, 32})
    ->Args({32, 0})
    ->Args({0, 32})
    ->Unit(benchmark::kMillisecond);

void BM_GameBusGraphBlock(benchmark::State& bench) {
    AudioBusGraph graph;
    add_game_buses(graph);
    std::vector<StereoFrame> out(kMixerBlockFrames);
    float phase = 0.0f;
    for (auto _ : bench) {
        graph.prepare_buffers(kMixerBlockFrames);
        for (StereoFrame& f : *graph.input_of("Reverb")) {
            f = {0.1f * std::sin(phase), 0.1f * std::cos(phase)};
            phase += 0.05f;
        }
        graph.render_into(out);
        benchmark::DoNotOptimize(out.data());
    }
    const double block_seconds = double(kMixerBlockFrames) / double(kEngineSampleRate);
    bench.counters["real_time"] = benchmark::Counter(block_seconds * double(bench.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GameBusGraphBlock)->Unit(benchmark::kMicrosecond);

// A silent stretch: the game's buses a minute after a burst, its reverb
// tail long died away, as between fights.
void BM_GameBusGraphSilentBlock(benchmark::State& bench) {
    AudioBusGraph graph;
    add_game_buses(graph);
    std::vector<StereoFrame> out(kMixerBlockFrames);
    const FlushDenormals flush;
    graph.prepare_buffers(kMixerBlockFrames);
    for (StereoFrame& f : *graph.input_of("Reverb")) f = {0.5f, -0.5f};
    graph.render_into(out);
    // A minute of silence.
    for (int block = 0; block < 1300; ++block) {
        graph.prepare_buffers(kMixerBlockFrames);
        graph.render_into(out);
    }
    for (auto _ : bench) {
        graph.prepare_buffers(kMixerBlockFrames);
        graph.render_into(out);
        benchmark::DoNotOptimize(out.data());
    }
    const double block_seconds = double(kMixerBlockFrames) / double(kEngineSampleRate);
    bench.counters["real_time"] = benchmark::Counter(block_seconds * double(bench.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GameBusGraphSilentBlock)->Unit(benchmark::kMicrosecond);

}  // namespace mixer_bench
