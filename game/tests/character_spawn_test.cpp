/*
 * Spawns characters from a full soldier model and from small rigs put together bone by bone, then
 * compares what comes back with the scene graph and the captured log. A CharacterInstance refers
 * to its nodes by handle, so the checks look each one up in the graph of the scene it was spawned
 * into. The full model pins down exact bones, clips, lengths and materials. The small rigs remove
 * or rename bones and clips to show what is optional, what has a fallback and what stops the spawn
 * with a fatal error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/collider.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/character/animation.hpp"
#include "game/character/hitbox.hpp"
#include "game/character/spawn.hpp"
#include "game/tests/rig_fixture.hpp"

namespace character_spawn_test {

using game::WorldPos;
using game::character::CharacterInstance;
using game::character::HitSphere;
using game::character::NodeHandle;
using quarn::Color;
namespace animation = game::character::animation;

// Walks the tree below the root with an explicit stack and collects the mesh nodes. Children are
// pushed in order and popped from the back, so the last child is visited first and callers should
// not depend on the order of the result.
std::vector<const quarn::Mesh*> character_meshes(const quarn::Graph& g, const CharacterInstance& rig) {
    std::vector<const quarn::Mesh*> out;
    std::vector<NodeHandle> stack{rig.root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        // Skipping here, before the children are pushed, drops the whole weapon subtree. Otherwise
        // weapon meshes would be counted and tested for team colours.
        if (h == rig.weapon) continue;
        for (NodeHandle c : g[h].base().children()) stack.push_back(c);
        if (const auto* m = g[h].cast<quarn::Mesh>()) out.push_back(m);
    }
    return out;
}

// Copies the span into a vector, because std::span has no equality operator for EXPECT_EQ to use.
std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// Needs a rig whose animation_player refers to a live AnimationPlayer, as the cast result is
// dereferenced at once. A rig spawned without clips has no player and must not be passed in.
const quarn::AnimationClip& clip(const quarn::Graph& g, const CharacterInstance& rig, game::character::ClipHandle h) {
    return g[rig.animation_player].cast<quarn::AnimationPlayer>()->animations->get(h);
}

TEST(CharacterSpawn, TheSoldierGetsItsBonesClipsPrimitivesAndChains) {
    quarn::Scene scene = quarn::Scene::create();
    // The capture has to exist before the spawn, since the checks at the end of the test read
    // lines logged while the character is built.
    quarn::log::Capture logs;
    const CharacterInstance rig = rig_fixture::spawn_soldier(scene, {2, 1, 3}, false);
    const quarn::Graph& g = scene.graph;
    // Looks the bone up afresh by name below the root, which gives an answer independent of the
    // handles stored in the rig.
    auto bone = [&](std::string_view name) { return CharacterInstance::find_bone(g, rig.root, name).value(); };

    EXPECT_EQ(glm::vec3(2, 1, 3), *g[rig.root].base().local_transform().position());
    EXPECT_EQ(bone("DEF-hand.R"), rig.hand_bone);
    EXPECT_EQ(bone("DEF-hand.L"), rig.hand_bone_l);
    EXPECT_EQ(bone("DEF-spine.001"), rig.back_bomb_bone);
    EXPECT_EQ(bone("DEF-upper_arm.R"), rig.arm_bone);
    EXPECT_EQ(bone("DEF-upper_arm.L"), rig.arm_bone_l);
    // The weapon hangs from the right hand bone, so it follows the hand without any further update
    // of its own transform.
    EXPECT_EQ(rig.hand_bone, g[rig.weapon].base().parent());
    EXPECT_TRUE(g[rig.collider].cast<quarn::Collider>());
    EXPECT_EQ(rig.root, g[rig.absm].base().parent());

    // Stops the test on a wrong count, because the loop below uses the same index for the
    // primitives and for kHitBones. Primitive i must sit on the bone named in table row i.
    ASSERT_EQ(18u, rig.hit_primitives.size());
    for (std::size_t i = 0; i < rig.hit_primitives.size(); ++i)
        EXPECT_EQ(bone(game::character::hitbox::kHitBones[i].name),
                  std::get<HitSphere>(rig.hit_primitives[i]).bone);

    // The 18 directional clips in blend order, with their own lengths.
    std::vector<std::string> ring;
    // Each entry pairs a clip handle with its duration. Names are gathered in stored order, so the
    // comparison below catches a wrong order as well as a wrong set.
    for (const auto& [h, seconds] : rig.ring_clip_durations) {
        ring.push_back(clip(g, rig, h).name());
        EXPECT_EQ(clip(g, rig, h).time_slice().length(), seconds);
    }
    // Filtering kLocoClips with is_ring_clip keeps the table's order, which makes the table the
    // reference for the order of the ring.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < animation::kLocoClips.size(); ++i)
        if (game::character::spawn::is_ring_clip(i)) expected.emplace_back(animation::kLocoClips[i].clip);
    EXPECT_EQ(expected, ring);

    for (const char* name : {"Pistol_Reload", "Pistol_Shoot", "Punch_Cross", "Sword_Attack_Standing", "Hit_Chest"}) {
        const auto& player = g[rig.animation_player].cast<quarn::AnimationPlayer>()->animations;
        for (const auto& [h, c] : player->pairs()) {
            EXPECT_TRUE(c.name() != name || c.is_looped()) << name;
        }
    }
    EXPECT_EQ("Pistol_Reload", clip(g, rig, rig.reload_clip).name());
    EXPECT_EQ("Punch_Cross", clip(g, rig, rig.throw_clip).name());
    EXPECT_EQ("Sword_Attack_Standing", clip(g, rig, rig.knife_attack_clip).name());
    EXPECT_EQ("Jump_Start", clip(g, rig, rig.jump_start_clip).name());
    EXPECT_EQ("Jump_Land", clip(g, rig, rig.jump_land_clip).name());
    EXPECT_EQ("Hit_Chest", clip(g, rig, rig.hit_chest_clip).name());

    // These chains are optional parts of the rig. The assertion must come before the lines that
    // dereference them.
    ASSERT_TRUE(rig.foot_ik_l && rig.foot_ik_r && rig.look_at_chain && rig.grip_ik_chain && rig.aim_twist_chain &&
                rig.hit_react_bones);
    // The soldier stands 1 m up: the ankle 9 cm above its feet.
    EXPECT_NEAR(0.09f, rig.foot_ik_l->ankle_height, 1e-4f);
    // Lengths are compared to within a tenth of a millimetre, since they are computed in floats
    // from bone positions.
    EXPECT_NEAR(0.42f, rig.foot_ik_r->thigh_length, 1e-4f);
    EXPECT_NEAR(0.27f, rig.grip_ik_chain->upper_arm_length, 1e-4f);
    EXPECT_EQ(bone("DEF-neck"), rig.look_at_chain->neck);
    // Only the length of the axis is checked: it has to be normalised, whatever its direction.
    EXPECT_NEAR(1.0f, glm::length(rig.aim_twist_chain->spine_001_axis), 1e-5f);
    EXPECT_EQ(bone("DEF-head"), rig.hit_react_bones->head);
    // The full model has the clip that the aim heading is read from, so the fallback message must
    // not appear. The small rig further down lacks it and expects that message.
    EXPECT_EQ(0u, logs.count("falls back to bind pose"));

    // The last spawn argument picks the team: false gives BLUE here, and true gives red in the
    // colour test.
    EXPECT_TRUE(logs.contains("Spawned BLUE character at WorldPos { x: 2.0, y: 1.0, z: 3.0 } with 34 animations"));
    EXPECT_TRUE(logs.contains("Built 18 hit primitives for character"));
    EXPECT_TRUE(logs.contains("[char-tint] mesh[0]='Soldier_Gear' render_path=Deferred cast_shadows=true surfaces=2"));
}

// Both characters come from the same model and share one scene, so a material shared between them
// would show up as a repeated id.
TEST(CharacterSpawn, EveryCharacterSurfaceIsAFlatTeamColourKeepingItsNormalMap) {
    quarn::Scene scene = quarn::Scene::create();
    const CharacterInstance red = rig_fixture::spawn_soldier(scene, {0, 0, 0}, true);
    const CharacterInstance blue = rig_fixture::spawn_soldier(scene, {5, 0, 0}, false);
    const quarn::Graph& g = scene.graph;
    const quarn::ModelResource& source = soldier_fixture::soldier_model();

    std::vector<quarn::Uuid> seen;
    std::size_t preserved = 0, flat = 0;
    // Holds pointers to the rigs, paired with the colour each team must have: red was spawned with
    // true, blue with false.
    for (const auto& [rig, colour] : {std::pair{&red, Color::rgb(220, 50, 50)}, std::pair{&blue, Color::rgb(50, 80, 220)}}) {
        const auto meshes = character_meshes(g, *rig);
        ASSERT_EQ(2u, meshes.size());
        for (const quarn::Mesh* mesh : meshes) {
            EXPECT_TRUE(*mesh->base.cast_shadows());
            EXPECT_EQ(quarn::RenderPath::Deferred, mesh->render_path());
            for (const quarn::Surface& surface : mesh->surfaces()) {
                seen.push_back((*surface.material).resource_uuid());
                // The high four bits of byte 6 hold the UUID version. A value of 0x40 means
                // version 4, a randomly generated id.
                EXPECT_EQ(0x40, seen.back().bytes[6] & 0xF0);
                const auto m = (*surface.material).data();
                EXPECT_EQ(colour, *m->property("properties", "diffuseColor")->get_if<Color>());
                // The diffuse texture must be one opaque white texel, so that it adds no pattern
                // of its own to the team colour.
                const auto white = m->texture("diffuseTexture").value();
                const auto texels = white.data();
                EXPECT_EQ(quarn::TextureKind::rectangle(1, 1), texels->kind());
                EXPECT_EQ(std::vector<std::uint8_t>({255, 255, 255, 255}), bytes(texels->data()));
                const auto normal = m->texture("normalTexture").value();
                if (normal.data()->kind() == quarn::TextureKind::rectangle(1, 1)) {
                    EXPECT_EQ(std::vector<std::uint8_t>({128, 128, 255, 255}), bytes(normal.data()->data()));
                    ++flat;
                } else {
                    ++preserved;
                }
            }
        }
    }
    // The uniform and the gear carry the model's weave; skin, gloves and
    // boots get the flat map.
    EXPECT_EQ(4u, preserved);
    // Each soldier has five surfaces, two with a weave and three without. Two soldiers give 4
    // preserved and 6 flat, ten in all.
    EXPECT_EQ(6u, flat);
    // Sorting puts equal ids next to each other, which adjacent_find needs to detect any repeat
    // among the ten materials.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.end(), std::adjacent_find(seen.begin(), seen.end()));
    // The model itself is left as it was.
    EXPECT_TRUE(source.is_ok());
}

// One variation of the small rig: bones to leave out, bones to rename, and what the spawn should
// then produce. A null back_bomb_bone means that no bone is expected.
struct SmallCase {
    const char* what;
    std::vector<std::string> missing;
    std::vector<std::pair<std::string, std::string>> hands;  // renamed bones
    const char* back_bomb_bone;
    std::size_t primitives;
};

TEST(CharacterSpawn, SmallRigsFallBackBoneByBone) {
    // The full rig gives 18 primitives. Renaming both hands leaves 16, because hit bones are
    // matched by their table name while the hand lookup accepts other names. Dropping
    // DEF-spine.001 costs one, dropping DEF-spine as well costs nothing more, and dropping
    // DEF-hips costs another: 18, 17, 17, 16.
    const SmallCase cases[] = {
        {"hands named Hand_R and Hand_L", {}, {{"DEF-hand.R", "Hand_R"}, {"DEF-hand.L", "Hand_L"}}, "DEF-spine.001", 16},
        {"no neck", {"DEF-neck"}, {}, "DEF-spine.001", 17},
        {"no spine.001", {"DEF-spine.001"}, {}, "DEF-spine", 17},
        {"only hips", {"DEF-spine.001", "DEF-spine"}, {}, "DEF-hips", 17},
        {"no back bone", {"DEF-spine.001", "DEF-spine", "DEF-hips"}, {}, nullptr, 16},
    };
    for (const SmallCase& c : cases) {
        rig_fixture::SmallRig model;
        // The bones have to be added before the renames, which refer to them by their first names.
        model.soldier_bones_except(c.missing);
        for (const auto& [from, to] : c.hands) model.rename(from, to);
        quarn::Scene scene = quarn::Scene::create();
        const CharacterInstance rig = CharacterInstance::spawn(scene, model.assets(), WorldPos(), true);
        const quarn::Graph& g = scene.graph;
        const std::string hand_r = c.hands.empty() ? "DEF-hand.R" : "Hand_R";
        EXPECT_EQ(hand_r, g[rig.hand_bone].base().name().view()) << c.what;
        EXPECT_EQ(rig.hand_bone, g[rig.weapon].base().parent()) << c.what;
        const std::string back = rig.back_bomb_bone.is_some() ? g[rig.back_bomb_bone].base().name_owned() : "";
        EXPECT_EQ(c.back_bomb_bone ? c.back_bomb_bone : "", back) << c.what;
        EXPECT_EQ(c.primitives, rig.hit_primitives.size()) << c.what;
        // Missing bones leave gaps but must not reorder the rest. Each primitive's bone is located
        // in kHitBones, and its row may not come before the row of the previous one.
        std::size_t previous = 0;
        for (const auto& p : rig.hit_primitives) {
            const auto name = g[std::get<HitSphere>(p).bone].base().name().view();
            std::size_t at = 0;
            while (game::character::hitbox::kHitBones[at].name != name) ++at;
            EXPECT_LE(previous, at) << c.what;
            previous = at;
        }
    }
}

TEST(CharacterSpawn, ClipsOfASmallRigDecideTheMachineAndRing) {
    rig_fixture::SmallRig model;
    model.soldier_bones_except({}).clip("Idle_Loop", 1.0f).clip("Jog_Fwd_Loop", 0.8f).clip("Walk_Loop", 0.0005f)
        .clip("Jump_Start", 0.3f);
    quarn::Scene scene = quarn::Scene::create();
    quarn::log::Capture logs;
    const CharacterInstance rig = CharacterInstance::spawn(scene, model.assets(), WorldPos(), true);
    // Four clips go in but only the 0.8 second jog reaches the ring. The others still count as
    // animations, as the log line with 4 shows.
    ASSERT_EQ(1u, rig.ring_clip_durations.size());
    EXPECT_NEAR(0.8f, rig.ring_clip_durations[0].second, 1e-6f);
    EXPECT_TRUE(rig.absm.is_some());
    EXPECT_TRUE(rig.jump_start_clip.is_some());
    EXPECT_TRUE(rig.reload_clip.is_none());
    EXPECT_TRUE(logs.contains("aim_twist: 'Pistol_Idle_Loop' missing from the rig — aim base heading falls back to bind pose"));
    EXPECT_TRUE(logs.contains("with 4 animations"));

    // Without any clip there is no player, machine or ring.
    rig_fixture::SmallRig still;
    // This rig has bones and no clips. Its hit primitives still number 18, since they depend on
    // the bones alone.
    still.soldier_bones_except({});
    const CharacterInstance bare = CharacterInstance::spawn(scene, still.assets(), WorldPos(), true);
    EXPECT_TRUE(bare.animation_player.is_none());
    EXPECT_TRUE(bare.absm.is_none());
    EXPECT_TRUE(bare.ring_clip_durations.empty());
    EXPECT_EQ(18u, bare.hit_primitives.size());
}

// Both hands are required, unlike the neck or the back bones. Each message lists the names that
// were tried.
TEST(CharacterSpawn, AModelWithoutHandsStops) {
    const struct {
        std::vector<std::string> missing;
        const char* message;
    } cases[] = {
        {{"DEF-hand.R"}, "character model missing hand bone (tried DEF-hand.R, hand.R, Hand_R)"},
        {{"DEF-hand.L"}, "character model missing left hand bone (tried DEF-hand.L, hand.L, Hand_L)"},
    };
    for (const auto& c : cases) {
        rig_fixture::SmallRig model;
        model.soldier_bones_except(c.missing);
        const auto assets = model.assets();
        quarn::Scene scene = quarn::Scene::create();
        // While this guard is alive a fatal error arrives as a FatalError exception, which lets
        // the test read its text and go on to the next case.
        quarn::ScopedFatalThrow throws;
        try {
            CharacterInstance::spawn(scene, assets, WorldPos(), true);
            // Reached only when the spawn returns normally, which counts as a failure here.
            ADD_FAILURE() << c.message;
        } catch (const quarn::FatalError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
    }
}

}  // namespace character_spawn_test
