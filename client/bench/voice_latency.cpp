// Mouth-to-ear latency of voice chat in real time on SDL's disk driver: A
// talks in bursts (the speech is written into A's capture callback blocks),
// B's output callback blocks are watched for the burst's onset. Latency is
// the time from the capture callback that first carries a burst to the
// output callback whose block first carries it, plus B's device buffer.
// Two clients sign on to the game server on 127.0.0.1; the server's network
// simulator runs the "lan" and "bad" profiles.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "client/audio/audio_device.hpp"
#include "client/tests/support/voice_clients.hpp"
#include "engine/core/clock.hpp"
#include "foundation/log/log.hpp"
#include "game/net_sim.hpp"
#include "sound/bus.hpp"

namespace {

using namespace voice_clients;
using client::audio::AudioDevice;
using client::audio::AudioHost;
using client::audio::AudioStream;
using client::audio::BufferSize;
using client::audio::DataCallback;
using client::audio::DevicePtr;
using client::audio::ErrorCallback;
using client::audio::SampleFormat;
using client::audio::StreamConfig;
using SteadyClock = std::chrono::steady_clock;

// Bursts spoken in one run; those that are not heard are counted against this number.
constexpr int kBursts = 24;
constexpr std::size_t kBurstSamples = 48000 * 2 / 5;  // 400 ms of speech
constexpr auto kPressLead = 60ms;                     // push-to-talk before speaking
constexpr auto kReleaseTail = 60ms;
// Must stay well above the 100 ms of quiet that an onset needs, or the tail of one burst would
// hide the start of the next.
constexpr auto kGap = 500ms;
// An onset is a loud sample after at least this much quiet.
constexpr std::size_t kQuietBeforeOnset = 48000 / 10;
// Compared with the peak of a float sample, so it is one hundredth of full scale.
constexpr float kLoud = 0.01f;

// What the capture and output callbacks saw, with the times they saw it.
struct Probe {
    // Guards mouth and ear, which the audio callbacks append to and the bench thread reads at the
    // end. The other members are atomic, or handed from thread to thread as noted on each.
    std::mutex mutex;
    std::vector<SteadyClock::time_point> mouth;  // per burst: first callback carrying it
    std::vector<SteadyClock::time_point> ear;    // each onset in the output
    std::atomic<int> speaking{-1};               // the burst being spoken, or -1
    std::atomic<bool> spoken{false};             // the burst's last sample went out
    // Not atomic: the bench thread resets it only while speaking is -1, when the capture callback
    // leaves it alone.
    std::size_t said = 0;                        // samples of the burst so far (capture thread)
    // Counted in frames. It starts at the threshold, so the first loud sample counts as an onset
    // even if the stream has only just opened.
    std::size_t quiet = kQuietBeforeOnset;       // output thread
    std::atomic<std::uint32_t> output_frames{0}; // frames of B's device buffer
    // Written before the output stream is built, and only read by its callback after that.
    std::uint32_t output_channels = 2;
};

// Passes each query on to the real device and wraps only the data callbacks of the streams. The
// probe is held by plain pointer and must outlive the streams, because their callbacks write to
// it.
class ProbedDevice final : public AudioDevice {
public:
    ProbedDevice(DevicePtr inner, Probe& probe) : inner_(std::move(inner)), probe_(&probe) {}
    std::expected<std::string, std::string> name() const override { return inner_->name(); }
    bool can_play() const override { return inner_->can_play(); }
    bool can_capture() const override { return inner_->can_capture(); }
    std::expected<StreamConfig, std::string> default_output_config() const override {
        return inner_->default_output_config();
    }
    std::expected<StreamConfig, std::string> default_input_config() const override {
        return inner_->default_input_config();
    }
    std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                                 BufferSize size, DataCallback data,
                                                                                 ErrorCallback error) override {
        Probe* p = probe_;
        p->output_channels = config.channels;
        const bool f32 = config.format == SampleFormat::F32;
        return inner_->build_output_stream(
            config, size,
            [p, f32, data = std::move(data)](void* out, std::size_t samples) {
                // The real callback fills the block first; the scan below needs the finished
                // samples.
                data(out, samples);
                // One time serves the whole block, so an onset late in the block is stamped the
                // same as one at its start.
                const auto now = SteadyClock::now();
                const std::size_t frames = samples / p->output_channels;
                p->output_frames.store(std::uint32_t(frames));
                // Blocks in another format still give the buffer size but are not searched for
                // onsets.
                if (!f32) return;
                const float* x = static_cast<const float*>(out);
                for (std::size_t f = 0; f < frames; ++f) {
                    float peak = 0.0f;
                    // The loudest channel decides, so a voice panned to one side is still found.
                    for (std::uint32_t c = 0; c < p->output_channels; ++c)
                        peak = std::max(peak, std::abs(x[f * p->output_channels + c]));
                    if (peak < kLoud) {
                        ++p->quiet;
                        continue;
                    }
                    // Short dips inside speech do not count as new onsets: a zero crossing raises
                    // quiet to a few frames, far below 4800, and the next loud frame sets it back
                    // to 0.
                    if (p->quiet >= kQuietBeforeOnset) {
                        std::lock_guard lock(p->mutex);
                        p->ear.push_back(now);
                    }
                    p->quiet = 0;
                }
            },
            std::move(error));
    }
    std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                                BufferSize size, DataCallback data,
                                                                                ErrorCallback error) override {
        Probe* p = probe_;
        // At least one channel, so the division of samples into frames below cannot divide by
        // zero.
        const std::uint32_t channels = std::max<std::uint32_t>(config.channels, 1);
        const bool f32 = config.format == SampleFormat::F32;
        return inner_->build_input_stream(
            config, size,
            [p, channels, f32, data = std::move(data)](void* in, std::size_t samples) {
                const int burst = p->speaking.load();
                if (burst >= 0 && f32 && !p->spoken.load()) {
                    // Nothing said yet means that this block carries the burst's first sample. The
                    // time is taken before the client sees the block, so the client's own capture
                    // work counts as latency.
                    if (p->said == 0) {
                        std::lock_guard lock(p->mutex);
                        p->mouth.push_back(SteadyClock::now());
                    }
                    float* x = static_cast<float*>(in);
                    for (std::size_t f = 0; f < samples / channels; ++f) {
                        // The burst seldom ends on a block edge, so the rest of its last block is
                        // silence. With blocks of 1024 frames the 19200 samples take 19 blocks,
                        // and said ends at 19456.
                        const float v = p->said < kBurstSamples ? speech_sample(burst, p->said) : 0.0f;
                        for (std::uint32_t c = 0; c < channels; ++c) x[f * channels + c] = v;
                        ++p->said;
                    }
                    // From here the callback leaves the input as the device delivered it, and the
                    // bench thread's wait for the burst ends.
                    if (p->said >= kBurstSamples) p->spoken.store(true);
                }
                // Called after the speech is written, so the client captures the burst in place of
                // the device's input.
                data(in, samples);
            },
            std::move(error));
    }

