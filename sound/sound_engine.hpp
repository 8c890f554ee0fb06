#pragma once
// Shared handle to the sound engine: the ordered list of registered sound
// contexts behind a lock that the audio output thread also takes.
#include <memory>
#include <span>
#include <vector>

#include "foundation/sync/timed_mutex.hpp"
#include "sound/context.hpp"

namespace quarn_sound {

namespace engine {

struct State {
    // Mixed in this order.
    std::vector<SoundContext> contexts;
    // Given to every context, those added later too.
    bool unheard = false;

    // Clears `output` and mixes every context into it, taking each context's
    // lock in turn. Called with the engine locked.
    void render(std::span<StereoFrame> output);
};

}  // namespace engine

class SoundEngine {
public:
    // No output device and no contexts.
    static SoundEngine without_device();

    // Both lock with the lock limit; a timeout stops with "lock timeout".
    quarn::TimedMutex<engine::State>::Guard state() const;
    // An added context takes the engine's `unheard`.
    void add_context(SoundContext context) const;
    // Removes the first entry that is the same context object.
    void remove_context(const SoundContext& context) const;
    // Whether anybody hears or meters the output; unheard, every render only
    // advances the sources.
    void set_unheard(bool unheard) const;

    bool same_as(const SoundEngine& other) const { return inner_ == other.inner_; }

private:
    std::shared_ptr<quarn::TimedMutex<engine::State>> inner_;
};

}  // namespace quarn_sound
