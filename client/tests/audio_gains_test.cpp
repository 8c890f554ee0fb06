// The generated gain table against the sound files it was measured from,
// its stated rows, and the stop for unknown stems.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "client/audio/audio_gains.hpp"
#include "foundation/log/fatal.hpp"
#include "sound/buffer/generic_buffer.hpp"
#include "sound/decoder/data_source.hpp"

namespace client::audio_gains {
namespace {

// Checks the generated gain and peak tables in three ways: by measuring every listed sound file
// again, by comparing some rows with fixed numbers, and by asking for stems that do not exist. The
// rows come from the list under the datagen tools, so a sound added there is measured here without
// further code. The measuring test needs the sound files under the working folder; the other two
// read none.
struct Row {
    const char* folder;
    const char* stem;
    int target_db;
};
// Keeps three of the five columns. The listed peak is dropped on purpose here, since the test
// takes the peak from the file itself. The comma at the end turns each line of the list into one
// array element.
#define SOUND_STEM(folder, stem, target, kind, peak) Row{folder, stem, target},
constexpr Row ROWS[] = {
#include "tools/datagen/sound/sound_stems.def"
};
#undef SOUND_STEM

TEST(AudioGains, EveryGainFollowsFromItsFilesPeakAndTarget) {
    // Fixes the length of the list, so adding or removing a sound means changing this number too.
    ASSERT_EQ(std::size(ROWS), 408u);
    for (const Row& row : ROWS) {
        SCOPED_TRACE(row.stem);
        const std::string path = std::string("data/sounds/") + row.folder + "/" + row.stem + ".ogg";
        std::ifstream in(path, std::ios::binary);
        // Ends the whole test at the first missing file, and the path in the message tells which
        // one.
        ASSERT_TRUE(in) << path;
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto buffer = quarn_sound::GenericBuffer::create(quarn_sound::DataSource::from_memory(std::move(bytes)));
        ASSERT_TRUE(buffer.has_value());
        float peak = 0.0f;
        // The largest sample by size, of either sign. It can pass 1, as decoded files may
        // overshoot, and then the peak in decibels is positive.
        for (float v : buffer->samples) peak = std::max(peak, std::abs(v));
        const double p = 20.0 * std::log10(double(peak));
        // The gain that lifts or lowers the peak to the target. A target of -1 and a peak of -2.49
        // give 10^(1.49 / 20) = 1.1871. It is rounded to four decimals, like the table.
        const double gain = std::round(std::pow(10.0, (row.target_db - p) / 20.0) * 10000.0) / 10000.0;
        // Exact comparison works because the rounding is done in double before the value becomes a
        // float.
        EXPECT_EQ(audio_gain(row.stem), float(gain));
        EXPECT_EQ(audio_peak_dbfs(row.stem), float(std::round(p * 10000.0) / 10000.0));
        // This file peaks near -41 dB, so reaching its target takes a gain of more than 6; every
        // other stem has to stay at 2 or below.
        if (std::string_view(row.stem) != "rain_light") {
            EXPECT_LE(audio_gain(row.stem), 2.0f);
        }
    }
}

TEST(AudioGains, StatedRowsAreMetWithinSixPerMille) {
    const struct {
        const char* stem;
        float gain;
        float peak;
    } rows[] = {
        {"sniper_a1", 0.6266f, 1.0597f},          {"hegrenade-3", 1.0219f, -0.1883f},
        {"limb6", 1.1871f, -2.4900f},        {"kill_bass", 0.1758f, 3.0976f},
        {"headshot_dink", 0.1688f, -0.5462f}, {"c4_beep1", 0.7203f, -11.1501f},
        {"zoom", 1.3028f, -12.2977f},        {"rifle_c_forearm", 0.0425f, 2.4355f},
        {"rain_light", 6.6371f, -41.4396f},  {"concrete_step2", 0.2714f, -4.6738f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stem);
        // The tolerance grows with the gain: about 0.04 for `rain_light` and 0.0016 for
        // `concrete_step2`. The 0.05 dB allowed on the peak is nearly the same ratio.
        EXPECT_NEAR(audio_gain(r.stem), r.gain, r.gain * 0.006f);
        EXPECT_NEAR(audio_peak_dbfs(r.stem), r.peak, 0.05f);
    }
    // Above 4: refused by the spawning checks if ever handed over unchanged.
    EXPECT_GT(audio_gain("rain_light"), 4.0f);
}

TEST(AudioGains, UnknownStemsStopWithTheirText) {
    // Without this the first unknown stem would end the test program and not reach the catch
    // below.
    quarn::ScopedFatalThrow fatal;
    const struct {
        // A stem must match exactly: other letter case, a file ending or a folder in front all
        // count as unknown.
        std::string_view stem;
        std::string text;
    } cases[] = {
        {"SNIPER_A1", "audio_gain: unknown sound stem \"SNIPER_A1\" — add the .ogg to data/sounds/ or fix the caller"},
        {"sniper_a1.ogg", "audio_gain: unknown sound stem \"sniper_a1.ogg\" — add the .ogg to data/sounds/ or fix the caller"},
        {"", "audio_gain: unknown sound stem \"\" — add the .ogg to data/sounds/ or fix the caller"},
        {"weapons/sniper_a1",
         "audio_gain: unknown sound stem \"weapons/sniper_a1\" — add the .ogg to data/sounds/ or fix the caller"},
    };
    for (const auto& c : cases) {
        try {
            audio_gain(c.stem);
            // Reached only if the lookup returned. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no stop for " << c.stem;
        } catch (const quarn::FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    try {
        // The peak lookup stops in the same way but puts its own name in the text, so the message
        // shows which call was wrong.
        audio_peak_dbfs("SNIPER_A1");
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "audio_peak_dbfs: unknown sound stem \"SNIPER_A1\" — add the .ogg to data/sounds/ or fix the caller");
    }
}

}  // namespace
}  // namespace client::audio_gains
