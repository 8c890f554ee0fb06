// Loading hostile files: the seeded damaged copies the unit tests run (each
// sound as a generic and a streaming buffer, each sphere read and played
// through the HRTF renderer for one block), with the slowest single input
// as the counter `slowest_ms` (the bound is 1000); and the most expensive
// files the limits let through: a sphere at the sample limit resampled up
// and down, the HRTF processor for the largest sphere, and a generic sound
// at the sample cap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "sound/buffer/generic_buffer.hpp"
#include "sound/buffer/streaming_buffer.hpp"
#include "sound/hrir_resource.hpp"
#include "sound/hrtf/processor.hpp"
#include "sound/mixer.hpp"
#include "sound/tests/file_mutator.hpp"
#include "sound/tests/hostile_corpus.hpp"

namespace hostile_files_bench {

using namespace quarn_sound;
using hostile_corpus::Bytes;
using Clock = std::chrono::steady_clock;

// Feeds `load` the same damaged inputs on every pass: the mutator is made anew from a fixed seed
// each time, so a slow input can be reproduced. `load` has to do all the work to be measured, and
// refusing an input is a normal outcome for it.
template <class Load>
void slowest_of(benchmark::State& state, const std::vector<Bytes>& bases, std::size_t header_bytes, int per_base,
                Load load) {
    // Kept outside the loop, so the counter holds the worst single input over all passes, not an
    // average.
    double slowest = 0.0;
    for (auto _ : state) {
        file_mutator::FileMutator mutator(hostile_corpus::kMutationSeed, header_bytes);
        for (const Bytes& base : bases) {
            for (int n = 0; n < per_base; ++n) {
                const Bytes input = mutator.next(base);
                // The clock starts after the damaged copy is made, so the counter covers `load`
                // alone; the benchmark's own time includes the copying too.
                const auto start = Clock::now();
                load(input);
                slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }
    state.counters["slowest_ms"] = slowest;
}

void BM_DamagedSounds(benchmark::State& state) {
    slowest_of(state, hostile_corpus::sound_bases(), hostile_corpus::kSoundHeaderBytes,
               hostile_corpus::kSoundInputsPerBase, [](const Bytes& input) {
                   // Each buffer gets its own source over the same bytes, since `create` takes the
                   // source by value.
                   auto generic = GenericBuffer::create(DataSource::from_memory(input));
                   benchmark::DoNotOptimize(generic);
                   auto streaming = StreamingBuffer::create(DataSource::from_memory(input));
                   // A refused stream has no blocks to read. An accepted one is read on for four
                   // blocks, because damage further into the file may only show after creation.
                   if (streaming)
                       for (int block = 0; block < 4; ++block) streaming->read_next_block();
                   benchmark::DoNotOptimize(streaming);
               });
}
// One pass already runs every input, and another would only repeat the same ones.
BENCHMARK(BM_DamagedSounds)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DamagedSpheres(benchmark::State& state) {
    slowest_of(state, hostile_corpus::sphere_bases(), hostile_corpus::kSphereHeaderBytes,
               hostile_corpus::kSphereInputsPerBase, [](const Bytes& input) {
                   std::istringstream in(std::string(input.begin(), input.end()));
                   auto sphere = hrtf::read_sphere(in, kEngineSampleRate);
                   // A refused sphere ends here, but the time spent reading it still counts
                   // towards the slowest input.
                   if (!sphere) return;
                   // The processor is built for each sphere that passes the reader, so its set-up
                   // cost counts along with the one block.
                   hrtf::HrtfProcessor processor(*sphere, kHrtfStepFrames, kHrtfSteps);
                   const std::vector<StereoFrame> block(kMixerBlockFrames, {0.5f, 0.5f});
                   std::vector<StereoFrame> out(kMixerBlockFrames);
                   std::vector<float> history;
                   processor.process(block, {{1, 0, 0}, {0, 0, 1}, 1.0f, 1.0f}, history, out);
                   benchmark::DoNotOptimize(out);
               });
}
BENCHMARK(BM_DamagedSpheres)->Unit(benchmark::kMillisecond)->Iterations(1);

// A sphere that fills the sample limits at `rate`, with responses of the
// longest length that stays within the length limit once resampled.
Bytes sphere_at_the_limits(std::uint32_t rate) {
    // Starts at the longest allowed response and shortens it until the resampled one fits too.
    // Where resampling does not lengthen the response, the loop leaves the length as it is.
    std::uint32_t length = hrtf::kMaxResponseLength;
    while (hrtf::resampled_length(length, rate, kEngineSampleRate) > hrtf::kMaxResponseLength) --length;
    // The larger of the stored and the resampled length, so that the point count below keeps the
    // samples per ear within the budget both before and after resampling.
    const std::uint64_t longest =
        std::max<std::uint64_t>(length, hrtf::resampled_length(length, rate, kEngineSampleRate));
    hrtf::HrirSphere s;
    s.sample_rate = rate;
    s.length = length;
    const std::uint64_t budget = rate == kEngineSampleRate ? hrtf::kMaxSphereSamples : hrtf::kMaxResampledSamples;
    const std::size_t points = std::min<std::uint64_t>(hrtf::kMaxSpherePoints, budget / longest);
    // Spreads the points over the unit sphere in a spiral. The half step keeps z off the poles:
    // four points would get z = 0.75, 0.25, -0.25 and -0.75. The radius r then gives each
    // direction length 1.
    for (std::size_t p = 0; p < points; ++p) {
        const float a = float(p) * 2.399963f;
        const float z = 1.0f - 2.0f * (float(p) + 0.5f) / float(points);
        const float r = std::sqrt(1.0f - z * z);
        hrtf::HrirPoint point{
            {r * std::cos(a), r * std::sin(a), z}, std::vector<float>(length), std::vector<float>(length)};
        // Decaying waves whose phase depends on the point, so neighbouring responses differ, as do
        // the two ears.
        for (std::uint32_t i = 0; i < length; ++i) {
            point.left[i] = std::sin(float(i + p)) / float(i + 1);
            point.right[i] = std::cos(float(i * 3 + p)) / float(i + 1);
        }
        s.points.push_back(std::move(point));
    }
    return hrtf::write_sphere(s);
}

void BM_SphereAtTheLimits(benchmark::State& state) {
    // Built once, outside the timed loop, as generating the sphere costs time of its own.
    const Bytes file = sphere_at_the_limits(std::uint32_t(state.range(0)));
    for (auto _ : state) {
        // Reading uses up the stream, so each pass needs a new one; copying the file into it is
        // part of the measured time.
        std::istringstream in(std::string(file.begin(), file.end()));
        auto sphere = hrtf::read_sphere(in, kEngineSampleRate);
        // Unlike in the damaged-file runs, a refusal here is an error: the file is meant to lie
        // just within the limits.
        if (!sphere) state.SkipWithError("refused");
        benchmark::DoNotOptimize(sphere);
    }
}
BENCHMARK(BM_SphereAtTheLimits)->Arg(8'000)->Arg(44'100)->Arg(384'000)->Unit(benchmark::kMillisecond);

void BM_ProcessorForTheLargestSphere(benchmark::State& state) {
    // Most points at the engine rate: the most spectra the limits allow.
    const std::uint32_t length = std::uint32_t(state.range(0));
    // The division rounds down, so points times length stays within the sample limit. Where that
    // limit is the one that binds, length 2,048 gets an eighth of the points that length 256 gets.
    const std::size_t points = std::min<std::uint64_t>(hrtf::kMaxSpherePoints, hrtf::kMaxSphereSamples / length);
    hrtf::HrirSphere s;
    s.sample_rate = kEngineSampleRate;
    s.length = length;
    // The sphere goes straight to the processor without being written or read, so simple positions
    // and constant responses serve here.
    for (std::size_t p = 0; p < points; ++p)
        s.points.push_back(
            {{1.0f, float(p), 0.0f}, std::vector<float>(length, 0.25f), std::vector<float>(length, 0.5f)});
    for (auto _ : state) {
        hrtf::HrtfProcessor processor(s, kHrtfStepFrames, kHrtfSteps);
        benchmark::DoNotOptimize(processor);
    }
}
BENCHMARK(BM_ProcessorForTheLargestSphere)->Arg(256)->Arg(2'048)->Unit(benchmark::kMillisecond);

void BM_GenericSoundAtTheCap(benchmark::State& state) {
    // At 8 bits mono each byte is one sample, so the data holds exactly `kMaxGenericSamples`: the
    // largest sound the generic buffer still decodes.
    const Bytes file = hostile_corpus::wav(hostile_corpus::kPcm, 1, 44'100, 8, Bytes(kMaxGenericSamples, 0x90));
    for (auto _ : state) {
        auto generic = GenericBuffer::create(DataSource::from_memory(file));
        if (!generic) state.SkipWithError("refused");
        benchmark::DoNotOptimize(generic);
    }
}
BENCHMARK(BM_GenericSoundAtTheCap)->Unit(benchmark::kMillisecond);

}  // namespace hostile_files_bench
