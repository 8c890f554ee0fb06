// The pass over the rigs after each fixed step, on small hand-built rigs:
// the arm recoil by weapon, feet released in the air, the fore-grip elbow,
// the hit reaction running down, and the recorded pose pair.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "client/core/animation_pass.hpp"
#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"

namespace animation_pass_test {

using namespace std::chrono_literals;
using game::character::AnimationState;
using game::character::NodeHandle;
using game::weapon::WeaponType;

// Builds a tiny skeleton of pivots inside a headless game, runs `Game::post_update` on it and
// compares the local rotations and the recorded pose state with worked-out numbers. A test sets
// the inputs on `rig()`, calls `step()` and then reads the nodes or the character again. `step()`
// moves the fixture's clock together with the frame time, so code that reads the clock and code
// that reads `dt` see the same step. The fore-grip test needs no rig and calls the solver
// directly.
constexpr float kStep = 1.0f / 192.0f;

// A rig of pivots: root, a spine of three under it, two arms on the spine.
struct Rig {
    // The order of these members matters: `game` is built by `fixture`, so the fixture has to come
    // first, and `game` is destroyed before the executor whose engine holds its scene.
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    client::Game game = fixture.build(client::ClientConfig{});
    bool running = true;
    float lag = 0.0f;
    NodeHandle root, spine1, spine2, head, arm_r, arm_l;

    Rig() {
        game.initialized = true;
        game.scene = executor.engine->scenes.add(quarn::Scene::create());
        root = pivot(NodeHandle{}, glm::vec3(0, 0, 0));
        spine1 = pivot(root, glm::vec3(0, 1, 0));
        spine2 = pivot(spine1, glm::vec3(0, 0.2f, 0));
        head = pivot(spine2, glm::vec3(0, 0.3f, 0));
        arm_r = pivot(spine2, glm::vec3(0.2f, 0, 0));
        arm_l = pivot(spine2, glm::vec3(-0.2f, 0, 0));
        // Runs once all links are made, so the globals include every parent: the head ends up at y
        // = 1 + 0.2 + 0.3 = 1.5 and the arms at y = 1.2.
        graph().update_global_transform_recursively(graph().root());
        game.character_manager.emplace();
        game::character::CharacterInstance r;
        r.root = root;
        r.arm_bone = arm_r;
        r.arm_bone_l = arm_l;
        r.hit_react_bones = game::character::HitReactBones{spine1, spine2, head};
        game.character_manager->characters.emplace(game::PlayerId{1}, std::move(r));
    }
    quarn::Graph& graph() { return executor.engine->scenes[game.scene].graph; }
    // Takes the first entry of the map, which is the right one because the constructor puts in a
    // single character.
    game::character::CharacterInstance& rig() { return game.character_manager->characters.begin()->second; }
    NodeHandle pivot(NodeHandle parent, glm::vec3 at) {
        const NodeHandle h = graph().add_node(quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
                                                                      quarn::TransformBuilder().with_local_position(at).build()))
                                                  .build_node());
        // A none handle as parent leaves the node unlinked here; the rig's own root is made that
        // way.
        if (!parent.is_none()) graph().link_nodes(h, parent);
        return h;
    }
    // This is the rotation relative to the parent, so a turn of the spine does not show up in the
    // head's value.
    glm::quat rotation(NodeHandle h) { return *graph()[h].base().local_transform().rotation(); }
    void step(float dt = kStep) {
        // The nanoseconds of 1/192 s, added before the context is made so that the pass sees the
        // new time. The amount is fixed: a caller passing another `dt` would set clock and step
        // apart.
        fixture.clock.time += 5'208'333ns;
        auto context = executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&running}}, dt, lag);
        // A failed ASSERT here returns from `step()` only; the calling test carries on with its
        // next line.
        ASSERT_TRUE(game.post_update(context).has_value());
    }
};