private:
    DevicePtr inner_;
    Probe* probe_;
};

// Hands out probed devices whichever way the client asks for one, by list or by default. Both the
// inner host and the probe are borrowed and must outlive it.
class ProbedHost final : public AudioHost {
public:
    ProbedHost(AudioHost& inner, Probe& probe) : inner_(&inner), probe_(&probe) {}
    std::expected<std::vector<DevicePtr>, std::string> devices() override {
        auto list = inner_->devices();
        // A failed listing is returned as it came, with its error.
        if (list)
            for (auto& d : *list) d = std::make_shared<ProbedDevice>(d, *probe_);
        return list;
    }
    DevicePtr default_output_device() override { return wrap(inner_->default_output_device()); }
    DevicePtr default_input_device() override { return wrap(inner_->default_input_device()); }

private:
    // A null device stays null, so a caller can still tell that there is no default device.
    DevicePtr wrap(DevicePtr d) { return d ? std::make_shared<ProbedDevice>(std::move(d), *probe_) : nullptr; }
    AudioHost* inner_;
    Probe* probe_;
};

// The result of one run. ok stays false when a client does not reach play or B gets no audio
// output, and the other figures then mean nothing.
struct Figures {
    std::vector<double> latency_ms;
    int missed = 0;
    double buffer_ms = 0;
    std::uint32_t sent = 0;
    std::uint32_t concealed = 0;
    std::uint32_t full_drops = 0;
    std::uint64_t packets = 0;
    bool ok = false;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5));
    return v[i];
}

