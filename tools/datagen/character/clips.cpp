/*
 * Builds the soldier's animation clips as functions from time to Pose. Each clip produces a Body,
 * made of leg and spine angles and of wrist targets for the arms, and to_pose turns that into bone
 * rotations. Cyclic clips go through loop, which feeds a phase to a formula; the others go through
 * keyed_clip, which eases between fixed bodies. Angles are in radians, with x to the character's
 * left, y up and z forward. The set is built once and the same list is handed out afterwards.
 */
#include "tools/datagen/character/clips.hpp"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

namespace datagen::soldier {
namespace {

constexpr glm::vec3 kX{1, 0, 0};
constexpr glm::vec3 kY{0, 1, 0};
constexpr glm::vec3 kZ{0, 0, 1};
constexpr float kTau = glm::two_pi<float>();
// The gun sits in the right hand turned by this much less than a right angle
// (the attachment's turn about the hand's x axis); the hand is tilted back by
// it so that the barrel lines up with the aim.
constexpr float kGunTilt = 0.18f;
const glm::vec3 kShoulders{0, 1.44f, 0};

// Normalising here lets callers pass any axis that has a length; a zero axis would give NaN.
glm::quat rot(glm::vec3 axis, float angle) { return glm::angleAxis(angle, glm::normalize(axis)); }
// Smoothstep: the slope is 0 at both ends, so a keyed movement starts and stops gently at its
// keys. A quarter of the way in time is 0.15625 of the way in motion.
float smooth(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float lerp(float a, float b, float t) { return a + (b - a) * t; }
glm::vec3 lerp(glm::vec3 a, glm::vec3 b, float t) { return a + (b - a) * t; }

// ---- lower body ----

struct Leg {
    float swing = 0.0f;          // turn towards swing_dir (the foot moves along it)
    glm::vec3 swing_dir = kZ;
    float flex = 0.0f;           // thigh raised forward
    float knee = 0.06f;          // knee bend (shin back)
    float spread = 0.05f;        // thigh turned out to its side
    float foot_pitch = 0.0f;     // toe down
    bool foot_level = true;      // foot keeps its own level rather than following the shin
};

struct Lower {
    Leg left, right;
    float hips_pitch = 0.0f, hips_yaw = 0.0f, hips_roll = 0.0f;
    float spine_pitch = 0.0f, spine1_pitch = 0.0f, spine_yaw = 0.0f;
    glm::vec3 hips_offset{0};
    Pose::Ground ground = Pose::Ground::Planted;
};

Leg lerp(const Leg& a, const Leg& b, float t) {
    Leg r;
    r.swing = lerp(a.swing, b.swing, t);
    r.swing_dir = lerp(a.swing_dir, b.swing_dir, t);
    r.flex = lerp(a.flex, b.flex, t);
    r.knee = lerp(a.knee, b.knee, t);
    r.spread = lerp(a.spread, b.spread, t);
    r.foot_pitch = lerp(a.foot_pitch, b.foot_pitch, t);
    // A flag has no middle value, so it switches halfway between the keys. Neighbouring keys
    // should agree on it where a sudden change would show.
    r.foot_level = t < 0.5f ? a.foot_level : b.foot_level;
    return r;
}

Lower lerp(const Lower& a, const Lower& b, float t) {
    Lower r;
    r.left = lerp(a.left, b.left, t);
    r.right = lerp(a.right, b.right, t);
    r.hips_pitch = lerp(a.hips_pitch, b.hips_pitch, t);
    r.hips_yaw = lerp(a.hips_yaw, b.hips_yaw, t);
    r.hips_roll = lerp(a.hips_roll, b.hips_roll, t);
    r.spine_pitch = lerp(a.spine_pitch, b.spine_pitch, t);
    r.spine1_pitch = lerp(a.spine1_pitch, b.spine1_pitch, t);
    r.spine_yaw = lerp(a.spine_yaw, b.spine_yaw, t);
    r.hips_offset = lerp(a.hips_offset, b.hips_offset, t);
    r.ground = t < 0.5f ? a.ground : b.ground;
    return r;
}

// ---- upper body ----

struct Upper {
    float chest_pitch = 0.0f, chest_yaw = 0.0f, head_pitch = 0.0f, head_yaw = 0.0f;
    ArmTarget left, right;
};

ArmTarget lerp(const ArmTarget& a, const ArmTarget& b, float t) {
    ArmTarget r;
    r.wrist = lerp(a.wrist, b.wrist, t);
    // A straight blend of unit vectors is too short, about 0.71 long midway between two at right
    // angles, so it is brought back to length 1. Neighbouring keys must not hold opposite
    // directions, whose midpoint has no length.
    r.hand_y = glm::normalize(lerp(a.hand_y, b.hand_y, t));
    r.hand_z = glm::normalize(lerp(a.hand_z, b.hand_z, t));
    r.pole = lerp(a.pole, b.pole, t);
    r.chest_space = t < 0.5f ? a.chest_space : b.chest_space;
    return r;
}

Upper lerp(const Upper& a, const Upper& b, float t) {
    Upper r;
    r.chest_pitch = lerp(a.chest_pitch, b.chest_pitch, t);
    r.chest_yaw = lerp(a.chest_yaw, b.chest_yaw, t);
    r.head_pitch = lerp(a.head_pitch, b.head_pitch, t);
    r.head_yaw = lerp(a.head_yaw, b.head_yaw, t);
    r.left = lerp(a.left, b.left, t);
    r.right = lerp(a.right, b.right, t);
    return r;
}

struct Body {
    Lower lower;
    Upper upper;
};

Body lerp(const Body& a, const Body& b, float t) { return {lerp(a.lower, b.lower, t), lerp(a.upper, b.upper, t)}; }

Pose to_pose(const Body& body) {
    const Lower& lo = body.lower;
    const Upper& up = body.upper;
    Pose p;
    // The rightmost factor acts first: roll, then pitch, then yaw about the vertical.
    p.delta[Hips] = rot(kY, lo.hips_yaw) * rot(kX, lo.hips_pitch) * rot(kZ, lo.hips_roll);
    p.delta[Spine] = rot(kY, lo.spine_yaw * 0.5f) * rot(kX, lo.spine_pitch);
    p.delta[Spine1] = rot(kY, lo.spine_yaw * 0.5f) * rot(kX, lo.spine1_pitch);
    // Half the chest's turn goes here and half to Spine3, so the bend is spread over two bones
    // instead of folding at one.
    p.delta[Spine2] = rot(kY, up.chest_yaw * 0.5f) * rot(kX, up.chest_pitch * 0.5f);
    p.delta[Spine3] = p.delta[Spine2];
    // The neck takes 0.4 of the head's turn and the head the other 0.6: a head_yaw of 0.5 becomes
    // 0.2 and 0.3.
    p.delta[Neck] = rot(kY, up.head_yaw * 0.4f) * rot(kX, up.head_pitch * 0.4f);
    p.delta[Head] = rot(kY, up.head_yaw * 0.6f) * rot(kX, up.head_pitch * 0.6f);
    for (bool left : {true, false}) {
        const Leg& leg = left ? lo.left : lo.right;
        // Shin and foot are addressed as thigh + 1 and thigh + 2, so the bone enum must keep each
        // leg's three bones in that order.
        const int thigh = left ? ThighL : ThighR;
        const float side = left ? 1.0f : -1.0f;
        const glm::vec3 dir = glm::length(leg.swing_dir) > 1e-4f ? glm::normalize(leg.swing_dir) : kZ;
        // The cross product gives the axis at right angles to the travel direction; for forward it
        // is -x, and a positive swing then carries the foot forward. Flex is negated because a
        // positive turn about x would take the leg back, and side mirrors the spread so that both
        // thighs open outwards.
        p.delta[thigh] = rot(glm::cross(dir, kY), leg.swing) * rot(kX, -leg.flex) * rot(kZ, side * leg.spread);
        p.delta[thigh + 1] = rot(kX, leg.knee);
        if (leg.foot_level) {
            // Marked absolute so that the bend of thigh and knee doesn't tip the sole; the hips'
            // yaw is put back by hand so that the toes still follow the pelvis.
            p.delta[thigh + 2] = rot(kY, lo.hips_yaw) * rot(kX, leg.foot_pitch);
            p.absolute[thigh + 2] = true;
        } else {
            p.delta[thigh + 2] = rot(kX, leg.foot_pitch);
        }
    }
    p.hips_offset = lo.hips_offset;
    p.ground = lo.ground;
    p.arm_left = up.left;
    p.arm_right = up.right;
    return p;
}

// A clip made of key bodies with eased transitions between them.
struct Key {
    float time;
    Body body;
};

// Needs at least one key, in ascending time order. Outside the keys' range the first or last body
// holds. With Jump_Start's keys at 0, 0.12 and 0.3, t = 0.21 gives u = 0.09 / 0.18 = 0.5, midway
// from load to push.
Body keyed(const std::vector<Key>& keys, float t) {
    if (t <= keys.front().time) return keys.front().body;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].time) {
            // The divisor can't be 0 here: t is past the earlier key and not past this one.
            const float u = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
            return lerp(keys[i - 1].body, keys[i].body, smooth(u));
        }
    }
    return keys.back().body;
}

