#pragma once
// The finite check on every value on its way into the audio engine.
#include <cmath>
#include <string_view>

#include "foundation/log/fatal.hpp"

namespace client::audio {

inline void audio_assert_finite(std::string_view label, float value) {
    if (!std::isfinite(value))
        quarn::invariant_failed("audio: {} = {} (non-finite f32 reaching audio engine — would poison filter / envelope "
                                "state and pin the bus to silence)",
                                label, value);
}

}  // namespace client::audio
