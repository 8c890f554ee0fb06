/*
 * Groups slow frames into spells, so that a long bad stretch gives a few log lines. Only the frame
 * that opens a spell returns true. Two tallies run side by side, one for the spell and one
 * restarted each TALLY_PERIOD.
 */
#include "client/core/slow_frame_report.hpp"

#include <algorithm>

#include "foundation/log/log.hpp"

namespace client {

bool SlowFrameReport::frame(quarn::Instant now, std::optional<float> slow_ms) {
    const bool starts = !in_spell_ && slow_ms;
    if (!in_spell_) {
        if (!starts) return false;
        in_spell_ = true;
        spell_ = Tally{now};
        minute_ = Tally{now};
    }
    spell_.add(slow_ms);
    minute_.add(slow_ms);
    // Set before the calm test, so a new spell is not ended by the time left from an earlier one.
    if (slow_ms) last_slow_ = now;
    if (now - last_slow_ >= CALM) {
        quarn::log::warn("client", "[SLOW_FRAME] frames back to normal: {} of {} frames over {:.0f} s were slow, worst gap {:.1f}ms",
                         spell_.slow, spell_.frames, quarn::as_secs_f32(now - spell_.start), spell_.worst_ms);
        in_spell_ = false;
    } else if (now - minute_.start >= TALLY_PERIOD) {
        quarn::log::warn("client",
                         "[SLOW_FRAME] frames still slow: {} of {} frames in the last minute, worst gap {:.1f}ms "
                         "(each in the log file)",
                         minute_.slow, minute_.frames, minute_.worst_ms);
        minute_ = Tally{now};
    }
    return starts;
}

// Readings of 40, none and 55 give three frames, two slow, worst 55.
void SlowFrameReport::Tally::add(std::optional<float> slow_ms) {
    ++frames;
    if (!slow_ms) return;
    ++slow;
    worst_ms = std::max(worst_ms, *slow_ms);
}

}  // namespace client