// ---- poses ----

Lower stand() { return Lower{}; }

// Arms hanging (bend 0) or carried bent as when running (bend 1); `swing`
// moves the right wrist forward and the left one back.
Upper arms_at_sides(float swing, float bend) {
    Upper u;
    const glm::vec3 low_r{-0.24f, 0.97f, 0.04f}, high_r{-0.20f, 1.12f, 0.18f};
    glm::vec3 r = lerp(low_r, high_r, bend);
    // Mirrored before the swing is added, so that the wrists move in opposite directions from
    // matching rest points.
    glm::vec3 l{-r.x, r.y, r.z};
    r.z += swing;
    l.z -= swing;
    const glm::vec3 hand_fwd_r = glm::normalize(lerp(glm::vec3(0, -1, 0.1f), glm::vec3(0, 0.2f, 1), bend) + glm::vec3(0, 0, swing));
    const glm::vec3 hand_fwd_l = glm::normalize(lerp(glm::vec3(0, -1, 0.1f), glm::vec3(0, 0.2f, 1), bend) - glm::vec3(0, 0, swing));
    u.right = ArmTarget{r, hand_fwd_r, {-1, 0, 0}, {-0.2f, 0.0f, -1.0f}, true};
    u.left = ArmTarget{l, hand_fwd_l, {1, 0, 0}, {0.2f, 0.0f, -1.0f}, true};
    return u;
}

