/*
 * Takes the old round's effects out of the scene by walking the lists in Game. Each list goes
 * through clear_list() with a small lambda that names the nodes of one entry, and remove_if_live()
 * passes over handles whose node has already gone. The glass panes are not recreated but set back
 * in place. The queued breaks, the shattered ids and the request flag are dropped at the end.
 */
#include "client/effects/round_reset.hpp"

#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "game/glass.hpp"

namespace client::round_reset {
namespace {

using effects::remove_if_live;

// Removes what `nodes_of` names for every entry, then empties the list.
template <class T, class Nodes>
void clear_list(quarn::Graph& graph, std::vector<T>& list, Nodes&& nodes_of) {
    // The nodes go first because their handles are read from the entries: clearing the list before
    // this would leave the nodes in the scene with no handle here to remove them by.
    for (T& entry : list) nodes_of(graph, entry);
    list.clear();
}

// Works in two passes. The first shows hidden meshes and rebuilds missing colliders, the second
// sets `alive`, so a broken pane still carries its old flag when it is handed to
// rebuild_pane_collider().
void restore_panes(quarn::Scene& scene, game::GlassRegistry& registry) {
    quarn::Graph& graph = scene.graph;
    for (game::GlassPane& pane : registry.panes) {
        // Visibility is written only on a hidden mesh, so an intact pane is not marked as changed.
        if (quarn::Node* mesh = graph.try_get(pane.mesh_handle); mesh && !mesh->base().visibility())
            mesh->base_mut().set_visibility(true);
        // A pane that kept its collider keeps it.
        if (!graph.is_valid_handle(pane.collider_handle.transmute<quarn::Node>()))
            game::glass::rebuild_pane_collider(scene, pane);
    }
    for (game::GlassPane& pane : registry.panes) pane.alive = true;
}

}  // namespace

void reset_round_visuals(game_struct::Game& game, quarn::Scene& scene) {
    quarn::Graph& graph = scene.graph;
    // 1
    clear_list(graph, game.grenades, [](quarn::Graph& g, const Grenade& e) {
        remove_if_live(g, e.handle);
        remove_if_live(g, e.shadow_handle);
    });
    clear_list(graph, game.smoke_clouds, [](quarn::Graph& g, SmokeCloud& e) {
        for (const auto h : e.nodes) remove_if_live(g, h);
        for (const SmokeRotor& r : e.rotors) remove_if_live(g, r.handle);
        e.fade_materials.clear();
    });
    clear_list(graph, game.fire_zones, [](quarn::Graph& g, const FireZone& e) {
        for (const FireTile& t : e.tiles) remove_if_live(g, t.handle);
        for (const FlameBatch& b : e.flame_batches) remove_if_live(g, b.handle);
        // The sound is a node with its own handle, so removing tiles and flames does not remove
        // it.
        remove_if_live(g, e.ambient_sound);
    });
    clear_list(graph, game.muzzle_flashes, [](quarn::Graph& g, const MuzzleFlash& e) {
        remove_if_live(g, e.mesh_handle);
        remove_if_live(g, e.light_handle);
    });
    clear_list(graph, game.bullet_tracers, [](quarn::Graph& g, const BulletTracer& e) { remove_if_live(g, e.node); });
    clear_list(graph, game.impact_clusters, [](quarn::Graph& g, const ImpactCluster& e) {
        for (const auto& chip : e.chips) remove_if_live(g, chip.handle);
    });
    clear_list(graph, game.bullet_holes, [](quarn::Graph& g, const BulletHole& e) { remove_if_live(g, e.handle); });
    clear_list(graph, game.char_patches, [](quarn::Graph& g, const CharPatch& e) { remove_if_live(g, e.handle); });
    clear_list(graph, game.shells, [](quarn::Graph& g, const shell_eject::Shell& e) { remove_if_live(g, e.handle); });
    clear_list(graph, game.ground_guns, [](quarn::Graph& g, const GroundGun& e) { remove_if_live(g, e.handle); });
    // 2
    game.latest_dropped_weapons.clear();
    // Follows the emptying of ground_guns, as a target kept from before could mean a gun that has
    // left the scene.
    game.pickup_target.reset();
    // 3: a shard's collider and mesh go with its body.
    clear_list(graph, game.glass_shards, [](quarn::Graph& g, const GlassShard& e) { remove_if_live(g, e.body); });
    // 4, 5
    restore_panes(scene, game.glass_registry);
    // 6, 7
    game.pending_glass_breaks.clear();
    // The panes stand again by now, so ids left here would still list them as shattered.
    game.scene_shattered_pane_ids.clear();
    game.pending_clear_round_visuals = false;
}

}  // namespace client::round_reset
