// The other players on screen: the per-frame pass over a soldier rig in a
// small scene (pose, rig life, pull-back, ragdolls, outlines, debug views,
// nameplates and wind), and the animation state rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>

#include <glm/gtc/quaternion.hpp>

#include "client/core/game_struct.hpp"
#include "client/remote/debug_views.hpp"
#include "client/remote/player_outline.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "client/tests/support/game_data_io.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/sprite.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/tests/rig_fixture.hpp"

namespace client {
namespace {

namespace fs = std::filesystem;
using game::PlayerId;
using game::Team;
using game::character::AnimationState;
using NodeHandle = quarn::PoolHandle<quarn::Node>;
using NetworkPlayer = game::protocol::messages::NetworkPlayer;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

// A client in play with a soldier rig manager over a scene with a floor.
struct RemoteWorld : ::testing::Test {
    // The order of these members matters: the game is built from the fixture, the hub takes the
    // pool, and the graph reference points into the world, so each must follow what it uses.
    game_test_support::GameFixture fixture;
    Game game = fixture.build(ClientConfig{});
    audio_test::AudioScene world;
    std::shared_ptr<quarn::AsyncTaskPool> pool = quarn::AsyncTaskPool::create(1, "remote-test").value();
    std::shared_ptr<quarn::ResourceHub> hub =
        std::make_shared<quarn::ResourceHub>(std::make_shared<client_test_support::GameDataIo>(), pool);
    quarn::Graph& graph = world.scene.graph;

    RemoteWorld() {
        // The nameplate font, from the generated data.
        fs::create_directories("data");
        // The link is made relative to the working directory. The call throws if it fails, also
        // when that name is already taken, so the directory must start without it.
        fs::create_directory_symlink(client_test_support::GameDataIo().root() / "data/fonts", "data/fonts");
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        game.character_manager.emplace();
        game.character_manager->assets = rig_fixture::soldier_assets();
        game.camera = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph);
        // The local player is 1, so tests number the others from 2. On the Red team, a player
        // added with the default team is an enemy.
        game.my_player_id = PlayerId{1};
        game.local_team = Team::Red;
        // The top of the box lies at y = 0, the height at which players are added, so they start
        // standing on it.
        world.add_box({-20, -1, -20}, {20, 0, 20});
        world.tick();
    }
    // This body runs before the members are destroyed, so loads still in flight get up to 30
    // seconds each to finish while the pool and hub exist. A timeout is ignored rather than
    // failing the test.
    ~RemoteWorld() override {
        for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(30));
    }

    // Returns the stored entry, not the local copy, so a test can change the player between frames
    // as a new server state would. Adding an id again overwrites the earlier player.
    NetworkPlayer& add(std::uint32_t id, Team team = Team::Blue, glm::vec3 at = glm::vec3(0.0f)) {
        NetworkPlayer p;
        p.id = PlayerId{id};
        p.name = "P" + std::to_string(id);
        p.team = team;
        p.position = game::WorldPos(at);
        p.is_alive = true;
        p.is_grounded = true;
        p.health = 100.0f;
        return game.remote_players[PlayerId{id}] = p;
    }
    // Runs the character pass only. Physics moves on with world.tick(), so a test chooses whether
    // bodies move between two passes.
    void frame(float dt = kFrame) { game.update_remote_characters(world.scene, dt, *hub); }
    // Null when the player has no rig. A frame can remove or replace a rig, so tests look it up
    // again instead of keeping the pointer across such a frame.
    game::character::CharacterInstance* rig(std::uint32_t id) {
        auto it = game.character_manager->characters.find(PlayerId{id});
        return it == game.character_manager->characters.end() ? nullptr : &it->second;
    }
};

TEST_F(RemoteWorld, YawAndPitchComeFromTheRotation) {
    // Yaw is multiplied on the left of pitch, so the pitch turns about the already yawed X axis
    // and both angles can be read back separately. The last quaternion has length 2 and must count
    // as the identity, not distort the angles.
    const struct {
        const char* name;
        glm::quat rotation;
        float yaw, pitch;
    } cases[] = {
        {"identity", glm::quat(1, 0, 0, 0), 0.0f, 0.0f},
        {"30 deg about +Y", glm::angleAxis(30 * kDeg, glm::vec3(0, 1, 0)), 30 * kDeg, 0.0f},
        {"yaw after pitch", glm::angleAxis(-100 * kDeg, glm::vec3(0, 1, 0)) * glm::angleAxis(20 * kDeg, glm::vec3(1, 0, 0)),
         -100 * kDeg, 20 * kDeg},
        {"unnormalised", glm::quat(2, 0, 0, 0), 0.0f, 0.0f},
    };
    add(2);
    for (const auto& c : cases) {
        // The same player goes through every case, so going from 30 to -100 degrees has to be
        // complete after a single frame: the aim is not smoothed here.
        game.remote_players[PlayerId{2}].rotation = c.rotation;
        frame();
        ASSERT_NE(rig(2), nullptr);
        EXPECT_NEAR(rig(2)->aim_yaw, c.yaw, 1e-4f) << c.name;
        EXPECT_NEAR(rig(2)->aim_pitch, c.pitch, 1e-4f) << c.name;
    }
}

