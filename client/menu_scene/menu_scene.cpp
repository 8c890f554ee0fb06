// The home menu's 3D set: built while the main menu shows without a
// connection, torn down when either changes.
#include <array>
#include <utility>
#include <variant>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/map_load/map_lights.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/base_light.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/graph/subtree.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"

namespace client::game_struct {

namespace {

// Builds a small lit stage with a motionless soldier inside the existing game scene, and later
// takes it away again. build_menu_scene hides and silences what already stands in the scene and
// remembers exactly those nodes; teardown_menu_scene uses the lists to undo only that.
// menu_scene_built guards both, so repeated calls do nothing.
constexpr std::string_view LOG_MENU_SCENE = "client::menu_scene";

// Each piece is the same cube stretched by its scale, so the scale gives its size along each axis.
struct SetPiece {
    std::string_view name;
    glm::vec3 scale;
    glm::vec3 position;
    quarn::Color color;
};
constexpr std::array<SetPiece, 3> MESHES{{
    {"MenuFloor", {80.0f, 0.2f, 80.0f}, {0.0f, -0.1f, 0.0f}, {45, 46, 54, 255}},
    {"MenuBackdrop", {220.0f, 90.0f, 0.4f}, {0.0f, 6.0f, -6.0f}, {22, 24, 32, 255}},
    {"MenuSideWall", {0.4f, 90.0f, 90.0f}, {-7.5f, 6.0f, -14.0f}, {30, 33, 42, 255}},
}};

// The lamps all stand at the origin; only the direction sets them apart in space.
struct Lamp {
    std::string_view name;
    glm::vec3 direction;
    quarn::Color color;
    float intensity;
};
constexpr std::array<Lamp, 3> LIGHTS{{
    {"MenuKeyLight", {-0.35f, -0.55f, -0.75f}, {255, 244, 224, 255}, 32.0f},
    {"MenuFillLight", {0.65f, -0.2f, -0.6f}, {150, 175, 210, 255}, 10.0f},
    {"MenuRimLight", {0.2f, -0.35f, 0.9f}, {235, 240, 255, 255}, 52.0f},
}};

// The camera is shared with the match: the build moves it here, and the teardown moves it to
// GAME_EYE with no rotation.
const glm::vec3 MENU_EYE(0.0f, 1.15f, 2.7f);
const glm::quat MENU_LOOK(-0.26426598f, -0.004209040f, 0.9643183f, -0.015358974f);  // (w, x, y, z)
const glm::vec3 GAME_EYE(0.0f, 101.8f, 0.0f);

quarn::BaseBuilder placed(std::string_view name, glm::vec3 position, glm::quat rotation,
                          glm::vec3 scale = glm::vec3(1.0f)) {
    return quarn::BaseBuilder().with_name(name).with_local_transform(quarn::TransformBuilder()
                                                                         .with_local_position(position)
                                                                         .with_local_rotation(rotation)
                                                                         .with_local_scale(scale)
                                                                         .build());
}

// The light's +Y turned onto the direction by the shortest rotation.
quarn::PoolHandle<quarn::Node> make_directional_light(quarn::Graph& graph, std::string_view name, glm::vec3 direction,
                                                  quarn::Color color, float intensity) {
    return quarn::DirectionalLightBuilder(
               quarn::BaseLightBuilder(placed(name, glm::vec3(0.0f), map_lights::up_to(direction)))
                   .with_color(color)
                   .with_intensity(intensity))
        .build(graph);
}

// Does nothing for a handle that no longer resolves, and writes a position or rotation only when
// it differs from the present one.
void place_camera(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> camera, glm::vec3 position, glm::quat rotation) {
    quarn::Node* node = graph.try_get(camera);
    if (!node) return;
    quarn::Transform& t = node->base_mut().local_transform_mut();
    if (*t.position() != position) t.set_position(position);
    if (*t.rotation() != rotation) t.set_rotation(rotation);
}

// The set is framed through the camera's start-up field of view, not the one
// a match left (its field-of-view setting, or a scope).
void frame_set(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> camera) {
    quarn::Node* node = graph.try_get(camera);
    quarn::Camera* eye = node ? node->cast<quarn::Camera>() : nullptr;
    if (!eye) return;
    const auto* perspective = std::get_if<quarn::PerspectiveProjection>(&eye->projection());
    // A default-made projection supplies the start-up value, so there is no second constant to
    // keep in step with the engine.
    const float start_fov = quarn::PerspectiveProjection{}.fov;
    if (!perspective || perspective->fov == start_fov) return;
    // Works on a copy of the present projection, so that only the field of view changes and its
    // other settings stay.
    quarn::PerspectiveProjection framed = *perspective;
    framed.fov = start_fov;
    eye->set_projection(framed);
}

}  // namespace

void Game::build_menu_scene(quarn::PluginContext& context) {
    // A second build would find the earlier set standing, hide it and overwrite the lists of what
    // to bring back.
    if (menu_scene_built) return;
    // Before the plugin's start-up made the game scene there is nothing to
    // build into.
    quarn::Scene* game_scene = context.scenes.try_get(scene);
    if (!game_scene) return;
    // Checked before anything in the scene is changed, since the soldier further down needs its
    // assets.
    if (!character_manager) quarn::stop("character_manager must exist to build the menu scene");
    quarn::Scene& s = *game_scene;
    quarn::Graph& graph = s.graph;
    // The camera sees the set alone. Whatever else stands in the scene goes
    // out of sight until the set goes: a map left loaded by a dropped
    // connection (kept so that a rejoin need not load it again) with its
    // outlines and labels, and anything a match left beside it.
    std::vector<PoolHandle<Node>> hidden;
    // Runs before any part of the set is added, or the set would hide itself. Only direct children
    // of the root are switched off; what hangs below them goes with them.
    for (const PoolHandle<Node> child : graph[graph.root()].base().children()) {
        quarn::Node& node = graph[child];
        // Nodes that were already invisible are not listed, so the teardown does not reveal
        // something the match had hidden.
        if (child == camera || !node.base().visibility()) continue;
        node.base_mut().set_visibility(false);
        hidden.push_back(child);
    }
    // Out of sight is not out of hearing: the map's ambient loops, whose
    // gains stopped with the match's update, would play on under the menu.
    std::vector<PoolHandle<Node>> silenced;
    // The walk only collects the sounds, since it hands out constant nodes; they are disabled in
    // the loop after it. Sounds already disabled are left off the list, so they stay off after the
    // teardown.
    for (const PoolHandle<Node> top : hidden)
        quarn::walk_subtree(graph, top, [&](PoolHandle<Node> h, const quarn::Node& n) {
            if (n.cast<quarn::sound::Sound>() && n.base().is_enabled()) silenced.push_back(h);
        });
    for (const PoolHandle<Node> h : silenced) graph[h].base_mut().set_enabled(false);
    std::vector<PoolHandle<Node>> nodes;
    // One cube serves all three meshes; each gets its own material for its colour.
    const auto cube = quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::mat4(1.0f)));
    for (const SetPiece& piece : MESHES) {
        quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
        (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(piece.color));
        std::vector<quarn::Surface> surfaces;
        surfaces.emplace_back(cube, quarn::MaterialResource::new_embedded(std::move(material)));
        const auto node = quarn::MeshBuilder(placed(piece.name, piece.position, glm::quat(1, 0, 0, 0), piece.scale))
                              .with_surfaces(std::move(surfaces))
                              .build(graph);
        if (auto* mesh = graph[node].cast<quarn::Mesh>()) mesh->set_render_path(quarn::RenderPath::Deferred);
        nodes.push_back(node);
    }
    {
        // The earlier lighting is not saved: the teardown writes its own fixed values instead.
        auto& options = s.rendering_options.get_mut();
        options.ambient_lighting_color = quarn::Color{140, 148, 180, 255};
        options.environment_lighting_source = quarn::EnvironmentLightingSource::AmbientColor;
    }
    for (const Lamp& lamp : LIGHTS)
        nodes.push_back(make_directional_light(graph, lamp.name, lamp.direction, lamp.color, lamp.intensity));
    // Stands at z -3.2, between the soldier at the origin and the backdrop at z -6, well within
    // its radius of 16.
    nodes.push_back(quarn::PointLightBuilder(quarn::BaseLightBuilder(placed("MenuBackdropGlow", {1.1f, 2.0f, -3.2f},
                                                                             glm::quat(1, 0, 0, 0)))
                                                 .with_color(quarn::Color{255, 226, 190, 255})
                                                 .with_intensity(18.0f)
                                                 .with_scatter(glm::vec3(0.03f)))
                        .with_radius(16.0f)
                        .with_shadow_bias(0.025f)
                        .build(graph));

    // Spawned after the hiding loop, so the soldier is not among the hidden nodes.
    CharacterInstance rig = CharacterInstance::spawn(s, character_manager->assets, game::axis::WorldPos(glm::vec3(0.0f)), true);
    rig.update_transform(graph, game::axis::WorldPos(glm::vec3(0.0f)), 0.0f);
    // At speed zero the clips do not advance, so the soldier holds one pose while the menu shows.
    if (quarn::Node* node = graph.try_get(rig.animation_player))
        if (auto* player = node->cast<quarn::AnimationPlayer>())
            for (auto [handle, clip] : player->animations.get_mut().pairs()) clip.set_speed(0.0f);

    place_camera(graph, camera, MENU_EYE, MENU_LOOK);
    frame_set(graph, camera);
    // The hiding loop passes over the camera, so the first-person models are hidden by calls of
    // their own; the teardown makes the matching show calls.
    viewmodel.hide(graph);
    offhand_viewmodel.hide(graph);
    // Brings the derived transforms and the enabled and visibility flags up to date from the root
    // down, after all the changes above.
    graph.update_global_transform_recursively(graph.root());
    graph.update_enabled_flag_recursively(graph.root());
    graph.update_visibility_recursively(graph.root());

    // The lists and the flag are stored only once the whole set stands, so the teardown finds them
    // complete.
    menu_scene_nodes = std::move(nodes);
    menu_hidden_nodes = std::move(hidden);
    menu_silenced_sounds = std::move(silenced);
    menu_character = std::move(rig);
    menu_scene_built = true;
    quarn::log::info(LOG_MENU_SCENE, "Built 3D home-menu scene (idle soldier)");
}

