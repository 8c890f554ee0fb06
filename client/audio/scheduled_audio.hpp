#pragma once
// Sounds that start a little after the event that causes them: a bounded
// queue of (instant, sound) that the sound step starts once due.
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "client/audio/sound_class.hpp"
#include "engine/core/clock.hpp"
#include "sound/buffer/sound_buffer.hpp"

namespace quarn {
class Scene;
}

namespace client {

struct ScheduledSound {
    quarn::Instant play_at;
    glm::vec3 position{0.0f};
    SoundClass sound_class = SoundClass::Ui;
    quarn_sound::SoundBufferResource buffer;
    float gain = 1.0f;
    double pitch = 1.0;
    // False: a 2D sound.
    bool spatial = true;
    // Static text for the log.
    std::string_view tag;

    template <class V>
    void describe(V& v) {
        v.field("position", position);
        v.field("class", sound_class);
        v.field("gain", gain);
        v.field("pitch", pitch);
        v.field("spatial", spatial);
        v.field("tag", tag);
    }
};

inline constexpr std::size_t MAX_SCHEDULED_SOUNDS = 256;

struct ScheduledAudio {
    // Insertion order, disturbed by starting (the last entry takes the
    // started one's slot).
    std::vector<ScheduledSound> queue;

    // Appends; at the limit the front entry is dropped first. `now` only
    // dates the log line.
    void schedule(ScheduledSound sound, quarn::Instant now);
    // Starts every entry due at `now` (3D or 2D by `spatial`).
    void start_due(quarn::Scene& scene, SoundTracker& tracker, quarn::Instant now);

    template <class V>
    void describe(V& v) {
        v.field("queue", queue);
    }
};

}  // namespace client
