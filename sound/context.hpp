#pragma once
// A sound context: the sources and listener of one scene, shared with the
// audio output thread behind the context's own mutex. Only the part the
// engine core needs exists so far.
#include <chrono>
#include <memory>

#include "foundation/pool/object_pool.hpp"
#include "foundation/sync/timed_mutex.hpp"
#include "sound/source.hpp"

namespace quarn_sound {

namespace context {

struct State {
    bool paused = false;
    // How long the last render took.
    std::chrono::nanoseconds render_duration{0};
    // The stored form then leaves the sources out.
    bool skip_sources = false;
    quarn::ObjectPool<SoundSource> sources;
    Listener listener;
};

}  // namespace context

class SoundContext {
public:
    // A fresh, unpaused context.
    static SoundContext create();

    // Holds the context's mutex until the guard goes; stops with
    // "lock timeout" when it is not obtained within the lock limit.
    quarn::TimedMutex<context::State>::Guard state() const;

    // Whether both handles name the same context object.
    bool same_as(const SoundContext& other) const { return inner_ == other.inner_; }

private:
    std::shared_ptr<quarn::TimedMutex<context::State>> inner_;
};

}  // namespace quarn_sound
