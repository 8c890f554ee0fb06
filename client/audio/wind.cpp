// The smoothed speed that drives the wind: quick to rise, slow to settle
// after small slow-downs, nearly instant after a hard stop.
#include <algorithm>

#include "client/audio/audio_assert.hpp"
#include "client/audio/audio_types.hpp"

namespace client {

void WindAccumulator::update(float speed, float dt) {
    audio::audio_assert_finite("wind.update.speed", speed);
    audio::audio_assert_finite("wind.update.dt", dt);
    const float s = smoothed_speed;
    const float tau = speed > s ? 0.5f : 1.0f - 0.9f * std::clamp((s - speed - 6.0f) / 6.0f, 0.0f, 1.0f);
    const float k = std::clamp(dt / tau, 0.0f, 1.0f);
    smoothed_speed = s + (speed - s) * k;
    audio::audio_assert_finite("wind.update.smoothed_speed", smoothed_speed);
}

}  // namespace client
