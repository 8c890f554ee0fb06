#pragma once
// The generated per-sound table: one entry per sound file, ordered by the
// stem's length and then its bytes.
#include <cstddef>
#include <string_view>

namespace client::audio_gains {

struct GainEntry {
    std::string_view stem;
    float gain;
    float peak_dbfs;
};

extern const GainEntry GAIN_ENTRIES[];
extern const std::size_t GAIN_ENTRY_COUNT;

}  // namespace client::audio_gains
