/*
 * Holds delayed sounds in an unsorted vector and spawns them once their instant has come. Since
 * nothing orders the entries by time, start_due scans the whole queue on each call, and each due
 * sound leaves the queue before it is spawned.
 */
#include "client/audio/scheduled_audio.hpp"

#include <chrono>

#include "client/audio/spawning.hpp"
#include "foundation/log/log.hpp"

namespace client {

namespace {
constexpr std::string_view LOG = "client::scheduled_audio";
}

void ScheduledAudio::schedule(ScheduledSound sound, quarn::Instant now) {
    if (queue.size() >= MAX_SCHEDULED_SOUNDS) queue.erase(queue.begin());
    if (quarn::log::enabled(quarn::log::Level::Debug)) {
        // An instant already past is logged as a delay of 0.
        const double delay = sound.play_at > now ? std::chrono::duration<double>(sound.play_at - now).count() : 0.0;
        quarn::log::debug(LOG, "[FLYBY-SCHEDULE] tag={} delay={:.3f}s gain={:.2f} pitch={:.2f} pos=({:.1f},{:.1f},{:.1f})",
                          sound.tag, delay, sound.gain, sound.pitch, sound.position.x, sound.position.y,
                          sound.position.z);
    }
    queue.push_back(std::move(sound));
}

void ScheduledAudio::start_due(quarn::Scene& scene, SoundTracker& tracker, quarn::Instant now) {
    std::size_t i = 0;
    while (i < queue.size()) {
        if (queue[i].play_at > now) {
            ++i;
            continue;
        }
        ScheduledSound due = std::move(queue[i]);
        // The last entry fills the gap and i stays put, so that entry is tested next: with A, B, C
        // and A due, C moves to slot 0 and is checked before B. The test avoids moving an entry
        // onto itself.
        if (i + 1 != queue.size()) queue[i] = std::move(queue.back());
        queue.pop_back();
        quarn::log::debug(LOG, "[FLYBY-FIRE] tag={} pos=({:.1f},{:.1f},{:.1f}) gain={:.2f}", due.tag, due.position.x,
                          due.position.y, due.position.z, due.gain);
        if (due.spatial)
            audio::spawn_3d(scene, tracker, due.sound_class, std::move(due.buffer), due.position, due.gain, due.pitch);
        else
            audio::spawn_2d(scene, tracker, due.sound_class, std::move(due.buffer), due.gain);
    }
}

}  // namespace client