// Signed turn about the local Z axis.
float z_turn(glm::quat q) { return 2.0f * std::atan2(q.z, q.w); }

TEST(AnimationPass, ArmsKickByTheWeaponsRecoilFactors) {
    struct Case {
        const char* name;
        // Empty stands for a character without a weapon, which must stay as still as one with a
        // knife.
        std::optional<WeaponType> weapon;
        float right, left;
    };
    const Case cases[] = {
        {"rifle", WeaponType::Rifle, -0.13f, 0.13f},
        {"pistol", WeaponType::Pistol, -0.09f, 0.05f},
        {"knife", WeaponType::Knife, 0.0f, 0.0f},
        {"none", std::nullopt, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each weapon, so that no turn from the case before is still on the arms.
        Rig r;
        r.rig().current_weapon_type = c.weapon;
        r.rig().recoil_progress = 0.5f;
        r.rig().recoil_jitter = 1.0f;
        r.step();
        EXPECT_NEAR(z_turn(r.rotation(r.arm_r)), c.right, 1e-5f);
        EXPECT_NEAR(z_turn(r.rotation(r.arm_l)), c.left, 1e-5f);
    }
}

TEST(AnimationPass, AnAirborneRigLetsGoOfItsFootLocks) {
    Rig r;
    r.rig().current_animation = AnimationState::Falling;
    // Two different points, both set by hand. The rig names no leg bones, so the release must not
    // depend on them.
    r.rig().plant_l.world_lock = glm::vec3(1.0f);
    r.rig().plant_r.world_lock = glm::vec3(2.0f);
    r.step();
    EXPECT_FALSE(r.rig().plant_l.world_lock.has_value());
    EXPECT_FALSE(r.rig().plant_r.world_lock.has_value());
}

TEST(AnimationPass, TheForeGripElbowUsesTheDirectionOverTheClampedReach) {
    // Target out of reach: dist = 0.5994, dir longer than a unit vector.
    const auto solved = client::animation_pass::solve_grip_elbow(glm::vec3(0.0f), glm::vec3(0, -0.3f, 0),
                                                                 glm::vec3(1, 0, 0), 0.3f, 0.3f);
    // Has to hold before the arrow operators below may read the result.
    ASSERT_TRUE(solved.has_value());
    // The target is 1 away but the two 0.3 bones are held to 0.5994, and the offset is divided by
    // that: 1 / 0.5994 = 1.6683.
    EXPECT_NEAR(solved->dir.x, 1.6683f, 1e-4f);
    EXPECT_EQ(solved->bend, glm::vec3(0, -1, 0));
    // Along the line the elbow sits at half the clamped reach, 0.2997, and 0.2997 * 1.6683 = 0.5.
    // Sideways it is sqrt(0.3² - 0.2997²) = 0.0134, in the bend direction, which is down.
    EXPECT_NEAR(solved->elbow.x, 0.5f, 1e-4f);
    EXPECT_NEAR(solved->elbow.y, -0.0134f, 1e-4f);
    // An elbow on the line to a target in reach gives no bend plane.
    EXPECT_FALSE(client::animation_pass::solve_grip_elbow(glm::vec3(0.0f), glm::vec3(0.2f, 0, 0), glm::vec3(0.5f, 0, 0),
                                                          0.3f, 0.3f));
    using client::animation_pass::grip_distance;
    EXPECT_EQ(grip_distance(WeaponType::Rifle), 0.30f);
    EXPECT_EQ(grip_distance(WeaponType::Pistol), std::nullopt);
}

TEST(AnimationPass, AHitKicksSpineAndHeadWhileItRunsDown) {
    Rig r;
    r.rig().hit_react_state.progress = 1.0f;
    r.rig().hit_react_state.world_dir = glm::vec3(1, 0, 0);
    r.step();
    // One step takes off about 0.0347, which is 1/192 s over 0.15 s.
    EXPECT_NEAR(r.rig().hit_react_state.progress, 0.9653f, 1e-4f);
    // The head turns twice as far as either spine bone. These are local angles, so the turns add
    // up along the chain.
    EXPECT_NEAR(glm::angle(r.rotation(r.spine1)), 0.01158f, 1e-5f);
    EXPECT_NEAR(glm::angle(r.rotation(r.spine2)), 0.01158f, 1e-4f);
    EXPECT_NEAR(glm::angle(r.rotation(r.head)), 0.02317f, 1e-4f);
    // With the step above this makes 28 steps, and 1 - 28 / 28.8 = 0.028 is still left.
    for (int i = 1; i < 28; ++i) r.step();
    EXPECT_GT(r.rig().hit_react_state.progress, 0.0f);
    r.step();
    // The 29th step would go to about -0.007, so the exact zero shows that the value is held at
    // the bottom.
    EXPECT_EQ(r.rig().hit_react_state.progress, 0.0f);

    // Straight down: no horizontal part, no kick, still runs down.
    Rig down;
    down.rig().hit_react_state.progress = 1.0f;
    down.rig().hit_react_state.world_dir = glm::vec3(0, -1, 0);
    down.step();
    EXPECT_NEAR(down.rig().hit_react_state.progress, 0.9653f, 1e-4f);
    // Compared exactly, so even a tiny turn about some stray axis would fail.
    EXPECT_EQ(down.rotation(down.spine1), glm::quat(1, 0, 0, 0));
}

TEST(AnimationPass, PosesAreRecordedInPairsAndARemovedBoneKeepsItsEntries) {
    Rig r;
    // Read before the step, with the same constant that `step()` adds, to give the time the first
    // pose must carry.
    const quarn::Instant first = r.fixture.clock.time + 5'208'333ns;
    r.step();
    // A reference, so the checks after the second step read the updated snapshot and not a copy of
    // the first.
    const auto& s = r.rig().bone_snapshot;
    ASSERT_EQ(s.bones.size(), 5u);
    // The first pose has nothing before it: the time stays empty, while the previous positions are
    // filled with the current ones so both lists match.
    EXPECT_FALSE(s.prev_time.has_value());
    EXPECT_EQ(s.curr_time, first);
    EXPECT_EQ(s.prev_pos, s.curr_pos);
    const std::size_t arm = std::size_t(std::find(s.bones.begin(), s.bones.end(), r.arm_r) - s.bones.begin());
    const std::size_t head = std::size_t(std::find(s.bones.begin(), s.bones.end(), r.head) - s.bones.begin());
    // A bone that is not in the list would give an index equal to the size, so this stands before
    // `arm` is used as a subscript.
    ASSERT_LT(arm, s.bones.size());
    // Positions are recorded relative to the parent; the head's global height would be 1.5.
    EXPECT_EQ(s.curr_pos[head], glm::vec3(0, 0.3f, 0));

    // The head is a leaf, so no other bone goes with it. The snapshot still holds its handle,
    // which no longer leads to a node.
    r.graph().remove_node(r.head);
    r.graph()[r.arm_r].base_mut().local_transform_mut().set_position(glm::vec3(0.5f, 0, 0));
    const auto* storage = s.curr_pos.data();
    r.step();
    EXPECT_EQ(s.prev_time, first);
    EXPECT_EQ(s.prev_pos[arm], glm::vec3(0.2f, 0, 0));
    EXPECT_EQ(s.curr_pos[arm], glm::vec3(0.5f, 0, 0));
    // The entry of the removed head keeps its last position and is not erased, so the indices of
    // the other bones stay valid.
    EXPECT_EQ(s.curr_pos[head], glm::vec3(0, 0.3f, 0));
    EXPECT_EQ(s.bones.size(), 5u);
    // The same address means that the current list was neither reallocated nor swapped with the
    // previous one.
    EXPECT_EQ(s.curr_pos.data(), storage);
}

}  // namespace animation_pass_test
