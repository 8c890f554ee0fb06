#pragma once
// Pieces of the block mixer that callers and tests use on their own.
#include <span>
#include <string_view>

#include "sound/context.hpp"

namespace quarn_sound {

// Frames per mixer block: the HRTF renderer's 4 steps of 513.
inline constexpr std::size_t kHrtfStepFrames = 513;
inline constexpr std::size_t kHrtfSteps = 4;
inline constexpr std::size_t kMixerBlockFrames = kHrtfStepFrames * kHrtfSteps;

// The distance attenuation of `source` at `distance` metres. A radius below
// 1e-6 counts as 1e-6 and a maximum distance below the radius as the
// radius; LinearDistance is clamped to [0, 1].
float distance_gain(DistanceModel model, const SoundSource& source, float distance);

// True when every frame of `bus` is finite. Otherwise the source mixed last
// is silenced (stopped), the first time a source of its name is a warning
// names it and the stage, and the spoiled frames of `bus` are cleared, so one
// bad source never stops or mutes the whole mix.
bool check_bus_accumulation(SoundSource& source, const Listener& listener, std::span<StereoFrame> bus,
                            std::string_view stage);

}  // namespace quarn_sound