// Undoes the build in the same scene: soldier and set nodes first, then visibility, sounds,
// first-person models, lighting and camera.
void Game::teardown_menu_scene(quarn::PluginContext& context) {
    if (!menu_scene_built) return;
    quarn::Scene* game_scene = context.scenes.try_get(scene);
    // With the scene gone there is nothing to restore in it, so the handles and the soldier are
    // simply forgotten and the set counts as torn down.
    if (!game_scene) {
        menu_scene_nodes.clear();
        menu_hidden_nodes.clear();
        menu_silenced_sounds.clear();
        menu_character.reset();
        menu_scene_built = false;
        return;
    }
    quarn::Scene& s = *game_scene;
    quarn::Graph& graph = s.graph;
    if (menu_character) {
        // Moving out of an optional leaves it holding a moved-from value, so it is reset
        // explicitly before the soldier is despawned.
        CharacterInstance rig = std::move(*menu_character);
        menu_character.reset();
        CharacterInstance::despawn(std::move(rig), graph);
    }
    const std::vector<PoolHandle<Node>> nodes = std::move(menu_scene_nodes);
    menu_scene_nodes.clear();
    // A node may already be gone, for example removed along with its parent, so each handle is
    // checked before removal.
    for (PoolHandle<Node> node : nodes)
        if (graph.is_valid_handle(node)) graph.remove_node(node);
    // The exchange empties the member list as it is read. Nodes removed while the menu showed are
    // skipped, and one that is visible again by now is left alone.
    for (PoolHandle<Node> node : std::exchange(menu_hidden_nodes, {}))
        if (quarn::Node* n = graph.try_get(node); n && !n->base().visibility()) n->base_mut().set_visibility(true);
    // Enables only the sounds the build switched off, under the same checks.
    for (PoolHandle<Node> node : std::exchange(menu_silenced_sounds, {}))
        if (quarn::Node* n = graph.try_get(node); n && !n->base().is_enabled()) n->base_mut().set_enabled(true);
    viewmodel.show(graph);
    offhand_viewmodel.show(graph);
    {
        auto& options = s.rendering_options.get_mut();
        // Fixed match values, brightness included, whatever was set before the menu was built.
        options.ambient_lighting_color = quarn::Color{150, 150, 155, 255};
        options.environment_lighting_brightness = 1.0f;
        options.environment_lighting_source = quarn::EnvironmentLightingSource::AmbientColor;
    }
    // Only position and rotation are reset here; the field of view stays as frame_set left it.
    place_camera(graph, camera, GAME_EYE, glm::quat(1, 0, 0, 0));
    // Cleared so that the next return to the menu builds the set again.
    menu_scene_built = false;
    quarn::log::info(LOG_MENU_SCENE, "Tore down 3D home-menu scene");
}

}  // namespace client::game_struct