// Two-handed pistol grip aimed `aim` radians below the horizon (negative is
// up). `kick` lifts the muzzle and `pull` draws the hands in, for recoil;
// `roll` turns the gun about the aim line.
Upper pistol_hold(float aim, float kick = 0.0f, float pull = 0.0f, float roll = 0.0f) {
    Upper u;
    // The chest takes 0.35 of the aim and the arms 0.65, which add up to the whole: for 1.5 that
    // is 0.525 and 0.975. Changing one share means changing the other.
    u.chest_pitch = 0.35f * aim;
    u.head_pitch = 0.3f * aim;
    const glm::quat r = rot(kX, 0.65f * aim - kick);
    const glm::vec3 a = r * kZ;
    const glm::quat twist = rot(a, roll);
    const glm::vec3 gun_up = twist * (r * kY);
    // Turning by kGunTilt within the plane of aim and gun_up keeps hand_y and hand_z at right
    // angles and of unit length, because a and gun_up are.
    const glm::vec3 hand_y = std::cos(kGunTilt) * a + std::sin(kGunTilt) * gun_up;
    const glm::vec3 hand_z = -std::sin(kGunTilt) * a + std::cos(kGunTilt) * gun_up;
    u.right = ArmTarget{kShoulders + r * glm::vec3(-0.06f, -0.05f, 0.40f - pull), hand_y, hand_z, {-0.6f, -1.0f, -0.1f}, true};
    u.left = ArmTarget{kShoulders + r * glm::vec3(0.0f, -0.10f, 0.37f - pull), r * glm::normalize(glm::vec3(-0.45f, 0.1f, 0.9f)),
                       r * glm::normalize(glm::vec3(0.4f, 0.9f, 0.1f)), {0.6f, -1.0f, -0.1f}, true};
    return u;
}

