/*
 * Wraps the native sound context: construction switches source storage off, cloning puts a deep
 * copy into a new wrapper, and removal logs only a source it really freed.
 */
#include "engine/scene/graph/sound_context.hpp"

#include <fmt/format.h>

#include "foundation/log/log.hpp"

namespace quarn::sound {

SoundContext::SoundContext() : native_(quarn_sound::SoundContext::create()) {
    native_.state()->serialization_options.skip_sources = true;
}

SoundContext SoundContext::deep_clone() const {
    SoundContext copy;
    // Replaces the context the constructor just made.
    copy.native_ = native_.deep_clone();
    return copy;
}

void SoundContext::remove_sound(PoolHandle<quarn_sound::SoundSource> source, std::string_view node_name) {
    auto state = native_.state();
    if (!state->sources.try_free(source)) return;
    EngineLog::info(fmt::format("Native sound source was removed for node: {}", node_name));
}

}  // namespace quarn::sound