TEST_F(RemoteWorld, RigsRagdollsAndOutlinesFollowLifeAndDeparture) {
    add(2);
    frame();
    ASSERT_NE(rig(2), nullptr);
    const NodeHandle first_root = rig(2)->root;
    ASSERT_TRUE(game.player_outlines.contains(PlayerId{2}));
    // A copy of the list, since the outline's own entry is erased at death and the handles are
    // still needed to prove their nodes are gone.
    const auto shells = game.player_outlines[PlayerId{2}].shells;
    ASSERT_FALSE(shells.empty());

    // Death: the rig becomes the ragdoll, the outline's shells go.
    game.queue_remote_ragdoll(PlayerId{2}, glm::vec3(1, 0, 0), 5.0f);
    frame();
    EXPECT_EQ(rig(2), nullptr);
    ASSERT_TRUE(game.ragdolls.contains(PlayerId{2}));
    // The ragdoll takes over the rig's own node tree, so ownership of the root moves from the
    // manager to the ragdoll and must not be freed by both.
    EXPECT_EQ(game.ragdolls[PlayerId{2}].character_root, first_root);
    EXPECT_FALSE(game.player_outlines.contains(PlayerId{2}));
    for (const auto& s : shells) EXPECT_FALSE(graph.is_valid_handle(s.node));
    EXPECT_TRUE(game.pending_ragdolls.empty());

    // Alive again: the ragdoll goes and a new rig and outline come.
    const auto body = game.ragdolls[PlayerId{2}].bodies[0];
    game.remote_players[PlayerId{2}].is_alive = true;
    frame();
    EXPECT_FALSE(game.ragdolls.contains(PlayerId{2}));
    EXPECT_FALSE(graph.is_valid_handle(first_root));
    EXPECT_FALSE(graph.is_valid_handle(body));
    ASSERT_NE(rig(2), nullptr);
    EXPECT_NE(rig(2)->root, first_root);
    EXPECT_TRUE(game.player_outlines.contains(PlayerId{2}));

    // A dead player 3 and a live player 2 both leave in one frame.
    add(3, Team::Red, {3, 0, 0});
    frame();
    game.queue_remote_ragdoll(PlayerId{3}, glm::vec3(0), 0.0f);
    frame();
    ASSERT_TRUE(game.ragdolls.contains(PlayerId{3}));
    const NodeHandle dead_root = game.ragdolls[PlayerId{3}].character_root;
    const NodeHandle live_root = rig(2)->root;
    // Departure is nothing more than absence from this map; the next pass has to notice it for
    // living and dead players alike.
    game.remote_players.clear();
    frame();
    EXPECT_TRUE(game.ragdolls.empty());
    EXPECT_TRUE(game.player_outlines.empty());
    EXPECT_TRUE(game.character_manager->characters.empty());
    // The animation state goes too, so a later player given the same id does not inherit old
    // velocities or timers.
    EXPECT_TRUE(game.remote_anim_states.empty());
    EXPECT_FALSE(graph.is_valid_handle(dead_root));
    EXPECT_FALSE(graph.is_valid_handle(live_root));
}

TEST_F(RemoteWorld, WeaponPullsBackFromWallsWithinItsReach) {
    add(2);
    frame();
    auto* r = rig(2);
    ASSERT_NE(r, nullptr);
    // A bare pivot stands in the weapon slot under the hand bone, which gives the pass a node
    // whose local position can be measured.
    r->weapon = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph);
    graph.link_nodes(r->weapon, r->hand_bone);
    // Let the rig settle into its idle pose before measuring the hand.
    for (int i = 0; i < 10; ++i) {
        frame();
        world.tick();
    }

    // The pull-back is 0.5 m minus the distance to the wall, at most 0.35: a wall at 0.2 gives
    // 0.3, one at 0.05 gives 0.45 and is capped. The grip is the weapon's resting height in the
    // hand, lowered by the pull-back, so the first rifle ends at 0.2 - 0.3 = -0.1.
    const struct {
        const char* name;
        game::weapon::WeaponType weapon;
        std::optional<float> wall_at;
        float pullback;
        float grip;
    } cases[] = {
        {"rifle, wall at 0.2 m", game::weapon::WeaponType::Rifle, 0.2f, 0.3f, 0.2f},
        {"rifle, wall at 0.05 m: capped", game::weapon::WeaponType::Rifle, 0.05f, 0.35f, 0.2f},
        {"grenade: none at once", game::weapon::WeaponType::HE, 0.05f, 0.0f, 0.0f},
        {"pistol, no wall", game::weapon::WeaponType::Pistol, std::nullopt, 0.0f, 0.15f},
    };
    for (const auto& c : cases) {
        const glm::vec3 hand = graph[rig(2)->hand_bone].base().global_position();
        // A wall across +Z (the aim) at the given distance from the hand.
        const NodeHandle box = c.wall_at ? world.add_box(hand + glm::vec3(-2, -2, *c.wall_at),
                                                         hand + glm::vec3(2, 2, *c.wall_at + 0.2f))
                                         : NodeHandle{};
        world.tick();
        // Read again because the hand may have moved since the wall was placed. The expected value
        // below uses the distance from this newer position.
        const glm::vec3 from = graph[rig(2)->hand_bone].base().global_position();
        r = rig(2);
        r->current_weapon_type = c.weapon;
        // Every case starts from the same 0.3 m, so nothing carries over from the one before.
        // Within one step of 0.05 s the value must rise to the cap or drop to zero.
        r->weapon_pullback = 0.3f;
        frame(0.05f);
        r = rig(2);
        // The hand moves a little with the idle animation.
        const float expected = c.wall_at && c.pullback > 0.0f
                                   ? std::min(std::max(0.0f, 0.5f - (hand.z + *c.wall_at - from.z)), 0.35f)
                                   : c.pullback;
        // Guards the test itself: if the hand drifted more than 2 cm, the case would no longer
        // exercise the distance in its name.
        EXPECT_NEAR(expected, c.pullback, 0.02f) << c.name;
        EXPECT_NEAR(r->weapon_pullback, expected, 1e-3f) << c.name;
        if (c.weapon != game::weapon::WeaponType::HE) {
            EXPECT_NEAR(graph[r->weapon].base().local_transform().position()->y, c.grip - expected, 1e-3f) << c.name;
        }
        // The parent is removed so that the whole wall goes; otherwise it would still block the
        // next case.
        if (box.is_some()) graph.remove_node(graph[box].base().parent());
    }
}

