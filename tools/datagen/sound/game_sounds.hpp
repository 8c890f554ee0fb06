#pragma once
// The game's sound files, synthesised: one short mono Ogg/Vorbis clip per
// stem, shaped by its kind and levelled so that its decoded peak sits at
// the asked level.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datagen {

enum class SoundKind { Blast, Click, Impact, Step, Flyby, Tone, Ambience };

struct SoundStem {
    std::string_view folder;
    std::string_view stem;
    // The level in dBFS the played file's peak is brought to.
    int target_db;
    SoundKind kind;
    // The decoded peak the file must have (within PEAK_TOLERANCE_DB); NaN
    // when none is asked and the file is made to peak near its target.
    float peak_dbfs;
};

inline constexpr float PEAK_TOLERANCE_DB = 0.05f;

// The 408 rows, in table order.
std::span<const SoundStem> sound_stems();

// "sounds/<folder>/<stem>.ogg", relative to the data folder.
std::string sound_path(const SoundStem& s);

std::vector<std::uint8_t> build_game_sound(const SoundStem& s);

// The largest absolute sample of the decoded file, linear; nothing when the
// bytes do not decode.
std::optional<float> decoded_sample_peak(std::span<const std::uint8_t> bytes);

}  // namespace datagen
