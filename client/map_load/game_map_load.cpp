// The client's pass over a freshly loaded map, one named step after another
// in their fixed order.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/audio/ambient_sounds.hpp"
#include "client/audio/bomb_beep.hpp"
#include "client/effects/round_reset.hpp"
#include "client/core/game_struct.hpp"
#include "client/game_bomb/sky_labels.hpp"
#include "client/map_load/custom_shaders.hpp"
#include "client/map_load/glb_lights.hpp"
#include "client/map_load/map_lights.hpp"
#include "client/map_load/map_materials.hpp"
#include "client/map_load/map_sites.hpp"
#include "client/map_load/site_labels.hpp"
#include "client/util/math_constants.hpp"
#include "client/presentation/area_overlay.hpp"
#include "client/probes/capture_ibl.hpp"
#include "client/probes/hdri_probes.hpp"
#include "client/audio/sound_preload.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/update_switches.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/glass.hpp"
#include "game/scene_loader.hpp"
#include "game/scene_util.hpp"

namespace client::game_struct {
namespace {

constexpr std::string_view LOG_GAME_MAP_LOAD = "client::game_map_load";

using NodeHandle = quarn::PoolHandle<quarn::Node>;

void hide_all(quarn::Graph& graph, const std::vector<NodeHandle>& nodes) {
    for (const NodeHandle h : nodes)
        if (quarn::Node* node = graph.try_get(h)) node->base_mut().set_visibility(false);
}

void refresh(quarn::Graph& graph) {
    graph.update_global_transform_recursively(graph.root());
    graph.update_enabled_flag_recursively(graph.root());
    graph.update_visibility_recursively(graph.root());
}

}  // namespace

void Game::finish_map_load_for_client(quarn::SceneContainer& scenes, quarn::ResourceHub& resources,
                                      const std::string& path) {
    // 1: the pending load.
    if (!pending_map_load)
        quarn::stop(fmt::format("FATAL: finish_map_load_for_client called for '{}' with no pending_map_load — caller "
                                "skipped begin_map_load_for_client",
                                path));
    auto model = std::move(*pending_map_load);
    pending_map_load.reset();
    // 2: the shared loader.
    quarn::Scene& s = scenes[scene];
    quarn::Graph& graph = s.graph;
    const game::LoadedMapHandles handles = game::scene_loader::finish_map_load(s, std::move(model), path);
    // Nobody reads the ray statistics of a window nobody sees: its bot's
    // many rays a tick spare their two clock reads each.
    graph.physics().time_ray_casts = !unseen_window;
    // 3, 4.
    game::scene_util::sanitize_tangents_in_subtree(graph, handles.map_root);
    map_root = handles.map_root;
    // 5: the tables the rays, zone tests and plants read.
    surface_colliders.clear();
    for (const auto& [collider, material] : handles.collider_materials) surface_colliders.emplace(collider, material);
    wallbang_softness.clear();
    for (const auto& [collider, softness] : handles.wallbang_softness) wallbang_softness.emplace(collider, softness);
    // 6.
    glass_registry = GlassRegistry::from_loaded_handles(handles);
    // The last map's effects go with it, and its broken pane ids: a reload
    // of the same map reuses them, and the next round start may be a whole
    // warmup away.
    round_reset::reset_round_visuals(*this, s);
    // 7: the breakable-glass look.
    const custom_shaders::LoadedShader glass_shader = custom_shaders::load_or_stand_in("glass_window");
    {
        const auto glass = quarn::MaterialResource::new_embedded(quarn::MaterialAsset(glass_shader.shader));
        for (const NodeHandle h : handles.glass_window_breakable_mesh_handles) {
            quarn::Node* node = graph.try_get(h);
            quarn::Mesh* mesh = node ? node->cast<quarn::Mesh>() : nullptr;
            if (!mesh) continue;
            mesh->set_render_path(quarn::RenderPath::Forward);
            mesh->base.set_cast_shadows(false);
            mesh->base.set_frustum_culling(false);
            for (quarn::Surface& surface : mesh->surfaces_mut()) surface.material.set(glass);
        }
    }
    // 8: the map subtree pass.
    {
        std::vector<NodeHandle> stack{map_root};
        while (!stack.empty()) {
            const NodeHandle h = stack.back();
            stack.pop_back();
            quarn::Node* node = graph.try_get(h);
            if (!node) continue;
            const auto& children = node->base().children();
            stack.insert(stack.end(), children.begin(), children.end());
            if (node->base().name().view().find("shadow_blocker_glass_window_breakable") != std::string_view::npos)
                node->base_mut().set_visibility(false);
            node->base_mut().set_frustum_culling(false);
        }
    }
    // 9: the collider handles.
    map_collision_body = handles.concrete_body;
    map_collision_bodies = handles.static_bodies;
    kill_zone_collider =
        handles.kill_zone_colliders.empty() ? NodeHandle{} : handles.kill_zone_colliders.front().transmute<Node>();
    bomb_zone_red_collider = handles.bomb_zone_red_collider.transmute<Node>();
    bomb_zone_blue_collider = handles.bomb_zone_blue_collider.transmute<Node>();
    invisible_collider = handles.invisible_collider.transmute<Node>();
    // 10: the callout areas; the old map's overlay goes.
    game_areas::take_map_areas(*this, graph, handles.area_callouts);
    // 11: the punctual lights and the sun among them.
    const std::vector<glb_lights::LightInfo> lights = glb_lights::read_map_lights(path);
    const std::optional<glb_lights::SunConfig> sun_config = glb_lights::choose_sun(lights);
    // 12: spawn points.
    map_sites::collect_spawns(graph, map_root, spawns_red, spawns_blue);
    // 13: marker nodes.
    for (const auto* list : {&handles.spawn_nodes, &handles.area_nodes})
        for (const NodeHandle h : *list)
            if (graph.is_valid_handle(h)) graph.remove_node(h);
    for (const auto* list : {&handles.bomb_markers, &handles.invisible_col_meshes, &handles.kill_zone_meshes,
                             &handles.bomb_zone_red_meshes, &handles.bomb_zone_blue_meshes})
        hide_all(graph, *list);
    // 14.
    refresh(graph);
    // 15: bomb sites, their order, the scenario's site markers, the spawn
    // areas. Their outlines lie on the ground the physics world knows: the
    // map's colliders reach it in a sync of their own, without a step.
    {
        quarn::GraphUpdateSwitches sync_only;
        sync_only.only_nodes.emplace();
        sync_only.step_physics = false;
        sync_only.step_physics2d = false;
        sync_only.advance_physics = false;
        sync_only.remove_dead_nodes = false;
        graph.update(glm::vec2(0.0f), 0.0f, std::move(sync_only));
    }
    std::optional<PoolHandle<Collider>> invisible;
    if (handles.invisible_collider.is_some()) invisible = handles.invisible_collider;
    const auto outline = [&](const glm::vec3& min, const glm::vec3& max, quarn::Color colour) {
        const float ground = game_bomb::ground_under_zone(graph, min, max, invisible).value_or(min.y);
        return game_bomb::create_plant_zone_outline(graph, min, max, ground, colour);
    };
    for (const bool blue : {false, true}) {
        for (const NodeHandle h : blue ? handles.bomb_zone_blue_meshes : handles.bomb_zone_red_meshes) {
            const quarn::Node* node = graph.try_get(h);
            if (!node) continue;
            const quarn::BoundingBox box = (*node)->world_bounding_box();
            (blue ? bomb_zone_blue_positions : bomb_zone_red_positions).push_back((box.min + box.max) / 2.0f);
            (blue ? bomb_zone_blue_indicators : bomb_zone_red_indicators)
                .push_back(outline(box.min, box.max, map_sites::kSiteOutline));
        }
    }
    map_sites::sort_sites(bomb_zone_red_positions);
    map_sites::sort_sites(bomb_zone_blue_positions);
    for (const auto* spawns : {&spawns_red, &spawns_blue})
        if (auto box = map_sites::spawn_area(*spawns))
            spawn_markers.push_back(outline(box->min, box->max, map_sites::kSpawnOutline));
    // 16: sky labels, then one label update; a scripted run hears of each
    // bomb-site marker.
    const std::vector<map_sites::LabelPlan> label_plans =
        map_sites::plan_labels(bomb_zone_red_positions, bomb_zone_blue_positions, spawns_red, spawns_blue);
    if (test_player)
        for (const map_sites::LabelPlan& plan : label_plans)
            if (!plan.is_spawn) record_event(*test_player, test_event::SiteMarker{plan.base, plan.position()});
    site_labels::create_labels(*this, graph, label_plans);
    // 17: what the material conversion goes over.
    std::vector<NodeHandle> conversion = handles.collision_meshes;
    conversion.insert(conversion.end(), handles.no_col_meshes.begin(), handles.no_col_meshes.end());
    // 18: ambience.
    ambient_sounds = ambient_sounds::load(std::move(ambient_sounds), s, map_root, resources);
    // 19: the previous reflection probes go with the probe load below.
    // 20: the map folder.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        quarn::stop(fmt::format(
            "FATAL: map path '{}' has no parent directory; expected `data/maps/<name>/map_baked.glb` layout", path));
    // 21: reflection probes.
    hdri_probes = hdri_probes::load(std::move(hdri_probes), s, map_root, path);
    // 22: the probe-capture trigger.
    if (auto capture = capture_ibl::trigger(config, hdri_probes, folder)) capture_ibl_state = std::move(capture);
    // 23: the match's sounds, then the bomb beep track.
    game_map_load::preload_match_sounds(resources, preloaded_sound_buffers);
    bomb_beep_track = bomb_beep::build_bomb_beep_track(resources);
    // 24: custom-shader meshes.
    custom_shaders::AppliedShaders shaders = custom_shaders::apply_to_map(graph, map_root, services.clock->now());
    // The panes' shader is read apart from the map's; a stand-in for it joins
    // them, so that the reload that mends the file reaches the panes too.
    if (glass_shader.from == custom_shaders::LoadedShader::From::StandIn)
        shaders.cache.shaders_by_stem.emplace("glass_window", glass_shader.shader);
    custom_shaders = std::move(shaders.system);
    // 25: sky domes and foliage.
    map_materials::convert_sky_domes(graph, handles.sky_dome_meshes);
    foliage_materials = map_materials::collect_foliage_materials(graph, map_root);
    // 26: the sun.
    const map_lights::Sun sun = map_lights::create_sun(graph, sun_config);
    sun_dir = sun.dir;
    // 27: lamps. The lights go under the map root so that the next map's
    // load removes them with it (the root stands at the origin).
    const map_lights::LampCounts lamps = map_lights::create_lamps(graph, lights);
    for (const NodeHandle h : lamps.nodes) graph.link_nodes(h, map_root);
    graph.link_nodes(sun.node, map_root);
    refresh(graph);
    // 28: shadow blockers and the map-wide shader.
    const quarn::ShaderResource map_default = shaders.cache.get_or_load_shader("map_default");
    const quarn::ShaderResource blocker = shaders.cache.get_or_load_shader("shadow_blocker");
    map_materials::configure_shadow_blockers(graph, map_root, blocker);
    custom_shaders->shaders_by_stem = shaders.cache.shaders_by_stem;
    map_default_materials =
        map_materials::convert_to_map_default(graph, conversion, map_default, sun.material_direction(),
                                              sun.material_color())
            .materials;
    sun_color_linear = glm::vec3(sun.color[0], sun.color[1], sun.color[2]) / 255.0f;
    // 29: the sun push (the viewmodels' cached sun comes with them), then
    // the completion (the viewmodel's render-path sample comes with it).
    map_materials::push_sun(graph, sun.material_direction(), sun.material_color());
    for (Viewmodel* vm : {&viewmodel, &offhand_viewmodel}) {
        vm->cached_sun_dir = sun.material_direction();
        vm->cached_sun_color = sun.material_color();
    }
    quarn::log::info(LOG_GAME_MAP_LOAD, "Map loaded: {} red spawns, {} blue spawns, {} collision meshes", spawns_red.size(),
                     spawns_blue.size(), handles.collision_meshes.size());
    if (test_player) {
        if (const auto path_name = Viewmodel::current_mesh_render_path_name(viewmodel.weapon_model, graph))
            record_event(*test_player, test_event::ViewmodelRenderPath{"after_map_load", std::string(*path_name)});
    }
    const glm::vec3 feet = player.state.position;
    if (quarn::Node* eye = graph.try_get(camera)) {
        const glm::vec3 at = feet + glm::vec3(0.0f, 1.8f, 0.0f);
        if (*eye->base().local_transform().position() != at) eye->base_mut().local_transform_mut().set_position(at);
    }
    quarn::log::info(LOG_GAME_MAP_LOAD, "Initial player yaw {:.0f} deg at [{:.1f}, {:.1f}, {:.1f}]", player.state.yaw * kDegrees,
                     feet.x, feet.y, feet.z);
    map_loaded = true;
    current_map_path = path;
}

}  // namespace client::game_struct
