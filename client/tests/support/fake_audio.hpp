/*
 * Stands in for sound hardware by implementing the client's audio host, device and stream
 * interfaces in memory. A test fills a host with devices, sets flags for the failures it wants,
 * and lets the code under test open a stream through a device. The device keeps a raw pointer to
 * the newest stream, through which the test runs the data and error callbacks by hand. A separate
 * guard changes an environment variable and puts the old state back.
 */
#pragma once
// A device layer for tests: devices with set names and formats that refuse
// chosen buffer sizes, and streams whose blocks the test delivers itself.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/audio/audio_device.hpp"

namespace fake_audio {

using namespace client::audio;

class FakeStream final : public AudioStream {
public:
    FakeStream(DataCallback data, ErrorCallback error) : data_(std::move(data)), error_(std::move(error)) {}
    std::expected<void, std::string> play() override {
        // A refused start leaves `playing` and `plays` as they were, so `plays` counts successful
        // starts only.
        if (refuse_play) return std::unexpected(std::string("device lost"));
        playing = true;
        ++plays;
        return {};
    }
    std::expected<void, std::string> pause() override {
        playing = false;
        ++pauses;
        return {};
    }
    // An output callback: the device asks for `samples` samples.
    template <class T>
    std::vector<T> pull(std::size_t samples) {
        // Samples start as 123 rather than silence, so one the callback fails to write shows up in
        // the result. `playing` is not looked at: a paused stream can be pulled too.
        std::vector<T> out(samples, T(123));
        data_(out.data(), out.size());
        return out;
    }
    // An input callback: the device delivers a block.
    template <class T>
    void push(std::vector<T> block) {
        data_(block.data(), block.size());
    }
    void fail(std::string_view text) { error_(text); }

    bool refuse_play = false;
    bool playing = false;
    int plays = 0;
    int pauses = 0;

private:
    DataCallback data_;
    ErrorCallback error_;
};

class FakeDevice final : public AudioDevice {
public:
    FakeDevice(std::string name, bool output, StreamConfig config)
        : name_(std::move(name)), output_(output), config_(config) {}

    std::expected<std::string, std::string> name() const override {
        if (unreadable_name) return std::unexpected(std::string("no name"));
        return name_;
    }
    bool can_play() const override { return output_; }
    bool can_capture() const override { return !output_; }
    std::expected<StreamConfig, std::string> default_output_config() const override {
        // An input device has no output format, so it fails here even with `config_error` off; the
        // input query below mirrors this.
        if (!output_ || config_error) return std::unexpected(std::string("format unknown"));
        return config_;
    }
    std::expected<StreamConfig, std::string> default_input_config() const override {
        if (output_ || config_error) return std::unexpected(std::string("format unknown"));
        return config_;
    }
    std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& c, BufferSize size,
                                                                                 DataCallback data,
                                                                                 ErrorCallback error) override {
        return build(c, size, std::move(data), std::move(error));
    }
    std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const StreamConfig& c, BufferSize size,
                                                                                DataCallback data,
                                                                                ErrorCallback error) override {
        return build(c, size, std::move(data), std::move(error));
    }

    std::vector<BufferSize> refused;
    std::vector<BufferSize> attempts;
    bool unreadable_name = false;
    bool config_error = false;
    bool refuse_play = false;
    // Null until the first successful build, and unchanged when a build is refused. Usable only
    // while the caller still holds that stream.
    FakeStream* stream = nullptr;  // the last one built; owned by the caller

private:
    // Output and input streams both end up here; the requested config is neither checked nor kept.
    std::expected<std::unique_ptr<AudioStream>, std::string> build(const StreamConfig&, BufferSize size,
                                                                   DataCallback data, ErrorCallback error) {
        // Recorded before the refusal test, so one refused size followed by an accepted one leaves
        // two entries, in the order tried.
        attempts.push_back(size);
        for (const BufferSize r : refused)
            if (r == size) return std::unexpected(std::string("size not supported"));
        auto s = std::make_unique<FakeStream>(std::move(data), std::move(error));
        // The flag is copied once: changing it on the device later does not reach a stream already
        // built.
        s->refuse_play = refuse_play;
        stream = s.get();
        return std::unique_ptr<AudioStream>(std::move(s));
    }

    std::string name_;
    bool output_;
    StreamConfig config_;
};

class FakeHost final : public AudioHost {
public:
    std::expected<std::vector<DevicePtr>, std::string> devices() override {
        if (unreadable_list) return std::unexpected(std::string("no list"));
        return std::vector<DevicePtr>(list.begin(), list.end());
    }
    DevicePtr default_output_device() override { return default_output; }
    DevicePtr default_input_device() override { return default_input; }

    std::shared_ptr<FakeDevice> add_output(std::string name, StreamConfig c = {48000, 2, SampleFormat::F32}) {
        auto d = std::make_shared<FakeDevice>(std::move(name), true, c);
        list.push_back(d);
        return d;
    }
    std::shared_ptr<FakeDevice> add_input(std::string name, StreamConfig c = {48000, 1, SampleFormat::F32}) {
        auto d = std::make_shared<FakeDevice>(std::move(name), false, c);
        list.push_back(d);
        return d;
    }

    std::vector<std::shared_ptr<FakeDevice>> list;
    // Null until the test assigns it; adding a device to `list` does not make it the default.
    std::shared_ptr<FakeDevice> default_output;
    std::shared_ptr<FakeDevice> default_input;
    bool unreadable_list = false;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string before the change, as the pointer from getenv may not survive
        // setenv or unsetenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        // No old value means the variable was unset, which differs from set but empty, so it is
        // removed again.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace fake_audio
