/*
 * Sorts pitch angles into buckets, names the buckets and adds up step lengths.
 */
#include "client/test_input/test_scenario.hpp"

namespace client::test_input {

std::string_view name(PitchBucket bucket) { return variant_names(bucket)[std::size_t(bucket)]; }

PitchBucket pitch_bucket(float pitch_rad) {
    if (pitch_rad <= -0.35f) return PitchBucket::Up;
    if (pitch_rad >= 0.35f) return PitchBucket::Down;
    return PitchBucket::Level;
}

std::uint32_t TestScenario::duration_ticks() const {
    std::uint32_t ticks = 0;
    // A step of 0 adds nothing here, though it plays one tick.
    for (const InputFrame& f : frames) ticks += f.duration_ticks;
    return ticks;
}

// 384 ticks give 2.0.
float TestScenario::duration_seconds() const { return float(duration_ticks()) / 192.0f; }

}  // namespace client::test_input
