// The device layer on SDL audio. SDL opens a device by name (or the default
// with no name), adapts the buffer size itself and runs the callback on a
// thread of its own. Drivers without a reported format (dummy, disk) get
// 48,000 Hz f32, stereo out and mono in.
#include <SDL2/SDL.h>

#include <mutex>

#include "client/audio/audio_device.hpp"

namespace client::audio {
namespace {

// Starts SDL's audio subsystem on first use and remembers the outcome for the life of the process,
// so a failed start is not tried again. call_once makes concurrent first calls wait for the one
// attempt.
bool ensure_audio() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
    return ok;
}

SampleFormat from_sdl(SDL_AudioFormat f) {
    switch (f) {
        case AUDIO_F32SYS: return SampleFormat::F32;
        case AUDIO_S16SYS: return SampleFormat::I16;
        case AUDIO_U16SYS: return SampleFormat::U16;
        // Formats such as 32-bit integer have no counterpart here; build refuses the resulting
        // Other.
        default: return SampleFormat::Other;
    }
}

SDL_AudioFormat to_sdl(SampleFormat f) {
    switch (f) {
        case SampleFormat::I16: return AUDIO_S16SYS;
        case SampleFormat::U16: return AUDIO_U16SYS;
        // Covers F32. Other would land here too, but build turns it away before converting.
        default: return AUDIO_F32SYS;
    }
}

// SDL keeps the bit width inside the format value, so 16-bit formats give 2 and F32 gives 4.
std::size_t bytes_per_sample(SDL_AudioFormat f) { return SDL_AUDIO_BITSIZE(f) / 8; }

// Owns one open SDL device and the callbacks it runs. SDL holds raw pointers both to this object,
// through the event watch, and to the callbacks, so neither may change address while the device is
// open.
class SdlStream final : public AudioStream {
public:
    // Lives on the heap because SDL gets its address when the device is opened, before the stream
    // object exists. Moving the unique_ptr into the stream leaves that address unchanged.
    struct Callbacks {
        DataCallback data;
        ErrorCallback error;
        std::size_t sample_bytes = 4;
    };

    SdlStream(SDL_AudioDeviceID id, std::unique_ptr<Callbacks> callbacks) : id_(id), callbacks_(std::move(callbacks)) {
        SDL_AddEventWatch(&SdlStream::watch, this);
    }
    ~SdlStream() override {
        // The watch goes first, so no event can reach a half-destroyed stream. Closing the device
        // then ends its callback thread, and only after this body are the callbacks freed.
        SDL_DelEventWatch(&SdlStream::watch, this);
        SDL_CloseAudioDevice(id_);
    }

    std::expected<void, std::string> play() override {
        // SDL opens devices paused, so no data callback runs before the first play. The pause call
        // returns no status, hence the unconditional success.
        SDL_PauseAudioDevice(id_, 0);
        return {};
    }
    std::expected<void, std::string> pause() override {
        SDL_PauseAudioDevice(id_, 1);
        return {};
    }

    // Runs on SDL's audio thread. SDL counts bytes while the data callback takes samples, counted
    // over all channels: 4096 bytes of stereo F32 are 1024 samples, or 512 frames.
    static void trampoline(void* user, Uint8* stream, int len) {
        auto* c = static_cast<Callbacks*>(user);
        c->data(stream, std::size_t(len) / c->sample_bytes);
    }

    // SDL reports a lost device as an event; it becomes this stream's error.
    static int watch(void* user, SDL_Event* event) {
        auto* self = static_cast<SdlStream*>(user);
        // The type is tested first because which holds a device id only for removal events; for
        // added devices it is an index. The watch sees every SDL event, and may do so on a
        // different thread from the one that built the stream.
        if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.which == self->id_ && self->callbacks_->error)
            self->callbacks_->error("audio device removed");
        return 0;
    }

private:
    SDL_AudioDeviceID id_;
    std::unique_ptr<Callbacks> callbacks_;
};

// Stores just a name and a direction, no SDL handle. Queries look the device up afresh, so one
// that has since vanished shows up as the fallback config or a failed open.
class SdlDevice final : public AudioDevice {
public:
    // `name` empty: the default device of the direction.
    SdlDevice(std::optional<std::string> name, bool capture) : name_(std::move(name)), capture_(capture) {}

    std::expected<std::string, std::string> name() const override {
        if (name_) return *name_;
        char* default_name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&default_name, &spec, capture_ ? 1 : 0) == 0 && default_name) {
            // SDL allocates this string for the caller, so it is copied before being freed.
            std::string n(default_name);
            SDL_free(default_name);
            return n;
        }
        // Drivers without a default report their single device.
        if (SDL_GetNumAudioDevices(capture_ ? 1 : 0) > 0) {
            if (const char* first = SDL_GetAudioDeviceName(0, capture_ ? 1 : 0)) return std::string(first);
        }
        return std::unexpected(std::string(SDL_GetError()));
    }
    bool can_play() const override { return !capture_; }
    bool can_capture() const override { return capture_; }

    std::expected<StreamConfig, std::string> default_output_config() const override {
        if (capture_) return std::unexpected(std::string("not an output device"));
        return default_config();
    }
    std::expected<StreamConfig, std::string> default_input_config() const override {
        if (!capture_) return std::unexpected(std::string("not an input device"));
        return default_config();
    }

    std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                                 BufferSize size, DataCallback data,
                                                                                 ErrorCallback error) override {
        return build(config, size, std::move(data), std::move(error));
    }
    std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                                BufferSize size, DataCallback data,
                                                                                ErrorCallback error) override {
        return build(config, size, std::move(data), std::move(error));
    }

