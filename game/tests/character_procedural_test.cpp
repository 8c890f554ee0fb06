/*
 * Checks the procedural layers laid over an animated skeleton: aim twist and look-at turns of the
 * spine, neck and head, hit kicks, and foot planting by leg IK. Small fixtures build the bones as
 * bare pivots at rest, so a bone turn found afterwards comes from the function under test. The
 * usual path is to set up the rig or pose, refresh the global transforms, run one function and
 * refresh again before world poses are read. FootPlant carries the lock from one step to the next,
 * so the foot tests with several steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "game/character/aim_twist.hpp"
#include "game/character/bone_math.hpp"
#include "game/character/character_manager.hpp"
#include "game/character/foot_ik.hpp"

namespace character_procedural_test {

using game::character::AnimationState;
using game::character::CharacterInstance;
using game::character::CharacterMap;
using game::character::CharacterManager;
using game::character::FootIkChain;
using game::character::FootPlant;
using game::character::NodeHandle;
namespace foot_ik = game::character::foot_ik;

constexpr float kDeg = 3.14159265f / 180.0f;

// The turn from a to b in radians. glm::angle does not treat q and -q as equal: the negated form
// of the same rotation reads as about 2 pi, so the checks that use this also pin the sign of the
// quaternion.
float angle_between(glm::quat a, glm::quat b) { return glm::angle(glm::inverse(a) * b); }

struct RotCase {
    const char* what;
    glm::mat4 matrix;
    glm::quat expected;
};

TEST(CharacterBoneMath, WorldRotationIsTheNearestPureRotation) {
    const glm::quat turn = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    const glm::quat half = glm::angleAxis(3.14159265f, glm::vec3(0, 1, 0));
    glm::mat4 sheared = glm::mat4_cast(turn);
    // Leans the second column 0.02 toward the first, so the two are no longer perpendicular. The
    // nearest rotation shares the error between them and lies about 0.01 rad off turn, which the
    // tolerance of 0.012 below leaves room for. A result that followed the second column alone
    // would be 0.02 off and fail.
    sheared[1] += 0.02f * sheared[0];
    const RotCase cases[] = {
        {"identity", glm::mat4(1.0f), glm::quat(1, 0, 0, 0)},
        {"a pure turn", glm::translate(glm::mat4(1.0f), {4, 5, 6}) * glm::mat4_cast(turn), turn},
        {"a half turn about the vertical", glm::mat4_cast(half), half},
        {"scaled unevenly", glm::mat4_cast(turn) * glm::scale(glm::mat4(1.0f), {2, 0.5f, 3}), turn},
        {"slightly sheared", sheared, turn},
    };
    for (const RotCase& c : cases) {
        const glm::quat q = foot_ik::world_rot_from(c.matrix);
        EXPECT_NEAR(1.0f, glm::length(q), 1e-6f) << c.what;
        EXPECT_LT(angle_between(c.expected, q), 0.012f) << c.what;
    }
    // The sheared matrix gives an exact rotation, not its own columns.
    const glm::mat3 r = glm::mat3_cast(foot_ik::world_rot_from(sheared));
    // The raw columns would give 0.02 here.
    EXPECT_NEAR(0.0f, glm::dot(r[0], r[1]), 1e-6f);
}

TEST(CharacterBoneMath, RotationsBetweenDirectionsTakeTheShortArc) {
    const glm::vec3 x(1, 0, 0), y(0, 1, 0);
    EXPECT_LT(glm::length(game::character::rotation_between(x, y) * x - y), 1e-6f);
    // Opposite directions have no single shortest arc and a zero vector has no direction; both
    // give the identity.
    EXPECT_EQ(glm::quat(1, 0, 0, 0), game::character::rotation_between(x, -x));
    EXPECT_EQ(glm::quat(1, 0, 0, 0), game::character::rotation_between(glm::vec3(0.0f), y));
    // The result runs from -pi up to but not including pi: pi itself comes out as -pi, while -pi
    // stays. 3.5 becomes about -2.783 and 7 about 0.717.
    const float wraps[][2] = {{0.0f, 0.0f}, {3.5f, 3.5f - 2 * 3.14159265f}, {-3.14159265f, -3.14159265f},
                              {3.14159265f, -3.14159265f}, {7.0f, 7.0f - 2 * 3.14159265f}};
    for (const auto& w : wraps) EXPECT_NEAR(w[1], game::character::wrap_angle(w[0]), 1e-5f) << w[0];
}

// A spine of pivots under a rig root: hips, spine, spine.001 to .003,
// neck and head, all at rest (identity rotations).
struct Spine {
    quarn::Scene scene = quarn::Scene::create();
    CharacterMap rigs;
    NodeHandle root, hips, s1, s2, s3, neck, head;

    // The neck and s3 are both children of s2, so a turn of s3 does not reach the neck or head,
    // while a turn of s2 moves all three.
    Spine() {
        quarn::Graph& g = scene.graph;
        root = pivot("Rig", g.root(), glm::vec3(0.0f));
        hips = pivot("DEF-hips", root, {0, 1, 0});
        s1 = pivot("DEF-spine.001", pivot("DEF-spine", hips, {0, 0.1f, 0}), {0, 0.1f, 0});
        s2 = pivot("DEF-spine.002", s1, {0, 0.12f, 0});
        s3 = pivot("DEF-spine.003", s2, {0, 0.13f, 0});
        neck = pivot("DEF-neck", s2, {0, 0.2f, 0});
        head = pivot("DEF-head", neck, {0, 0.1f, 0});
        // Brings the global transforms up to date with the pivots just linked, before the rest
        // axes are taken and before a test reads a world pose.
        refresh();
        CharacterInstance rig;
        rig.root = root;
        game::character::AimTwistChain twist;
        twist.spine_001 = s1;
        twist.spine_003 = s3;
        twist.spine_001_axis = game::character::aim_twist::rest_up_local_axis(g, root, s1);
        twist.spine_003_axis = game::character::aim_twist::rest_up_local_axis(g, root, s3);
        rig.aim_twist_chain = twist;
        rig.look_at_chain = game::character::LookAtChain{head, neck, s2};
        rig.hit_react_bones = game::character::HitReactBones{s1, s2, head};
        rigs.emplace(game::PlayerId{1}, rig);
    }
    NodeHandle pivot(const char* name, NodeHandle parent, glm::vec3 at) {
        quarn::Graph& g = scene.graph;
        const NodeHandle h = quarn::PivotBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(
                                                     quarn::TransformBuilder().with_local_position(at).build()))
                                 .build(g);
        g.link_nodes(h, parent);
        return h;
    }
    CharacterInstance& rig() { return rigs.at(game::PlayerId{1}); }
    void refresh() { scene.graph.update_global_transform_recursively(scene.graph.root()); }
    // Works from the stored global transforms, so it lags behind a change until refresh() has run;
    // local() sees the change at once.
    glm::quat world(NodeHandle h) { return foot_ik::world_rot_from(scene.graph[h].base().global_transform()); }
    glm::quat local(NodeHandle h) { return *scene.graph[h].base().local_transform().rotation(); }
    float heading(NodeHandle h) { return game::character::heading_of(world(h)); }
};

TEST(CharacterAimTwist, TheSpineTurnsTowardTheAimUpTo65Degrees) {
    struct Case {
        const char* what;
        float aim_yaw;
        float base_heading;
        AnimationState state;
        float lower, upper;  // degrees, each bone's own turn
    };
    // The turn is aim plus base heading, wrapped the short way, limited to 65 degrees and split 40
    // to 60 between spine.001 and spine.003. An aim of 90 is held at 65, so 26 and 39; 10 with a
    // base of 20 makes 30, so 12 and 18; 350 wraps to -10, so -4 and -6.
    const Case cases[] = {
        {"aim 90 degrees aside", 90 * kDeg, 0, AnimationState::Idle, 26, 39},
        {"aim 90 degrees the other way", -90 * kDeg, 0, AnimationState::Shooting, -26, -39},
        {"aim 30 degrees aside", 30 * kDeg, 0, AnimationState::Idle, 12, 18},
        {"base heading offsets the aim", 10 * kDeg, 20 * kDeg, AnimationState::Idle, 12, 18},
        {"wrapped the short way", 350 * kDeg, 0, AnimationState::Idle, -4, -6},
        {"dead", 90 * kDeg, 0, AnimationState::Dead, 0, 0},
    };
    for (const Case& c : cases) {
        Spine s;
        s.rig().aim_yaw = c.aim_yaw;
        s.rig().aim_twist_chain->aim_base_heading = c.base_heading;
        s.rig().current_animation = c.state;
        CharacterManager::apply_aim_twist_all(s.rigs, s.scene.graph);
        EXPECT_NEAR(c.lower * kDeg, game::character::heading_of(s.local(s.s1)), 1e-4f) << c.what;
        EXPECT_NEAR(c.upper * kDeg, game::character::heading_of(s.local(s.s3)), 1e-4f) << c.what;
        s.refresh();
        // spine.003 sits below spine.001 and the bone between them stays straight, so its world
        // heading is the sum of both turns.
        EXPECT_NEAR((c.lower + c.upper) * kDeg, s.heading(s.s3), 1e-4f) << c.what;
    }
}

TEST(CharacterLookAt, SpineNeckAndHeadShareTheAimUpTo70Degrees) {
    struct Case {
        const char* what;
        float aim_yaw, body_yaw, pitch;
        AnimationState state;
        float head_yaw, head_pitch, spine_yaw;  // degrees, world
    };
    // The yaw is the aim less the body's yaw, taken the short way: -170 - 170 = -340, which is 20.
    // The head reaches the full yaw and spine.002 a fifth of it: 4 of 20, 14 of 70. Pitch is
    // positive downward and held near 60 degrees, so 1.4 rad, about 80 degrees, ends at 59.99,
    // while -0.5 rad, about -29, passes unchanged.
    const Case cases[] = {
        {"90 degrees aside", 90 * kDeg, 0, 0, AnimationState::Idle, 70.02f, 0, 14.0f},
        {"20 degrees aside", 20 * kDeg, 0, 0, AnimationState::Idle, 20, 0, 4},
        {"looking far down", 0, 0, 1.4f, AnimationState::Idle, 0, 59.99f, 0},
        {"looking up", 0, 0, -0.5f, AnimationState::Idle, 0, -0.5f / kDeg, 0},
        {"turned body, aim across the seam", -170 * kDeg, 170 * kDeg, 0, AnimationState::Idle, 20, 0, 4},
        {"dead", 90 * kDeg, 0, 0.5f, AnimationState::Dead, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Spine s;
        s.rig().aim_yaw = c.aim_yaw;
        s.rig().body_yaw = c.body_yaw;
        s.rig().aim_pitch = c.pitch;
        s.rig().current_animation = c.state;
        // The body faces its yaw.
        s.scene.graph[s.root].base_mut().local_transform_mut().set_rotation(
            glm::angleAxis(c.body_yaw, glm::vec3(0, 1, 0)));
        // The root's new rotation has to reach the global transforms of the bones before the
        // look-at runs. The second refresh then carries the look-at turns to the poses read below.
        s.refresh();
        CharacterManager::apply_look_at_all(s.rigs, s.scene.graph);
        s.refresh();
        const glm::quat body = glm::angleAxis(c.body_yaw, glm::vec3(0, 1, 0));
        // Taking out the body's rotation leaves the angle from where the body faces, so the seam
        // case reads 20 rather than a world heading of 190.
        const glm::vec3 forward = glm::inverse(body) * (s.world(s.head) * glm::vec3(0, 0, 1));
        EXPECT_NEAR(c.head_yaw, std::atan2(forward.x, forward.z) / kDeg, 0.05f) << c.what;
        // forward.y is negative when the head looks down; the minus sign makes that a positive
        // pitch.
        EXPECT_NEAR(c.head_pitch, -std::asin(forward.y) / kDeg, 0.05f) << c.what;
        const glm::vec3 spine_forward = glm::inverse(body) * (s.world(s.s2) * glm::vec3(0, 0, 1));
        EXPECT_NEAR(c.spine_yaw, std::atan2(spine_forward.x, spine_forward.z) / kDeg, 0.05f) << c.what;
    }
}

TEST(CharacterHitKick, BonesKickAboutAWorldAxisAndDeadRigsStayStill) {
    Spine s;
    game::character::hit_react::apply_bone_kick(s.scene.graph, s.head, {0, 0, 1}, 0.5f);
    EXPECT_NEAR(0.5f, glm::angle(s.local(s.head)), 1e-6f);
    // A kick this small is skipped altogether: the rotation must stay exactly the identity, with
    // no tolerance.
    game::character::hit_react::apply_bone_kick(s.scene.graph, s.s2, {0, 0, 1}, 0.5e-5f);
    EXPECT_EQ(glm::quat(1, 0, 0, 0), s.local(s.s2));

    for (const AnimationState state : {AnimationState::Idle, AnimationState::Dead}) {
        Spine k;
        k.rig().current_animation = state;
        k.rig().hit_react_state.progress = 1.0f;
        // Progress goes from 1 to 0.75 before the kick is sized, so the bones get 0.75 of the full
        // angle: 0.009 rad for spine.001 and 0.018 for the head. A dead rig keeps both its
        // progress and its pose.
        game::character::hit_react::advance_kick(k.scene.graph, k.rig(), {1, 0, 0}, 0.25f);
        const bool alive = state != AnimationState::Dead;
        EXPECT_EQ(alive ? 0.75f : 1.0f, k.rig().hit_react_state.progress);
        EXPECT_NEAR(alive ? 0.75f * 0.012f : 0.0f, glm::angle(k.local(k.s1)), 1e-6f);
        EXPECT_NEAR(alive ? 0.75f * 0.024f : 0.0f, glm::angle(k.local(k.head)), 1e-6f);
    }
}

TEST(CharacterFootIk, PlantWeightAndReachFade) {
    struct Weight {
        float h;
        bool still;
        float expected;
    };
    // Range 0 to 1.
    const Weight weights[] = {{0.0f, false, 1}, {0.2f, false, 1}, {0.45f, false, 0}, {0.9f, false, 0},
                              {0.325f, false, 0.5f}, {0.2625f, false, 0.84375f}, {-1.0f, false, 1}};
    // The weight is 1 up to 20 % of the range and 0 from 45 %, with a smoothstep between. 0.2625
    // is a quarter of the way, so 1 - (3 * 0.25^2 - 2 * 0.25^3) = 0.84375. A height below the
    // range still counts as planted.
    for (const Weight& w : weights) EXPECT_NEAR(w.expected, foot_ik::plant_weight(0, 1, w.h, w.still), 1e-5f) << w.h;
    // In a range of only 14 mm the still flag decides: a standing foot is planted even at the top
    // of it, a moving one is not even at the bottom.
    EXPECT_EQ(1.0f, foot_ik::plant_weight(0, 0.014f, 0.014f, true));
    EXPECT_EQ(0.0f, foot_ik::plant_weight(0, 0.014f, 0.0f, false));

    // The first number is the distance, here with a reach of 1. The fade is full up to 0.85 and
    // gone from 0.98, smooth between: 0.9 is 0.385 of the way, which leaves about 0.67.
    const float fades[][2] = {{0.5f, 1}, {0.85f, 1}, {0.9f, 0.6705}, {0.915f, 0.5}, {0.98f, 0}, {1.2f, 0}};
    for (const auto& f : fades) EXPECT_NEAR(f[1], foot_ik::reach_fade(f[0], 1.0f), 1e-3f) << f[0];
}

// One bent leg under a hips pivot 1 m up, the foot 10 cm above a slab of
// ground (tilted, lowered or absent).
struct Leg {
    quarn::Scene scene = quarn::Scene::create();
    NodeHandle root, hips, thigh, shin, foot;
    FootIkChain chain;
    FootPlant plant;

    // The knee sits 0.3 m forward, so the leg is bent and has 1.08 m of reach for the 0.9 m from
    // hip to foot. That share of 0.83 is below 0.85, where the reach fade begins, so the rest pose
    // can be corrected in full.
    explicit Leg(std::optional<float> ground_y = 0.0f, float slope = 0.0f) {
        quarn::Graph& g = scene.graph;
        root = add("Rig", g.root(), glm::vec3(0.0f));
        hips = add("Hips", root, {0, 1, 0});
        thigh = add("Thigh", hips, glm::vec3(0.0f));
        shin = add("Shin", thigh, {0, -0.45f, 0.3f});
        foot = add("Foot", shin, {0, -0.45f, -0.3f});
        if (ground_y) {
            // The slab hangs half its height below the body, so its top face passes through the
            // body's origin and tilts about the point under the foot. The ground there stays at
            // ground_y for every slope.
            const quarn::Transform at = quarn::TransformBuilder()
                                            .with_local_position({0, *ground_y, 0})
                                            .with_local_rotation(glm::angleAxis(slope, glm::vec3(0, 0, 1)))
                                            .build();
            const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_name("Ground").with_local_transform(at))
                                  .with_body_type(quarn::RigidBodyType::Static)
                                  .build(g);
            const auto slab = quarn::ColliderBuilder(quarn::BaseBuilder().with_name("GroundSlab").with_local_transform(
                                                         quarn::TransformBuilder().with_local_position({0, -0.5f, 0}).build()))
                                  .with_shape(quarn::CuboidShape{{3.0f, 0.5f, 3.0f}})
                                  .build(g);
            g.link_nodes(slab, body);
        }
        // Comes before build(), which measures the leg as it stands, and makes the slab known to
        // the scene. value() throws if a bone is not found.
        scene.update(quarn::GraphUpdateSwitches{});
        chain = FootIkChain::build(g, root, "Thigh", "Shin", "Foot", 0.0f).value();
    }
    NodeHandle add(const char* name, NodeHandle parent, glm::vec3 at) {
        const NodeHandle h = quarn::PivotBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(
                                                     quarn::TransformBuilder().with_local_position(at).build()))
                                 .build(scene.graph);
        scene.graph.link_nodes(h, parent);
        return h;
    }
    // The animated pose: the leg at rest under the hips, moved aside.
    void pose(glm::vec3 hips_at = {0, 1, 0}) {
        quarn::Graph& g = scene.graph;
        g[hips].base_mut().local_transform_mut().set_position(hips_at);
        // apply_chain turns these bones, so they are reset for each new frame; otherwise the foot
        // would start from the last correction instead of its animated place.
        for (NodeHandle h : {thigh, shin, foot}) g[h].base_mut().local_transform_mut().set_rotation(glm::quat(1, 0, 0, 0));
        g.update_global_transform_recursively(g.root());
    }
    // By default the foot counts as standing still over a base at 0, and no time passes. The
    // refresh makes foot_at() and foot_up() show the corrected leg.
    void step(float ground = 0.0f, float dt = 0.0f, bool still = true) {
        foot_ik::apply_chain(scene.graph, chain, plant, ground, dt, still);
        scene.graph.update_global_transform_recursively(scene.graph.root());
    }
    glm::vec3 foot_at() { return scene.graph[foot].base().global_position(); }
    glm::vec3 foot_up() {
        return foot_ik::world_rot_from(scene.graph[foot].base().global_transform()) * chain.foot_local_up;
    }
};

TEST(CharacterFootIk, TheChainMeasuresTheLegAsItStands) {
    Leg leg;
    // Both bones span 0.45 m down and 0.3 m along z, so each length is sqrt(0.45^2 + 0.3^2) =
    // 0.5408.
    EXPECT_NEAR(0.5408327f, leg.chain.thigh_length, 1e-5f);
    EXPECT_NEAR(0.5408327f, leg.chain.shin_length, 1e-5f);
    EXPECT_NEAR(0.1f, leg.chain.ankle_height, 1e-5f);
    EXPECT_EQ(glm::vec3(0, 1, 0), leg.chain.foot_local_up);
    // No bone is called Toe, so the result is empty rather than a partial chain.
    EXPECT_EQ(std::nullopt, FootIkChain::build(leg.scene.graph, leg.root, "Thigh", "Shin", "Toe", 0.0f));
}

TEST(CharacterFootIk, TheFootTiltsWithTheSlopeUpTo35Degrees) {
    // The angle is measured with acos and has no sign, so a slope of -20 is expected as 20. The 45
    // degree slope is held at 35.
    const float slopes[][2] = {{0, 0}, {30, 30}, {45, 35}, {-20, 20}};
    for (const auto& s : slopes) {
        Leg leg(0.0f, s[0] * kDeg);
        leg.step();
        ASSERT_TRUE(leg.plant.world_lock.has_value()) << s[0];
        EXPECT_NEAR(s[1], std::acos(std::clamp(leg.foot_up().y, -1.0f, 1.0f)) / kDeg, 0.05f) << s[0];
        // On the level the foot already stands where it should.
        EXPECT_LT(glm::length(leg.foot_at() - glm::vec3(0, 0.1f, 0)), 1e-4f) << s[0];
    }
}

TEST(CharacterFootIk, ALockIsTakenAt07AndKeptDownTo03) {
    Leg leg;
    // Foot heights above the base, by lowering the base: the range becomes
    // 0.1 to 0.3 and then stays (no time passes, so it never shrinks).
    const struct {
        float h;
        bool locked;
    } steps[] = {
        {0.1f, false},      // a moving rig with no range plants nothing
        {0.3f, false},      // lifted
        {0.16f, false},     // weight 0.65
        {0.1563f, true},    // weight 0.75: locks
        {0.17f, true},      // weight 0.35: kept
        {0.1737f, false},   // weight 0.25: released
        {0.1737f, false},
        {0.12f, true},      // planted again
        {0.2f, false},      // above 45 %: released at once
    };
    // One plant goes through all the steps. In the 0.2 m range a height of 0.1563 is 28 % up, a
    // weight of 0.75, and 0.17 is 35 % up, a weight of 0.35. The latter keeps a lock but would not
    // take one, so a foot near the limit does not switch back and forth. 0.1737 comes twice to
    // show that a released lock stays off.
    for (const auto& s : steps) {
        leg.pose();
        // pose() puts the foot back at 0.1 m, so a base of 0.1 - h leaves it h above the base.
        // Only this number moves; the slab stays at 0.
        leg.step(0.1f - s.h, 0.0f, false);
        EXPECT_EQ(s.locked, leg.plant.world_lock.has_value()) << s.h;
    }
}

TEST(CharacterFootIk, AStillFootDragsItsLockBehindWithSlack) {
    Leg leg;
    leg.pose();
    leg.step(0.0f, 0.01f);
    ASSERT_TRUE(leg.plant.world_lock.has_value());
    // The animation carries the foot 15 cm aside; the lock follows 2 cm a
    // frame until it trails by 8 cm.
    const float expected[] = {0.02f, 0.04f, 0.06f, 0.07f, 0.07f};
    // The lock starts at x = 0 and may trail the foot at 0.15 by 0.08, so it stops at 0.07: the
    // fourth frame moves it only 1 cm and the fifth not at all.
    for (const float x : expected) {
        leg.pose({0.15f, 1, 0});
        leg.step(0.0f, 0.01f);
        ASSERT_TRUE(leg.plant.world_lock.has_value());
        EXPECT_NEAR(x, leg.plant.world_lock->x, 1e-5f);
        EXPECT_NEAR(0.1f, leg.plant.world_lock->y, 1e-5f);
    }
    // Held by the lock, the foot stands back near it.
    EXPECT_LT(std::abs(leg.foot_at().x - 0.07f), 1e-3f);
}

TEST(CharacterFootIk, LocksOverDropsOrBeyondReachAreReleased) {
    const struct {
        const char* what;
        std::optional<float> ground;
        bool kept;
    } cases[] = {
        {"ground 5 cm lower", -0.05f, true},
        {"ground 0.7 m lower", -0.7f, false},
        {"no ground within reach of the probe", std::nullopt, false},
        // The target stands 98 % of the reach from the hip.
        {"ground 0.16 m lower, the leg too short", -0.16f, false},
    };
    for (const auto& c : cases) {
        // The target lies the ankle height of 0.1 m above the ground. With the ground at -0.16 it
        // is at -0.06, 1.06 m below the hip, which is 0.98 of the 1.0817 m reach and the point
        // where the fade has run out.
        Leg leg(c.ground);
        // Planted where the animation put the foot, before the ground moved.
        leg.plant = FootPlant{0.1f, 0.1f, true, glm::vec3(0, 0.1f, 0)};
        leg.pose();
        // The foot counts as still here, so a lost lock comes from the ground and not from a
        // lifted foot.
        leg.step();
        EXPECT_EQ(c.kept, leg.plant.world_lock.has_value()) << c.what;
        // A kept lock reaches for the lower ground (0.05 m for the ankle), most
        // of the way: the stretched leg already fades the correction.
        const float y = leg.foot_at().y;
        EXPECT_TRUE(c.kept ? y > 0.05f && y < 0.06f : std::abs(y - 0.1f) < 1e-4f) << c.what << " " << y;
    }
}

}  // namespace character_procedural_test
