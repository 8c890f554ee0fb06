#include "engine/core/script_processor.hpp"

#include <algorithm>

#include "engine/core/engine.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

bool ScriptProcessor::has_scripted_scene(SceneContainer::Handle scene) const {
    return std::find(registered_scenes_.begin(), registered_scenes_.end(), scene) != registered_scenes_.end();
}

void ScriptProcessor::register_scene(SceneContainer::Handle scene) {
    if (has_scripted_scene(scene)) invariant_failed("a scene must be registered for scripts once, {} already is", scene);
    registered_scenes_.push_back(scene);
}

void ScriptProcessor::handle_scripts(SceneContainer& scenes, std::vector<PluginContainer>&, ResourceHub&,
                                     TaskPoolHandler&, GraphicsContext&, ObjectPool<UiContext>&, float, float,
                                     const InputState&, std::deque<GameErrorContainer>&) {
    // Removed scenes carry no scripts to finish yet; they are destroyed here.
    scenes.take_destruction_list();
    std::erase_if(registered_scenes_, [&](SceneContainer::Handle h) { return !scenes.is_valid_handle(h); });
}

std::vector<SceneContainer::Handle> register_scripted_scenes(Engine& engine) {
    auto handles = engine.scenes.handles();
    for (auto h : handles) {
        if (!engine.script_processor.has_scripted_scene(h)) engine.script_processor.register_scene(h);
    }
    return handles;
}

void ScriptProcessor::handle_os_event(const std::vector<SceneContainer::Handle>&, const OsEvent&) {}

}  // namespace quarn
