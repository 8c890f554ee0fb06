/*
 * Checks how a character rig is coloured and placed in a scene: the team tint and its shading by a
 * ceiling, the kinematic body and capsule that follow a player, crouching and removal. The tint is
 * approached in three stages: the bare colour functions, one update_team_tint call on a hand-built
 * rig of boxes, then a CharacterManager stepped through a run of changes. The last two read the
 * colours back from the mesh materials. Both rigs that can raise a ceiling update the scene right
 * after, so that the next tint meets it. The placement tests read back the nodes that the
 * character code wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/character_manager.hpp"
#include "game/character/placement.hpp"
#include "game/tests/rig_fixture.hpp"
#include "game/tests/soldier_fixture.hpp"

namespace character_placement_test {

using game::character::CharacterInstance;
using game::character::NodeHandle;
using quarn::Color;
namespace placement = game::character::placement;

// One row serves both teams. An empty ceiling means open sky, which is not the same as 0: that is
// a ceiling right at the ray start, the darkest of the shaded rows.
struct TintCase {
    const char* what;
    std::optional<float> ceiling;
    float saturation;
    float brightness;
    Color red;
    Color blue;
};

TEST(CharacterTint, TeamColoursShadeUnderCeilings) {
    // The shaded rows fit a factor of 0.55 + 0.45 * height / 8: at 2 m it is 0.6625, so 220
    // becomes 146 and 50 becomes 33, and touching leaves 0.55, so 220 becomes 121. At 8 m the
    // colour is already full. Without saturation each channel becomes the luma 0.299 r + 0.587 g +
    // 0.114 b, which is 101 for red and 87 for blue. Doubled brightness is capped per channel, 440
    // to 255, while 50 becomes 100.
    const TintCase cases[] = {
        {"open sky", std::nullopt, 1.0f, 1.0f, Color::rgb(220, 50, 50), Color::rgb(50, 80, 220)},
        {"ceiling 8 m up", 8.0f, 1.0f, 1.0f, Color::rgb(220, 50, 50), Color::rgb(50, 80, 220)},
        {"ceiling 2 m up", 2.0f, 1.0f, 1.0f, Color::rgb(146, 33, 33), Color::rgb(33, 53, 146)},
        {"ceiling touching", 0.0f, 1.0f, 1.0f, Color::rgb(121, 28, 28), Color::rgb(28, 44, 121)},
        {"no saturation", std::nullopt, 0.0f, 1.0f, Color::rgb(101, 101, 101), Color::rgb(87, 87, 87)},
        {"double brightness", std::nullopt, 1.0f, 2.0f, Color::rgb(255, 100, 100), Color::rgb(100, 160, 255)},
    };
    for (const TintCase& c : cases) {
        // Worked out once from the ceiling and handed to both tints, so a row that fails for one
        // team only points at that team's base colour rather than at the shading.
        const float e = placement::openness(c.ceiling);
        EXPECT_EQ(c.red, placement::team_tint(true, e, c.saturation, c.brightness)) << c.what;
        EXPECT_EQ(c.blue, placement::team_tint(false, e, c.saturation, c.brightness)) << c.what;
    }
}

// A rig of boxes with materials of their own: a body, a helmet, a weapon in
// the hand and a bomb on the back, plus a ceiling when asked.
struct BoxRig {
    quarn::Scene scene = quarn::Scene::create();
    CharacterInstance rig;
    NodeHandle body, helmet, weapon_mesh, weapon_sight, bomb_mesh;

    // Builds Rig > Body > Helmet, with Hand > Weapon > Gun > Sight and the bomb also under Body.
    // The nesting matters: the helmet shows that the tint goes below the first mesh, and the sight
    // that the exclusion covers the whole subtree of rig.weapon.
    BoxRig() {
        quarn::Graph& g = scene.graph;
        rig.root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Rig")).build(g);
        body = box(rig.root, {0, 1, 0}, "Body");
        helmet = box(body, {0, 0.8f, 0}, "Helmet");
        const NodeHandle hand = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Hand")).build(g);
        g.link_nodes(hand, body);
        rig.weapon = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Weapon")).build(g);
        g.link_nodes(rig.weapon, hand);
        weapon_mesh = box(rig.weapon, {0, 0, 0.3f}, "Gun");
        weapon_sight = box(weapon_mesh, {0, 0.1f, 0}, "Sight");
        // The bomb mesh is itself the back_bomb node, while the gun hangs below a weapon pivot. So
        // both forms of exclusion are covered: a skipped mesh and a skipped pivot with meshes
        // under it.
        rig.back_bomb = box(body, {0, 0, -0.3f}, "Bomb");
        bomb_mesh = rig.back_bomb;
    }
    // Gives each box its own material with the colour (1, 2, 3), which no expected tint equals, so
    // a mesh left alone can be told from a tinted one. With a shared material, a tint on the body
    // would show up on the gun as well.
    NodeHandle box(NodeHandle parent, glm::vec3 at, const std::string& name) {
        quarn::MaterialAsset material;
        (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(Color::rgb(1, 2, 3)));
        return soldier_fixture::add_box(scene.graph, parent, at, glm::vec3(0.2f), name, std::move(material));
    }
    // The height is that of the middle of the slab, whose half thickness is 0.05 m, so the
    // underside lies at height - 0.05. The closing update brings the scene up to date with the new
    // body and collider before a tint looks for them.
    void ceiling(float height) {
        const quarn::Transform at = quarn::TransformBuilder().with_local_position({0.0f, height, 0.0f}).build();
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("Ceiling").with_local_transform(at))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(scene.graph);
        const auto slab = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("CeilingCollider"))
                              .with_shape(quarn::CuboidShape{{5.0f, 0.05f, 5.0f}})
                              .build(scene.graph);
        scene.graph.link_nodes(slab, body);
        scene.update(quarn::GraphUpdateSwitches{});
    }
    // Meant for meshes made by box(): the node must be a Mesh with at least one surface whose
    // material holds diffuseColor as a Color, since each lookup is dereferenced directly.
    Color colour(NodeHandle mesh) const {
        const auto* m = scene.graph[mesh].cast<quarn::Mesh>();
        const auto data = (*m->surfaces()[0].material).data();
        return *data->property("properties", "diffuseColor")->get_if<Color>();
    }
};

TEST(CharacterTint, TintsEveryMeshButTheWeaponAndBackBomb) {
    struct Case {
        const char* what;
        // Height of the middle of the slab above the ray start, which is 1.7 m over the player's
        // position. 2.05 puts the middle at 3.75 m and the underside at 3.70 m, 2 m above the
        // start, hence the same colour as the 2 m row of the test above.
        std::optional<float> ceiling_above_start;
        Color expected;
    };
    const Case cases[] = {
        {"open sky", std::nullopt, Color::rgb(220, 50, 50)},
        // The slab is 0.1 m thick: its underside is 2 m above the ray start.
        {"ceiling 2 m above the ray start", 2.05f, Color::rgb(146, 33, 33)},
        {"ceiling touching the ray start", 0.05f, Color::rgb(121, 28, 28)},
    };
    for (const Case& c : cases) {
        // A fresh rig per case, so that no slab or tint of an earlier case remains.
        BoxRig r;
        r.rig.is_red_team = true;
        if (c.ceiling_above_start) r.ceiling(1.7f + *c.ceiling_above_start);
        r.rig.update_team_tint(r.scene.graph, game::WorldPos(glm::vec3(0.0f)), 1.0f, 1.0f);
        EXPECT_EQ(c.expected, r.colour(r.body)) << c.what;
        EXPECT_EQ(c.expected, r.colour(r.helmet)) << c.what;
        EXPECT_EQ(Color::rgb(1, 2, 3), r.colour(r.weapon_mesh)) << c.what;
        EXPECT_EQ(Color::rgb(1, 2, 3), r.colour(r.weapon_sight)) << c.what;
        EXPECT_EQ(Color::rgb(1, 2, 3), r.colour(r.bomb_mesh)) << c.what;
    }
}

// A client rig updated step by step as the remote pass does, over a scene
// where a slab can be put above it.
struct TintedRig {
    rig_fixture::WeaponHub weapons;
    quarn::Scene scene = quarn::Scene::create();
    game::character::CharacterManager manager;
    game::character::CharacterUpdate u;
    NodeHandle slab_body;

    // Adds no character itself: the first steps() call does so through update_player, and must
    // therefore come before rig() is used.
    TintedRig() {
        manager.assets = rig_fixture::soldier_assets();
        manager.cosmetics = true;
        u.player_id = game::PlayerId{1};
        u.is_red_team = true;
        u.weapon = game::weapon::WeaponType::Rifle;
        u.dt = 1.0f / 192.0f;
    }
    CharacterInstance& rig() { return manager.characters.at(game::PlayerId{1}); }
    // The player is updated first and the scene second, so the scene update sees the nodes that
    // update_player has just changed. The same u is passed each time, so a change made to it lasts
    // until it is changed back.
    void steps(int n) {
        for (int i = 0; i < n; ++i) {
            manager.update_player(scene, *weapons.hub, u);
            scene.update(quarn::GraphUpdateSwitches{});
        }
    }
    // Replaces the slab, or just removes it when the height is empty. The exchange clears
    // slab_body as the node goes, so a later call does not remove the same handle twice. The
    // collider hangs under the body, so removing the body is enough.
    void ceiling(std::optional<float> height) {
        if (slab_body.is_some()) scene.graph.remove_node(std::exchange(slab_body, NodeHandle{}));
        if (height) {
            const quarn::Transform at = quarn::TransformBuilder().with_local_position({0.0f, *height, 0.0f}).build();
            slab_body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("Ceiling").with_local_transform(at))
                            .with_body_type(quarn::RigidBodyType::Static)
                            .build(scene.graph);
            const auto slab = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("CeilingCollider"))
                                  .with_shape(quarn::CuboidShape{{5.0f, 0.05f, 5.0f}})
                                  .build(scene.graph);
            scene.graph.link_nodes(slab, slab_body);
        }
        scene.update(quarn::GraphUpdateSwitches{});
    }
    // The diffuse colour of every surface under `from`, not entering `skip`.
    std::vector<std::optional<Color>> colours(NodeHandle from, std::initializer_list<NodeHandle> skip = {}) const {
        std::vector<std::optional<Color>> out;
        // The order of the walk follows the child lists, so an unchanged subtree gives the same
        // list again. The weapon check relies on this when it compares two whole lists.
        std::vector<NodeHandle> stack{from};
        while (!stack.empty()) {
            const NodeHandle h = stack.back();
            stack.pop_back();
            // Tested before the children are pushed, so a skipped node takes its whole subtree
            // with it. An empty handle in skip, such as back_bomb before the bomb is carried,
            // matches no node on the way.
            if (std::find(skip.begin(), skip.end(), h) != skip.end()) continue;
            const quarn::Node& node = scene.graph[h];
            stack.insert(stack.end(), node.base().children().begin(), node.base().children().end());
            if (const auto* mesh = node.cast<quarn::Mesh>())
                for (const quarn::Surface& surface : mesh->surfaces()) {
                    const auto data = (*surface.material).data();
                    const quarn::MaterialValue* v = data->property("properties", "diffuseColor");
                    // A material without diffuseColor still gives an entry, an empty one, so the
                    // list has one entry per surface and such a surface fails a comparison with a
                    // colour.
                    out.push_back(v ? std::optional<Color>(*v->get_if<Color>()) : std::nullopt);
                }
        }
        return out;
    }
};

TEST(CharacterTint, FollowsEveryChangeOverStepsAndReachesNewAttachments) {
    TintedRig r;
    r.steps(3);
    // The rifle's colours before any change are the reference for the whole run: the main weapon
    // must still have exactly these after each step.
    const std::vector<std::optional<Color>> rifle = r.colours(r.rig().weapon);
    ASSERT_FALSE(rifle.empty());

    using game::weapon::WeaponType;
    struct Step {
        const char* what;
        void (*change)(TintedRig&);
        Color expected;
    };
    // The changes add up, so their order is part of the test. The team change sets the flag on the
    // rig while u.is_red_team stays true, so the blue result also needs update_player to leave the
    // flag of an existing rig as it is. The last step shows that a new off-hand model gets the
    // current team colour and not the first one.
    const Step sequence[] = {
        {"open sky", [](TintedRig&) {}, Color::rgb(220, 50, 50)},
        // The slab's underside 2 m above the ray start.
        {"a ceiling comes", [](TintedRig& t) { t.ceiling(1.7f + 2.05f); }, Color::rgb(146, 33, 33)},
        {"the ceiling goes", [](TintedRig& t) { t.ceiling(std::nullopt); }, Color::rgb(220, 50, 50)},
        {"saturation off", [](TintedRig& t) { t.u.tint_saturation = 0.0f; }, Color::rgb(101, 101, 101)},
        {"saturation back, double brightness",
         [](TintedRig& t) {
             t.u.tint_saturation = 1.0f;
             t.u.tint_brightness = 2.0f;
         },
         Color::rgb(255, 100, 100)},
        {"brightness back", [](TintedRig& t) { t.u.tint_brightness = 1.0f; }, Color::rgb(220, 50, 50)},
        // The colour stays: only the new model's meshes need it.
        {"a pistol in the off hand", [](TintedRig& t) { t.u.offhand_weapon = WeaponType::Pistol; },
         Color::rgb(220, 50, 50)},
        {"the bomb on the back", [](TintedRig& t) { t.u.carries_bomb = true; }, Color::rgb(220, 50, 50)},
        {"the team changes", [](TintedRig& t) { t.rig().is_red_team = false; }, Color::rgb(50, 80, 220)},
        {"another off-hand model", [](TintedRig& t) { t.u.offhand_weapon = WeaponType::SMG; },
         Color::rgb(50, 80, 220)},
    };
    for (const Step& s : sequence) {
        s.change(r);
        r.steps(3);
        const CharacterInstance& rig = r.rig();
        // The off-hand weapon is not skipped, as it must be tinted like the body.
        const auto body = r.colours(rig.root, {rig.weapon, rig.back_bomb});
        ASSERT_FALSE(body.empty()) << s.what;
        for (const auto& c : body) EXPECT_EQ(c, s.expected) << s.what;
        if (rig.weapon_l.is_some()) {
            for (const auto& c : r.colours(rig.weapon_l)) EXPECT_EQ(c, s.expected) << s.what;
        }
        EXPECT_EQ(r.colours(rig.weapon), rifle) << s.what;
        // The bomb keeps one fixed colour, also after the team has changed to blue.
        if (rig.back_bomb.is_some()) {
            for (const auto& c : r.colours(rig.back_bomb)) EXPECT_EQ(c, Color::rgb(250, 230, 70)) << s.what;
        }
    }
    // The loop passes over attachments that are absent, so these two lines make sure that both had
    // come by the end.
    EXPECT_TRUE(r.rig().weapon_l.is_some());
    EXPECT_TRUE(r.rig().back_bomb.is_some());
}

TEST(CharacterPlacement, BodyAndCapsuleFollowThePlayer) {
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& g = scene.graph;
    CharacterInstance rig;
    rig.root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("Rig")).build(g);
    const auto [body, capsule] = CharacterInstance::create_player_collider(g, game::WorldPos(glm::vec3(1, 2, 3)));
    rig.collider_body = body;
    rig.collider = capsule;

    EXPECT_EQ("CharacterCollisionBody", g[body].base().name().view());
    EXPECT_EQ(g.root(), g[body].base().parent());
    EXPECT_EQ(glm::vec3(1, 2, 3), *g[body].base().local_transform().position());
    EXPECT_EQ(quarn::RigidBodyType::KinematicPositionBased, g[body].cast<quarn::RigidBody>()->body_type());
    const auto* c = g[capsule].cast<quarn::Collider>();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ("CharacterCapsule", g[capsule].base().name().view());
    EXPECT_EQ(body, g[capsule].base().parent());
    // The segment runs from the feet to 1.8 m and the radius adds 0.4 m at both ends, so the
    // capsule reaches from 0.4 m below the body's origin to 2.2 m above it.
    EXPECT_EQ(quarn::ColliderShape(quarn::CapsuleShape{{0, 0, 0}, {0, 1.8f, 0}, 0.4f}), c->shape());
    EXPECT_EQ(quarn::InteractionGroups::of(4, 0xFFFFFFFD), c->collision_groups());
    EXPECT_FALSE(c->is_sensor());

    rig.update_transform(g, game::WorldPos(glm::vec3(4, 0, 5)), 3.14159265f);
    EXPECT_EQ(glm::vec3(4, 0, 5), *g[rig.root].base().local_transform().position());
    EXPECT_EQ(glm::vec3(4, 0, 5), *g[body].base().local_transform().position());
    // Only the rig root turns. The capsule is round about the vertical, so its body can keep the
    // identity rotation while the position goes to both.
    EXPECT_EQ(glm::quat(1, 0, 0, 0), *g[body].base().local_transform().rotation());
    const glm::quat turned = *g[rig.root].base().local_transform().rotation();
    // A half turn gives the same forward for either sense of rotation; the quarter turn further
    // down settles the sign.
    const glm::vec3 forward = turned * glm::vec3(0, 0, 1);
    EXPECT_NEAR(-1.0f, forward.z, 1e-5f);
    // A quarter turn takes +z toward +x.
    rig.update_transform(g, game::WorldPos(glm::vec3(4, 0, 5)), 1.5707964f);
    const glm::vec3 right = *g[rig.root].base().local_transform().rotation() * glm::vec3(0, 0, 1);
    EXPECT_NEAR(1.0f, right.x, 1e-5f);
}

TEST(CharacterPlacement, CrouchingShortensTheCapsuleOnlyOnChange) {
    quarn::Scene scene = quarn::Scene::create();
    CharacterInstance rig;
    std::tie(rig.collider_body, rig.collider) =
        CharacterInstance::create_player_collider(scene.graph, game::WorldPos(glm::vec3(0.0f)));
    // Reads the shape anew at each call and also checks the radius and the lower end, so crouching
    // may move only the upper end. A top of 1.6 m means an end at 1.2 m, one of 2.2 m an end at
    // 1.8 m.
    auto top = [&] {
        const auto& shape = scene.graph[rig.collider].cast<quarn::Collider>()->shape();
        const auto& capsule = std::get<quarn::CapsuleShape>(shape);
        EXPECT_EQ(0.4f, capsule.radius);
        EXPECT_EQ(glm::vec3(0.0f), capsule.begin);
        // Top of the capsule above the body origin, the player's feet.
        return capsule.end.y + capsule.radius;
    };
    rig.set_crouching(scene.graph, true);
    EXPECT_TRUE(rig.is_crouching);
    EXPECT_FLOAT_EQ(1.6f, top());
    // A repeated call must not shorten the capsule a second time.
    rig.set_crouching(scene.graph, true);
    EXPECT_FLOAT_EQ(1.6f, top());
    rig.set_crouching(scene.graph, false);
    EXPECT_FLOAT_EQ(2.2f, top());

    // Without a live collider only the flag changes.
    rig.collider = NodeHandle(999, 1);
    rig.set_crouching(scene.graph, true);
    EXPECT_TRUE(rig.is_crouching);
}

TEST(CharacterPlacement, DespawnRemovesWhatIsStillThere) {
    soldier_fixture::Soldier s;
    quarn::Graph& g = s.graph();
    std::tie(s.rig.collider_body, s.rig.collider) =
        CharacterInstance::create_player_collider(g, game::WorldPos(glm::vec3(0.0f)));
    const NodeHandle bone = s.bone("DEF-head");
    // The nodes a new scene has of its own: the count the graph must return to once the character
    // is gone.
    const std::size_t empty_scene = quarn::Scene::create().graph.pool().alive_count();

    // The copy holds the same handles, and the body is removed before despawn, which thus meets a
    // stale collider_body. s.rig keeps its handles for the checks and for the second call.
    CharacterInstance without_body = s.rig;
    g.remove_node(s.rig.collider_body);
    CharacterInstance::despawn(without_body, g);
    EXPECT_FALSE(g.is_valid_handle(s.rig.root));
    EXPECT_FALSE(g.is_valid_handle(bone));
    EXPECT_FALSE(g.is_valid_handle(s.rig.collider));
    EXPECT_EQ(empty_scene, g.pool().alive_count());
    // Twice: nothing left to remove.
    CharacterInstance::despawn(s.rig, g);
}

}  // namespace character_placement_test
