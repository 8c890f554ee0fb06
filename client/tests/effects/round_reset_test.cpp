// A round start takes the old round's effects out of the scene and makes
// the glass whole, before the detonations of its own frame are shown.
#include <gtest/gtest.h>

#include <glm/ext/matrix_transform.hpp>

#include "client/effects/glass_shards.hpp"
#include "client/effects/round_reset.hpp"
#include "client/presentation/presentation_step.hpp"
#include "client/tests/support/effects_frame.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"

namespace round_reset_test {

using effects_test::EffectsFrame;
using Handle = quarn::PoolHandle<quarn::Node>;

// Fills a scene with effects and broken glass, resets the round, and checks that the effects'
// nodes and records are gone and the panes stand again. The fixture puts two panes in the game's
// glass registry, and shatter() queues a break and handles it at once, without a whole frame. The
// first test calls the reset directly; the second sets pending_clear_round_visuals and runs the
// frame's steps, which shows where the reset falls among them. Handles are copied out beforehand,
// because the reset empties the lists that hold them.
struct RoundReset : EffectsFrame, ::testing::Test {
    // Two panes facing +Z, each with its load-time collider.
    RoundReset() {
        for (std::uint16_t i = 0; i < 2; ++i) {
            game::GlassPane pane;
            pane.id = i;
            // The panes are centred 3 apart and reach 1 to either side, which leaves a gap of 1
            // between them.
            pane.origin = {3.0f * i, 1.5f, -3};
            pane.basis_x = {1, 0, 0};
            pane.basis_y = {0, 1, 0};
            pane.normal = {0, 0, 1};
            pane.half_extents = {1.0f, 0.8f};
            pane.thickness = 0.01f;
            std::vector<quarn::Surface> surfaces;
            // The cube is scaled to full sizes, so the half extents are doubled: 2 * 1.0 = 2.0 and
            // 2 * 0.8 = 1.6.
            surfaces.emplace_back(quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(
                                      glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 1.6f, 0.01f)))),
                                  quarn::MaterialResource::new_embedded(quarn::MaterialAsset(
                                      quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>())));
            pane.mesh_handle = quarn::MeshBuilder(quarn::BaseBuilder().with_local_transform(
                                                      quarn::TransformBuilder().with_local_position(pane.origin).build()))
                                   .with_surfaces(std::move(surfaces))
                                   .build(graph());
            sync();
            game::glass::rebuild_pane_collider(scene(), pane);
            // The pane is copied into the registry last, once its mesh and collider handles are
            // filled in. Its id equals its index there, so shatter() and collider() can be given
            // the same number.
            game.glass_registry.panes.push_back(pane);
        }
        sync();
    }
    Handle node() { return pivot({0, 0, 0}); }
    bool live(Handle h) { return graph().is_valid_handle(h); }
    // Read from the registry at each call, since a repaired pane may have a different collider
    // handle than before.
    Handle collider(std::size_t pane) { return game.glass_registry.panes[pane].collider_handle.transmute<quarn::Node>(); }
    void shatter(std::uint16_t pane) {
        game.pending_glass_breaks.push_back(client::PendingGlassBreak{pane, {0.1f, 0.2f}, {0, 0, -2}, 21});
        client::glass::handle_glass_breaks(game, scene(), hub());
    }
};