Upper knife_hold() {
    Upper u;
    u.right = ArmTarget{{-0.24f, 1.10f, 0.25f}, glm::normalize(glm::vec3(0, 0.35f, 1)), kY, {-0.5f, -1.0f, -0.3f}, true};
    u.left = ArmTarget{{0.20f, 1.30f, 0.28f}, glm::normalize(glm::vec3(-0.2f, 0.6f, 0.8f)), kX, {0.6f, -1.0f, 0.0f}, true};
    return u;
}

// ---- locomotion ----

struct Gait {
    // swing is the leg's peak angle to either side, and knee_lift comes on top of the base bend
    // while the foot is carried along. arm_swing is a distance for the wrists, and arm_bend is the
    // 0 to 1 blend of arms_at_sides.
    float swing, knee_base, knee_lift, lean, pelvis_turn, arm_swing, arm_bend;
};
constexpr Gait kWalk{0.32f, 0.05f, 0.55f, 0.04f, 0.08f, 0.12f, 0.1f};
constexpr Gait kJog{0.50f, 0.20f, 1.10f, 0.12f, 0.12f, 0.16f, 0.8f};
constexpr Gait kSprint{0.70f, 0.25f, 1.50f, 0.25f, 0.15f, 0.26f, 1.0f};
constexpr Gait kCrouchWalk{0.30f, 0.0f, 0.35f, 0.0f, 0.06f, 0.05f, 0.6f};

// Crouched base of the legs and back, shared by crouch idle and crouch walks.
constexpr float kCrouchFlex = 1.15f;
constexpr float kCrouchKnee = 2.0f;

// Travel direction in the body frame: 0 forward, turning towards the right
// (-x) in steps of 45 degrees.
glm::vec3 travel(int eighth) {
    // An eighth of 2 gives (-1, 0, 0), straight right, and 4 gives (0, 0, -1), straight back.
    const float a = static_cast<float>(eighth) * glm::quarter_pi<float>();
    return {-std::sin(a), 0.0f, std::cos(a)};
}

// One stride: the left foot passes under the body going forward at phase 0
// and is furthest forward at 0.25; the right foot is half a cycle later.
Body gait(float phase, glm::vec3 dir, const Gait& g, bool crouched) {
    Body b;
    const float s = std::sin(kTau * phase), c = std::cos(kTau * phase);
    const float forwardness = std::abs(dir.z);
    for (bool left : {true, false}) {
        Leg& leg = left ? b.lower.left : b.lower.right;
        // Negating both sine and cosine is a shift by half a cycle, which puts the right leg
        // opposite the left.
        const float side_s = left ? s : -s, side_c = left ? c : -c;
        leg.swing = g.swing * side_s;
        leg.swing_dir = dir;
        // Positive while the foot moves along dir and 0 while it moves against it, so the knee
        // bends on the pass and not during support. In a jog the left knee peaks at phase 0 with
        // 0.20 + 1.10 = 1.30.
        const float lift = std::pow(std::max(0.0f, side_c), 1.5f);
        leg.knee = (crouched ? kCrouchKnee : g.knee_base) + g.knee_lift * lift;
        leg.flex = (crouched ? kCrouchFlex : 0.0f) + (crouched ? 0.5f : 0.2f) * g.knee_lift * lift;
        leg.foot_pitch = 0.3f * std::max(0.0f, -side_s) - 0.15f * std::max(0.0f, side_s);
        leg.spread = 0.04f;
    }
    // The pelvis turns the leading leg's hip forward and the spine turns back by the same angle,
    // so the chest keeps facing ahead. Both fade to 0 for a pure sidestep, where hips_roll takes
    // over.
    b.lower.hips_yaw = -g.pelvis_turn * s * forwardness;
    b.lower.spine_yaw = g.pelvis_turn * s * forwardness;
    b.lower.hips_pitch = crouched ? 0.12f : 0.3f * g.lean;
    b.lower.spine1_pitch = crouched ? 0.25f : g.lean;
    b.lower.spine_pitch = crouched ? 0.1f : 0.3f * g.lean;
    b.lower.hips_roll = 0.03f * s * (1.0f - forwardness);
    // A positive s has the left leg in front and sends the right wrist forward, so the arms
    // counter the legs. A pure sidestep keeps 0.3 of the swing.
    b.upper = arms_at_sides(g.arm_swing * s * (0.3f + 0.7f * forwardness), g.arm_bend);
    return b;
}

