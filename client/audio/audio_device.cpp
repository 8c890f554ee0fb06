// Shared helpers of the device layer.
#include "client/audio/audio_device.hpp"

#include <fmt/core.h>

#include <cstdlib>

namespace client::audio {

std::string_view to_string(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return "F32";
        case SampleFormat::I16: return "I16";
        case SampleFormat::U16: return "U16";
        case SampleFormat::Other: return "Other";
    }
    // Reached only by a value outside the named enumerators.
    return "Other";
}

std::string buffer_size_name(BufferSize size) {
    // Only an empty optional means the default; a size of 0 prints "Fixed(0)".
    return size ? fmt::format("Fixed({})", *size) : std::string("Default");
}

void set_env_if_changed(const char* name, const std::string& value) {
    const char* current = std::getenv(name);
    // An unset variable reads as null and is written even when the new value is empty.
    if (current && value == current) return;
    ::setenv(name, value.c_str(), 1);
}

DevicePtr find_device(AudioHost& host, const std::string& wanted, bool (*keep)(const AudioDevice&)) {
    auto list = host.devices();
    if (!list) return nullptr;
    for (const DevicePtr& device : *list) {
        // The filter runs before the name is asked for, and a device whose name cannot be read is
        // passed over, not treated as a failure.
        if (!device || !keep(*device)) continue;
        auto name = device->name();
        if (name && *name == wanted) return device;
    }
    return nullptr;
}

}  // namespace client::audio
