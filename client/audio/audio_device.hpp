#pragma once
// The audio device layer: devices of a host, their default formats, and
// streams whose callbacks run on a device thread of the host. The game's host
// is SDL audio; tests give their own host that delivers blocks themselves.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client::audio {

enum class SampleFormat : std::uint8_t { F32, I16, U16, Other };
std::string_view to_string(SampleFormat format);

struct StreamConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
};

// A fixed frame count, or the host's default when empty.
using BufferSize = std::optional<std::uint32_t>;
// "Fixed(2048)" or "Default".
std::string buffer_size_name(BufferSize size);

// Interleaved samples of the stream's format; `samples` counts samples, not
// bytes. An output callback fills the buffer, an input callback reads it.
using DataCallback = std::function<void(void* data, std::size_t samples)>;
using ErrorCallback = std::function<void(std::string_view error)>;

class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual std::expected<void, std::string> play() = 0;
    virtual std::expected<void, std::string> pause() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual std::expected<std::string, std::string> name() const = 0;
    virtual bool can_play() const = 0;
    virtual bool can_capture() const = 0;
    virtual std::expected<StreamConfig, std::string> default_output_config() const = 0;
    virtual std::expected<StreamConfig, std::string> default_input_config() const = 0;
    virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                                         BufferSize size,
                                                                                         DataCallback data,
                                                                                         ErrorCallback error) = 0;
    virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                                        BufferSize size,
                                                                                        DataCallback data,
                                                                                        ErrorCallback error) = 0;
};

using DevicePtr = std::shared_ptr<AudioDevice>;

class AudioHost {
public:
    virtual ~AudioHost() = default;
    virtual std::expected<std::vector<DevicePtr>, std::string> devices() = 0;
    virtual DevicePtr default_output_device() = 0;
    virtual DevicePtr default_input_device() = 0;
};

// The process's SDL audio host.
AudioHost& sdl_host();

// Sets a process environment variable only when its value changes.
void set_env_if_changed(const char* name, const std::string& value);

// The first device that passes `keep` and is named `wanted`; none when the
// list cannot be read or nothing matches.
DevicePtr find_device(AudioHost& host, const std::string& wanted, bool (*keep)(const AudioDevice&));

}  // namespace client::audio