private:
    StreamConfig default_config() const {
        // Returned when the device is not found or SDL reports no usable format for it.
        StreamConfig fallback{48000, std::uint16_t(capture_ ? 1 : 2), SampleFormat::F32};
        SDL_AudioSpec spec{};
        int found = -1;
        if (name_) {
            // Counting also refreshes SDL's device list, which the indices below refer to. A
            // negative count, meaning unknown, skips the loop and leads to the fallback.
            const int n = SDL_GetNumAudioDevices(capture_ ? 1 : 0);
            for (int i = 0; i < n; ++i) {
                const char* dn = SDL_GetAudioDeviceName(i, capture_ ? 1 : 0);
                // Names are the only key, so of two devices with equal names the first one is
                // described.
                if (dn && *name_ == dn) {
                    found = SDL_GetAudioDeviceSpec(i, capture_ ? 1 : 0, &spec);
                    break;
                }
            }
        } else {
            char* ignored = nullptr;
            found = SDL_GetDefaultAudioInfo(&ignored, &spec, capture_ ? 1 : 0);
            if (ignored) SDL_free(ignored);
        }
        if (found != 0 || spec.freq <= 0 || spec.channels == 0) return fallback;
        return StreamConfig{std::uint32_t(spec.freq), spec.channels, from_sdl(spec.format)};
    }

    // Shared by both public builders; the direction comes from capture_. On failure the callbacks
    // are freed on return, as SDL has kept no device that uses them.
    std::expected<std::unique_ptr<AudioStream>, std::string> build(const StreamConfig& config, BufferSize size,
                                                                   DataCallback data, ErrorCallback error) {
        if (config.format == SampleFormat::Other) return std::unexpected(std::string("unsupported sample format"));
        auto callbacks = std::make_unique<SdlStream::Callbacks>();
        callbacks->data = std::move(data);
        callbacks->error = std::move(error);
        SDL_AudioSpec want{};
        want.freq = int(config.sample_rate);
        want.format = to_sdl(config.format);
        want.channels = Uint8(config.channels);
        // Zero lets SDL pick the size. The cap is the largest power of two that fits the 16-bit
        // field; without it a request for 70000 would wrap to 4464.
        want.samples = size ? Uint16(std::min<std::uint32_t>(*size, 32768)) : 0;
        want.callback = &SdlStream::trampoline;
        want.userdata = callbacks.get();
        callbacks->sample_bytes = bytes_per_sample(want.format);
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID id =
            SDL_OpenAudioDevice(name_ ? name_->c_str() : nullptr, capture_ ? 1 : 0, &want, &have, 0);
        if (id == 0) return std::unexpected(std::string(SDL_GetError()));
        return std::unique_ptr<AudioStream>(std::make_unique<SdlStream>(id, std::move(callbacks)));
    }

    std::optional<std::string> name_;
    bool capture_;
};

class SdlHost final : public AudioHost {
public:
    std::expected<std::vector<DevicePtr>, std::string> devices() override {
        if (!ensure_audio()) return std::unexpected(std::string(SDL_GetError()));
        std::vector<DevicePtr> out;
        // Playback devices come first, then capture ones; hardware that does both appears twice,
        // as two separate devices.
        for (int capture = 0; capture < 2; ++capture) {
            const int n = SDL_GetNumAudioDevices(capture);
            for (int i = 0; i < n; ++i) {
                if (const char* name = SDL_GetAudioDeviceName(i, capture))
                    out.push_back(std::make_shared<SdlDevice>(std::string(name), capture == 1));
            }
        }
        return out;
    }
    DevicePtr default_output_device() override { return default_device(false); }
    DevicePtr default_input_device() override { return default_device(true); }

private:
    DevicePtr default_device(bool capture) {
        if (!ensure_audio()) return nullptr;
        // Some drivers list no devices, or cannot count them, yet still have a default. Only when
        // that query fails as well is there no device to return.
        if (SDL_GetNumAudioDevices(capture ? 1 : 0) <= 0) {
            char* name = nullptr;
            SDL_AudioSpec spec{};
            if (SDL_GetDefaultAudioInfo(&name, &spec, capture ? 1 : 0) != 0) return nullptr;
            if (name) SDL_free(name);
        }
        return std::make_shared<SdlDevice>(std::nullopt, capture);
    }
};

}  // namespace

// The host is built on first call and shared from then on. It holds no state; the audio subsystem
// starts only when devices are asked for.
AudioHost& sdl_host() {
    static SdlHost host;
    return host;
}

}  // namespace client::audio