TEST_F(RemoteWorld, TheDriveBlendsTheGaitAndSharesOnePhase) {
    // Straight ahead at 4 m/s: a third idle, a third run, a third walk.
    NetworkPlayer& p = add(2);
    p.velocity = game::WorldVec(glm::vec3(0, 0, 4));
    p.intent_z = 1;
    // One second of frames lets the smoothed velocity and the blend weights settle before they are
    // compared.
    for (int i = 0; i < 60; ++i) frame();
    auto* r = rig(2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->current_animation, AnimationState::Walking);
    // These three slots add up to one, so a gait at this speed is a real mixture even though the
    // state has the single name Walking.
    EXPECT_NEAR(r->current_loco_weights[0], 1.0f / 3.0f, 0.01f);
    EXPECT_NEAR(r->current_loco_weights[1], 1.0f / 3.0f, 0.01f);
    EXPECT_NEAR(r->current_loco_weights[9], 1.0f / 3.0f, 0.01f);
    const float phase = r->loco_phase;
    frame();
    // At speed 4 the phase gains 4 / 4.665 = 0.857 of a cycle per second, about 0.0143 a frame,
    // and wraps at 1: from 0.995 it goes to about 0.009.
    EXPECT_NEAR(r->loco_phase, std::fmod(phase + 4.0f / 4.665f * kFrame, 1.0f), 1e-4f);
    const auto* player = graph[r->animation_player].cast<quarn::AnimationPlayer>();
    ASSERT_FALSE(r->ring_clip_durations.empty());
    // Clips of different lengths are kept at the same fraction of their cycle. At phase 0.5 a clip
    // of 1.2 s stands at 0.6 s and one of 0.8 s at 0.4 s, which keeps the steps aligned while they
    // blend.
    for (const auto& [clip, duration] : r->ring_clip_durations)
        EXPECT_NEAR((*player->animations).try_get(clip)->time_position(), duration * r->loco_phase, 1e-3f);

    // Crouched and still: the weights move to the crouch idle clip.
    p.velocity = game::WorldVec(glm::vec3(0));
    p.intent_z = 0;
    p.is_crouching = true;
    // Zeroed by hand so the character counts as still from the next frame, leaving the following
    // second for the weights alone.
    game.remote_anim_states[PlayerId{2}].smoothed_velocity = glm::vec3(0);
    for (int i = 0; i < 60; ++i) frame();
    r = rig(2);
    EXPECT_EQ(r->current_animation, AnimationState::CrouchIdle);
    EXPECT_NEAR(r->current_loco_weights[11], 1.0f, 0.01f);
    EXPECT_NEAR(r->current_loco_weights[1], 0.0f, 0.01f);
}