Body crouch_idle(float t) {
    Body b;
    for (Leg* leg : {&b.lower.left, &b.lower.right}) {
        leg->flex = kCrouchFlex;
        leg->knee = kCrouchKnee;
        leg->spread = 0.10f;
    }
    b.lower.hips_pitch = 0.12f;
    // One full sine over the clip's 2 seconds, so the end meets the start; a different clip length
    // needs a different divisor.
    b.lower.spine1_pitch = 0.25f + 0.015f * std::sin(kTau * t / 2.0f);
    b.lower.spine_pitch = 0.1f;
    b.upper = arms_at_sides(0.0f, 0.6f);
    return b;
}

Body idle(float t) {
    Body b;
    const float breath = std::sin(kTau * t / 2.0f);
    b.lower.left.spread = 0.07f;
    b.lower.right.spread = 0.07f;
    b.lower.hips_roll = 0.012f * std::sin(kTau * t / 2.0f + 0.7f);
    b.lower.spine1_pitch = 0.02f * breath;
    b.upper = arms_at_sides(0.01f * breath, 0.0f);
    b.upper.head_yaw = 0.05f * std::sin(kTau * t / 2.0f + 1.3f);
    return b;
}

Leg crouched_leg(float flex, float knee, float foot_pitch = 0.0f) {
    Leg l;
    l.flex = flex;
    l.knee = knee;
    l.foot_pitch = foot_pitch;
    return l;
}

// ---- clip assembly ----

Clip loop(std::string name, float duration, std::function<Body(float phase)> f) {
    // f is stored in the clip and called after build_clips has returned, so its captures must be
    // by value. The phase is not wrapped here: a t beyond the duration gives a phase above 1.
    return Clip{std::move(name), duration, true, [f, duration](float t) { return to_pose(f(t / duration)); }};
}

Clip keyed_clip(std::string name, float duration, bool looping, std::vector<Key> keys) {
    return Clip{std::move(name), duration, looping, [keys = std::move(keys)](float t) { return to_pose(keyed(keys, t)); }};
}

// Upper-body clip: the legs stand still, the upper body follows the keys.
Clip upper_clip(std::string name, float duration, bool looping, std::vector<std::pair<float, Upper>> keys) {
    std::vector<Key> full;
    for (auto& [time, upper] : keys) full.push_back({time, Body{stand(), upper}});
    return keyed_clip(std::move(name), duration, looping, std::move(full));
}

