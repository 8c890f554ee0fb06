/*
 * Drives headless character rigs through spawn, movement, damage, death, rewind and reuse, and
 * checks what the scene graph and the hit rays then report. A test feeds per-player updates to the
 * manager and, where the pose matters, runs a scene tick after them, so that animation, twist and
 * look-at act on what the update set. Many checks are exact rather than close: two rigs driven
 * alike, or one rig put back in time, must agree bit for bit. Shared helpers put a rig through a
 * life, replay a spawn, and probe hitboxes and capsule from around a spot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "game/character/bone_math.hpp"
#include "game/character/character_manager.hpp"
#include "game/character/hitbox.hpp"
#include "game/scene_util.hpp"
#include "game/tests/rig_fixture.hpp"

namespace character_manager_test {

using game::PlayerId;
using game::WorldPos;
using game::WorldVec;
using game::character::AnimationState;
using game::character::CharacterInstance;
using game::character::CharacterManager;
using game::character::CharacterUpdate;
using game::character::NodeHandle;
using game::character::PoseSample;

// Frame time at 192 updates a second; expected turns are therefore written as a rate in radians
// per second divided by 192.
constexpr float kTick = 1.0f / 192.0f;
constexpr float kPi = 3.14159265f;

struct TurnCase {
    const char* what;
    float body;
    float aim;
    float dt;
    std::vector<float> expected;  // body yaw after each update
};

// The expected yaws follow a rate of 8 + 12 * gap radians per second, capped at 16, which is
// reached from a gap of 2/3 rad. For a gap of 0.1 the first update turns (8 + 1.2) / 192 =
// 0.0479167; the gap left is 0.0520833, so the second adds 8.625 / 192 = 0.0449219 and gives
// 0.0928385. The third could turn 0.042 but has only 0.0072 to go, so it lands on the aim and
// doesn't pass it.
TEST(CharacterManagerTurn, BodyYawFollowsTheAimAtALimitedRate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float step16 = 16.0f / 192.0f;
    const TurnCase cases[] = {
        {"half turn at the capped rate", 0.0f, kPi - 0.001f, kTick, {step16, 2 * step16, 3 * step16}},
        {"0.1 rad reached in three updates", 0.0f, 0.1f, kTick, {0.0479167f, 0.0928385f, 0.1f}},
        {"a long frame turns no faster than 1/60 s", 0.0f, kPi - 0.001f, 0.1f, {16.0f / 60.0f}},
        {"a NaN frame time counts as 1/60 s", 0.0f, kPi - 0.001f, nan, {16.0f / 60.0f}},
        {"no time, no turn", 0.5f, 2.0f, 0.0f, {0.5f}},
        {"the short way across the seam", 3.0f, -3.0f, kTick, {3.0f + (0.2831853f * 12.0f + 8.0f) / 192.0f}},
    };
    for (const TurnCase& c : cases) {
        float body = c.body;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Feeds the result back in, so the list in the case is a running yaw and not a set of
            // separate turns.
            body = game::character::turn_body_yaw(body, c.aim, c.dt);
            EXPECT_NEAR(c.expected[i], body, 2e-6f) << c.what << " update " << i;
        }
    }
    // Past the seam the yaw comes back wrapped.
    float body = 3.1f;
    // From 3.1 to -3.0 the short way is 2 * pi - 6.1 = 0.183 rad, up through pi. Four updates
    // cover it, so ten leave the yaw resting on the aim; without the wrap it would end near 3.283.
    for (int i = 0; i < 10; ++i) body = game::character::turn_body_yaw(body, -3.0f, kTick);
    EXPECT_NEAR(-3.0f, body, 1e-5f);
}

// A headless manager over the soldier in a fresh scene.
struct Server {
    // Declaration order matters here: the hub is made from the folder's path, so the folder has to
    // be constructed before it and is destroyed after it.
    quarn::Scene scene = quarn::Scene::create();
    map_fixture::TempFolder folder{"character_manager"};
    std::shared_ptr<quarn::ResourceHub> hub = map_fixture::headless_hub(folder.path());
    CharacterManager manager;

    Server() { manager.assets = rig_fixture::soldier_assets(); }

    // Throws when the player has no rig in play, which ends the test with an error instead of
    // reading a missing entry.
    CharacterInstance& rig(std::uint32_t id) { return manager.characters.at(PlayerId{id}); }
    void update(CharacterUpdate u) { manager.update_player(scene, *hub, u); }
    // Gives a standing red player with a frame time of one tick. Tests change the fields they are
    // about and pass the rest on, so two updates built here with the same arguments are equal
    // input.
    static CharacterUpdate player(std::uint32_t id, glm::vec3 at = glm::vec3(0.0f), float yaw = 0.0f) {
        CharacterUpdate u;
        u.player_id = PlayerId{id};
        u.position = WorldPos(at);
        u.yaw = yaw;
        u.dt = kTick;
        u.is_red_team = true;
        return u;
    }
    // One server tick: animation, then twist and look-at on the posed rigs.
    void tick() {
        // Animation has to come first because it writes the bones' local rotations; the twist and
        // the look-at then turn some of those bones further. A player's update goes before the
        // tick, so the tick animates what that update asked for.
        scene.update(quarn::GraphUpdateSwitches{});
        CharacterManager::apply_aim_twist_all(manager.characters, scene.graph);
        CharacterManager::apply_look_at_all(manager.characters, scene.graph);
    }
};

TEST(CharacterManagerUpdate, FirstSightFacesTheAimThenTurnsGradually) {
    Server s;
    quarn::log::Capture logs;
    s.update(Server::player(7, {1, 0, 2}, 1.0f));
    const CharacterInstance& rig = s.rig(7);
    // A new rig takes the aim as its body yaw at once, with no turning from zero. Facing is +Z
    // turned about the vertical axis, so its x part is the sine of the yaw.
    EXPECT_EQ(1.0f, rig.body_yaw);
    EXPECT_EQ(1.0f, rig.aim_yaw);
    const glm::quat facing = *s.scene.graph[rig.root].base().local_transform().rotation();
    EXPECT_NEAR(std::sin(1.0f), (facing * glm::vec3(0, 0, 1)).x, 1e-5f);
    EXPECT_EQ(glm::vec3(1, 0, 2), *s.scene.graph[rig.collider_body].base().local_transform().position());
    EXPECT_TRUE(logs.contains("Spawned character for player 7"));

    s.update(Server::player(7, {1, 0, 2}, 1.0f + kPi - 0.01f));
    // The gap is now pi - 0.01, far past the 2/3 rad where the rate is capped, so the body moves
    // by 16 / 192 = 0.083 while the aim is stored in full and unwrapped at about 4.13.
    EXPECT_NEAR(1.0f + 16.0f / 192.0f, s.rig(7).body_yaw, 1e-6f);
    EXPECT_NEAR(1.0f + kPi - 0.01f, s.rig(7).aim_yaw, 1e-6f);
}

TEST(CharacterManagerUpdate, MovementIsReadInTheBodyFrame) {
    struct Case {
        const char* what;
        glm::vec3 velocity;
        bool crouching;
        float x, y, speed;
    };
    // At yaw 0 forward is +Z and right is -X. Standing speeds are measured against 6, so 3 to the
    // right gives 3 / 6 = 0.5. The crouched case shows a smaller measure: 3.7 / 6 would be only
    // 0.62, yet the result is held at -1. Its vertical 5 is left out of the horizontal speed.
    const Case cases[] = {
        {"running forward", {0, 0, 6}, false, 0, 1, 6},
        {"walking right", {-3, 0, 0}, false, 0.5f, 0, 3},
        {"crouching backwards, clamped", {0, 5, -3.7f}, true, 0, -1, 3.7f},
    };
    for (const Case& c : cases) {
        Server s;
        // The rig is spawned standing still, and the next update carries the movement. One update
        // is enough to reach the expected values, so they are not smoothed over time.
        s.update(Server::player(1));
        CharacterUpdate u = Server::player(1);
        u.velocity = WorldVec(c.velocity);
        u.is_crouching = c.crouching;
        s.update(u);
        EXPECT_NEAR(c.x, s.rig(1).move_x_local, 1e-5f) << c.what;
        EXPECT_NEAR(c.y, s.rig(1).move_y_local, 1e-5f) << c.what;
        EXPECT_NEAR(c.speed, s.rig(1).world_horizontal_speed, 1e-5f) << c.what;
        EXPECT_EQ(c.crouching, s.rig(1).is_crouching) << c.what;
    }
}

TEST(CharacterManagerUpdate, OnlyARisingDamageEdgeStartsAHitReaction) {
    Server s;
    CharacterUpdate u = Server::player(3, {0, 0, 0}, 0.5f);
    u.was_damaged = true;
    s.update(u);  // first sight: no reaction
    EXPECT_EQ(0.0f, s.rig(3).hit_react_state.progress);
    // The flag is remembered even though no reaction started. That is why the damage has to go
    // false before it can count as a new edge.
    EXPECT_TRUE(s.rig(3).hit_react_active);

    u.was_damaged = false;
    s.update(u);
    auto& clip = s.scene.graph[s.rig(3).animation_player]
                     .cast<quarn::AnimationPlayer>()
                     ->animations.get_mut_silent()
                     .get(s.rig(3).hit_chest_clip);
    // Moves the clip off its start, so that the zero checked after the hit proves a rewind and not
    // a clip that hadn't run.
    clip.set_time_position(0.3f);
    u.was_damaged = true;
    s.update(u);
    EXPECT_EQ(1.0f, s.rig(3).hit_react_state.progress);
    // The stored direction points against the way the player faces: yaw 0.5 faces (sin 0.5, 0, cos
    // 0.5), and both signs are turned round here.
    EXPECT_NEAR(-std::sin(0.5f), s.rig(3).hit_react_state.world_dir.x, 1e-6f);
    EXPECT_NEAR(-std::cos(0.5f), s.rig(3).hit_react_state.world_dir.z, 1e-6f);
    EXPECT_EQ(0.0f, clip.time_position());

    // Held high: no new reaction.
    s.rig(3).hit_react_state.progress = 0.25f;
    clip.set_time_position(0.3f);
    s.update(u);
    s.update(u);
    EXPECT_EQ(0.25f, s.rig(3).hit_react_state.progress);
    EXPECT_EQ(0.3f, clip.time_position());

    // One update with the flag low re-arms the edge, and the next high one starts the reaction
    // afresh.
    u.was_damaged = false;
    s.update(u);
    u.was_damaged = true;
    s.update(u);
    EXPECT_EQ(1.0f, s.rig(3).hit_react_state.progress);
}

TEST(CharacterManagerUpdate, TheCapsuleStopsCollidingOnlyWhileDead) {
    Server s;
    s.update(Server::player(2));
    // Dead comes twice in a row to show that the capsule stays off and isn't toggled by a repeat;
    // Idle after it shows that it comes back on.
    const struct {
        AnimationState state;
        bool enabled;
    } steps[] = {
        {AnimationState::Walking, true}, {AnimationState::Dead, false},    {AnimationState::Dead, false},
        {AnimationState::Idle, true},    {AnimationState::Shooting, true},
    };
    for (const auto& step : steps) {
        CharacterUpdate u = Server::player(2);
        u.animation = step.state;
        s.update(u);
        EXPECT_EQ(step.state, s.rig(2).target_animation);
        // The current state follows the target within the same update, with no tick in between.
        EXPECT_EQ(step.state, s.rig(2).current_animation);
        EXPECT_EQ(step.enabled, s.scene.graph[s.rig(2).collider].base().is_enabled()) << to_string(step.state);
    }
}

TEST(CharacterManagerUpdate, ARigKeepsItsFirstTeamColour) {
    Server s;
    s.update(Server::player(4));
    CharacterUpdate u = Server::player(4);
    u.is_red_team = false;
    s.update(u);
    EXPECT_TRUE(s.rig(4).is_red_team);
    const quarn::Graph& g = s.scene.graph;
    // The scene holds a single rig, so walking the whole pool meets its meshes; the weapon is left
    // out because the team colour isn't expected on it.
    for (const auto& [h, node] : g.pool().pairs()) {
        const auto* mesh = node.cast<quarn::Mesh>();
        if (!mesh || h == s.rig(4).weapon) continue;
        const auto material = (*mesh->surfaces()[0].material).data();
        EXPECT_EQ(quarn::Color::rgb(220, 50, 50), *material->property("properties", "diffuseColor")->get_if<quarn::Color>());
    }
}

// Under a slab 2 m above the tint ray's start, the client's rig is shaded
// darker while the server's keeps the colour it was spawned with.
TEST(CharacterManagerUpdate, OnlyACosmeticRigIsShadedByWhatIsAbove) {
    // The shaded colour is about 0.66 of the team's, channel by channel: 146 of 220 and 33 of 50.
    const struct {
        const char* what;
        bool cosmetics;
        quarn::Color expected;
    } cases[] = {
        {"headless", false, quarn::Color::rgb(220, 50, 50)},
        {"with cosmetics", true, quarn::Color::rgb(146, 33, 33)},
    };
    for (const auto& c : cases) {
        Server s;
        s.manager.cosmetics = c.cosmetics;
        const quarn::Transform at = quarn::TransformBuilder().with_local_position({0.0f, 3.8f, 0.0f}).build();
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(at))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(s.scene.graph);
        // The shape is given in half sizes, so the slab is 10 m by 0.1 m by 10 m and reaches well
        // past the rig on both sides.
        const auto slab =
            quarn::ColliderBuilder(quarn::BaseBuilder()).with_shape(quarn::CuboidShape{{5.0f, 0.05f, 5.0f}}).build(s.scene.graph);
        s.scene.graph.link_nodes(slab, body);
        // Run once with the slab linked to its body and before the player exists, so that the slab
        // is already part of the scene when the rig is first updated.
        s.scene.update(quarn::GraphUpdateSwitches{});
        s.update(Server::player(4));
        s.update(Server::player(4));
        const quarn::Graph& g = s.scene.graph;
        const CharacterInstance& rig = s.rig(4);
        // Everything hanging from the weapon is skipped as well. The weapon itself is added by
        // hand because a list of descendants doesn't hold the node it starts from.
        auto held = game::character::BoneSnapshot::enumerate_descendants(g, rig.weapon);
        held.push_back(rig.weapon);
        std::size_t meshes = 0;
        for (const NodeHandle h : game::character::BoneSnapshot::enumerate_descendants(g, rig.root)) {
            const auto* mesh = g[h].cast<quarn::Mesh>();
            if (!mesh || std::find(held.begin(), held.end(), h) != held.end()) continue;
            ++meshes;
            const auto material = (*mesh->surfaces()[0].material).data();
            EXPECT_EQ(c.expected, *material->property("properties", "diffuseColor")->get_if<quarn::Color>()) << c.what;
        }
        // Without this the colour check would pass on a rig in which no mesh was found.
        EXPECT_LT(0u, meshes) << c.what;
    }
}

TEST(CharacterManagerUpdate, StalePlayersLoseTheirRigs) {
    Server s;
    // Taken before the first rig, so that the last check can prove that removal gives back every
    // node the three spawns added.
    const std::size_t empty = s.scene.graph.pool().alive_count();
    for (std::uint32_t id : {1u, 2u, 3u}) s.update(Server::player(id, {float(id) * 3, 0, 0}));
    const NodeHandle kept_root = s.rig(2).root;
    quarn::log::Capture logs;

    // Player 9 has no rig: being on the keep list must not create one, hence the single rig left.
    const PlayerId keep[] = {PlayerId{2}, PlayerId{9}};
    s.manager.remove_stale_players(s.scene, keep);
    EXPECT_EQ(1u, s.manager.characters.size());
    EXPECT_TRUE(s.scene.graph.is_valid_handle(kept_root));
    EXPECT_TRUE(logs.contains("Despawned character for player 1"));
    EXPECT_TRUE(logs.contains("Despawned character for player 3"));

    s.manager.remove_stale_players(s.scene, {});
    EXPECT_TRUE(s.manager.characters.empty());
    EXPECT_EQ(empty, s.scene.graph.pool().alive_count());
}

// The global transform of every node of the rig, root included.
std::vector<glm::mat4> globals(const quarn::Graph& g, const CharacterInstance& rig) {
    // The root comes first, so pose_bones[i] stands at index i + 1. Callers that look up a bone in
    // the result have to add that one.
    std::vector<glm::mat4> out{g[rig.root].base().global_transform()};
    for (NodeHandle h : rig.pose_bones) out.push_back(g[h].base().global_transform());
    return out;
}

// A pose sample covers the nodes below the root, so the root's place and yaw, and the aim pitch,
// are kept beside it.
struct Recorded {
    WorldPos position;
    float body_yaw;
    float aim_pitch;
    PoseSample sample;
};

// A walking, aiming player recorded after a few ticks, then moved on and
// re-animated.
struct Rewind : Server {
    Recorded then;
    std::vector<glm::mat4> then_globals;

    Rewind() {
        CharacterUpdate u = Server::player(5, {0, 0, 0}, 0.6f);
        u.pitch = 0.3f;
        update(u);
        u.velocity = WorldVec(glm::vec3(1, 0, 3));
        u.animation = AnimationState::Walking;
        // Six ticks give the walk, the twist and the look-at time to show in the bones, so the
        // captured pose is not simply the spawn pose.
        for (int i = 0; i < 6; ++i) {
            update(u);
            tick();
        }
        then = {u.position, rig(5).body_yaw, rig(5).aim_pitch, manager.capture_pose(scene.graph, PlayerId{5})};
        // The twist and the look-at turn bones after the scene update has computed the globals.
        // They are recomputed here so that the recorded matrices match the captured local pose.
        scene.graph.update_hierarchical_data_recursively(scene.graph.root());
        then_globals = globals(scene.graph, rig(5));

        // The place, yaw, pitch and animation are all changed, so a rewind that misses one of them
        // leaves a difference to find.
        u.position = WorldPos(glm::vec3(3, 0, 3));
        u.yaw = -1.2f;
        u.pitch = -0.4f;
        u.animation = AnimationState::Shooting;
        for (int i = 0; i < 20; ++i) {
            update(u);
            tick();
        }
    }
    void rewind(const PoseSample& sample) {
        manager.set_transform_for_lag_comp(scene, PlayerId{5}, then.position, then.body_yaw, then.aim_pitch, sample);
    }
};

TEST(CharacterLagCompensation, ARewoundRigStandsExactlyAsCaptured) {
    Rewind r;
    const CharacterInstance& rig = r.rig(5);
    // Sample entries are matched to nodes by index. This holds only while the rig's list is the
    // same depth-first list, in the same order, as the one a fresh walk gives.
    ASSERT_EQ(rig.pose_bones, game::character::BoneSnapshot::enumerate_descendants(r.scene.graph, rig.root));
    ASSERT_EQ(rig.pose_bones.size(), r.then.sample->size());
    // Shows that the rig has really moved on; otherwise the comparison after the rewind would hold
    // without any rewind.
    EXPECT_NE(r.then_globals, globals(r.scene.graph, rig));

    // No scene update follows, so the rewind itself has to leave the globals right for whatever
    // reads them next.
    r.rewind(r.then.sample);
    const auto now = globals(r.scene.graph, rig);
    ASSERT_EQ(r.then_globals.size(), now.size());
    for (std::size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&r.then_globals[i], &now[i], sizeof(glm::mat4))) << "node " << i;
    EXPECT_EQ(r.then.aim_pitch, rig.aim_pitch);

    // A player without a rig gives a null sample. The call after it has nothing to compare and
    // passes by returning normally.
    EXPECT_EQ(nullptr, r.manager.capture_pose(r.scene.graph, PlayerId{99}));
    r.manager.set_transform_for_lag_comp(r.scene, PlayerId{99}, WorldPos(), 0.0f, 0.0f, r.then.sample);
}

TEST(CharacterLagCompensation, AShotAtTheRecordedHeadHitsTheHeadOnlyWhileRewound) {
    Rewind r;
    const CharacterInstance& rig = r.rig(5);
    const NodeHandle head = CharacterInstance::find_bone(r.scene.graph, rig.root, "DEF-head").value();
    // The head's place at capture time, from the recorded globals.
    const std::size_t head_at =
        1 + std::size_t(std::find(rig.pose_bones.begin(), rig.pose_bones.end(), head) - rig.pose_bones.begin());
    // Column 3 of a global matrix is its translation. The aim point is 0.08 m above the head
    // bone's origin, and the ray starts 10 m away on the -X side.
    const glm::vec3 target = glm::vec3(r.then_globals[head_at][3]) + glm::vec3(0, 0.08f, 0);
    const glm::vec3 origin = target + glm::vec3(-10, 0, 0);
    auto shoot = [&] {
        return game::character::hitbox::raycast_hitboxes_excluding(r.manager.characters, r.scene.graph, {},
                                                                   WorldPos(origin), WorldVec(glm::vec3(1, 0, 0)),
                                                                   100.0f, r.manager.mesh_scope());
    };
    // The present pose, place, yaw and pitch are copied out before the rewind, because the rewind
    // overwrites them in the same rig that the reference points at.
    const PoseSample current = r.manager.capture_pose(r.scene.graph, PlayerId{5});
    const glm::vec3 current_position = *r.scene.graph[rig.root].base().local_transform().position();
    const float current_yaw = rig.body_yaw, current_pitch = rig.aim_pitch;
    // The rig now stands at (3, 0, 3), about 3 m to the side of a ray running along x near z = 0.
    EXPECT_FALSE(shoot().has_value());

    r.rewind(r.then.sample);
    const auto hit = shoot();
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(game::character::Hitbox::Head, hit->hitbox);

    // Putting the rig back uses the same call as the rewind, with the saved values. The miss that
    // follows shows that the recorded place is empty again.
    r.manager.set_transform_for_lag_comp(r.scene, PlayerId{5}, WorldPos(current_position), current_yaw,
                                         current_pitch, current);
    EXPECT_FALSE(shoot().has_value());
}

TEST(CharacterLagCompensation, SamplesOfAnotherLengthApplyOverTheCommonPart) {
    // Five entries short leaves the last five nodes with no entry. Three too many adds entries at
    // (9, 9, 9) that match no node and must be dropped.
    for (const std::ptrdiff_t extra : {-5, 3}) {
        Rewind r;
        const CharacterInstance& rig = r.rig(5);
        auto entries = *r.then.sample;
        if (extra < 0) {
            entries.resize(entries.size() + extra);
        } else {
            entries.resize(entries.size() + extra, {glm::vec3(9.0f), glm::quat(1, 0, 0, 0)});
        }
        const std::size_t common = std::min(entries.size(), rig.pose_bones.size());
        // Holds the pose just before the rewind, which is what nodes past the end of a short
        // sample must still have.
        std::vector<game::character::PoseBoneSample> before;
        for (NodeHandle h : rig.pose_bones) {
            const auto& t = r.scene.graph[h].base().local_transform();
            before.push_back({*t.position(), *t.rotation()});
        }
        r.rewind(std::make_shared<const std::vector<game::character::PoseBoneSample>>(entries));
        for (std::size_t i = 0; i < rig.pose_bones.size(); ++i) {
            const auto& t = r.scene.graph[rig.pose_bones[i]].base().local_transform();
            const game::character::PoseBoneSample now{*t.position(), *t.rotation()};
            // With five entries missing from a rig of n nodes, the first n - 5 must match the
            // sample and the last five must be untouched; with three extra, all n match.
            EXPECT_EQ(i < common ? entries[i] : before[i], now) << "extra " << extra << " node " << i;
        }
    }
}

// Rigs kept out of play between lives.

// A life that leaves its mark on every part of a rig: turned, running,
// crouched and hit, then `last` for a while.
void live(Server& s, std::uint32_t id, glm::vec3 at, AnimationState last, bool crouched_at_end) {
    // The first update runs without a tick and only spawns the rig. The 90 ticks after it come to
    // just under half a second.
    CharacterUpdate u = Server::player(id, at, 0.4f);
    s.update(u);
    u.velocity = WorldVec(glm::vec3(2, 0, 5));
    u.animation = AnimationState::Running;
    for (int i = 0; i < 30; ++i) {
        s.update(u);
        s.tick();
    }
    u.yaw = -1.0f;
    u.pitch = 0.5f;
    u.is_crouching = true;
    // Held high for 20 updates, this is one rising edge and so one reaction. Lowering it below
    // lets the reaction run on into the last stretch.
    u.was_damaged = true;
    u.animation = AnimationState::CrouchWalking;
    for (int i = 0; i < 20; ++i) {
        s.update(u);
        s.tick();
    }
    u.velocity = WorldVec();
    u.was_damaged = false;
    u.is_crouching = crouched_at_end;
    u.animation = last;
    for (int i = 0; i < 40; ++i) {
        s.update(u);
        s.tick();
    }
}

// What a life after a (re)spawn at `at` does, in steps a check runs between.
void play(Server& s, std::uint32_t id, glm::vec3 at, bool red, int step) {
    // The first call for a player without a rig in play is what spawns or revives one, so step 0
    // has to come first.
    CharacterUpdate u = Server::player(id, at, 0.3f);
    u.is_red_team = red;
    u.pitch = -0.2f;
    u.velocity = WorldVec(glm::vec3(0, 0, 3));
    u.animation = step == 0 ? AnimationState::Idle : step == 1 ? AnimationState::Walking : AnimationState::Shooting;
    u.yaw = step == 2 ? 1.1f : 0.3f;
    // Step 0 is a single update and tick, which catches whatever an earlier life left behind
    // before later frames can cover it. Steps 1 and 2 run 25 ticks, and step 2 also swings the aim
    // from 0.3 to 1.1.
    for (int i = 0; i < (step == 0 ? 1 : 25); ++i) {
        s.update(u);
        s.tick();
    }
}

// What every ray of a fan round a spot meets, from the feet to above the
// head.
std::vector<std::vector<game::character::hitbox::PlayerHit>> fan(const Server& s, glm::vec3 at) {
    std::vector<std::vector<game::character::hitbox::PlayerHit>> out;
    for (int turn = 0; turn < 16; ++turn) {
        const float a = float(turn) * 2.0f * kPi / 16.0f;
        for (const float h : {0.15f, 0.5f, 0.9f, 1.1f, 1.35f, 1.55f, 1.7f, 1.85f}) {
            const glm::vec3 origin = at + glm::vec3(3.0f * std::cos(a), h, 3.0f * std::sin(a));
            // Shifts the aim by up to 5 cm along x, so that the rays don't all cross on the
            // vertical axis.
            const glm::vec3 aim = at + glm::vec3(0.05f * std::sin(a), h, 0.0f);
            out.push_back(game::character::hitbox::raycast_all_sorted(
                s.manager.characters, s.scene.graph, PlayerId{0}, WorldPos(origin),
                WorldVec(glm::normalize(aim - origin)), 10.0f, s.manager.mesh_scope()));
        }
    }
    return out;
}

// Two fans with no hits are equal too, so tests that compare fans use this to make sure there was
// something to hit.
bool any_hit(const std::vector<std::vector<game::character::hitbox::PlayerHit>>& rays) {
    return std::any_of(rays.begin(), rays.end(), [](const auto& hits) { return !hits.empty(); });
}

// A movement ray from the side at `height` (a standing capsule reaches
// 2.2 m, a crouched one 1.6 m).
std::optional<float> capsule_ray(const Server& s, glm::vec3 at, float height) {
    // The ray starts 3 m to the -X side and is 6 m long, so it ends 3 m beyond the spot. A capsule
    // more than that far away doesn't answer.
    const auto hit = game::scene_util::raycast_scene_and_get_hit_details_for_player_collision(
        s.scene.graph, WorldPos(at + glm::vec3(-3, height, 0)), WorldVec(glm::vec3(1, 0, 0)), 6.0f, std::nullopt);
    return hit ? std::optional<float>(hit->distance) : std::nullopt;
}

TEST(CharacterManagerSetAside, AKeptRigAnswersNothingAndLeavesWithItsPlayer) {
    Server s;
    const std::size_t empty = s.scene.graph.pool().alive_count();
    const glm::vec3 at(2, 0, 1);
    live(s, 1, at, AnimationState::Running, false);
    live(s, 2, {8, 0, 0}, AnimationState::Dead, true);
    // The same probes must hit before the rig is put aside; only then do the misses further down
    // mean anything.
    ASSERT_TRUE(capsule_ray(s, at, 1.0f).has_value());
    ASSERT_TRUE(any_hit(fan(s, at)));
    const std::size_t with_rigs = s.scene.graph.pool().alive_count();
    const NodeHandle root = s.rig(1).root;
    // Captured while the rig is still in play, since a rig that was put aside gives no sample.
    const auto pose_then = s.manager.capture_pose(s.scene.graph, PlayerId{1});

    const PlayerId present[] = {PlayerId{1}, PlayerId{2}};
    // No player keeps a rig in play, but both still count as present, so their rigs are put aside
    // and not freed. The node count below stays the same for that reason.
    s.manager.set_aside_stale_players(s.scene, {}, present);
    for (int i = 0; i < 10; ++i) s.tick();
    EXPECT_TRUE(s.manager.characters.empty());
    EXPECT_EQ(2u, s.manager.set_aside.size());
    EXPECT_EQ(with_rigs, s.scene.graph.pool().alive_count());
    EXPECT_FALSE(s.scene.graph[root].base().is_globally_enabled());
    EXPECT_FALSE(capsule_ray(s, at, 1.0f).has_value());
    EXPECT_FALSE(any_hit(fan(s, at)));
    EXPECT_EQ(nullptr, s.manager.capture_pose(s.scene.graph, PlayerId{1}));
    // Out of play nothing animates it: the bones stand as they were left.
    const auto& kept = s.manager.set_aside.at(PlayerId{1});
    for (std::size_t i = 0; i < kept.pose_bones.size(); ++i) {
        const quarn::Transform& t = s.scene.graph[kept.pose_bones[i]].base().local_transform();
        EXPECT_EQ((*pose_then)[i].position, *t.position()) << "bone " << i;
        EXPECT_EQ((*pose_then)[i].rotation, *t.rotation()) << "bone " << i;
    }

    // A player who left frees the rig; the client's removal frees kept ones too.
    const PlayerId only_two[] = {PlayerId{2}};
    // Player 1 is no longer present, so its kept rig is freed while that of player 2 stays.
    s.manager.set_aside_stale_players(s.scene, {}, only_two);
    EXPECT_FALSE(s.scene.graph.is_valid_handle(root));
    EXPECT_EQ(1u, s.manager.set_aside.size());
    s.manager.remove_stale_players(s.scene, {});
    EXPECT_TRUE(s.manager.set_aside.empty());
    EXPECT_TRUE(s.manager.births.empty());
    // Neither kept rigs nor their records may hold on to nodes: the scene is back at its count
    // from before the first spawn.
    EXPECT_EQ(empty, s.scene.graph.pool().alive_count());
}

TEST(CharacterManagerSetAside, ARevivedRigAnswersExactlyAsANewOne) {
    enum class Kept { SetAside, SpareMadeAhead, SpareLeftByAPlayer };
    struct Case {
        const char* what;
        Kept how;
        AnimationState last;
        bool crouched;
    };
    const Case cases[] = {
        {"taken out of play while running", Kept::SetAside, AnimationState::Running, false},
        {"dead and crouched for a while", Kept::SetAside, AnimationState::Dead, true},
        {"a spare never used", Kept::SpareMadeAhead, AnimationState::Idle, false},
        {"a spare left by a crouched player", Kept::SpareLeftByAPlayer, AnimationState::CrouchWalking, true},
    };
    const glm::vec3 at(-4, 0, 6);
    for (const Case& c : cases) {
        Server fresh, kept;
        // Spares have to be made before the life is lived, so that the player takes one and has a
        // place to return it to. A rig that is set aside needs no spare.
        if (c.how != Kept::SetAside) kept.manager.prepare_spares(kept.scene, 1);
        // A rig set aside goes back to its own player, so that life is lived as player 3. The
        // spare is worn by player 4, which shows that a rig left by someone else serves as well.
        if (c.how != Kept::SpareMadeAhead) live(kept, c.how == Kept::SetAside ? 3 : 4, {5, 0, -2}, c.last, c.crouched);
        if (c.how == Kept::SetAside) {
            const PlayerId present[] = {PlayerId{3}};
            kept.manager.set_aside_stale_players(kept.scene, {}, present);
        } else {
            kept.manager.remove_stale_players(kept.scene, {});
        }
        // Ticks while the rig is out of play must not change what it does once it is revived.
        for (int i = 0; i < 5; ++i) kept.tick();

        for (int step = 0; step < 3; ++step) {
            play(fresh, 3, at, true, step);
            play(kept, 3, at, true, step);
            const auto want = fan(fresh, at);
            ASSERT_TRUE(any_hit(want)) << c.what;
            EXPECT_EQ(want, fan(kept, at)) << c.what << ", step " << step;
            // At 1 m both capsule sizes are hit, but at 1.9 m only a standing one is, as a
            // crouched one ends at 1.6 m. A rig still crouched from its earlier life would
            // therefore give no distance at the second height.
            for (const float height : {1.0f, 1.9f})
                EXPECT_EQ(capsule_ray(fresh, at, height), capsule_ray(kept, at, height))
                    << c.what << ", step " << step << ", height " << height;
            const auto pose = fresh.manager.capture_pose(fresh.scene.graph, PlayerId{3});
            const auto kept_pose = kept.manager.capture_pose(kept.scene.graph, PlayerId{3});
            ASSERT_EQ(pose->size(), kept_pose->size()) << c.what;
            for (std::size_t i = 0; i < pose->size(); ++i)
                EXPECT_TRUE((*pose)[i].position == (*kept_pose)[i].position &&
                            (*pose)[i].rotation == (*kept_pose)[i].rotation)
                    << c.what << ", step " << step << ", bone " << i;
            const auto a = globals(fresh.scene.graph, fresh.rig(3));
            const auto b = globals(kept.scene.graph, kept.rig(3));
            ASSERT_EQ(a.size(), b.size()) << c.what;
            for (std::size_t i = 0; i < a.size(); ++i)
                EXPECT_EQ(0, std::memcmp(&a[i], &b[i], sizeof(glm::mat4))) << c.what << ", step " << step << ", node " << i;
        }
        // Both counts at zero prove that the kept rig or the spare was really taken; a newly built
        // rig would pass the comparisons above as well.
        EXPECT_TRUE(kept.manager.set_aside.empty()) << c.what;
        EXPECT_EQ(0u, kept.manager.spare_count(true)) << c.what;
    }
}

// Spares made ahead answer nothing until a player's first update takes
// one of its team; a leaving player's rig goes back while fewer than the
// target wait, and is freed past it.
TEST(CharacterManagerSpares, ASpareAnswersNothingUntilTakenAndComesBackWithALeavingPlayer) {
    Server s;
    const std::size_t empty = s.scene.graph.pool().alive_count();
    // The target counts for each team, so one asks for a red rig and a blue one.
    s.manager.prepare_spares(s.scene, 1);
    EXPECT_EQ(1u, s.manager.spare_count(true));
    EXPECT_EQ(1u, s.manager.spare_count(false));
    const std::size_t with_spares = s.scene.graph.pool().alive_count();
    EXPECT_GT(with_spares, empty);
    const glm::vec3 origin(0, 0, 0);
    s.tick();
    EXPECT_FALSE(capsule_ray(s, origin, 1.0f).has_value());
    EXPECT_FALSE(any_hit(fan(s, origin)));

    const glm::vec3 at(2, 0, 1);
    // The red spare is taken and the node count stays level, which shows that no new rig was built
    // for player 1.
    play(s, 1, at, true, 1);
    EXPECT_EQ(0u, s.manager.spare_count(true));
    EXPECT_EQ(1u, s.manager.spare_count(false));
    EXPECT_EQ(with_spares, s.scene.graph.pool().alive_count()) << "the spare is the rig";
    EXPECT_TRUE(capsule_ray(s, at, 1.0f).has_value());
    EXPECT_TRUE(any_hit(fan(s, at)));

    // A second red player finds no spare: a rig of its own is made.
    play(s, 2, {8, 0, 0}, true, 1);
    const std::size_t two_red = s.scene.graph.pool().alive_count();
    EXPECT_GT(two_red, with_spares);

    // With no red spare waiting and a target of one, the rig of player 1 goes back among the
    // spares, so no node is freed.
    s.manager.remove_stale_players(s.scene, std::vector<PlayerId>{PlayerId{2}});
    EXPECT_EQ(1u, s.manager.spare_count(true)) << "back among the spares";
    EXPECT_EQ(two_red, s.scene.graph.pool().alive_count());
    s.tick();
    EXPECT_FALSE(capsule_ray(s, at, 1.0f).has_value());
    EXPECT_FALSE(any_hit(fan(s, at)));
    // The red place is filled now, so the rig of player 2 is freed. The count falls back to that
    // of the two spares alone.
    s.manager.remove_stale_players(s.scene, {});
    EXPECT_EQ(1u, s.manager.spare_count(true));
    EXPECT_EQ(with_spares, s.scene.graph.pool().alive_count()) << "freed past the target";
    EXPECT_TRUE(s.manager.births.empty());
}

TEST(CharacterManagerSetAside, ARigKeptForTheOtherTeamMakesWayForANewOne) {
    Server s;
    live(s, 3, {5, 0, -2}, AnimationState::Dead, false);
    const std::size_t with_rig = s.scene.graph.pool().alive_count();
    const NodeHandle old_root = s.rig(3).root;
    const PlayerId present[] = {PlayerId{3}};
    s.manager.set_aside_stale_players(s.scene, {}, present);
    // The same player returns on the other side. Since a rig keeps the team it was made for, the
    // kept one can't be recoloured: it is freed and a blue one is built, leaving the node count
    // unchanged.
    play(s, 3, {0, 0, 0}, false, 0);
    EXPECT_FALSE(s.scene.graph.is_valid_handle(old_root));
    EXPECT_FALSE(s.rig(3).is_red_team);
    EXPECT_TRUE(s.manager.set_aside.empty());
    EXPECT_EQ(with_rig, s.scene.graph.pool().alive_count());
}

// Each rig's nodes depth first, children in order: name, then global, mesh
// box and whether the global is stale as bytes.
using NodeState = std::pair<std::string, std::string>;
// The byte string has a fixed layout that other code here relies on: the matrix first, then the
// box, then one character for the stale flag. Comparing bytes finds differences that a tolerance
// would hide.
std::vector<NodeState> rig_state(const quarn::Graph& graph, const CharacterInstance& rig) {
    std::vector<NodeState> out;
    std::vector<NodeHandle> stack{rig.root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        const quarn::Node& node = graph[h];
        const glm::mat4 global = node.base().global_transform();
        const quarn::BoundingBox box = node->world_bounding_box();
        std::string bytes(reinterpret_cast<const char*>(&global), sizeof(global));
        bytes.append(reinterpret_cast<const char*>(&box), sizeof(box));
        bytes.push_back(node.base().is_global_transform_stale() ? 's' : '-');
        out.emplace_back(std::string(node.base().name().view()), std::move(bytes));
        const auto& children = node.base().children();
        // Children go on the stack in reverse, so the first child is popped first and the walk
        // keeps their order.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

// The first node whose state differs, or nothing.
std::string first_difference(const std::vector<NodeState>& a, const std::vector<NodeState>& b) {
    // Sizes are compared first, because the loop indexes both lists by the length of the first
    // one. An empty result means that the two states are equal.
    if (a.size() != b.size()) return "node count";
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i].first;
    return "";
}

// The pass against a plain one on a second, identically driven scene: the
// twist, the whole rig walked, the look-at, then the walks of each of its
// bones' subtrees whether it turned them or not.
TEST(CharacterManagerAimAndLook, LeavesEveryGlobalAndMeshBoxAsWholeWalksDo) {
    Server fast, plain;
    // A fixed seed makes the run repeatable. Each draw is made once and the result goes to both
    // scenes, so they get identical input.
    std::mt19937 random(20261220);
    std::uniform_real_distribution<float> angle(-1.5f, 1.5f);
    const std::uint32_t ids[] = {1, 2, 3};
    float yaw[] = {0.3f, -2.0f, 1.0f};
    int idle_looks = 0;
    std::ptrdiff_t stale_bones = 0;
    for (int tick = 0; tick < 90; ++tick) {
        // Turned bodies and pitches, then still aims the bodies catch up
        // with (no look-at), then turned again.
        const bool still = tick >= 20 && tick < 65;
        for (std::size_t i = 0; i < std::size(ids); ++i) {
            if (!still) yaw[i] = game::character::wrap_angle(yaw[i] + angle(random));
            CharacterUpdate u = Server::player(ids[i], glm::vec3(3.0f * float(i), 0.0f, 0.0f), yaw[i]);
            u.pitch = still ? 0.0f : angle(random);
            u.velocity = WorldVec(glm::vec3(0.0f, 0.0f, i == 0 ? 5.0f : 1.5f));
            u.animation = i == 0 ? AnimationState::Running : AnimationState::Walking;
            if (i == 2 && tick >= 75) u.animation = AnimationState::Dead;
            u.is_crouching = i == 1 && tick % 10 < 5;
            for (Server* s : {&fast, &plain}) s->update(u);
        }
        for (Server* s : {&fast, &plain}) s->scene.update(quarn::GraphUpdateSwitches{});
        for (const std::uint32_t id : ids) {
            const auto state = rig_state(fast.scene.graph, fast.rig(id));
            // Compares the scenes before the passes run, so that a drift in the animation isn't
            // blamed on the aim pass. The assertion ends the test, as later ticks would only
            // repeat the difference.
            ASSERT_EQ("", first_difference(rig_state(plain.scene.graph, plain.rig(id)), state))
                << "the scenes went apart before tick " << tick;
            // The animation left bones beyond the twisted ones to walk.
            stale_bones += std::count_if(state.begin(), state.end(),
                                         [](const NodeState& n) { return n.second.back() == 's'; });
        }

        // The one combined pass is measured against the separate steps below, which recompute
        // whole subtrees and take no shortcut.
        CharacterManager::apply_aim_and_look(fast.manager.characters, fast.scene.graph);
        quarn::Graph& graph = plain.scene.graph;
        CharacterManager::apply_aim_twist_all(plain.manager.characters, graph);
        // The look-at reads globals, so the twist has to be carried through the whole rig before
        // it runs.
        for (const auto& [player, rig] : plain.manager.characters) graph.update_global_transform_recursively(rig.root);
        // Gives three rotations for each rig, in the order spine, neck, head. The loop that counts
        // idle look-ats steps by three and depends on that layout.
        const auto chain_locals = [&] {
            std::vector<glm::quat> out;
            for (const auto& [player, rig] : plain.manager.characters)
                for (const NodeHandle bone : {rig.look_at_chain->spine_002, rig.look_at_chain->neck, rig.look_at_chain->head})
                    out.push_back(*graph[bone].base().local_transform().rotation());
            return out;
        };
        const std::vector<glm::quat> before_look = chain_locals();
        CharacterManager::apply_look_at_all(plain.manager.characters, graph);
        const std::vector<glm::quat> after_look = chain_locals();
        // With three rigs there are nine entries. Those at 0 to 2 belong to the first rig, and if
        // none of the three changed, its look-at turned nothing.
        for (std::size_t i = 0; i < before_look.size(); i += 3)
            if (std::equal(before_look.begin() + i, before_look.begin() + i + 3, after_look.begin() + i)) ++idle_looks;
        // Goes from the spine up to the head, so the last walk of each subtree starts from a
        // parent that is already right.
        for (const auto& [player, rig] : plain.manager.characters)
            for (const NodeHandle bone : {rig.look_at_chain->spine_002, rig.look_at_chain->neck, rig.look_at_chain->head})
                graph.update_global_transform_recursively(bone);
        for (const std::uint32_t id : ids)
            EXPECT_EQ("", first_difference(rig_state(plain.scene.graph, plain.rig(id)),
                                           rig_state(fast.scene.graph, fast.rig(id))))
                << "player " << id << " after tick " << tick;
    }
    // A look-at that turns nothing was among the ticks.
    EXPECT_GT(idle_looks, 0);
    // 90 ticks by 3 rigs by 3 nodes is 810. More stale nodes than that means over three for each
    // rig and tick on average, so the pass had real work to do.
    EXPECT_GT(stale_bones, 90 * 3 * 3);
}

// The globals of a rig's nodes, bit for bit.
std::vector<std::string> rig_globals(const quarn::Graph& graph, const CharacterInstance& rig) {
    std::vector<std::string> out;
    // Keeps the name and the matrix bytes and drops the box and the stale flag, so rigs compare
    // equal when their nodes stand in the same place, whatever is still waiting to be recomputed.
    for (const auto& [name, bytes] : rig_state(graph, rig)) out.push_back(name + bytes.substr(0, sizeof(glm::mat4)));
    return out;
}

// Where the aim pass follows every scene update, a rig that moves keeps its
// twist chain aside and leaves its nodes as they were, for whatever reads
// them before the scene update; the aim pass then leaves every global as it
// does when the whole rig is walked right after the move, as the scene
// update does otherwise.
TEST(CharacterManagerAimAndLook, AMovedRigTwistsAsAfterAWholeWalk) {
    Server fast, plain;
    // Set on one manager only and before its first update. The other one serves as the measure.
    fast.manager.aim_pass_follows = true;
    std::mt19937 random(20261228);
    std::uniform_real_distribution<float> angle(-1.5f, 1.5f), step(-0.05f, 0.05f);
    const std::uint32_t ids[] = {1, 2};
    glm::vec3 at[] = {glm::vec3(0.0f), glm::vec3(4.0f, 0.0f, 1.0f)};
    float yaw[] = {0.5f, -1.0f};
    for (int tick = 0; tick < 60; ++tick) {
        for (std::size_t i = 0; i < std::size(ids); ++i) {
            // Still now and then, so that a rig that did not move is among them.
            if (tick % 7 != 3) {
                // Steps are at most 5 cm along an axis and 0.2 * 1.5 = 0.3 rad in yaw, so the rigs
                // move a little on most ticks.
                at[i] += glm::vec3(step(random), 0.0f, step(random));
                yaw[i] = game::character::wrap_angle(yaw[i] + 0.2f * angle(random));
            }
            CharacterUpdate u = Server::player(ids[i], at[i], yaw[i]);
            u.pitch = angle(random);
            u.velocity = WorldVec(glm::vec3(0.0f, 0.0f, 3.0f));
            u.animation = i == 0 ? AnimationState::Running : AnimationState::Walking;
            if (i == 1 && tick >= 50) u.animation = AnimationState::Dead;
            u.is_crouching = tick % 12 < 4;
            fast.update(u);
            plain.update(u);
            // Checked straight after the move and before any walk or scene update, because code
            // that reads the rig at this point must find the same globals in both scenes.
            ASSERT_EQ(rig_globals(plain.scene.graph, plain.rig(ids[i])),
                      rig_globals(fast.scene.graph, fast.rig(ids[i])))
                << "player " << ids[i] << " moved at tick " << tick;
            // Does at once, and for the whole rig, what the other manager leaves to the aim pass.
            plain.scene.graph.update_global_transform_recursively(plain.rig(ids[i]).root);
            // Now and then the rig is put elsewhere after its move, as a
            // rewind leaves it: the chain placed at the move no longer holds.
            if (tick % 5 == 2)
                for (Server* s : {&fast, &plain})
                    s->manager.set_transform_for_lag_comp(s->scene, PlayerId{ids[i]}, WorldPos(at[i] + glm::vec3(1.0f)),
                                                          yaw[i] + 0.5f, 0.0f, PoseSample{});
        }
        for (Server* s : {&fast, &plain}) {
            // The order is the one the flag promises: moves first, then the scene update, then the
            // aim pass. After it even boxes and stale flags must agree, so the full state is
            // compared.
            s->scene.update(quarn::GraphUpdateSwitches{});
            CharacterManager::apply_aim_and_look(s->manager.characters, s->scene.graph);
        }
        for (const std::uint32_t id : ids)
            ASSERT_EQ("", first_difference(rig_state(plain.scene.graph, plain.rig(id)),
                                           rig_state(fast.scene.graph, fast.rig(id))))
                << "player " << id << " after tick " << tick;
    }
}

}  // namespace character_manager_test