TEST_F(RemoteWorld, RagdollsLaunchWithTheCappedPush) {
    // Same pose and push for each victim: strength 100 launches as 30.
    const auto launch = [&](std::uint32_t id, glm::vec3 dir, float strength) {
        // Each victim stands 3 m further along x than the previous id (2 at 6 m, 3 at 9 m), which
        // keeps the bodies apart. All share a speed of 1 along x.
        add(id, Team::Blue, {float(id) * 3.0f, 0, 0}).velocity = game::WorldVec(glm::vec3(1, 0, 0));
        frame();
        game.queue_remote_ragdoll(PlayerId{id}, dir, strength);
        // A frame of zero length turns the rig into a ragdoll without time passing, so the speeds
        // read below are the launch values.
        frame(0.0f);
        std::vector<std::pair<glm::vec3, glm::vec3>> out;
        for (const NodeHandle b : game.ragdolls.at(PlayerId{id}).bodies) {
            const auto* body = graph[b].cast<quarn::RigidBody>();
            out.emplace_back(body->lin_vel(), body->ang_vel());
        }
        return out;
    };
    const auto strong = launch(2, {1, 0, 0}, 100.0f);
    const auto capped = launch(3, {1, 0, 0}, 30.0f);
    ASSERT_EQ(strong.size(), 11u);
    // Every body is compared, not just the pelvis, so the cap must act before the push is spread
    // over the limbs.
    for (std::size_t i = 0; i < strong.size(); ++i) {
        EXPECT_NEAR(glm::distance(strong[i].first, capped[i].first), 0.0f, 1e-4f) << i;
        EXPECT_NEAR(glm::distance(strong[i].second, capped[i].second), 0.0f, 1e-4f) << i;
    }
    // Pelvis: V + (0, -1.5, 0); spin 6 about normalise(0, 0.3, 1).
    EXPECT_NEAR(glm::distance(strong[0].first, glm::vec3(31, -1.5f, 0)), 0.0f, 1e-4f);
    // The 31 above is the victim's own 1 plus the push capped at 30. The spin axis lies across the
    // push, with a slight upward tilt, so the body topples along the direction it was hit.
    EXPECT_NEAR(glm::distance(strong[0].second, 6.0f * glm::normalize(glm::vec3(0, 0.3f, 1))), 0.0f, 1e-4f);
    // Left arm toward +x, right arm toward -x.
    EXPECT_NEAR(strong[3].first.x - 31.0f, 0.024f * 30.0f, 1e-4f);
    // The sideways spread scales with the push: 0.024 * 30 = 0.72, so the arms leave at 31.72 and
    // 30.28 and move apart.
    EXPECT_NEAR(strong[5].first.x - 31.0f, -0.024f * 30.0f, 1e-4f);

    // A vertical push spins about +Y only; a zero push at 1 rad/s.
    EXPECT_NEAR(glm::distance(launch(4, {0, 1, 0}, 30.0f)[0].second, glm::vec3(0, 6, 0)), 0.0f, 1e-4f);
    // With a zero direction there is nothing to normalise, yet the result must stay finite: the
    // body keeps its own speed of 1 along x and gets a small default spin.
    const auto still = launch(5, {0, 0, 0}, 0.0f);
    EXPECT_NEAR(glm::distance(still[0].second, glm::vec3(0, 1, 0)), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(still[1].first, glm::vec3(1, -0.75f, 0)), 0.0f, 1e-4f);
}

TEST_F(RemoteWorld, RoundStartClearsRagdollsBeforeNewDeaths) {
    add(2);
    add(3, Team::Red, {3, 0, 0});
    frame();
    game.queue_remote_ragdoll(PlayerId{2}, glm::vec3(0), 0.0f);
    frame();
    const NodeHandle old_root = game.ragdolls.at(PlayerId{2}).character_root;
    // The flag and a new death arrive before the same frame. The clearing has to come first; in
    // the other order the fresh ragdoll of player 3 would be swept away with the old one and none
    // would be left.
    game.pending_clear_ragdolls = true;
    game.queue_remote_ragdoll(PlayerId{3}, glm::vec3(0), 0.0f);
    frame();
    EXPECT_FALSE(game.pending_clear_ragdolls);
    EXPECT_FALSE(graph.is_valid_handle(old_root));
    ASSERT_EQ(game.ragdolls.size(), 1u);
    EXPECT_TRUE(game.ragdolls.contains(PlayerId{3}));
}

TEST_F(RemoteWorld, RagdollRestsFreezesSinksAndGoes) {
    add(2);
    frame();
    game.queue_remote_ragdoll(PlayerId{2}, glm::vec3(0, 0, 1), 3.0f);
    // Creates the ragdoll at age zero, so t and the ragdoll's own age run together from here.
    frame(0.0f);
    float t = 0.0f;
    std::optional<float> frozen_at;
    float frozen_y = 0.0f;
    float last_impact = -1.0f;
    std::size_t impacts = 0;
    while (game.ragdolls.contains(PlayerId{2})) {
        // A full copy, because the frame below changes the ragdoll or erases it, and the impact
        // flags and settle timer are compared with their earlier values.
        const auto before = game.ragdolls.at(PlayerId{2});
        world.tick();
        t += kFrame;
        frame(kFrame);
        // The pass itself removes an expired ragdoll, so it is looked up again before being read.
        if (!game.ragdolls.contains(PlayerId{2})) break;
        const auto& r = game.ragdolls.at(PlayerId{2});
        // One body at a time, never two within 0.04 s.
        std::size_t fired = 0;
        // Counts the bodies whose flag changed in this frame, not those that fired earlier.
        for (std::size_t i = 0; i < r.impact_fired.size(); ++i) fired += r.impact_fired[i] && !before.impact_fired[i];
        EXPECT_LE(fired, 1u);
        if (fired) {
            // At 60 frames a second the 0.04 s gap means at least three frames: two are only 0.033
            // s. The small allowance absorbs rounding in the summed time.
            if (last_impact >= 0.0f) { EXPECT_GE(t - last_impact, 0.04f - 1e-4f); }
            last_impact = t;
            ++impacts;
        }
        if (r.frozen && !frozen_at) {
            frozen_at = t;
            // The sinking already applied is added back, which gives the resting height even if
            // the ragdoll froze and began to sink in the same frame.
            frozen_y = graph[r.bodies[0]].base().local_transform().position()->y + r.sink_applied;
            // A freeze well before five seconds must have been earned by a full second of
            // stillness. The old timer plus this frame is used, as the timer may have changed on
            // freezing.
            if (t < 4.99f) { EXPECT_GE(before.settle_timer + kFrame, 1.0f - 1e-4f); }
        }
        // A window of half a frame either way picks the pass nearest to age 5.5 s. By then the
        // body must be 0.3 m down, moved by exactly the recorded amount.
        if (std::abs(r.age - 5.5f) < kFrame / 2) {
            EXPECT_NEAR(r.sink_applied, 0.3f, 0.02f);
            EXPECT_NEAR(graph[r.bodies[0]].base().local_transform().position()->y, frozen_y - r.sink_applied, 1e-4f);
        }
        // Stops the loop if the ragdoll is never removed.
        ASSERT_LT(t, 6.5f);
    }
    ASSERT_TRUE(frozen_at);
    EXPECT_LT(*frozen_at, 5.0f) << "a body lying still freezes before the fade";
    // Time advances in whole frames, so removal at 6 s can only be seen to within about a frame.
    EXPECT_NEAR(t, 6.0f, kFrame * 1.5f);
    EXPECT_GT(impacts, 0u);
}

