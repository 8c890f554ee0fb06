// The game's audio output (see the header). The device thread alone renders
// the engine, one block of 2052 frames at a time.
#include "client/audio/output_device.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/audio/device_listing.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client {

GameAudioOutput::GameAudioOutput() = default;
GameAudioOutput::GameAudioOutput(std::unique_ptr<audio::AudioStream> s, std::string name)
    : stream(std::move(s)), device_name(std::move(name)) {}
// The source is left with a null stream, which is why the destructor and the assignment test the
// pointer before pausing.
GameAudioOutput::GameAudioOutput(GameAudioOutput&&) noexcept = default;
GameAudioOutput& GameAudioOutput::operator=(GameAudioOutput&& other) noexcept {
    // Without this test, moving an output onto itself would pause a stream that is still in use.
    if (this != &other) {
        if (stream) (void)stream->pause();
        stream = std::move(other.stream);
        device_name = std::move(other.device_name);
    }
    return *this;
}
// Pauses before releasing, so the stream is asked to stop while it still exists. A failed pause is
// ignored, as the stream goes away anyway.
GameAudioOutput::~GameAudioOutput() {
    if (stream) (void)stream->pause();
    stream.reset();
}

}  // namespace client

namespace client::audio::output_device {
namespace {

constexpr std::string_view LOG_OUTPUT_DEVICE = "client::audio::output_device";
using quarn_sound::StereoFrame;

bool can_play(const AudioDevice& d) { return d.can_play(); }

// Shifts the signed range up by half: -1 gives 1, 0 gives 32768 and 1 gives 65535. The sum is done
// in 32 bits because it does not fit in 16 signed ones.
std::uint16_t to_u16(float x) { return std::uint16_t(std::int32_t(to_i16(x)) + 32768); }

}  // namespace

// The visitor has one overload per alternative, so a new kind of error does not compile until it
// gets its text here.
std::string GameAudioOutputError::display() const {
    struct V {
        std::string operator()(const NoDevice&) const { return "no output device"; }
        std::string operator()(const ConfigQuery& e) const { return "config query: " + e.text; }
        std::string operator()(const StreamBuild& e) const { return "stream build: " + e.text; }
        std::string operator()(const StreamStart& e) const { return "stream start: " + e.text; }
    };
    return std::visit(V{}, value);
}

std::int16_t to_i16(float x) {
    // Clamping lets not-a-number through, and converting that to an integer is undefined.
    if (std::isnan(x)) return 0;
    return std::int16_t(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

OutputState::OutputState(quarn_sound::SoundEngine e, std::uint32_t rate, std::size_t ch)
    : device_rate(rate), engine(std::move(e)), channels(ch) {
    // Reserved up front so that growing the block to 2052 frames at the first pull allocates
    // nothing.
    block.reserve(BLOCK_RESERVE_FRAMES);
}

StereoFrame pull_one_quarn_sample(const quarn_sound::SoundEngine& engine, std::vector<StereoFrame>& block,
                                  std::size_t& read_index) {
    // The block starts empty with the index at 0, so the very first pull renders too. What is left
    // of a block carries over between calls, whatever size the device asks for.
    if (read_index >= block.size()) {
        block.resize(ENGINE_BLOCK_FRAMES, StereoFrame{0.0f, 0.0f});
        engine.state()->render(block);
        read_index = 0;
    }
    return block[read_index++];
}

// Phase is the position between previous_frame and next_frame, in units of 1/device_rate of an
// engine frame. Being an integer, it gathers no rounding error. From 44100 to 48000 the first
// three samples use t = 0, 0.91875 and 0.8375, with one pull before the third.
StereoFrame OutputState::next_device_sample() {
    if (source_rate == device_rate) return pull_one_quarn_sample(engine, block, read_index);
    // Interpolation needs both ends, so the first sample pulls two frames ahead of the phase loop.
    if (!primed) {
        previous_frame = pull_one_quarn_sample(engine, block, read_index);
        next_frame = pull_one_quarn_sample(engine, block, read_index);
        primed = true;
    }
    // A loop, since a device slower than the engine can step over several frames: at 22050 Hz each
    // later sample pulls two.
    while (phase >= device_rate) {
        phase -= device_rate;
        previous_frame = next_frame;
        next_frame = pull_one_quarn_sample(engine, block, read_index);
    }
    const float t = float(phase) / float(device_rate);
    const StereoFrame out{previous_frame.first * (1.0f - t) + next_frame.first * t,
                          previous_frame.second * (1.0f - t) + next_frame.second * t};
    phase += source_rate;
    return out;
}

void OutputState::skip_device_samples(std::size_t frames) {
    if (frames == 0) return;
    std::uint64_t pulls = frames;
    if (source_rate != device_rate) {
        if (!primed) {
            previous_frame = pull_one_quarn_sample(engine, block, read_index);
            next_frame = pull_one_quarn_sample(engine, block, read_index);
            primed = true;
        }
        // Each sample first pulls until the phase is below the device rate,
        // then adds the source rate.
        const std::uint64_t reach = phase + std::uint64_t(frames - 1) * source_rate;
        pulls = reach / device_rate;
        // Leaves the phase as the last sample would, with its source rate already added. Three
        // samples from phase 0 at 48000 Hz reach 88200: one pull, then 40200 + 44100 = 84300.
        phase = reach - pulls * device_rate + source_rate;
    }
    // The frames pulled, a block at a time; the last two are the
    // interpolation's ends.
    while (pulls > 0) {
        if (read_index >= block.size()) {
            block.resize(ENGINE_BLOCK_FRAMES, StereoFrame{0.0f, 0.0f});
            engine.state()->render(block);
            read_index = 0;
        }
        // Stops at the end of the block, so a long skip still renders each block in turn.
        const std::size_t take = std::size_t(std::min<std::uint64_t>(pulls, block.size() - read_index));
        read_index += take;
        pulls -= take;
        if (source_rate == device_rate) continue;
        // With only one frame taken, the one before it may lie in a block already rendered over,
        // so the old next_frame supplies it. This must come before next_frame is overwritten.
        previous_frame = take >= 2 ? block[read_index - 2] : next_frame;
        next_frame = block[read_index - 1];
    }
}

void OutputState::fill(SampleFormat format, void* data, std::size_t samples) {
    const std::size_t c = channels == 0 ? 1 : channels;
    // Samples are single channel values: 7 of them on 2 channels make 3 frames, and the last one
    // is filled with silence below.
    const std::size_t frames = samples / c;
    switch (format) {
        case SampleFormat::F32: {
            auto* out = static_cast<float*>(data);
            for (std::size_t f = 0; f < frames; ++f, out += c) {
                const auto [l, r] = next_device_sample();
                if (c == 1) {
                    out[0] = (l + r) * 0.5f;
                    continue;
                }
                out[0] = l;
                out[1] = r;
                // Channels beyond the first two stay silent; without this they would keep whatever
                // the buffer held.
                for (std::size_t k = 2; k < c; ++k) out[k] = 0.0f;
            }
            // A trailing partial frame is silence.
            for (std::size_t k = frames * c; k < samples; ++k) static_cast<float*>(data)[k] = 0.0f;
            break;
        }
        case SampleFormat::I16: {
            auto* out = static_cast<std::int16_t*>(data);
            for (std::size_t f = 0; f < frames; ++f, out += c) {
                const auto [l, r] = next_device_sample();
                out[0] = to_i16(l);
                if (c == 1) continue;
                out[1] = to_i16(r);
                for (std::size_t k = 2; k < c; ++k) out[k] = 0;
            }
            for (std::size_t k = frames * c; k < samples; ++k) static_cast<std::int16_t*>(data)[k] = 0;
            break;
        }
        case SampleFormat::U16: {
            auto* out = static_cast<std::uint16_t*>(data);
            for (std::size_t f = 0; f < frames; ++f, out += c) {
                const auto [l, r] = next_device_sample();
                out[0] = to_u16(l);
                if (c == 1) continue;
                out[1] = to_u16(r);
                // Unsigned silence is the midpoint 32768; zero would be the lowest extreme.
                for (std::size_t k = 2; k < c; ++k) out[k] = 32768;
            }
            for (std::size_t k = frames * c; k < samples; ++k) static_cast<std::uint16_t*>(data)[k] = 32768;
            break;
        }
        // The buffer is left untouched. start() refuses this format before it builds a stream.
        case SampleFormat::Other: break;
    }
}

std::expected<GameAudioOutput, GameAudioOutputError> start(AudioHost& host, const quarn_sound::SoundEngine& engine,
                                                           const std::optional<std::string>& device_name) {
    using E = GameAudioOutputError;
    // 1: the device.
    DevicePtr device;
    bool routed = false;
    if (device_name) {
        std::string wanted = *device_name;
        // Names of this form are PulseAudio sinks or sources, not devices to look up here. The
        // sink goes into the environment before the "pulse" device is looked up and opened.
        if (wanted.starts_with("alsa_output.") || wanted.starts_with("alsa_input.")) {
            set_env_if_changed("PULSE_SINK", wanted);
            wanted = "pulse";
            routed = true;
        }
        device = find_device(host, wanted, &can_play);
    }
    // A wanted device that is not found falls back to the default instead of failing.
    if (!device) device = host.default_output_device();
    if (!device) return std::unexpected(E{E::NoDevice{}});
    std::string label;
    // The device itself is only "pulse" when routed, so the label keeps the sink name that was
    // asked for.
    if (routed) {
        label = *device_name;
    } else {
        auto n = device->name();
        label = n ? *n : std::string("<unknown>");
    }
    // 2: its default format.
    if (!device->can_play()) return std::unexpected(E{E::ConfigQuery{"not an output device"}});
    auto config = device->default_output_config();
    if (!config) return std::unexpected(E{E::ConfigQuery{config.error()}});
    if (config->format == SampleFormat::Other) return std::unexpected(E{E::StreamBuild{"unsupported sample format"}});
    // 3: buffer sizes in order of preference.
    const BufferSize sizes[] = {2048u, 4096u, 1024u, 512u, std::nullopt};
    std::unique_ptr<AudioStream> stream;
    BufferSize accepted;
    for (const BufferSize size : sizes) {
        // Each attempt gets a fresh state, so a rejected one leaves no phase or half-read block
        // behind. The callback shares ownership, which keeps the state alive after this loop.
        auto state = std::make_shared<OutputState>(engine, config->sample_rate, config->channels);
        const SampleFormat format = config->format;
        auto built = device->build_output_stream(
            *config, size, [state, format](void* data, std::size_t samples) { state->fill(format, data, samples); },
            [](std::string_view error) { quarn::log::warn(LOG_OUTPUT_DEVICE, "game-audio output stream error: {}", error); });
        if (built) {
            stream = std::move(*built);
            accepted = size;
            break;
        }
        quarn::log::debug(LOG_OUTPUT_DEVICE, "[audio-out] buffer_size={} rejected: {}", buffer_size_name(size), built.error());
    }
    // The separate reasons are only in the debug log; the caller gets this one summary.
    if (!stream) return std::unexpected(E{E::StreamBuild{"no supported buffer size"}});
    // 4: play.
    quarn::log::info(LOG_OUTPUT_DEVICE, "[audio-out] opened: device='{}' rate={} Hz channels={} format={} buffer_size={}", label,
                     config->sample_rate, config->channels, to_string(config->format), buffer_size_name(accepted));
    // The "opened" line is logged before this, so it can be followed by a start error. The stream
    // is then destroyed on return.
    if (auto played = stream->play(); !played) return std::unexpected(E{E::StreamStart{played.error()}});
    return GameAudioOutput(std::move(stream), std::move(label));
}

PacedStream::PacedStream(quarn_sound::SoundEngine engine)
    : state_(std::move(engine), RATE, 2) {}

std::expected<void, std::string> PacedStream::play() {
    // Only a resume clears the start. Playing while already playing keeps the run, so no buffer is
    // pulled twice, and time spent paused is not owed.
    if (!playing_) start_.reset();
    playing_ = true;
    return {};
}

std::expected<void, std::string> PacedStream::pause() {
    playing_ = false;
    return {};
}

void PacedStream::pump(quarn::Instant now) {
    if (!playing_) return;
    if (!start_) {
        start_ = now;
        buffers_done_ = 0;
    }
    // A clock reading before the start counts as zero, which keeps the conversion to an unsigned
    // count from wrapping.
    const auto elapsed = std::max(quarn::elapsed_since(*start_, now), std::chrono::nanoseconds(0));
    // Buffer k starts at k * 2048 / 48000 s.
    const auto per_buffer = std::chrono::nanoseconds(std::int64_t(BUFFER_FRAMES) * 1'000'000'000 / RATE);
    // The one added is the buffer that starts at time zero. After 100 ms, at about 42.67 ms a
    // buffer, 2 + 1 = 3 are due. A late pump catches up on all of them in one call.
    const std::uint64_t due = std::uint64_t(elapsed / per_buffer) + 1;
    // Nobody reads the samples: only the engine moves on.
    for (; buffers_done_ < due; ++buffers_done_) state_.skip_device_samples(BUFFER_FRAMES);
}

// The stream is already playing on return, but the engine renders nothing until the first pump,
// which also sets the start time.
GameAudioOutput start_paced(const quarn_sound::SoundEngine& engine) {
    auto stream = std::make_unique<PacedStream>(engine);
    (void)stream->play();
    quarn::log::info(LOG_OUTPUT_DEVICE, "[audio-out] no sound: no device opened, the mix paced at {} Hz",
                     PacedStream::RATE);
    return GameAudioOutput(std::move(stream), std::string(PACED_OUTPUT_NAME));
}

void pump(GameAudioOutput& output, quarn::Instant now) {
    // The cast gives null for another kind of stream and for an output without one, so both are
    // left alone.
    if (auto* paced = dynamic_cast<PacedStream*>(output.stream.get())) paced->pump(now);
}

std::vector<std::string> enumerate_output_devices(AudioHost& host) {
    return device_listing::enumerate(host, device_listing::OUTPUT);
}
std::string resolve_pretty(const std::string& raw) { return device_listing::resolve_pretty(raw, device_listing::OUTPUT); }
std::string clean_description(std::string_view text) { return device_listing::clean_description(text); }
void log_output_devices(AudioHost& host) { device_listing::log_devices(host, device_listing::OUTPUT); }

}  // namespace client::audio::output_device

namespace client {

// Doubled braces print as single ones, and the dots stand for the stream, which is not shown.
std::string debug_string(const GameAudioOutput& output) {
    return fmt::format("GameAudioOutput {{ device_name: \"{}\", .. }}", output.device_name);
}

// Copying compiles, but reaching it at run time is a fatal error. Outputs have to be moved.
GameAudioOutput::GameAudioOutput(const GameAudioOutput&) {
    quarn::stop("not implemented: GameAudioOutput cannot be cloned because its output stream cannot be shared");
}
GameAudioOutput& GameAudioOutput::operator=(const GameAudioOutput& other) {
    // Goes through the copy constructor and so ends the same way; only assigning an output to
    // itself returns.
    if (this != &other) *this = GameAudioOutput(other);
    return *this;
}

}  // namespace client
