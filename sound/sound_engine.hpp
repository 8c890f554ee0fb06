#pragma once
// Shared handle to the sound engine: the ordered list of registered sound
// contexts behind a lock that the audio output thread also takes.
#include <memory>
#include <vector>

#include "foundation/sync/timed_mutex.hpp"
#include "sound/context.hpp"

namespace quarn_sound {

struct SoundEngineState {
    std::vector<SoundContext> contexts;
};

class SoundEngine {
public:
    // No output device and no contexts.
    static SoundEngine without_device();

    // Both lock with the lock limit; a timeout stops with "lock timeout".
    quarn::TimedMutex<SoundEngineState>::Guard state() const;
    void add_context(SoundContext context) const;
    // Removes the first entry that is the same context object.
    void remove_context(const SoundContext& context) const;

    bool same_as(const SoundEngine& other) const { return inner_ == other.inner_; }

private:
    std::shared_ptr<quarn::TimedMutex<SoundEngineState>> inner_;
};

}  // namespace quarn_sound
