#pragma once
// Ogg/Vorbis encoding of mono clips with a fixed stream serial, so that the
// same samples always give the same bytes.
#include <cstdint>
#include <span>
#include <vector>

namespace datagen {

// `quality` is the encoder's VBR quality, -0.1 to 1.
std::vector<std::uint8_t> encode_ogg_vorbis_mono(std::span<const float> samples, long sample_rate, float quality);

}  // namespace datagen