TEST_F(RemoteWorld, CollisionThumpsWaitForTheRigManager) {
    auto manager = std::move(game.character_manager);
    // Moving out of an optional leaves it engaged with a moved-from value, so it needs this reset
    // to count as empty.
    game.character_manager.reset();
    game.pending_collision_thumps = {glm::vec3(0), glm::vec3(1, 0, 0)};
    frame();
    // Without a manager the thumps stay queued instead of being dropped, and the first frame after
    // its return uses up both.
    EXPECT_EQ(game.pending_collision_thumps.size(), 2u);
    game.character_manager = std::move(manager);
    frame();
    EXPECT_TRUE(game.pending_collision_thumps.empty());
}

TEST_F(RemoteWorld, OutlineSettingsApplyWithoutRebuilding) {
    add(2, Team::Blue);
    game.settings.enemy_outline_enabled = true;
    game.settings.enemy_outline_color = {10, 20, 30};
    game.settings.outline_thickness_3d = 1.0f;
    frame();
    // The list is copied, but the materials are shared handles, so later changes made by the pass
    // are visible through these copies.
    const auto shells = game.player_outlines.at(PlayerId{2}).shells;
    ASSERT_FALSE(shells.empty());
    // Returns the property by value. The pointer from get_if on that temporary is valid only
    // within the same full expression, so each check reads it on the spot.
    const auto value = [&](const player_outline::Shell& s, std::string_view name) {
        return *s.material.data()->property("properties", name);
    };
    EXPECT_TRUE(graph[shells[0].node].base().visibility());
    EXPECT_EQ(*value(shells[0], "outlineColor").get_if<quarn::Color>(), quarn::Color::rgba(10, 20, 30, 255));
    // The setting is scaled before it reaches the material: 1.0 becomes 0.05, while 0.0 becomes
    // 0.005, so the shell never collapses onto the body.
    EXPECT_EQ(*value(shells[0], "thickness").get_if<float>(), 0.05f);

    game.settings.enemy_outline_enabled = false;
    game.settings.outline_thickness_3d = 0.0f;
    frame();
    const auto& now = game.player_outlines.at(PlayerId{2}).shells;
    ASSERT_EQ(now.size(), shells.size());
    // Disabling hides the existing nodes and keeps them, so switching back needs no new shells.
    EXPECT_EQ(now[0].node, shells[0].node);
    EXPECT_FALSE(graph[shells[0].node].base().visibility());
    // The thickness was updated although the shell is hidden, so it is already right when shown
    // again.
    EXPECT_EQ(*value(shells[0], "thickness").get_if<float>(), 0.005f);

    // A new colour alone, shown again: every shell takes it, frames after keep it.
    game.settings.enemy_outline_enabled = true;
    game.settings.enemy_outline_color = {40, 50, 60};
    for (int i = 0; i < 3; ++i) frame();
    for (const auto& s : shells) {
        EXPECT_TRUE(graph[s.node].base().visibility());
        EXPECT_EQ(*value(s, "outlineColor").get_if<quarn::Color>(), quarn::Color::rgba(40, 50, 60, 255));
        EXPECT_EQ(*value(s, "thickness").get_if<float>(), 0.005f);
    }
}

