/*
 * Builds the blending machine on a soldier and checks its layers, weights and clips, then how
 * entering a state rewinds clips and switches nodes on or off. The tests work on Animated, which
 * finds the animation player, collects its clips, builds the machine and stores the handles in the
 * rig. Tests that change clip times or states take a fresh soldier for each case, because both
 * persist between calls. The last test runs a scene update and compares the bones of two soldiers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/blending_state_machine.hpp"
#include "foundation/log/log.hpp"
#include "game/character/animation.hpp"
#include "game/tests/soldier_fixture.hpp"

namespace character_animation_test {

using game::character::AnimationState;
using game::character::CharacterInstance;
using game::character::ClipHandle;
using game::character::NodeHandle;
namespace animation = game::character::animation;

// Depth-first search with its own stack. It returns the node itself when the root is a player, and
// an empty handle when the tree has none. The last child is visited first, so with several players
// the result is not the first in child order.
NodeHandle find_player(const quarn::Graph& g, NodeHandle root) {
    std::vector<NodeHandle> stack{root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        if (g[h].cast<quarn::AnimationPlayer>()) return h;
        for (const NodeHandle c : g[h].base().children()) stack.push_back(c);
    }
    return {};
}

// The soldier with its machine built from the clips left in the map.
struct Animated : soldier_fixture::Soldier {
    animation::ClipMap clips;
    explicit Animated(std::vector<std::string> drop = {}) {
        // The order matters: the clips are read from the player found here, and the dropped names
        // must be gone before the build so that it sees them as missing. A build that returns
        // nothing leaves an empty handle in absm.
        rig.animation_player = find_player(graph(), rig.root);
        clips = animation::clip_map(graph(), rig.animation_player);
        for (const std::string& name : drop) clips.erase(name);
        rig.absm = animation::build_absm(graph(), rig.root, rig.animation_player, clips).value_or(NodeHandle{});
        // at() throws for a missing name, so a test cannot drop Pistol_Reload or Jump_Start.
        rig.reload_clip = clips.at("Pistol_Reload");
        rig.jump_start_clip = clips.at("Jump_Start");
    }
    // Dereferences the cast without a check, so it may be called only after a build that
    // succeeded.
    const quarn::Machine& machine() { return *graph()[rig.absm].cast<quarn::AnimationBlendingStateMachine>()->machine; }
    quarn::AnimationClip& clip(ClipHandle h) {
        return graph()[rig.animation_player].cast<quarn::AnimationPlayer>()->animations.get_mut_silent().get(h);
    }
    // The clip a play node of the layer's blend plays, by blend input.
    ClipHandle played(std::size_t layer, std::size_t input) {
        const quarn::MachineLayer& l = machine().layers()[layer];
        // The layers built here have a single state, so the first pair is that state. Its root is
        // the blend node, and the chosen input of the blend leads to a play node. std::get throws
        // if either node is of another kind.
        const auto& state = *l.states().pairs().begin();
        const auto& blend = std::get<quarn::BlendAnimations>(l.nodes().borrow(state.second.root).kind);
        return std::get<quarn::PlayAnimation>(l.nodes().borrow(blend.pose_sources[input].pose_source).kind).animation;
    }
};

TEST(CharacterAnimation, TheSoldierGetsTwoBlendLayersAndThirtyFourWeights) {
    Animated a;
    ASSERT_TRUE(a.rig.absm.is_some());
    EXPECT_EQ("CharacterABSM", a.graph()[a.rig.absm].base().name().view());
    EXPECT_EQ(a.rig.root, a.graph()[a.rig.absm].base().parent());
    const quarn::Machine& m = a.machine();
    ASSERT_EQ(2u, m.layers().size());
    // One blend node plus one play node per input: 1 + 25 for locomotion and 1 + 9 for the upper
    // body.
    const std::size_t nodes[] = {26, 10};
    const char* names[] = {"Locomotion", "UpperBody"};
    const char* states[] = {"LocoBlend", "AimHold"};
    for (std::size_t i = 0; i < 2; ++i) {
        const quarn::MachineLayer& l = m.layers()[i];
        EXPECT_EQ(names[i], l.name());
        EXPECT_EQ(1.0f, l.weight());
        EXPECT_EQ(nodes[i], l.nodes().alive_count());
        ASSERT_EQ(1u, l.states().alive_count());
        EXPECT_EQ(0u, l.transitions().alive_count());
        EXPECT_EQ(l.entry_state(), l.active_state());
        EXPECT_EQ(states[i], l.states().borrow(l.entry_state()).name);
    }
    EXPECT_TRUE(m.layers()[0].mask().is_empty());

    const auto& params = m.parameters().definitions();
    // The 25 locomotion weights come first and the 9 upper-body weights follow, which is why the
    // second loop reads from 25 + i.
    ASSERT_EQ(34u, params.size());
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(animation::kLocoClips[i].parameter, params[i].name);
        // Only input 0 starts at full weight, so a new machine has a defined pose before any
        // weights are updated.
        EXPECT_EQ(i == 0 ? 1.0f : 0.0f, m.parameters().weight(params[i].name)) << i;
        EXPECT_EQ(a.clips.at(std::string(animation::kLocoClips[i].clip)), a.played(0, i)) << i;
    }
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(animation::kUpperBodyClips[i].parameter, params[25 + i].name);
        EXPECT_EQ(i == 0 ? 1.0f : 0.0f, m.parameters().weight(params[25 + i].name)) << i;
        EXPECT_EQ(a.clips.at(std::string(animation::kUpperBodyClips[i].clip)), a.played(1, i)) << i;
    }
}

TEST(CharacterAnimation, MissingClipsPlayIdleAndMissingIdleBuildsNothing) {
    Animated no_sprint({"Sprint_Loop", "Hit_Chest"});
    ASSERT_TRUE(no_sprint.rig.absm.is_some());
    // Locomotion input 10 and upper-body input 8 belong to the two dropped clips. Both inputs
    // still exist and play Idle_Loop, so the input indices do not shift when a clip is missing.
    EXPECT_EQ(no_sprint.clips.at("Idle_Loop"), no_sprint.played(0, 10));
    EXPECT_EQ(no_sprint.clips.at("Idle_Loop"), no_sprint.played(1, 8));

    quarn::log::Capture logs;
    Animated no_idle({"Idle_Loop"});
    EXPECT_TRUE(no_idle.rig.absm.is_none());
    EXPECT_EQ(1u, logs.count("Character ABSM: soldier.glb missing Idle_Loop — skipping ABSM build"));
    // The soldier's root is not an animation player, so this build gives nothing even though the
    // clip map has Idle_Loop. The count of skip messages stays at one afterwards.
    EXPECT_EQ(std::nullopt, animation::build_absm(no_idle.graph(), no_idle.rig.root, no_idle.rig.root, no_sprint.clips));
    EXPECT_EQ(1u, logs.count("skipping ABSM build"));
    // Without a machine the state is still remembered.
    no_idle.rig.apply_state_to_absm(no_idle.graph(), AnimationState::Dead);
    EXPECT_EQ(AnimationState::Dead, no_idle.rig.current_animation);
}

TEST(CharacterAnimation, EnteringAStateRewindsItsClipOnce) {
    struct Case {
        const char* what;
        std::vector<AnimationState> states;
        std::vector<bool> rewound;
    };
    const Case cases[] = {
        {"reload twice", {AnimationState::Reloading, AnimationState::Reloading}, {true, false}},
        {"reload, idle, reload",
         {AnimationState::Reloading, AnimationState::Idle, AnimationState::Reloading},
         {true, false, true}},
        {"shooting restarts nothing", {AnimationState::Shooting}, {false}},
        {"dead, then reload", {AnimationState::Dead, AnimationState::Reloading}, {false, true}},
    };
    for (const Case& c : cases) {
        Animated a;
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            // The clip is moved off zero before each step, so a position of 0 afterwards can only
            // come from a rewind. In "reload twice" the second step keeps 0.7 because the state
            // did not change.
            a.clip(a.rig.reload_clip).set_time_position(0.7f);
            a.rig.apply_state_to_absm(a.graph(), c.states[i]);
            EXPECT_EQ(c.rewound[i], a.clip(a.rig.reload_clip).time_position() == 0.0f) << c.what << " step " << i;
            EXPECT_EQ(c.states[i], a.rig.current_animation);
        }
    }
}

TEST(CharacterAnimation, DeathStopsTheMachineAndThePlayer) {
    Animated a;
    auto enabled = [&](NodeHandle h) { return a.graph()[h].base().is_enabled(); };
    a.rig.apply_state_to_absm(a.graph(), AnimationState::Dead);
    EXPECT_FALSE(enabled(a.rig.absm));
    EXPECT_FALSE(enabled(a.rig.animation_player));
    // A second Dead must not toggle the nodes back on; only entering another state enables them
    // again.
    a.rig.apply_state_to_absm(a.graph(), AnimationState::Dead);
    EXPECT_FALSE(enabled(a.rig.absm));
    // The jump clip is set to a time of its own to show that going from Dead to Idle enables the
    // nodes without rewinding it.
    a.clip(a.rig.jump_start_clip).set_time_position(0.3f);
    a.rig.apply_state_to_absm(a.graph(), AnimationState::Idle);
    EXPECT_TRUE(enabled(a.rig.absm));
    EXPECT_TRUE(enabled(a.rig.animation_player));
    EXPECT_EQ(0.3f, a.clip(a.rig.jump_start_clip).time_position());
}

TEST(CharacterAnimation, RewindBringsZeroIntoTheTimeSlice) {
    struct Case {
        float start, end;
        bool looped;
        float expected;
    };
    // 0 wrapped by the length 1.5 into [0.5, 2.0] is 1.5.
    const Case cases[] = {{0.5f, 2.0f, true, 1.5f}, {0.5f, 2.0f, false, 0.5f}, {0.0f, 1.0f, true, 0.0f},
                          {-1.0f, 1.0f, false, 0.0f}};
    for (const Case& c : cases) {
        Animated a;
        quarn::AnimationClip& clip = a.clip(a.rig.reload_clip);
        // The slice and the loop flag are set before the rewind because they decide where time 0
        // lands. Without looping it is clamped: 0.5 for the slice 0.5 to 2.0, and 0 itself for
        // -1.0 to 1.0.
        clip.set_time_slice({c.start, c.end});
        clip.set_looped(c.looped);
        // A quarter second past the start differs from the expected time in every case, so a
        // rewind that does nothing fails.
        clip.set_time_position(c.start + 0.25f);
        CharacterInstance::rewind_clip(a.graph(), a.rig.animation_player, a.rig.reload_clip);
        EXPECT_FLOAT_EQ(c.expected, clip.time_position()) << c.start << ".." << c.end << " looped " << c.looped;
    }
    Animated a;
    a.clip(a.rig.reload_clip).set_time_position(0.7f);
    // Each of these calls has one handle that does not fit: a node that is not a player, a clip
    // that does not exist, and a node that does not exist. They must return without a stop and
    // leave the clip at 0.7.
    CharacterInstance::rewind_clip(a.graph(), a.rig.root, a.rig.reload_clip);
    CharacterInstance::rewind_clip(a.graph(), a.rig.animation_player, ClipHandle(999, 1));
    CharacterInstance::rewind_clip(a.graph(), NodeHandle(999, 1), a.rig.reload_clip);
    EXPECT_EQ(0.7f, a.clip(a.rig.reload_clip).time_position());
}

TEST(CharacterAnimation, TheUpperBodyLayerLeavesLegsHipsAndLowSpine) {
    // Same clips and times; the second soldier's upper-body layer is off.
    Animated full;
    Animated legs_only;
    legs_only.graph()[legs_only.rig.absm]
        .cast<quarn::AnimationBlendingStateMachine>()
        ->machine.get_mut()
        .layers_mut()[1]
        .set_weight(0.0f);
    // The blended pose reaches the bones during the scene update, so both soldiers need one before
    // their transforms are compared.
    for (Animated* a : {&full, &legs_only}) a->scene.update(quarn::GraphUpdateSwitches{});

    const char* masked[] = {"DEF-thigh.L", "DEF-shin.L", "DEF-foot.L", "DEF-thigh.R", "DEF-shin.R",
                            "DEF-foot.R",  "DEF-hips",   "DEF-spine", "DEF-spine.001"};
    for (const char* bone : masked) {
        const auto& t1 = full.graph()[full.bone(bone)].base().local_transform();
        const auto& t2 = legs_only.graph()[legs_only.bone(bone)].base().local_transform();
        // Exact equality is intended. Both soldiers run the same locomotion arithmetic, so even a
        // slight influence of the upper-body layer on these bones would show.
        EXPECT_EQ(*t1.rotation(), *t2.rotation()) << bone;
        EXPECT_EQ(*t1.position(), *t2.position()) << bone;
    }
    const auto& arm1 = full.graph()[full.bone("DEF-upper_arm.R")].base().local_transform();
    const auto& arm2 = legs_only.graph()[legs_only.bone("DEF-upper_arm.R")].base().local_transform();
    // The arm has to differ, or the equal legs above would prove nothing: two soldiers that were
    // not animated at all would pass too.
    EXPECT_NE(*arm1.rotation(), *arm2.rotation());
}

}  // namespace character_animation_test
