#pragma once
// The engine's scenes. Each live scene's sound context is registered with
// the sound engine; a removed scene waits on the destruction list until the
// next full script pass finishes its scripts and destroys it.
#include <utility>
#include <vector>

#include "engine/scene/scene.hpp"
#include "foundation/pool/object_pool.hpp"
#include "sound/sound_engine.hpp"

namespace quarn {

class SceneContainer {
public:
    using Handle = PoolHandle<Scene>;

    explicit SceneContainer(quarn_sound::SoundEngine sound_engine) : sound_engine_(std::move(sound_engine)) {}

    // The engine the scenes' sound contexts are registered with.
    const quarn_sound::SoundEngine& sound_engine() const { return sound_engine_; }

    Handle add(Scene scene);
    // A handle that names no live scene stops the program with
    // "The handle must be valid!".
    void remove(Handle handle);

    bool is_valid_handle(Handle handle) const { return pool_.is_valid_handle(handle); }
    Scene* try_get(Handle handle) { return pool_.try_borrow(handle); }
    const Scene* try_get(Handle handle) const { return pool_.try_borrow(handle); }
    Scene& operator[](Handle handle) { return pool_.borrow(handle); }

    // Live scenes with their handles, in index order.
    auto pairs() { return pool_.pairs(); }
    auto pairs() const { return pool_.pairs(); }
    std::vector<Handle> handles() const;

    const std::vector<std::pair<Handle, Scene>>& destruction_list() const { return destruction_list_; }
    std::vector<std::pair<Handle, Scene>> take_destruction_list() { return std::exchange(destruction_list_, {}); }

private:
    ObjectPool<Scene> pool_;
    quarn_sound::SoundEngine sound_engine_;
    std::vector<std::pair<Handle, Scene>> destruction_list_;
};

}  // namespace quarn
