// Microphone capture (see the header).
#include "client/audio/voice_capture.hpp"

#include <cmath>

#include "client/audio/device_listing.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

constexpr std::string_view LOG_VOICE_CAPTURE = "client::voice_capture";

bool can_capture(const audio::AudioDevice& d) { return d.can_capture(); }

}  // namespace

// The visitor needs one overload per alternative, so a new error kind does not compile until it
// has its text here.
std::string VoiceCaptureError::display() const {
    struct V {
        std::string operator()(const NoInputDevice&) const { return "no input device"; }
        std::string operator()(const ConfigQuery& e) const { return "config query: " + e.text; }
        std::string operator()(const StreamBuild& e) const { return "stream build: " + e.text; }
        std::string operator()(const StreamStart& e) const { return "stream start: " + e.text; }
    };
    return std::visit(V{}, value);
}

std::uint32_t gain_to_milli(float gain) {
    // std::clamp lets NaN through, and converting NaN to an unsigned integer is undefined, so it
    // is replaced first. Otherwise 1.5 becomes 1500, and fractions of a thousandth are cut off.
    if (std::isnan(gain)) gain = 0.0f;
    return std::uint32_t(std::clamp(gain, 0.0f, 4.0f) * 1000.0f);
}

// The clock is kept as a pointer and read in the device callback, so it must outlive the stream.
// Starting last_log at now puts the first log line a full second after creation.
CaptureState::CaptureState(quarn::BoundedSender<VoiceFrameSamples> sender, std::shared_ptr<std::atomic<bool>> run,
                           std::shared_ptr<std::atomic<std::uint32_t>> gain, std::size_t ch, std::uint32_t device_rate,
                           quarn::Clock& c)
    : frame_sender(std::move(sender)),
      last_log(c.now()),
      running(std::move(run)),
      gain_milli(std::move(gain)),
      channels(ch),
      clock(&c) {
    frame_samples.reserve(voice_dsp::FRAME_SAMPLES);
    resampler.input_rate = device_rate;
    resampler.output_rate = voice_dsp::VOICE_RATE;
}

// Runs in the device callback and takes a block through mono mix, resampler and feed. samples
// counts the values of all channels together. The two scratch vectors are cleared but keep their
// capacity, so blocks of steady size need no new memory for them.
void CaptureState::on_block(audio::SampleFormat format, const void* data, std::size_t samples) {
    mono.clear();
    switch (format) {
        case audio::SampleFormat::F32:
            voice_dsp::mono_from_f32({static_cast<const float*>(data), samples}, channels, mono);
            break;
        case audio::SampleFormat::I16:
            voice_dsp::mono_from_i16({static_cast<const std::int16_t*>(data), samples}, channels, mono);
            break;
        case audio::SampleFormat::U16:
            voice_dsp::mono_from_u16({static_cast<const std::uint16_t*>(data), samples}, channels, mono);
            break;
        case audio::SampleFormat::Other: return;
    }
    resampled.clear();
    resampler.process(mono, resampled);
    feed(resampled);
}

// Filters, scales and cuts the samples into frames. frame_samples outlives the call, so a block
// may end in mid-frame: at 48 kHz a 20 ms frame is 960 samples, and a block of 2400 completes two
// and leaves 480 for the next call.
void CaptureState::feed(std::span<const std::int16_t> samples) {
    // Once running is false the stream may still deliver blocks, but they are thrown away here.
    if (!running->load()) return;
    // Read once per block, so a gain changed on another thread takes effect with the next block,
    // not in the middle of one.
    const float gain = float(gain_milli->load()) / 1000.0f;
    std::uint32_t dropped = 0;
    for (const std::int16_t s : samples) {
        const float y = low_pass.process(high_pass.process(float(s)));
        // The gain can be as high as 4, so the product may leave the 16-bit range; saturating
        // clips it where a plain cast would not be defined.
        frame_samples.push_back(voice_dsp::saturate_i16(y * gain));
        if (frame_samples.size() < voice_dsp::FRAME_SAMPLES) continue;
        VoiceFrameSamples frame = std::move(frame_samples);
        frame_samples = VoiceFrameSamples();
        // The moved frame took its storage along, so full room is reserved again and push_back
        // need not grow the vector step by step.
        frame_samples.reserve(voice_dsp::FRAME_SAMPLES);
        // Does not wait, so a slow reader cannot hold up the audio callback; when the queue is
        // full, the newest frame is the one lost.
        auto sent = frame_sender.try_send(std::move(frame));
        if (!sent) {
            // The receiving end is gone, so no frame can arrive any more; clearing running makes
            // later blocks end at the top of feed.
            if (sent.error().kind == quarn::TrySendErrorKind::Disconnected) {
                running->store(false);
                return;
            }
            ++dropped;
        }
    }
    callbacks_since_log += 1;
    // Counted after resampling, so a steady stream shows about 48000 per second whatever the
    // device rate is.
    samples_since_log += samples.size();
    const quarn::Instant now = clock->now();
    if (quarn::elapsed_since(last_log, now) >= std::chrono::seconds(1)) {
        quarn::log::info(LOG_VOICE_CAPTURE, "[voice] capture: {} callbacks/sec, {} samples/sec (avg {} per callback), {} frames dropped",
                         callbacks_since_log, samples_since_log,
                         callbacks_since_log ? samples_since_log / callbacks_since_log : 0, dropped);
        callbacks_since_log = 0;
        samples_since_log = 0;
        last_log = now;
    }
}