TEST_F(RoundReset, EveryEffectOfTheRoundGoesAndTheGlassStandsAgain) {
    auto& g = game;
    shatter(0);
    ASSERT_FALSE(g.glass_shards.empty());
    const Handle shard_body = g.glass_shards.front().body;
    // Kept for comparison: the same handle after the reset means that the unbroken pane's collider
    // was left in place and not rebuilt.
    const Handle intact_collider = collider(1);

    // One node per effect, plus never-built and stale handles to skip.
    const Handle stale = node();
    graph().remove_node(stale);
    std::vector<Handle> nodes;
    // Records the node for the check after the reset. The lambda returns a copy of the handle, not
    // a reference into the vector, so later growth of nodes does no harm.
    const auto take = [&] { return nodes.emplace_back(node()); };
    g.grenades.push_back({.handle = take(), .shadow_handle = take()});
    // shadow_handle keeps its default, so this grenade has one stale handle and one that was never
    // set.
    g.grenades.push_back({.handle = stale});
    client::SmokeCloud cloud;
    cloud.nodes = {take(), stale};
    cloud.rotors = {client::SmokeRotor{.handle = take()}};
    // The material handle is empty, so the cloud has a fade entry with no material behind it that
    // the reset must get past.
    cloud.fade_materials.emplace_back(quarn::ResourceHandle<quarn::MaterialAsset>{}, quarn::Color{});
    g.smoke_clouds.push_back(std::move(cloud));
    client::FireZone fire;
    fire.tiles = {client::FireTile{.handle = take()}};
    fire.flame_batches = {client::FlameBatch{.handle = take()}};
    fire.ambient_sound = take();
    g.fire_zones.push_back(std::move(fire));
    g.muzzle_flashes.push_back({.mesh_handle = take(), .light_handle = take()});
    g.bullet_tracers.push_back({.node = take()});
    client::ImpactCluster cluster;
    cluster.chips = {{.handle = take()}, {.handle = take()}};
    g.impact_clusters.push_back(cluster);
    g.bullet_holes.push_back({.handle = take()});
    g.char_patches.push_back({.handle = take()});
    g.shells.push_back({.handle = take()});
    // The id 4 is the one pickup_target names below; once the gun is gone the target would point
    // at nothing, so it has to be cleared as well.
    g.ground_guns.push_back({.id = 4, .handle = take()});
    g.latest_dropped_weapons.resize(1);
    g.pickup_target = 4;
    // Not the reset's: a blast indicator finishes on its own.
    const Handle blast = node();
    g.blast_indicators.push_back({.node = blast});
    // The reset has to clear this flag itself, or the next frame would start another one.
    g.pending_clear_round_visuals = true;

    client::round_reset::reset_round_visuals(g, scene());

    for (const Handle h : nodes) EXPECT_FALSE(live(h));
    EXPECT_TRUE(g.grenades.empty() && g.smoke_clouds.empty() && g.fire_zones.empty() && g.muzzle_flashes.empty() &&
                g.bullet_tracers.empty() && g.impact_clusters.empty() && g.bullet_holes.empty() &&
                g.char_patches.empty() && g.shells.empty() && g.ground_guns.empty() && g.glass_shards.empty());
    EXPECT_TRUE(g.latest_dropped_weapons.empty());
    EXPECT_FALSE(g.pickup_target);
    EXPECT_FALSE(live(shard_body));
    EXPECT_TRUE(live(blast));
    EXPECT_EQ(g.blast_indicators.size(), 1u);
    EXPECT_FALSE(g.pending_clear_round_visuals);
    EXPECT_TRUE(g.scene_shattered_pane_ids.empty());

    // The broken pane: visible, standing and collidable again; the intact
    // one kept its collider.
    const auto& pane = g.glass_registry.panes[0];
    EXPECT_TRUE(pane.alive);
    EXPECT_TRUE(graph()[pane.mesh_handle].base().visibility());
    ASSERT_TRUE(live(collider(0)));
    EXPECT_EQ(collider(1), intact_collider);
    EXPECT_TRUE(live(intact_collider));

    // And it breaks again.
    shatter(0);
    // The pane goes through a second break, which shows that the reset left no record that still
    // counts it as broken.
    EXPECT_FALSE(g.glass_registry.panes[0].alive);
    EXPECT_FALSE(g.glass_shards.empty());
    EXPECT_FALSE(live(collider(0)));
}

// Watches the frame: its detonation step makes an effect as a real
// detonation would.
struct DetonatingSteps : client::presentation::GameFrameSteps {
    using GameFrameSteps::GameFrameSteps;
    // Lets the test ask after the frame whether this node survived.
    Handle made;
    void server_grenade_detonations() override {
        // The base step runs first, so the extra cloud is added at the end of the detonation step.
        GameFrameSteps::server_grenade_detonations();
        made = quarn::PivotBuilder(quarn::BaseBuilder()).build(scene->graph);
        client::SmokeCloud cloud;
        cloud.nodes = {made};
        // 60 seconds is far longer than the single frame of 1/60 s, so a missing cloud can't be
        // put down to its age.
        cloud.lifetime = 60.0f;
        game.smoke_clouds.push_back(std::move(cloud));
    }
};

TEST_F(RoundReset, ABreakOfTheSameFrameGoesADetonationStays) {
    // Pane 1 breaks before the frame and pane 0 is queued to break within it, so the reset meets
    // shards in the scene as well as a waiting break.
    shatter(1);
    const Handle old_shard = game.glass_shards.front().body;
    game.pending_clear_round_visuals = true;
    game.pending_glass_breaks.push_back(client::PendingGlassBreak{0, {0, 0}, {0, 0, -2}, 4});
    // The local variable hides the fixture's method of the same name; without this-> the call
    // would refer to the variable being declared.
    auto context = this->context(1.0f / 60.0f);
    DetonatingSteps steps(game, context);
    client::presentation::run_frame_steps(steps);

    EXPECT_FALSE(live(old_shard));
    // A break handled after the reset would leave shards here and a pane 0 that is not alive.
    EXPECT_TRUE(game.glass_shards.empty());
    EXPECT_TRUE(game.glass_registry.panes[0].alive);
    EXPECT_TRUE(game.glass_registry.panes[1].alive);
    EXPECT_TRUE(live(collider(0)));
    // The cloud is still listed because the reset comes before the detonation step; in the other
    // order it would have gone with the old round.
    ASSERT_EQ(game.smoke_clouds.size(), 1u);
    EXPECT_TRUE(live(steps.made));
}

}  // namespace round_reset_test