// The shells come under the rig's meshes after its first tint; the tint of
// later frames reaches them as it reaches the body, as it follows a setting.
TEST_F(RemoteWorld, TheTintReachesOutlineShellsAndFollowsTheSettings) {
    game.character_manager->cosmetics = true;
    add(2, Team::Blue);
    // An unset property gives an empty result, which tells a shell not yet tinted from one tinted
    // in some colour.
    const auto diffuse = [](const quarn::MaterialResource& m) -> std::optional<quarn::Color> {
        const quarn::MaterialValue* v = m.data()->property("properties", "diffuseColor");
        return v ? std::optional<quarn::Color>(*v->get_if<quarn::Color>()) : std::nullopt;
    };
    // Each shell hangs under the mesh it outlines, so its parent leads to the body material
    // without searching the rig.
    const auto body = [&]() {
        const NodeHandle parent = graph[game.player_outlines.at(PlayerId{2}).shells[0].node].base().parent();
        return diffuse(*graph[parent].cast<quarn::Mesh>()->surfaces()[0].material);
    };
    frame();
    ASSERT_TRUE(game.player_outlines.contains(PlayerId{2}));
    const auto shells = game.player_outlines.at(PlayerId{2}).shells;
    ASSERT_FALSE(shells.empty());
    EXPECT_EQ(diffuse(shells[0].material), std::nullopt);

    // Grey 87 is the luma of the team colour: 0.299 * 50 + 0.587 * 80 + 0.114 * 220 = 86.99. The
    // last row must recover the blue, which is possible only if each tint starts from the team
    // colour and not from the previous, already grey result.
    const struct {
        const char* what;
        float saturation;
        quarn::Color expected;
    } cases[] = {
        {"the frames after", 1.0f, quarn::Color::rgb(50, 80, 220)},
        {"no saturation", 0.0f, quarn::Color::rgb(87, 87, 87)},
        {"saturation back", 1.0f, quarn::Color::rgb(50, 80, 220)},
    };
    for (const auto& c : cases) {
        game.settings.player_saturation = c.saturation;
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(body(), c.expected) << c.what;
        for (const auto& shell : shells) EXPECT_EQ(diffuse(shell.material), c.expected) << c.what;
    }
}

TEST(PlayerOutline, AllyIsSameTeamAndSpectatorsSideWithBlue) {
    const struct {
        Team local, player;
        bool ally;
    } cases[] = {
        {Team::Red, Team::Red, true},         {Team::Red, Team::Blue, false},
        {Team::Blue, Team::Blue, true},       {Team::Blue, Team::Red, false},
        {Team::Spectator, Team::Blue, true},  {Team::Spectator, Team::Red, false},
    };
    // The rule receives two flags that say only whether each side is Red. A spectator gives false,
    // just as Blue does, so Blue players match and come out as allies while Red ones do not.
    for (const auto& c : cases)
        EXPECT_EQ(player_outline::is_ally(c.player == Team::Red, c.local == Team::Red), c.ally)
            << int(c.local) << " sees " << int(c.player);
}

TEST(PlayerOutline, OneShellUnderEachSkinnedMesh) {
    audio_test::AudioScene world;
    quarn::Graph& graph = world.scene.graph;
    const NodeHandle root = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph);
    const NodeHandle bone = quarn::PivotBuilder(quarn::BaseBuilder()).build(graph);
    graph.link_nodes(bone, root);
    // Two skinned meshes (one of two surfaces sharing a material) and a rigid one.
    const auto mesh = [&](std::size_t surfaces, bool skinned) {
        std::vector<quarn::Surface> list;
        // One material for all surfaces of a mesh, which shows that shells are made per mesh and
        // not per surface or material.
        const auto shared = quarn::MaterialResource::new_embedded(quarn::MaterialAsset());
        for (std::size_t i = 0; i < surfaces; ++i)
            list.push_back(quarn::SurfaceBuilder(quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::mat4(1))))
                               .with_material(shared)
                               .with_bones(skinned ? std::vector<NodeHandle>{bone} : std::vector<NodeHandle>{})
                               .build());
        const NodeHandle h = quarn::MeshBuilder(quarn::BaseBuilder()).with_surfaces(std::move(list)).build(graph);
        graph.link_nodes(h, root);
        return h;
    };
    const NodeHandle a = mesh(2, true), b = mesh(1, true), rigid = mesh(1, false);

    const auto outline = player_outline::spawn(graph, root);
    ASSERT_TRUE(outline);
    ASSERT_EQ(outline->shells.size(), 2u);
    // The parents are gathered and counted, so the test does not depend on the order in which the
    // meshes are visited.
    std::vector<NodeHandle> parents;
    for (const auto& shell : outline->shells) {
        const quarn::Node& node = graph[shell.node];
        parents.push_back(node.base().parent());
        const auto* m = node.cast<quarn::Mesh>();
        EXPECT_EQ(m->surfaces().size(), graph[node.base().parent()].cast<quarn::Mesh>()->surfaces().size());
        EXPECT_EQ(m->render_path(), quarn::RenderPath::Forward);
        EXPECT_FALSE(*node.base().cast_shadows());
        // The shell must use the same bones as its mesh, or it would stay in the bind pose while
        // the body moves.
        EXPECT_EQ(*m->surfaces()[0].bones, std::vector<NodeHandle>{bone});
    }
    EXPECT_TRUE(std::ranges::count(parents, a) == 1 && std::ranges::count(parents, b) == 1);
    EXPECT_EQ(std::ranges::count(parents, rigid), 0);
    // Each mesh gets its own shell material, so code that sets outline properties has to go
    // through every shell.
    EXPECT_NE(outline->shells[0].material, outline->shells[1].material);

    // A tree without a skinned mesh gives no outline at all rather than one with an empty shell
    // list.
    EXPECT_FALSE(player_outline::spawn(graph, rigid));
}

