/*
 * Keeps the list of contexts under the engine's lock and takes a context's own lock only inside
 * it, the order a render uses too; a caller already holding a context's lock would reverse that
 * order and could deadlock.
 */
#include "sound/sound_engine.hpp"

#include <algorithm>

namespace quarn_sound {

SoundEngine SoundEngine::without_device() {
    SoundEngine e;
    e.inner_ = std::make_shared<quarn::TimedMutex<engine::State>>();
    return e;
}

quarn::TimedMutex<engine::State>::Guard SoundEngine::state() const { return inner_->lock(); }

void SoundEngine::add_context(SoundContext context) const {
    auto guard = state();
    // Set before the context joins the list, so no render sees it with an outdated flag.
    context.state()->unheard = guard->unheard;
    guard->contexts.push_back(std::move(context));
}

void SoundEngine::set_unheard(bool unheard) const {
    auto guard = state();
    guard->unheard = unheard;
    for (const SoundContext& context : guard->contexts) context.state()->unheard = unheard;
}

void SoundEngine::remove_context(const SoundContext& context) const {
    auto guard = state();
    auto& list = guard->contexts;
    auto it = std::find_if(list.begin(), list.end(), [&](const SoundContext& c) { return c.same_as(context); });
    if (it != list.end()) list.erase(it);
}

}  // namespace quarn_sound
