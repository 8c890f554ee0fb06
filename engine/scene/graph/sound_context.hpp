#pragma once
// The scene side of a scene's sound context: the sound engine's context,
// whose sources belong to the scene's sound nodes (they re-create them, so
// the stored form leaves them out). Every access is a short lock shared with
// the audio output thread.
#include <string_view>

#include "foundation/pool/pool_handle.hpp"
#include "sound/context.hpp"

namespace quarn::sound {

class SoundContext {
public:
    // A new engine context with source storage switched off.
    SoundContext();

    // Removes a live source and logs it; a stale or invalid handle does
    // nothing.
    void remove_sound(PoolHandle<quarn_sound::SoundSource> source, std::string_view node_name);

    // A context with an independent copy of the state (sources share their
    // buffers).
    SoundContext deep_clone() const;

    const quarn_sound::SoundContext& native() const { return native_; }
    quarn_sound::SoundContext& native_mut() { return native_; }

private:
    quarn_sound::SoundContext native_;
};

}  // namespace quarn::sound
