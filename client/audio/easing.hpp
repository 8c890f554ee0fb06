#pragma once
// How a map zone's weight grows towards its centre.
#include <cstdint>
#include <string_view>

namespace client {

enum class Easing : std::uint8_t { Soft, Medium, Hard, Instant, Default };

constexpr std::string_view to_string(Easing e) {
    switch (e) {
        case Easing::Soft: return "Soft";
        case Easing::Medium: return "Medium";
        case Easing::Hard: return "Hard";
        case Easing::Instant: return "Instant";
        case Easing::Default: return "Default";
    }
    return "?";
}

// u in [0, 1] eased; Default gives u unchanged (callers weigh it apart).
constexpr float ease(Easing e, float u) {
    switch (e) {
        case Easing::Soft: return u * u * (3.0f - 2.0f * u);
        case Easing::Medium: return u;
        case Easing::Hard: return u * u;
        case Easing::Instant: return u > 0.0f ? 1.0f : 0.0f;
        case Easing::Default: return u;
    }
    return u;
}

}  // namespace client
