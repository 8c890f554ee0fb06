#include "engine/core/scene_container.hpp"

namespace quarn {

SceneContainer::Handle SceneContainer::add(Scene scene) {
    sound_engine_.add_context(scene.graph.sound_context());
    return pool_.spawn(std::move(scene));
}

void SceneContainer::remove(Handle handle) {
    sound_engine_.remove_context(pool_.borrow(handle).graph.sound_context());
    destruction_list_.emplace_back(handle, pool_.free(handle));
}

std::vector<SceneContainer::Handle> SceneContainer::handles() const {
    std::vector<Handle> out;
    for (const auto& [handle, scene] : pool_.pairs()) out.push_back(handle);
    return out;
}

}  // namespace quarn