TEST(RemoteDebugViews, ArrowsTurnTheirRestAxisOntoTheDirection) {
    // The second direction is directly opposite the rest axis: their cross product is zero, so it
    // yields no turning axis and one must be chosen another way. The third is not of unit length
    // and checks that the input is normalised.
    const glm::vec3 directions[] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 2}, {1, 1, 0}, {0, -1e-9f, -1}};
    for (const glm::vec3 d : directions) {
        const glm::quat q = debug_views::arrow_rotation(d);
        EXPECT_NEAR(glm::distance(q * glm::vec3(0, 1, 0), glm::normalize(d)), 0.0f, 1e-5f)
            << d.x << " " << d.y << " " << d.z;
    }
    // A zero vector has no direction and gives no turn. Both identity results are compared
    // exactly, so no rounding or NaN may creep in.
    EXPECT_EQ(debug_views::arrow_rotation(glm::vec3(0)), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(debug_views::arrow_rotation(glm::vec3(0, 3, 0)), glm::quat(1, 0, 0, 0));
}

TEST_F(RemoteWorld, DebugCylindersReplaceRigsInTeamColours) {
    game.config.debug_cylinder_players = true;
    add(2, Team::Red);
    add(3, Team::Blue, {2, 0, 0});
    add(4, Team::Spectator, {4, 0, 0});
    frame();
    EXPECT_TRUE(game.character_manager->characters.empty());
    EXPECT_TRUE(game.player_outlines.empty());
    const auto colour = [&](std::uint32_t id) {
        const auto* mesh = graph[game.debug_cylinders.at(PlayerId{id})].cast<quarn::Mesh>();
        return *mesh->surfaces()[0].material->data()->property("properties", "diffuseColor")->get_if<quarn::Color>();
    };
    EXPECT_EQ(colour(2), quarn::Color::rgba(220, 50, 50, 255));
    EXPECT_EQ(colour(3), quarn::Color::rgba(50, 80, 220, 255));
    // A spectator is drawn in Blue's colour: whoever is not Red falls on that side, as with the
    // outlines.
    EXPECT_EQ(colour(4), quarn::Color::rgba(50, 80, 220, 255));
    // Kept to prove that a moved player keeps the same node, with only its position updated.
    const NodeHandle red = game.debug_cylinders.at(PlayerId{2});
    game.remote_players[PlayerId{2}].position = game::WorldPos(glm::vec3(5, 0, 5));
    game.remote_players[PlayerId{3}].is_alive = false;
    game.remote_players.erase(PlayerId{4});
    frame();
    EXPECT_EQ(game.debug_cylinders.at(PlayerId{2}), red);
    EXPECT_EQ(*graph[red].base().local_transform().position(), glm::vec3(5, 0, 5));
    // Of three cylinders one remains: player 3 lost his by dying and player 4 by leaving.
    EXPECT_EQ(game.debug_cylinders.size(), 1u);
}

TEST_F(RemoteWorld, PoseLogsMoveOnlyPastTheirThresholds) {
    // A hand-made rig: hips and chest pivots and a muzzle.
    const auto pivot = [&](glm::quat turn) {
        return quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
                                       quarn::TransformBuilder().with_local_rotation(turn).build()))
            .build(graph);
    };
    const auto yaw = [](float deg) { return glm::angleAxis(deg * kDeg, glm::vec3(0, 1, 0)); };
    // Only the bones that are measured are filled in. The hips stay at yaw 0, so the chest's own
    // yaw is the twist.
    game::character::CharacterInstance r;
    r.aim_twist_chain = game::character::AimTwistChain{};
    r.aim_twist_chain->hips = pivot(yaw(0));
    r.aim_twist_chain->spine_003 = pivot(yaw(10));
    r.muzzle_marker = pivot(yaw(5));
    const auto& [it, _] = game.character_manager->characters.emplace(PlayerId{2}, std::move(r));
    const auto measure = [&](float chest, float gun) {
        graph[it->second.aim_twist_chain->spine_003].base_mut().local_transform_mut().set_rotation(yaw(chest));
        graph[it->second.muzzle_marker].base_mut().local_transform_mut().set_rotation(yaw(gun));
        // The rotations are set as local values, so the global transforms are brought up to date
        // before the pose is measured.
        graph.update_global_transform_recursively(graph.root());
        game.update_pose_gizmo(graph, PlayerId{2}, glm::vec3(0), glm::quat(1, 0, 0, 0), 0.0f);
        return std::pair(game.pose_twist_log.at(PlayerId{2}), game.pose_gun_log.at(PlayerId{2}));
    };
    // Changes are measured from the last logged value, not from the previous step. Step two
    // differs by 1.5 and 0.8 degrees and is not logged. Step three is only 1 and 0.4 past step
    // two, but 2.5 and 1.2 past the log, so both values move.
    const struct {
        float chest, gun, logged_twist, logged_gun;
    } steps[] = {
        {10, 5, 10, 5},     // first measurement: both logged
        {11.5f, 5.8f, 10, 5},  // within 2 and 1 degrees: kept
        {12.5f, 6.2f, 12.5f, 6.2f},
    };
    for (const auto& s : steps) {
        const auto [twist, gun] = measure(s.chest, s.gun);
        EXPECT_NEAR(twist, s.logged_twist, 1e-3f) << s.chest;
        EXPECT_NEAR(gun, s.logged_gun, 1e-3f) << s.gun;
    }
    // After three updates there are still four nodes, so an update replaces or reuses the gizmo
    // instead of adding to it.
    ASSERT_EQ(game.pose_gizmos.at(PlayerId{2}).size(), 4u);
}


