// One voice frame through the whole path: encoded, ingested, pulled through
// the jitter buffer, levelled, pushed to a speaker channel and played out by
// the speaker's source; timed against bare opus_encode + opus_decode of the
// same frame in the same run (goal: ratio at most 1.5). Also counts the
// allocations of the output device callback in steady state (goal: 0).
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "client/audio/output_device.hpp"
#include "client/audio/voice_decoder.hpp"
#include "client/audio/voice_encoder.hpp"
#include "client/audio/voice_playback.hpp"
#include "foundation/bench/support/allocation_counter.hpp"
#include "foundation/log/log.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The clock moves only when told to: sleep_for adds to the time and returns at once. The frame
// loop steps it by 20 ms a frame, so the jitter buffer sees evenly paced arrivals however fast the
// machine runs.
class StepClock final : public quarn::Clock {
public:
    quarn::Instant now() override { return time; }
    void sleep_for(std::chrono::nanoseconds d) override { time += d; }
    quarn::Instant time{std::chrono::seconds(1)};
};

// Makes 20 ms of a swelling two-tone signal, 960 samples at 48 kHz. The time runs on from n, so
// frame 1 starts at 0.02 s exactly where frame 0 stopped. The peak is at most 6000 + 2000 = 8000,
// well inside 16 bits.
std::vector<std::int16_t> speech_like(std::uint32_t n) {
    std::vector<std::int16_t> f(960);
    for (std::size_t i = 0; i < f.size(); ++i) {
        const double t = double(n * 960 + i) / 48000.0;
        f[i] = std::int16_t(6000 * std::sin(2 * M_PI * 220 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                            2000 * std::sin(2 * M_PI * 1300 * t));
    }
    return f;
}

void BM_VoiceFrame(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    StepClock clock;
    client::VoiceStreamRegistry registry(clock);
    client::VoiceEncoder encoder = client::VoiceEncoder::create();
    auto [tx, rx] = quarn::bounded_channel<client::VoiceFrameSamples>(12);
    client::VoicePcmSource source(std::move(rx));
    auto level = client::voice_dsp::AutoLevel::create(-24.0f, 5.0f);
    const float k = client::voice_dsp::envelope_coefficient(5.0f);
    const client::VoiceChannel channel{client::VoiceChannel::Team{}};

    int error = 0;
    // The yardstick uses the same rate, channel count and frame length as the frames fed to the
    // whole path, and keeps its own codec state across iterations.
    OpusEncoder* bare_enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(bare_enc, OPUS_SET_BITRATE(24000));
    OpusDecoder* bare_dec = opus_decoder_create(48000, 1, &error);
    std::vector<std::uint8_t> bare_packet(400);
    std::vector<std::int16_t> bare_out(960);

    std::vector<std::vector<std::int16_t>> frames;
    // Fifty frames make one second. All three sines complete whole cycles in that time, so going
    // from frame 49 back to frame 0 leaves no jump in the signal.
    for (std::uint32_t i = 0; i < 50; ++i) frames.push_back(speech_like(i));
    std::uint32_t seq = 0;
    std::chrono::nanoseconds own{0}, bare{0};
    float sink = 0.0f;
    for (auto _ : state) {
        const auto& frame = frames[seq % frames.size()];
        const auto t0 = Clock::now();
        const auto packet = encoder.encode(frame);
        registry.ingest(game::player_id::PlayerId{1}, channel, seq, *packet);
        // One player id is ingested here, so the first stream in the registry is this one.
        auto& stream = registry.streams.begin()->second;
        // The callback levels the samples in place before copying them into the channel, so the
        // source plays the levelled frame.
        registry.pull(stream, clock.now(), [&](std::span<std::int16_t> f) {
            level.level(f, -24.0f, 5.0f, k);
            (void)tx.try_send(client::VoiceFrameSamples(f.begin(), f.end()));
            return true;
        });
        // Drawing all 960 samples empties one frame's worth per iteration. The sum goes to sink,
        // which keeps the work from being optimized away.
        for (int i = 0; i < 960; ++i) sink += *source.next();
        const auto t1 = Clock::now();
        const int n = opus_encode(bare_enc, frame.data(), 960, bare_packet.data(), 400);
        sink += float(opus_decode(bare_dec, bare_packet.data(), n, bare_out.data(), 960, 0));
        // t1 closes the full path and opens the bare one, so the two spans meet without a gap or
        // an overlap.
        bare += Clock::now() - t1;
        own += t1 - t0;
        clock.time += std::chrono::milliseconds(20);
        ++seq;
    }
    benchmark::DoNotOptimize(sink);
    opus_encoder_destroy(bare_enc);
    opus_decoder_destroy(bare_dec);
    const double frames_run = double(state.iterations());
    state.counters["frame_us"] = double(own.count()) / frames_run / 1000.0;
    state.counters["bare_opus_us"] = double(bare.count()) / frames_run / 1000.0;
    // This is a ratio of totals, not a mean of ratios: 30 ms against 20 ms over the run gives 1.5.
    state.counters["ratio"] = double(own.count()) / double(bare.count());
}
BENCHMARK(BM_VoiceFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_OutputCallbackAllocations(benchmark::State& state) {
    quarn::log::set_level(quarn::log::Level::Warn);
    client::audio::output_device::OutputState output(quarn_sound::SoundEngine::without_device(), 48000, 2);
    // Room for 1024 stereo frames; fill is given the count of samples, 2048, not of frames.
    std::vector<float> device_buffer(2 * 1024);
    // The first callback renders the first block.
    output.fill(client::audio::SampleFormat::F32, device_buffer.data(), device_buffer.size());
    // Read after the first fill, so that what the first block allocates is left out.
    const auto before = bench_support::g_allocations.load();
    for (auto _ : state) output.fill(client::audio::SampleFormat::F32, device_buffer.data(), device_buffer.size());
    // The total for the whole run, not a mean: a single allocation in ten thousand callbacks still
    // shows as 1.
    state.counters["allocations"] = double(bench_support::g_allocations.load() - before);
}
BENCHMARK(BM_OutputCallbackAllocations)->Unit(benchmark::kMicrosecond);

}  // namespace
