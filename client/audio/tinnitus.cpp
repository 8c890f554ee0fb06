// The smoothed ear ringing of the listener and what it (with the wind) does
// to the game, ambient and reverb buses.
#include <algorithm>
#include <cmath>

#include "client/audio/audio_assert.hpp"
#include "client/audio/audio_types.hpp"
#include "client/audio/sound_class.hpp"

namespace client {

using audio::audio_assert_finite;

void TinnitusAccumulator::set_level(float level) {
    audio_assert_finite("tinnitus.set_level", level);
    target = std::clamp(level, 0.0f, 1.3f);
}

void TinnitusAccumulator::tick(float dt) {
    audio_assert_finite("tinnitus.tick.dt", dt);
    // Rises over tenths of a second, falls almost at once.
    const float tau = target > current ? 0.18f : 0.02f;
    current += (target - current) * (1.0f - std::exp(-dt / tau));
    audio_assert_finite("tinnitus.tick.current", current);
}

TinnitusAccumulator::Applied TinnitusAccumulator::apply(float wind_speed) const {
    Applied a{};
    a.wind_level = std::pow(std::clamp((wind_speed - 20.0f) / 20.0f, 0.0f, 1.0f), 3.0f);
    audio_assert_finite("tinnitus.apply.wind_level", a.wind_level);
    a.active_level = std::clamp((current - threshold) / (1.0f - threshold), 0.0f, 1.0f);
    audio_assert_finite("tinnitus.apply.active_level", a.active_level);
    a.gameplay_gain = (1.0f + (max_duck - 1.0f) * a.active_level) * (1.0f - 0.5f * a.wind_level);
    audio_assert_finite("tinnitus.apply.gameplay_gain", a.gameplay_gain);
    const float ring_cutoff = 22000.0f * std::pow(min_cutoff_hz / 22000.0f, a.active_level);
    const float wind_cutoff = 22000.0f * std::pow(1500.0f / 22000.0f, a.wind_level);
    a.cutoff_hz = std::isnan(ring_cutoff) ? wind_cutoff : std::min(ring_cutoff, wind_cutoff);
    audio_assert_finite("tinnitus.apply.cutoff_hz", a.cutoff_hz);
    // The raw level, not the active one: these ducks start at once.
    const float duck = std::pow(std::max(1.0f - 3.0f * current, 0.0f), 2.0f);
    a.ambient_gain = (1.0f - 0.5f * a.wind_level) * duck;
    audio_assert_finite("tinnitus.apply.ambient_gain", a.ambient_gain);
    a.reverb_gain = 4.5f * duck * volume_scales().reverb;
    audio_assert_finite("tinnitus.apply.reverb_gain", a.reverb_gain);
    return a;
}

}  // namespace client