TEST(RemoteAnimState, RulesWithHysteresisDebounceAndLandingHold) {
    game_test_support::GameFixture fixture;
    Game game = fixture.build(ClientConfig{});
    // The reload used further down ends at tick 200, so at server tick 100 it is still under way.
    game.latest_server_tick = 100;
    struct Case {
        const char* name;
        AnimationState last;
        glm::vec3 velocity;
        std::int8_t intent;
        bool crouch;
        AnimationState expected;
    };
    // Starting and stopping have different limits, so a speed near one of them does not flicker.
    // Running starts above 5 but still holds at 4.5; without input it has ended at 4.1, with input
    // it lasts at 3.6 and has ended at 3.4. Between limits the previous state decides: 0.4 keeps
    // both walking and idle.
    const Case cases[] = {
        {"running holds at 4.5 without input", AnimationState::Running, {4.5f, 0, 0}, 0, false, AnimationState::Running},
        {"walking holds at 4.5", AnimationState::Walking, {4.5f, 0, 0}, 0, false, AnimationState::Walking},
        {"idle starts running above 5", AnimationState::Idle, {0, 0, 5.1f}, 0, false, AnimationState::Running},
        {"running with input above 3.5", AnimationState::Running, {3.6f, 0, 0}, 1, false, AnimationState::Running},
        {"running with input at 3.4 walks", AnimationState::Running, {3.4f, 0, 0}, 1, false, AnimationState::Walking},
        {"running without input at 4.1 walks", AnimationState::Running, {4.1f, 0, 0}, 0, false, AnimationState::Walking},
        {"walking at 0.4 keeps walking", AnimationState::Walking, {0.4f, 0, 0}, 0, false, AnimationState::Walking},
        {"idle at 0.4 stays idle", AnimationState::Idle, {0.4f, 0, 0}, 0, false, AnimationState::Idle},
        {"input alone walks", AnimationState::Idle, {0, 0, 0}, 1, false, AnimationState::Walking},
        {"crouch walking holds at 0.4", AnimationState::CrouchWalking, {0.4f, 0, 0}, 0, true, AnimationState::CrouchWalking},
        {"crouch idle holds at 0.4", AnimationState::CrouchIdle, {0.4f, 0, 0}, 0, true, AnimationState::CrouchIdle},
    };
    // Each case takes a fresh id, so no timer or counter carries over. Starting at 10 keeps clear
    // of ids 1 and 2 used below.
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        NetworkPlayer p;
        p.is_alive = p.is_grounded = true;
        p.is_crouching = c.crouch;
        p.intent_z = c.intent;
        RemoteAnimState& s = game.remote_anim_states[PlayerId{id}];
        // Speed is set in the smoothed value, where the rules take it from; the player's own
        // velocity is left at its default.
        s.smoothed_velocity = c.velocity;
        s.last_state = c.last;
        EXPECT_EQ(game.update_remote_anim_state(PlayerId{id}, p, kFrame), c.expected) << c.name;
        EXPECT_EQ(s.transitions_this_window, c.last == c.expected ? 0u : 1u) << c.name;
        ++id;
    }

    // Grounded flips shorter than 0.15 s are ignored; a longer fall lands
    // with a hold that beats reloading but not planting.
    const auto run = [&](PlayerId who, NetworkPlayer& p, float seconds) {
        AnimationState last = AnimationState::Idle;
        // The small margin stops summed rounding error from adding a step: 0.05 s makes exactly
        // five steps of 0.01.
        for (float t = 0; t < seconds - 1e-4f; t += 0.01f) last = game.update_remote_anim_state(who, p, 0.01f);
        return last;
    };
    for (const bool planting : {false, true}) {
        // Separate ids for the two rounds, so the second starts without the first one's landing
        // state.
        const PlayerId who{planting ? 2u : 1u};
        NetworkPlayer p;
        p.is_alive = p.is_grounded = true;
        p.reload_end_tick = game::Tick{200};
        game.bomb_state.planter_id = planting ? std::optional(who) : std::nullopt;
        const AnimationState base = planting ? AnimationState::Planting : AnimationState::Reloading;
        EXPECT_EQ(run(who, p, 0.05f), base);
        p.is_grounded = false;
        // 0.1 s in the air stays under the 0.15 s limit, so the player still counts as grounded
        // and the base state goes on.
        EXPECT_EQ(run(who, p, 0.1f), base) << "a short flip";
        p.is_grounded = true;
        EXPECT_EQ(run(who, p, 0.05f), base);
        p.is_grounded = false;
        // This time 0.2 s passes the limit and the fall counts, except that planting still takes
        // precedence.
        EXPECT_EQ(run(who, p, 0.2f), planting ? base : AnimationState::Falling);
        p.is_grounded = true;
        // Touching down is debounced as well: after 0.16 s the ground has just been accepted and
        // the landing begins. It still holds at 0.28 s and is over by 0.33 s, when the reload
        // shows again.
        EXPECT_EQ(run(who, p, 0.16f), planting ? base : AnimationState::Landing);
        EXPECT_EQ(run(who, p, 0.12f), planting ? base : AnimationState::Landing);
        EXPECT_EQ(run(who, p, 0.05f), base);
    }
}

}  // namespace
}  // namespace client