VoiceCapture::VoiceCapture(std::unique_ptr<audio::AudioStream> s, quarn::Receiver<VoiceFrameSamples> f,
                           std::string name, std::shared_ptr<std::atomic<bool>> r,
                           std::shared_ptr<std::atomic<std::uint32_t>> g)
    : stream(std::move(s)), frames(std::move(f)), device_name(std::move(name)), running(std::move(r)),
      gain_milli(std::move(g)) {}
// Must be declared because the copy operations and the destructor are. Otherwise start() would
// return its result through the copy constructor, which stops the program.
VoiceCapture::VoiceCapture(VoiceCapture&&) noexcept = default;
// Moves the members in declaration order, so the old stream is released before its receiver is
// replaced.
VoiceCapture& VoiceCapture::operator=(VoiceCapture&&) noexcept = default;
VoiceCapture::VoiceCapture(const VoiceCapture&) {
    quarn::stop("not implemented: VoiceCapture cannot be cloned because its microphone input stream cannot be shared");
}
VoiceCapture& VoiceCapture::operator=(const VoiceCapture& other) {
    // Goes through the copy constructor and so stops the program as well; only self-assignment
    // returns.
    if (this != &other) *this = VoiceCapture(other);
    return *this;
}
// The stream goes first, so the capture thread has stopped before the
// receiving end of its channel is gone.
VoiceCapture::~VoiceCapture() { stream.reset(); }

