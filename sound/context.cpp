#include "sound/context.hpp"

namespace quarn_sound {

SoundContext SoundContext::create() {
    SoundContext c;
    c.inner_ = std::make_shared<quarn::TimedMutex<context::State>>();
    return c;
}

quarn::TimedMutex<context::State>::Guard SoundContext::state() const { return inner_->lock(); }

}  // namespace quarn_sound
