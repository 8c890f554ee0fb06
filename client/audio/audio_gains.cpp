/*
 * Answers both queries by binary search over one constant table, with no state of its own.
 */
#include "client/audio/audio_gains.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "client/audio/audio_gains_table.hpp"
#include "foundation/log/fatal.hpp"

namespace client::audio_gains {

namespace {

// Must match the table's sort order, or the search misses entries: "wind" comes before "alarm"
// because 4 is less than 5.
bool stem_before(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

const GainEntry& find(std::string_view stem, std::string_view operation) {
    const GainEntry* end = GAIN_ENTRIES + GAIN_ENTRY_COUNT;
    const GainEntry* it = std::lower_bound(GAIN_ENTRIES, end, stem,
                                           [](const GainEntry& e, std::string_view s) { return stem_before(e.stem, s); });
    // The search yields the first entry not ordered before the stem, which may be a different one
    // or the end.
    if (it == end || it->stem != stem)
        quarn::invariant_failed("{}: unknown sound stem {:?} — add the .ogg to data/sounds/ or fix the caller", operation,
                                stem);
    return *it;
}

}  // namespace

float audio_gain(std::string_view stem) { return find(stem, "audio_gain").gain; }
float audio_peak_dbfs(std::string_view stem) { return find(stem, "audio_peak_dbfs").peak_dbfs; }

}  // namespace client::audio_gains