std::vector<Clip> build_clips() {
    std::vector<Clip> c;
    // Indexed by the same d that is given to travel, so the order of the names, here and in
    // crouch_names, must follow its 45 degree steps.
    const char* jog_names[8] = {"Jog_Fwd_Loop", "Jog_Fwd_R_Loop", "Jog_Right_Loop", "Jog_Bwd_R_Loop",
                                "Jog_Bwd_Loop", "Jog_Bwd_L_Loop", "Jog_Left_Loop",  "Jog_Fwd_L_Loop"};
    const char* crouch_names[8] = {"Crouch_Fwd_Loop", "Crouch_Fwd_R_Loop", "Crouch_Right_Loop", "Crouch_Bwd_R_Loop",
                                   "Crouch_Bwd_Loop", "Crouch_Bwd_L_Loop", "Crouch_Left_Loop",  "Crouch_Fwd_L_Loop"};

    c.push_back(loop("Idle_Loop", 2.0f, [](float ph) { return idle(ph * 2.0f); }));
    for (int d = 0; d < 8; ++d)
        c.push_back(loop(jog_names[d], 28.0f / kKeyRate, [d](float ph) { return gait(ph, travel(d), kJog, false); }));
    c.push_back(loop("Walk_Loop", 32.0f / kKeyRate, [](float ph) { return gait(ph, travel(0), kWalk, false); }));
    c.push_back(loop("Sprint_Loop", 22.0f / kKeyRate, [](float ph) { return gait(ph, travel(0), kSprint, false); }));
    c.push_back(loop("Crouch_Idle_Loop", 2.0f, [](float ph) { return crouch_idle(ph * 2.0f); }));
    for (int d = 0; d < 8; ++d)
        c.push_back(loop(crouch_names[d], 36.0f / kKeyRate, [d](float ph) { return gait(ph, travel(d), kCrouchWalk, true); }));

    {  // take-off: load, then push up onto the toes
        Body load{}, push{};
        load.lower.left = load.lower.right = crouched_leg(0.75f, 1.35f);
        load.lower.spine1_pitch = 0.3f;
        load.upper = arms_at_sides(-0.15f, 0.5f);
        push.lower.left = push.lower.right = crouched_leg(-0.05f, 0.05f, 0.6f);
        push.upper = arms_at_sides(0.2f, 0.6f);
        c.push_back(keyed_clip("Jump_Start", 0.3f, false, {{0.0f, Body{stand(), arms_at_sides(0, 0)}}, {0.12f, load}, {0.3f, push}}));
    }
    c.push_back(loop("Jump_Loop", 0.8f, [](float ph) {
        Body b;
        const float s = std::sin(kTau * ph);
        b.lower.left = crouched_leg(0.55f + 0.08f * s, 0.95f + 0.12f * s, 0.25f);
        b.lower.right = crouched_leg(0.45f - 0.08f * s, 0.85f - 0.12f * s, 0.25f);
        b.lower.ground = Pose::Ground::Free;
        b.lower.spine1_pitch = 0.08f;
        b.upper = arms_at_sides(0.05f * s, 0.7f);
        return b;
    }));
    {  // touch down, absorb, stand up
        Body touch{}, absorb{};
        touch.lower.left = touch.lower.right = crouched_leg(0.3f, 0.45f, 0.2f);
        touch.upper = arms_at_sides(0.0f, 0.7f);
        absorb.lower.left = absorb.lower.right = crouched_leg(0.95f, 1.65f);
        absorb.lower.spine1_pitch = 0.3f;
        absorb.upper = arms_at_sides(0.1f, 0.6f);
        c.push_back(keyed_clip("Jump_Land", 0.45f, false, {{0.0f, touch}, {0.12f, absorb}, {0.45f, Body{stand(), arms_at_sides(0, 0)}}}));
    }
    {  // hit, knees give way, fall onto the back
        Body upright{stand(), arms_at_sides(0, 0)}, hit{}, buckle{}, down{};
        // Set on all four keys, since lerp switches the mode halfway between two keys and a key
        // left at Planted would change it mid-fall.
        upright.lower.ground = hit.lower.ground = buckle.lower.ground = down.lower.ground = Pose::Ground::AboveGround;
        hit.lower.spine1_pitch = -0.2f;
        hit.lower.left = hit.lower.right = crouched_leg(0.1f, 0.3f);
        hit.lower.hips_offset = {0, -0.03f, 0};
        hit.upper = arms_at_sides(0.0f, 0.3f);
        hit.upper.chest_pitch = -0.25f;
        hit.upper.head_pitch = -0.4f;
        buckle.lower.left = crouched_leg(0.6f, 1.3f);
        buckle.lower.right = crouched_leg(0.5f, 1.2f);
        buckle.lower.hips_offset = {0, -0.2f, -0.05f};
        buckle.lower.hips_pitch = -0.25f;
        buckle.upper = hit.upper;
        buckle.upper.left.wrist = {0.40f, 1.15f, -0.10f};
        buckle.upper.right.wrist = {-0.40f, 1.15f, -0.10f};
        // Almost a quarter turn backwards (1.45 of 1.57), so the body ends on its back; the offset
        // below lowers the hips by 0.78 and moves them back by 0.3.
        down.lower.hips_pitch = -1.45f;
        down.lower.hips_offset = {0, 0.14f - 0.92f, -0.3f};
        down.lower.left = crouched_leg(0.15f, 0.3f, 0.4f);
        down.lower.right = crouched_leg(0.05f, 0.15f, 0.5f);
        // The feet go limp with the legs through the whole fall.
        for (Body* b : {&upright, &hit, &buckle, &down})
            b->lower.left.foot_level = b->lower.right.foot_level = false;
        down.upper.head_pitch = 0.2f;
        down.upper.head_yaw = 0.5f;
        down.upper.right = ArmTarget{{-0.55f, 1.30f, -0.10f}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, true};
        down.upper.left = ArmTarget{{0.52f, 1.25f, 0.05f}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, true};
        // The last two keys hold the same body: the fall ends at 1.25 and the body lies still up
        // to 1.6.
        c.push_back(keyed_clip("Death01", 1.6f, false, {{0.0f, upright}, {0.15f, hit}, {0.55f, buckle}, {1.25f, down}, {1.6f, down}}));
    }
    c.push_back(loop("Fixing_Kneeling", 2.0f, [](float ph) {
        Body b;
        const float s = std::sin(kTau * ph);
        b.lower.left = crouched_leg(1.5f, 2.05f);
        // The thigh stays near vertical and the knee bends 1.5, which lays the shin about flat
        // behind the body; the foot then follows the shin instead of staying level.
        b.lower.right = crouched_leg(-0.1f, 1.5f, 1.0f);
        b.lower.right.foot_level = false;
        b.lower.spine1_pitch = 0.25f;
        b.lower.spine_pitch = 0.1f;
        b.upper.chest_pitch = 0.15f;
        b.upper.head_pitch = 0.35f;
        const glm::vec3 down_fwd = glm::normalize(glm::vec3(0, -0.6f, 0.8f));
        // Given outside chest space, unlike the arm targets of the other clips. The height terms
        // have opposite signs, so one hand rises as the other sinks.
        b.upper.right = ArmTarget{{-0.14f, 0.60f + 0.03f * s, 0.45f}, down_fwd, {0, 0.8f, 0.6f}, {-0.6f, 0, -1}, false};
        b.upper.left = ArmTarget{{0.14f, 0.60f - 0.03f * s, 0.45f + 0.02f * s}, down_fwd, {0, 0.8f, 0.6f}, {0.6f, 0, -1}, false};
        return b;
    }));

    // Upper-body clips.
    c.push_back(loop("Pistol_Idle_Loop", 2.0f, [](float ph) {
        Body b{stand(), pistol_hold(0.0f)};
        const float s = std::sin(kTau * ph);
        b.upper.right.wrist.y += 0.004f * s;
        b.upper.left.wrist.y += 0.004f * s;
        b.upper.chest_pitch += 0.01f * s;
        return b;
    }));
    c.push_back(loop("Pistol_Aim_Up", 1.0f, [](float ph) {
        return Body{stand(), pistol_hold(-1.5f + 0.01f * std::sin(kTau * ph))};
    }));
    c.push_back(loop("Pistol_Aim_Down", 1.0f, [](float ph) {
        return Body{stand(), pistol_hold(1.5f + 0.01f * std::sin(kTau * ph))};
    }));
    c.push_back(loop("Sword_Idle", 2.0f, [](float ph) {
        Body b{stand(), knife_hold()};
        b.upper.right.wrist.y += 0.01f * std::sin(kTau * ph);
        return b;
    }));
    {
        const Upper aim = pistol_hold(0.0f);
        Upper tilt = pistol_hold(0.0f, 0.1f, 0.08f, 0.7f);
        tilt.left.wrist = {0.05f, 1.28f, 0.30f};
        // The later stages start as copies of earlier ones, so the right hand keeps tilt's pose
        // from 0.25 to 1.05 while the left hand does the work. A change to tilt's right arm
        // carries into those keys.
        Upper pouch = tilt;
        pouch.left = ArmTarget{{0.18f, 1.02f, 0.10f}, {0, -1, 0.2f}, {1, 0, 0}, {0.4f, -0.5f, -1.0f}, true};
        Upper insert = tilt;
        insert.left = ArmTarget{{0.02f, 1.18f, 0.30f}, glm::normalize(glm::vec3(0, 1, 0.3f)), {1, 0, 0}, {0.6f, -1.0f, 0.0f}, true};
        Upper slap = insert;
        slap.left.wrist = {0.01f, 1.26f, 0.31f};
        c.push_back(upper_clip("Pistol_Reload", 1.5f, true,
                               {{0.0f, aim}, {0.25f, tilt}, {0.55f, pouch}, {0.85f, insert}, {1.05f, slap}, {1.5f, aim}}));
    }
    // Rises to the full kick in 0.05 and takes 0.25 to settle; the first and last keys match, so
    // the looping clip has no jump.
    c.push_back(upper_clip("Pistol_Shoot", 0.3f, true,
                           {{0.0f, pistol_hold(0.0f)}, {0.05f, pistol_hold(0.0f, 0.25f, 0.04f)}, {0.3f, pistol_hold(0.0f)}}));
    {
        const Upper aim = pistol_hold(0.0f);
        Upper wind = aim;
        // Negative yaw turns the chest to the right and draws the right arm back; release turns it
        // the other way while the wrist goes from z -0.12 to 0.58.
        wind.chest_yaw = -0.35f;
        wind.right = ArmTarget{{-0.32f, 1.58f, -0.12f}, {0, 0.8f, -0.6f}, {0, 0.6f, 0.8f}, {-0.8f, -0.6f, 0.0f}, true};
        wind.left.wrist = {0.20f, 1.35f, 0.35f};
        Upper release = aim;
        release.chest_yaw = 0.30f;
        release.right = ArmTarget{{-0.05f, 1.52f, 0.58f}, {0, 0.1f, 1}, {0, 1, -0.1f}, {-0.8f, -0.6f, 0.0f}, true};
        release.left.wrist = {0.22f, 1.25f, 0.15f};
        c.push_back(upper_clip("Punch_Cross", 0.6f, true, {{0.0f, aim}, {0.18f, wind}, {0.36f, release}, {0.6f, aim}}));
    }
    {
        const Upper ready = knife_hold();
        Upper raise = ready;
        raise.chest_yaw = -0.3f;
        raise.right = ArmTarget{{-0.42f, 1.62f, 0.12f}, glm::normalize(glm::vec3(-0.3f, 1, 0.2f)), {0, -0.2f, 1}, {-0.7f, -0.3f, -0.4f}, true};
        Upper cut = ready;
        cut.chest_yaw = 0.35f;
        // The wrist crosses from x -0.42 and height 1.62 in raise to 0.18 and 1.05 here, a
        // diagonal stroke from upper right to lower left.
        cut.right = ArmTarget{{0.18f, 1.05f, 0.50f}, glm::normalize(glm::vec3(0.7f, -0.5f, 0.5f)), kY, {-0.6f, -1.0f, 0.0f}, true};
        c.push_back(upper_clip("Sword_Attack_Standing", 0.7f, true, {{0.0f, ready}, {0.15f, raise}, {0.35f, cut}, {0.7f, ready}}));
    }
    {
        const Upper aim = pistol_hold(0.0f);
        Upper jolt = aim;
        // Negative pitch bends the chest and head backwards; the jolt arrives in 0.08 and fades
        // over the remaining 0.42.
        jolt.chest_pitch = -0.3f;
        jolt.chest_yaw = 0.1f;
        jolt.head_pitch = -0.35f;
        c.push_back(upper_clip("Hit_Chest", 0.5f, true, {{0.0f, aim}, {0.08f, jolt}, {0.5f, aim}}));
    }
    return c;
}

}  // namespace

// The list is built on the first call, which carries the whole cost, and just once even if several
// threads call together. The reference stays valid until the program's statics are destroyed.
const std::vector<Clip>& clips() {
    static const std::vector<Clip> all = build_clips();
    return all;
}

}  // namespace datagen::soldier