Figures run(const char* profile) {
    Figures fig;
    // Declared before the clients, as is the host, so both are destroyed after them; the device
    // callbacks hold a pointer to the probe.
    Probe probe;
    ProbedHost host(client::audio::sdl_host(), probe);
    ClientOptions options{&host, &quarn::system_clock()};
    server_test_support::TestServer server;
    const std::string addr = fmt::format("127.0.0.1:{}", server.addr().port());
    Client a(addr, "Alice", "00:11:22:33:44:55", options);
    sign_on(a, server);
    Client b(addr, "Bob", "00:11:22:33:44:66", options);
    sign_on(b, server);
    if (a.game.game_state != client::GameState::Playing || b.game.game_state != client::GameState::Playing) return fig;
    const auto id_a = *a.game.my_player_id;
    const auto id_b = *b.game.my_player_id;
    {
        auto c = b.context();
        b.game.start_audio_output(c);
        auto state = b.scene().graph.sound_context().state();
        // The bus is added only when the graph has none of that name, and hangs below the primary
        // bus.
        if (state->bus_graph.find_bus("Gameplay").is_none())
            state->bus_graph.add_bus(quarn_sound::AudioBus("Gameplay"), state->bus_graph.find_bus("Primary"));
    }
    if (!b.game.audio_output) return fig;
    // Switched on after both sign-ons, so the handshakes run without simulated faults. The seed is
    // fixed, and the profile must be a known preset because the result is dereferenced unchecked.
    server->net_sim.emplace(*game::net_sim::NetSimProfile::preset(profile), 0x5eed);

    // Puts both players alive on one team in a running round. The frame repeats this before each
    // server pass, so a change made by an earlier pass does not last.
    auto arrange = [&] {
        auto* pa = server->game_state.get_player(id_a);
        auto* pb = server->game_state.get_player(id_b);
        pa->team = pb->team = game::Team::Red;
        pa->is_alive = pb->is_alive = true;
        server->match.phase = game::protocol::messages::RoundState::Playing;
    };
    client::VoicePumpInputs inputs;
    inputs.dt = 0.02f;
    inputs.peer_client_ids = &b.game.peer_client_ids;
    inputs.overrides = &b.game.settings.voice_player_overrides;

    // One real-time 20 ms frame of both clients and the server.
    auto last = SteadyClock::now();
    auto next = last;
    auto frame = [&] {
        // The deadline grows by a fixed step instead of from the current time, so oversleeping
        // does not add up. After a late frame the next sleeps are shorter, or return at once,
        // until the pace is regained.
        next += kFrame;
        std::this_thread::sleep_until(next);
        const auto now = SteadyClock::now();
        const auto dt = now - last;
        last = now;
        a.update(dt);
        // The server's clock moves by the same measured time as the clients' updates, which keeps
        // the three in step when a frame runs late.
        server.clock.time += dt;
        arrange();
        server.pass();
        b.update(dt);
        // Statistics kept whole for the figures.
        b.game.voice_playback.last_log = b.game.voice_decoder.last_log = quarn::system_clock().now();
        auto& scene = b.scene();
        b.game.voice_playback.pump(b.game.voice_decoder, scene, inputs);
        scene.graph.update({320.0f, 240.0f}, 0.02f, quarn::GraphUpdateSwitches{});
    };
    // Runs whole frames and looks at the time between them, so it can last up to about a frame
    // longer than asked.
    auto frames_for = [&](std::chrono::nanoseconds d) {
        for (auto end = SteadyClock::now() + d; SteadyClock::now() < end;) frame();
    };

    frames_for(kGap);
    for (int burst = 0; burst < kBursts; ++burst) {
        a.game.push_to_talk_edge(true);
        frames_for(kPressLead);
        // Reset said and spoken before speaking is set: storing the burst number is what lets the
        // capture callback start, and it must find both already cleared.
        probe.said = 0;
        probe.spoken.store(false);
        probe.speaking.store(burst);
        // The guard ends the wait after 500 frames, about 10 s for 400 ms of speech, so a capture
        // callback that never runs cannot hang the bench.
        for (int guard = 0; !probe.spoken.load() && guard < 500; ++guard) frame();
        probe.speaking.store(-1);
        frames_for(kReleaseTail);
        // The key is released only after the tail, so the last captured samples can still be sent.
        a.game.push_to_talk_edge(false);
        frames_for(kGap);
    }
    // Leaves time for the last burst to cross the network and the buffers before the counters are
    // read.
    frames_for(1s);

    // The clients and their streams are still alive here, so the callbacks may still be appending.
    std::lock_guard lock(probe.mutex);
    fig.buffer_ms = 1000.0 * double(probe.output_frames.load()) / 48000.0;
    for (std::size_t k = 0; k < probe.mouth.size(); ++k) {
        const auto from = probe.mouth[k];
        // A burst owns the onsets from its own start up to the start of the next; the last has no
        // upper end. With starts at 1000 and 2000 ms, an onset at 1180 belongs to the first and
        // gives 180 ms, while one at 2150 belongs to the second.
        const auto until = k + 1 < probe.mouth.size() ? probe.mouth[k + 1] : SteadyClock::time_point::max();
        const auto heard = std::find_if(probe.ear.begin(), probe.ear.end(), [&](auto t) { return t >= from && t < until; });
        if (heard == probe.ear.end()) {
            ++fig.missed;
            continue;
        }
        // The block stamped in the callback has yet to pass the device buffer, so its length is
        // added: 1024 frames at 48 kHz are 21.3 ms.
        fig.latency_ms.push_back(std::chrono::duration<double, std::milli>(*heard - from).count() + fig.buffer_ms);
    }
    // Bursts that never reached the capture callback are missed as well: 22 starts out of 24 add
    // 2.
    fig.missed += kBursts - int(probe.mouth.size());
    fig.sent = a.game.voice_seq;
    fig.concealed = b.game.voice_decoder.concealed_since_log;
    fig.full_drops = b.game.voice_playback.full_drops;
    fig.packets = b.game.voice_decoder.packets_received;
    fig.ok = true;
    return fig;
}

