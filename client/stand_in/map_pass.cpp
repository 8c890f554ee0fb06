// Until the client's map pass exists: the shared loader builds the map into
// the game scene; lights, probes, custom shaders and the rest come later.
#include "client/ambient_sounds.hpp"
#include "client/core/game_struct.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "game/scene_loader.hpp"

namespace client::game_struct {

void Game::finish_map_load_for_client(quarn::SceneContainer& scenes, quarn::ResourceHub& resources,
                                      const std::string& path) {
    if (!pending_map_load) quarn::stop("finish_map_load_for_client called without a pending map load");
    auto model = std::move(*pending_map_load);
    pending_map_load.reset();
    auto handles = game::scene_loader::finish_map_load(scenes[scene], std::move(model), path);
    map_root = handles.map_root;
    // The tables the local player's rays, zone tests and plants read.
    surface_colliders.clear();
    for (const auto& [collider, material] : handles.collider_materials) surface_colliders.emplace(collider, material);
    wallbang_softness.clear();
    for (const auto& [collider, softness] : handles.wallbang_softness) wallbang_softness.emplace(collider, softness);
    invisible_collider = handles.invisible_collider.transmute<Node>();
    bomb_zone_red_collider = handles.bomb_zone_red_collider.transmute<Node>();
    bomb_zone_blue_collider = handles.bomb_zone_blue_collider.transmute<Node>();
    map_loaded = true;
    current_map_path = path;
    ambient_sounds = ambient_sounds::load(std::move(ambient_sounds), scenes[scene], map_root, resources);
}

std::pair<std::size_t, std::size_t> Game::reload_shaders() { return {0, 0}; }
void Game::tick_capture_ibl(quarn::PluginContext&) {}

}  // namespace client::game_struct