// Picks a device, reads its format, sets up the channel and shared cells, then builds and starts
// the stream. From then on blocks flow from the device callback through CaptureState into the
// channel, and drain() takes them out. Each failing step returns its own error kind.
std::expected<VoiceCapture, VoiceCaptureError> VoiceCapture::start(audio::AudioHost& host,
                                                                   const std::optional<std::string>& device_name,
                                                                   float gain, quarn::Clock& clock) {
    using E = VoiceCaptureError;
    // 1: the device.
    audio::DevicePtr device;
    bool routed = false;
    if (device_name) {
        std::string wanted = *device_name;
        // These are PulseAudio names, not ALSA device names. The PULSE_SOURCE variable tells the
        // Pulse client which source to record, and the ALSA device "pulse" is then opened in its
        // place. Monitor sources carry the alsa_output. prefix, which is why it is accepted for
        // input.
        if (wanted.starts_with("alsa_input.") || wanted.starts_with("alsa_output.")) {
            audio::set_env_if_changed("PULSE_SOURCE", wanted);
            wanted = "pulse";
            routed = true;
        }
        device = audio::find_device(host, wanted, &can_capture);
    }
    // A name that is not found falls back to the default input, so NoInputDevice is returned only
    // when there is no default either.
    if (!device) device = host.default_input_device();
    if (!device) return std::unexpected(E{E::NoInputDevice{}});
    std::string label;
    if (routed) {
        // The opened device is "pulse" here, so the label keeps the name that was asked for.
        label = *device_name;
    } else {
        auto n = device->name();
        label = n ? *n : std::string("<unknown>");
    }
    // 2: its default format.
    if (!device->can_capture()) return std::unexpected(E{E::ConfigQuery{"not an input device"}});
    auto config = device->default_input_config();
    if (!config) return std::unexpected(E{E::ConfigQuery{config.error()}});
    // on_block ignores this format, so such a stream would open and run but never yield a frame.
    if (config->format == audio::SampleFormat::Other)
        return std::unexpected(E{E::StreamBuild{"unsupported sample format"}});
    // 3: shared cells and the channel.
    auto running = std::make_shared<std::atomic<bool>>(true);
    // The callback's state and the returned VoiceCapture share both cells, so gain and running can
    // be changed while the stream runs.
    auto gain_cell = std::make_shared<std::atomic<std::uint32_t>>(gain_to_milli(gain));
    auto [sender, receiver] = quarn::bounded_channel<VoiceFrameSamples>(CAPTURE_CHANNEL_FRAMES);
    // 4: buffer sizes in order of preference; 0 frames is the default.
    const std::uint32_t fifty_ms = config->sample_rate / 20;
    const audio::BufferSize sizes[] = {fifty_ms == 0 ? audio::BufferSize() : audio::BufferSize(fifty_ms), 4096u, 2048u,
                                       1024u, 512u, std::nullopt};
    std::unique_ptr<audio::AudioStream> stream;
    audio::BufferSize accepted;
    for (const audio::BufferSize size : sizes) {
        // Each attempt gets a fresh state with its own copy of the sender. The callback owns the
        // state through the shared pointer, so it lives as long as the callback does.
        auto state = std::make_shared<CaptureState>(sender, running, gain_cell, config->channels, config->sample_rate,
                                                    clock);
        const audio::SampleFormat format = config->format;
        auto built = device->build_input_stream(
            *config, size,
            [state, format](void* data, std::size_t samples) { state->on_block(format, data, samples); },
            [](std::string_view error) { quarn::log::warn(LOG_VOICE_CAPTURE, "voice capture stream error: {}", error); });
        if (built) {
            stream = std::move(*built);
            accepted = size;
            break;
        }
        quarn::log::debug(LOG_VOICE_CAPTURE, "[voice] buffer_size={} rejected: {}", audio::buffer_size_name(size), built.error());
    }
    // Reached when each attempt failed, whatever the cause; the device's own messages are only in
    // the debug log.
    if (!stream) return std::unexpected(E{E::StreamBuild{"no supported buffer size"}});
    // The attempts' states hold the only senders now.
    { auto drop = std::move(sender); }
    // 5: start.
    quarn::log::info(LOG_VOICE_CAPTURE, "[voice] capture opened: device='{}' rate={} Hz channels={} format={} buffer_size={}", label,
                     config->sample_rate, config->channels, audio::to_string(config->format),
                     audio::buffer_size_name(accepted));
    // If this fails, the local stream is destroyed before the receiver, since it was declared
    // later.
    if (auto played = stream->play(); !played) return std::unexpected(E{E::StreamStart{played.error()}});
    return VoiceCapture(std::move(stream), std::move(receiver), std::move(label), std::move(running),
                        std::move(gain_cell));
}

// Has to be called often enough: the channel holds 12 frames of 20 ms, about 240 ms of speech, and
// feed drops what no longer fits.
std::vector<VoiceFrameSamples> VoiceCapture::drain() {
    std::vector<VoiceFrameSamples> out;
    while (auto frame = frames.try_recv()) out.push_back(std::move(*frame));
    return out;
}

std::string VoiceCapture::debug_string() const {
    // running is null in a default-constructed or moved-from capture, which is printed as not
    // running.
    return fmt::format("VoiceCapture {{ device_name: \"{}\", running: {} }}", device_name,
                       running && running->load());
}

namespace voice_capture {

// The functions here pass on to the shared device listing, with INPUT choosing the capture side
// where a direction is needed.
std::vector<std::string> enumerate_input_devices(audio::AudioHost& host) {
    return audio::device_listing::enumerate(host, audio::device_listing::INPUT);
}
std::string resolve_pretty(const std::string& raw) {
    return audio::device_listing::resolve_pretty(raw, audio::device_listing::INPUT);
}
std::string clean_description(std::string_view text) { return audio::device_listing::clean_description(text); }
void log_input_devices(audio::AudioHost& host) { audio::device_listing::log_devices(host, audio::device_listing::INPUT); }

}  // namespace voice_capture
}  // namespace client