void BM_VoiceMouthToEar(benchmark::State& state, const char* profile) {
    // Both devices on SDL's disk driver, paced in real time; files in a
    // folder of the run's own.
    static client_test_support::TempDir dir;
    const auto in = dir.path() / "voice-in.raw";
    // Zero bytes are silence in both integer and float samples, so only the written bursts can be
    // heard. The temporary stream is closed at the end of the statement, before a device opens the
    // file.
    std::ofstream(in, std::ios::binary).write(std::string(48000 * 4, '\0').data(), 48000 * 4);
    // The forced round phase makes the server log every pass; figures only.
    quarn::log::set_level(quarn::log::Level::Error);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    ::setenv("SDL_DISKAUDIOFILE", (dir.path() / "voice-out.raw").c_str(), 1);
    for (auto _ : state) {
        const Figures fig = run(profile);
        if (!fig.ok || fig.latency_ms.empty()) {
            state.SkipWithError("the voice run did not start or nothing was heard");
            return;
        }
        const double median = percentile(fig.latency_ms, 0.5);
        // Manual time is given in seconds. The benchmark's reported time is thus the median
        // latency, not how long the run took.
        state.SetIterationTime(median / 1000.0);
        state.counters["median_ms"] = median;
        state.counters["p95_ms"] = percentile(fig.latency_ms, 0.95);
        // Capture block, frame, cushion, engine block, the device buffer, two frames.
        state.counters["goal_ms"] = 50.0 + 20.0 + 100.0 + 46.4 + fig.buffer_ms + 40.0;
        state.counters["device_buffer_ms"] = fig.buffer_ms;
        state.counters["bursts_heard"] = double(fig.latency_ms.size());
        state.counters["bursts_missed"] = fig.missed;
        // Received counts the simulator's duplicates too.
        state.counters["frames_sent"] = fig.sent;
        state.counters["frames_concealed"] = fig.concealed;
        state.counters["frames_dropped_full"] = fig.full_drops;
        state.counters["frames_received"] = double(fig.packets);
    }
}

// One iteration is already a full session in real time: 24 bursts of about 1.02 s each, with the
// pauses at both ends, come to some 26 s.
BENCHMARK_CAPTURE(BM_VoiceMouthToEar, lan, "lan")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VoiceMouthToEar, bad, "bad")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
