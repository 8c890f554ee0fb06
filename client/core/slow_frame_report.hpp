#pragma once
// What the terminal shows of slow frames. On a software renderer nearly
// every frame is slow, and a line for each buries what a player acts on: the
// log file keeps every "[SLOW_FRAME]" line, the terminal gets the first of a
// slow spell, a tally each minute while frames stay slow, and one line when
// they are back to normal.
#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/core/clock.hpp"

namespace client {

class SlowFrameReport {
public:
    // A spell ends after this long without a slow frame.
    static constexpr std::chrono::seconds CALM{10};
    static constexpr std::chrono::seconds TALLY_PERIOD{60};

    // One update at `now`; `slow_ms` is its gap or update time when that was
    // slow. True when this frame's own line is for the terminal too; the
    // tally and the return to normal are written here.
    bool frame(quarn::Instant now, std::optional<float> slow_ms);

private:
    struct Tally {
        quarn::Instant start{};
        std::uint64_t frames = 0;
        std::uint64_t slow = 0;
        float worst_ms = 0.0f;

        void add(std::optional<float> slow_ms);
    };

    bool in_spell_ = false;
    quarn::Instant last_slow_{};
    Tally spell_;
    Tally minute_;
};

}  // namespace client
