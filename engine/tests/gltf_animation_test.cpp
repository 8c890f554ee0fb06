/*
 * Checks how animations travel from a glTF document to moving nodes. Channels are read into
 * imported tracks, keys that do not shape a curve are dropped, tracks that hold a node at its rest
 * value are removed, and the rest become clips of one animation player under the model's root.
 * Small documents and graphs are built in memory for this, and imported models are then
 * instantiated to check that tracks, layer masks and the player refer to the copy's nodes. Decoy
 * nodes fill the first slots of the receiving scene in some of these tests, so a handle that was
 * not remapped would name the wrong node.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <limits>
#include <set>

#include "engine/resource/gltf/animations.hpp"
#include "engine/resource/gltf/gltf_loader.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/blending_state_machine.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/log.hpp"
#include "gltf_test_support.hpp"

namespace quarn {
namespace gltf_animation_test {

using namespace gltf_test;
using Handle = PoolHandle<Node>;
using Kind = ImportedTargetKind;

// Stands in a curve as a key that no comparison can order: each test of it against a tolerance is
// false.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Makes linear keys from pairs of time and value; the times are taken as given and are not sorted
// here.
std::vector<CurveKeyframe> keys_at(std::vector<std::pair<float, float>> points) {
    std::vector<CurveKeyframe> keys;
    for (auto [t, v] : points) keys.push_back(CurveKeyframe::make(t, v, CurveKeyKind::linear()));
    return keys;
}

// Values at times 0, 1, 2, ...
std::vector<CurveKeyframe> keys_of(std::vector<float> values) {
    std::vector<std::pair<float, float>> points;
    for (std::size_t i = 0; i < values.size(); ++i) points.emplace_back(float(i), values[i]);
    return keys_at(points);
}

// The reduction keeps the first key, then splits the span at the key lying farthest from the
// straight line between its ends, as long as that distance reaches the tolerance. Rotation curves
// also have a limit on the jump between two kept keys.
TEST(ImportAnimationReduction, KeepsTheKeysThatShapeTheCurve) {
    std::vector<float> ramp;
    for (int i = 0; i <= 15; ++i) ramp.push_back(0.1f * float(i));
    struct Case {
        const char* what;
        Kind kind;
        std::vector<CurveKeyframe> keys;
        std::vector<std::size_t> kept;
    };
    // The translation rows bracket a tolerance of 0.001 and the scale rows one of 0.1, where a
    // difference equal to the tolerance counts as too large. In "deviation above" the line gives 1
    // at time 1, so 1.002 is off by 0.002 and stays, while 1.0005 goes. The rotation ramp rises by
    // 0.1 a key and keeps one every 7, a jump of 0.7, where a plain line would keep only its ends.
    const std::vector<Case> cases = {
        {"empty", Kind::Translation, {}, {}},
        {"one key", Kind::Translation, keys_of({5}), {0}},
        {"two keys closer than the tolerance", Kind::Translation, keys_of({1, 1.0005f}), {0}},
        {"scale within its tolerance", Kind::Scale, keys_of({0, 0.09f}), {0}},
        {"scale a tolerance apart", Kind::Scale, keys_of({0, 0.1f}), {0, 1}},
        {"deviation above the tolerance", Kind::Translation, keys_of({0, 1.002f, 2}), {0, 1, 2}},
        {"deviation below the tolerance", Kind::Translation, keys_of({0, 1.0005f, 2}), {0, 2}},
        {"deviation equal to the tolerance", Kind::Translation, keys_of({0, 0.001f, 0}), {0, 1, 2}},
        {"steps split the span twice", Kind::Translation, keys_of({0, 0, 1, 1}), {0, 1, 2, 3}},
        {"a line", Kind::Translation, keys_of({0, 0.5f, 1, 1.5f}), {0, 3}},
        {"a line of rotation jumps", Kind::Rotation, keys_of({0, 0.5f, 1, 1.5f}), {0, 1, 2, 3}},
        {"a jump onto the last key", Kind::Rotation, keys_of({0, 0.5f, 1}), {0, 1, 2}},
        {"a long rotation ramp", Kind::Rotation, keys_of(ramp), {0, 7, 14, 15}},
        // Both middle keys deviate by 0.002; the earlier one is kept and the
        // later one then lies on the new chord.
        {"ties keep the earliest", Kind::Translation, keys_at({{0, 0}, {1, 0.002f}, {1.1f, 0.002f}, {100, 0}}),
         {0, 1, 3}},
        {"a NaN never wins", Kind::Translation, keys_of({0, NaN, 0}), {0}},
    };
    for (const Case& c : cases) {
        const auto reduced = simplify(c.keys, tolerance_of(c.kind), jump_limit_of(c.kind));
        std::vector<CurveKeyframe> expected;
        for (std::size_t i : c.kept) expected.push_back(c.keys[i]);
        // Compares whole keys, so a kept key must come through with its time, value and kind
        // unchanged.
        EXPECT_EQ(expected, reduced) << c.what;
    }
}

TEST(ImportAnimationReduction, CubicKeysKeepTheirTangents) {
    std::vector<CurveKeyframe> keys;
    for (int i = 0; i < 5; ++i)
        keys.push_back(CurveKeyframe::make(float(i), float(i), CurveKeyKind::cubic(float(i) + 0.5f, float(i) - 0.5f)));
    // Key 2 is now 5 above the line from 0 to 4 and splits it. The new lines give 3.5 at time 1
    // and 5.5 at time 3, far from the values 1 and 3, so every key stays.
    keys[2].value = 7.0f;
    const auto reduced = simplify(keys, tolerance_of(Kind::Translation), std::nullopt);
    EXPECT_EQ((std::vector<CurveKeyframe>{keys[0], keys[1], keys[2], keys[3], keys[4]}), reduced);
    // Back on the line, only the ends remain even though the tangents do not follow its slope: the
    // reduction looks at the keys' values and carries the tangents along.
    keys[2].value = 2.0f;
    EXPECT_EQ((std::vector<CurveKeyframe>{keys[0], keys[4]}), simplify(keys, tolerance_of(Kind::Translation), {}));
}

// A root with a pivot at rest position (1, 2, 3) and rotation `rest_turn`,
// a second pivot and a mesh with blend-shape weights 0 and 50 percent.
struct RestFixture {
    // The members are initialised from top to bottom, and each handle is built into `graph`, so
    // the graph has to come first and `rest_turn` before the bone that uses it.
    Graph graph = Graph::with_root(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
    glm::quat rest_turn = glm::angleAxis(0.5f, glm::vec3(1, 0, 0));
    Handle bone = PivotBuilder(BaseBuilder().with_local_transform(
                                   TransformBuilder().with_local_position({1, 2, 3}).with_local_rotation(rest_turn).build()))
                      .build(graph);
    Handle other = PivotBuilder(BaseBuilder()).build(graph);
    Handle face = MeshBuilder(BaseBuilder()).with_blend_shapes({{0.0f, "a"}, {50.0f, "b"}}).build(graph);
    // A handle to a node that has been removed again. It is made last, so no later node of the
    // fixture can take over the freed slot.
    Handle stale = [this] {
        const Handle h = PivotBuilder(BaseBuilder()).build(graph);
        graph.remove_node(h);
        return h;
    }();
};

// Gives each curve a single key, so the track holds one value for the whole animation. Pass one
// value per curve of the target: three for a translation or scale, four for a rotation, one for a
// weight.
ImportedTrack constant(ImportedTarget target, std::vector<float> values) {
    ImportedTrack track = ImportedTrack::make(target);
    for (std::size_t c = 0; c < values.size(); ++c) track.curves[c] = keys_of({values[c]});
    return track;
}

// Every curve rises from 0 to 1, so the track cannot pass for one that holds a rest value.
ImportedTrack moving(ImportedTarget target) {
    ImportedTrack track = ImportedTrack::make(target);
    for (auto& keys : track.curves) keys = keys_of({0, 1});
    return track;
}

// Writes each remaining track as node, kind number and morph target, in track order. In the
// expectations kind 0 is a translation, 1 a rotation and 3 a morph weight. A handle that is none
// of the three living nodes reads as "stale".
std::vector<std::string> targets_left(const ImportedAnimation& animation, const RestFixture& f) {
    std::vector<std::string> out;
    for (const ImportedTrack& t : animation.tracks) {
        const std::string node = t.target.node == f.bone    ? "bone"
                                 : t.target.node == f.other ? "other"
                                 : t.target.node == f.face  ? "face"
                                                            : "stale";
        out.push_back(fmt::format("{} {} {}", node, int(t.target.kind), t.target.morph_target));
    }
    return out;
}

// A target is dropped only if every animation that has it holds it constant at the node's rest
// value. If one animation moves the node, the others keep their constant tracks too, since they
// have to put the node back when they play.
TEST(ImportAnimationRedundant, ConstantRestValuesGoFromEveryAnimation) {
    RestFixture f;
    const glm::quat q = f.rest_turn;
    ImportedAnimation first, second;
    // Held at rest in both: gone from both.
    first.tracks.push_back(constant({f.bone, Kind::Translation}, {1, 2, 3.0005f}));
    second.tracks.push_back(constant({f.bone, Kind::Translation}, {1, 2, 3}));
    // A rotation's curves are in the order x, y, z, w.
    first.tracks.push_back(constant({f.bone, Kind::Rotation}, {q.x, q.y, q.z, q.w}));
    // Off by 0.05 from the rest scale of 1, which is within the tolerance of 0.1 for scales.
    first.tracks.push_back(constant({f.bone, Kind::Scale}, {1.05f, 1, 1}));
    // Weights are compared in percent, so 50.0005 matches the rest value 50 of the second blend
    // shape.
    first.tracks.push_back(constant({f.face, Kind::MorphWeight, 1}, {50.0005f}));
    // Moved by one animation: kept by both.
    first.tracks.push_back(constant({f.other, Kind::Translation}, {0, 0, 0}));
    second.tracks.push_back(moving({f.other, Kind::Translation}));
    // Not at rest, or nothing to compare with: kept.
    second.tracks.push_back(constant({f.other, Kind::Rotation}, {0, 0, 0.1f, 1}));
    second.tracks.push_back(constant({f.face, Kind::MorphWeight, 0}, {1}));
    // The mesh has two blend shapes, so index 2 has no rest value to compare with. The same goes
    // for the weight on the pivot and for the removed node in the next lines.
    second.tracks.push_back(constant({f.face, Kind::MorphWeight, 2}, {0}));
    second.tracks.push_back(constant({f.other, Kind::MorphWeight, 0}, {0}));
    second.tracks.push_back(constant({f.stale, Kind::Translation}, {0, 0, 0}));
    // A rotation written as (w, x, y, z) is no rest value.
    second.tracks.push_back(constant({f.other, Kind::Scale}, {1, 1, 1}));
    ImportedAnimation third;
    // With a turn of 0.5 about x, w is about 0.97 and x about 0.25, so writing w first puts the
    // curves clearly off the rest values. The correct track that follows it comes second for the
    // same target and is not consulted.
    third.tracks.push_back(constant({f.bone, Kind::Rotation}, {q.w, q.x, q.y, q.z}));
    third.tracks.push_back(constant({f.bone, Kind::Rotation}, {q.x, q.y, q.z, q.w}));

    // Copies, because the originals are needed again for the second run with the third animation.
    std::vector<ImportedAnimation> animations{first, second};
    remove_redundant_targets(animations, f.graph);
    EXPECT_EQ((std::vector<std::string>{"other 0 0"}), targets_left(animations[0], f));
    EXPECT_EQ((std::vector<std::string>{"other 0 0", "other 1 0", "face 3 0", "face 3 2", "other 3 0", "stale 0 0"}),
              targets_left(animations[1], f));

    // Only the first track of a target in an animation decides; a rotation
    // off rest in a third animation keeps the bone's rotation in all three.
    animations = {first, second, third};
    remove_redundant_targets(animations, f.graph);
    // The third animation holds the bone's rotation off rest, so the rotation survives here as
    // well, while the bone's translation is still dropped.
    EXPECT_EQ((std::vector<std::string>{"bone 1 0", "other 0 0"}), targets_left(animations[0], f));
    // Both rotation tracks stay, the one at rest too: the decision is made for the target, not for
    // the single track.
    EXPECT_EQ(2u, animations[2].tracks.size());
}

// A document with three nodes: "Bone" at (1, 2, 3), "Face" with a mesh of
// two morph targets (default weights 25 % and 0 %), "Arm" at the origin.
struct AnimatedDocument {
    // Channels name nodes by index, in the order the constructor adds them: Bone is 0, Face is 1
    // and Arm is 2.
    GltfBuilder b;
    int times2 = 0;  // 0, 1, 2 (max 2)
    int times1 = 0;  // 0, 1 (max 1)

    AnimatedDocument() {
        const int positions = b.vec3(triangle_positions());
        // Nine floats are one offset for each of the triangle's three vertices; both morph targets
        // share them.
        const int offsets = b.vec3(std::vector<float>(9, 0.5f));
        b.materials.push_back("{}");
        b.mesh(fmt::format(R"("attributes":{{"POSITION":{}}},"material":0,"targets":[{{"POSITION":{}}},{{"POSITION":{}}}])",
                           positions, offsets, offsets),
               R"(,"weights":[0.25,0])");
        b.node(R"("name":"Bone","translation":[1,2,3])");
        b.node(R"("name":"Face","mesh":0)");
        b.node(R"("name":"Arm")");
        // The declared maximum matters as much as the times themselves, because the importer takes
        // the clip's end from it.
        times2 = b.values(std::vector<float>{0, 1, 2}, FLOAT, "SCALAR", 1, R"(,"min":[0],"max":[2])");
        times1 = b.values(std::vector<float>{0, 1}, FLOAT, "SCALAR", 1, R"(,"min":[0],"max":[1])");
    }

    // An animation of the given channels, each (sampler input, output,
    // interpolation, node, path).
    struct Channel {
        // `input` and `output` are accessor indices and `node` is a node index of the document.
        int input, output;
        std::string interpolation;
        int node;
        std::string path;
    };
    // Writes one sampler per channel, so channel i always uses sampler i. Without a name the key
    // is left out altogether, which makes the animation unnamed and not one with an empty name.
    void animation(std::optional<std::string> name, std::vector<Channel> channels) {
        std::vector<std::string> samplers, targets;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const Channel& c = channels[i];
            samplers.push_back(fmt::format(R"({{"input":{},"output":{},"interpolation":"{}"}})", c.input, c.output,
                                           c.interpolation));
            targets.push_back(fmt::format(R"({{"sampler":{},"target":{{"node":{},"path":"{}"}}}})", i, c.node, c.path));
        }
        b.animations.push_back(fmt::format(R"({{{}"samplers":[{}],"channels":[{}]}})",
                                           name ? fmt::format(R"("name":"{}",)", *name) : std::string(), join(samplers),
                                           join(targets)));
    }
};

std::shared_ptr<ResourceIo> fs_io() { return std::make_shared<FsResourceIo>(); }

// Looks only at the direct children of the root, where the import puts the player. A missing
// player gives a null pointer, which the callers check; `at`, if given, receives the handle of the
// one found.
const AnimationPlayer* find_player(const Graph& g, Handle* at = nullptr) {
    const AnimationPlayer* found = nullptr;
    for (Handle child : g[g.root()].base().children()) {
        if (const auto* p = g[child].cast<AnimationPlayer>()) {
            // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used
            // in a function that returns one.
            EXPECT_EQ(nullptr, found) << "one player";
            EXPECT_EQ("AnimationPlayer", g[child].base().name_owned());
            found = p;
            if (at) *at = child;
        }
    }
    return found;
}

// Searches the subtree from `under` downwards, including `under` itself, so the same name can be
// looked up in one particular copy of a model. Gives the none handle if nothing matches; with
// duplicate names the one met first on the stack wins.
Handle named(const Graph& g, std::string_view name, Handle under) {
    std::vector<Handle> stack{under};
    while (!stack.empty()) {
        const Handle h = stack.back();
        stack.pop_back();
        if (g[h].base().name_owned() == name) return h;
        for (Handle c : g[h].base().children()) stack.push_back(c);
    }
    return Handle::none();
}

std::vector<float> curve_values(const KeyCurve& curve) {
    std::vector<float> out;
    for (const CurveKeyframe& k : curve.keys()) out.push_back(k.value);
    return out;
}

TEST(ImportAnimationDocument, ChannelsBecomeClipsOfOnePlayer) {
    AnimatedDocument d;
    GltfBuilder& b = d.b;
    // Only x moves, and it moves along a line, so the import can cut x to two keys and y and z to
    // one.
    const int walk = b.vec3({0, 0, 0, 1, 0, 0, 2, 0, 0});
    // Signed normalised bytes: -128 reads as -1.
    const std::vector<std::int8_t> turn_bytes{0, 0, 0, 127, 0, 0, -128, 127};
    // Two quaternions of four bytes each. The first is the identity, as 127 reads as 1; in the
    // second, -128 / 127 would be slightly below -1 and is held at -1.
    const int turn = b.accessor(b.view_of(turn_bytes), 5120, 2, "VEC4", R"(,"normalized":true)");
    // Weights are stored key by key with all targets together: 0.125 and 0.25 are the first key of
    // targets 0 and 1, and 0.5 and 0.75 the second.
    const int weights = b.values(std::vector<float>{0.125f, 0.25f, 0.5f, 0.75f}, FLOAT, "SCALAR", 1);
    // Two components per key do not make a translation, so the animation that uses this accessor
    // fails to import.
    const int flat = b.vec2({0, 0, 1, 1});
    // In-tangent, value, out-tangent per key.
    const int cubic = b.vec3({9, 9, 9, 0, 0, 0, 1, 1, 1, 2, 2, 2, 5, 5, 5, 3, 3, 3});
    const int lift = b.vec3({0, 0, 0, 0, 4, 0, 0, 0, 0});
    // Per key: in-tangents, values, out-tangents of both targets.
    const int cubic_weights = b.values(
        std::vector<float>{0.5f, 0.25f, 0.25f, 0.5f, 0.75f, 0.125f, 1, 0.375f, 0.75f, 1, 0.5f, 0.625f}, FLOAT, "SCALAR", 1);

    d.animation("Walk", {{d.times2, walk, "LINEAR", 0, "translation"}, {d.times1, turn, "STEP", 2, "rotation"}});
    d.animation({}, {{d.times1, weights, "LINEAR", 1, "weights"}});
    // A failing animation is logged and left out without stopping the ones after it.
    d.animation("Broken", {{d.times2, flat, "LINEAR", 0, "translation"}});
    // Three components for a rotation, which needs four, so this unnamed animation fails as well
    // and is logged as [Unnamed].
    d.animation({}, {{d.times1, walk, "LINEAR", 2, "rotation"}});
    // A weights channel on a node without mesh is skipped quietly.
    d.animation({}, {{d.times1, weights, "LINEAR", 0, "weights"}, {d.times2, lift, "LINEAR", 2, "translation"}});
    d.animation("Cubic",
                {{d.times1, cubic, "CUBICSPLINE", 2, "scale"}, {d.times1, cubic_weights, "CUBICSPLINE", 1, "weights"}});
    d.animation("Idle", {});

    TempDir dir("gltf_animation");
    const auto path = dir.write("soldier.glb", b.glb());
    log::Capture logs;
    auto model = gltf::load(path, fs_io(), nullptr, {}, true);
    ASSERT_TRUE(model) << model.error().text();
    EXPECT_EQ(1u, logs.count("Failed to import animation: Broken"));
    EXPECT_EQ(1u, logs.count("Failed to import animation: [Unnamed]"));
    // Counts all failures together, so the two above are the only ones and the skipped weights
    // channel adds none.
    EXPECT_EQ(2u, logs.count("Failed to import animation"));

    const Graph& g = model->scene().graph;
    const AnimationPlayer* player = find_player(g);
    ASSERT_NE(nullptr, player);
    std::vector<const AnimationClip*> clips;
    for (const auto& [h, clip] : player->animations->pairs()) clips.push_back(&clip);
    std::vector<std::string> names;
    for (const AnimationClip* c : clips) names.push_back(c->name());
    // An unnamed clip is numbered by its place in the document, not among the clips that survive.
    // "Broken" is number 2 and the failed unnamed one number 3, so the next clip is "Animation 4".
    ASSERT_EQ((std::vector<std::string>{"Walk", "Animation 1", "Animation 4", "Cubic", "Idle"}), names);

    const Handle bone = named(g, "Bone", g.root()), face = named(g, "Face", g.root()), arm = named(g, "Arm", g.root());
    const AnimationClip& w = *clips[0];
    EXPECT_EQ((TimeSlice{0, 2}), w.time_slice());
    ASSERT_EQ(2u, w.tracks().size());
    EXPECT_EQ(bone.erased(), w.tracks()[0].target);
    EXPECT_EQ(AnimatedProperty::position(), w.tracks()[0].property);
    EXPECT_EQ(TrackValueKind::Vector3, w.tracks()[0].value_kind);
    // The ramp in x reduces to its ends.
    EXPECT_EQ((std::vector<float>{0, 2}), curve_values(w.tracks()[0].curves[0]));
    EXPECT_EQ((std::vector<float>{0}), curve_values(w.tracks()[0].curves[1]));
    const ClipTrack& rotation = w.tracks()[1];
    EXPECT_EQ(arm.erased(), rotation.target);
    EXPECT_EQ(TrackValueKind::UnitQuaternion, rotation.value_kind);
    // The jump from 0 to -1 keeps both keys, whereas w is 1 at both and shrinks to a single key.
    EXPECT_EQ((std::vector<float>{0, -1}), curve_values(rotation.curves[2]));
    // STEP interpolation becomes constant keys, which hold their value up to the next key.
    EXPECT_EQ(CurveKeyKind::constant(), rotation.curves[2].keys()[0].kind);
    EXPECT_EQ((std::vector<float>{1}), curve_values(rotation.curves[3]));

    const AnimationClip& morph = *clips[1];
    EXPECT_EQ((TimeSlice{0, 1}), morph.time_slice());
    ASSERT_EQ(2u, morph.tracks().size());
    // One weights channel turns into one track per morph target, each animating its own blend
    // shape by index.
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_EQ(face.erased(), morph.tracks()[j].target);
        EXPECT_EQ(TrackValueKind::Real, morph.tracks()[j].value_kind);
        EXPECT_EQ(AnimatedProperty::property(fmt::format("blend_shapes[{}].weight", j), ValueType::F32),
                  morph.tracks()[j].property);
    }
    // Weights go from fractions to percent: 0.125 becomes 12.5.
    EXPECT_EQ((std::vector<float>{12.5f, 50}), curve_values(morph.tracks()[0].curves[0]));
    EXPECT_EQ((std::vector<float>{25, 75}), curve_values(morph.tracks()[1].curves[0]));

    // The weights channel on Bone, a node without mesh, left no track, and the translation beside
    // it still came through.
    ASSERT_EQ(1u, clips[2]->tracks().size());
    EXPECT_EQ(AnimatedProperty::position(), clips[2]->tracks()[0].property);
    EXPECT_EQ((TimeSlice{0, 2}), clips[2]->time_slice());

    const ClipTrack& scale = clips[3]->tracks().at(0);
    EXPECT_EQ(AnimatedProperty::scale(), scale.property);
    ASSERT_EQ(2u, scale.curves[1].keys().size());
    // The tangents come from the entries around the value: the first key stores 9, 0, 1, which
    // reads as in-tangent 9, value 0 and out-tangent 1.
    EXPECT_EQ(CurveKeyKind::cubic(9, 1), scale.curves[1].keys()[0].kind);
    EXPECT_EQ(CurveKeyKind::cubic(2, 3), scale.curves[1].keys()[1].kind);
    EXPECT_EQ(5.0f, scale.curves[1].keys()[1].value);
    ASSERT_EQ(3u, clips[3]->tracks().size());
    // Track 0 is the scale, so track 2 is the second morph target. Its first key takes the second
    // number of each pair: in 0.25, value 0.5, out 0.125, and all of them, the tangents too, are
    // turned into percent.
    const auto& shape = clips[3]->tracks()[2].curves[0].keys();
    ASSERT_EQ(2u, shape.size());
    EXPECT_EQ(50.0f, shape[0].value);
    EXPECT_EQ(CurveKeyKind::cubic(25, 12.5f), shape[0].kind);
    EXPECT_EQ(100.0f, shape[1].value);
    EXPECT_EQ(CurveKeyKind::cubic(37.5f, 62.5f), shape[1].kind);

    // An animation without channels is no failure; it gives an empty clip with a time slice of
    // zero length.
    EXPECT_TRUE(clips[4]->tracks().empty());
    EXPECT_EQ((TimeSlice{0, 0}), clips[4]->time_slice());
}

TEST(ImportAnimationDocument, TimesAndOutputsPairUntilEitherRunsOut) {
    AnimatedDocument d;
    const int three = d.b.vec3({0, 0, 0, 1, 0, 0, 5, 0, 0});
    // Six values are three keys for two targets, one key more than the two times can pair with.
    const int weights = d.b.values(std::vector<float>{0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}, FLOAT, "SCALAR", 1);
    d.animation("short times", {{d.times1, three, "STEP", 0, "translation"}, {d.times1, weights, "STEP", 1, "weights"}});
    const int two_keyframes = d.b.values(std::vector<float>{0.125f, 0.25f, 0.5f, 0.75f}, FLOAT, "SCALAR", 1);
    // The other way round: three times, but only enough values for two keys.
    d.animation("short outputs", {{d.times2, two_keyframes, "STEP", 1, "weights"}});
    const Loaded loaded = load_document(d.b.glb());
    Graph graph = Graph::with_root(PivotBuilder(BaseBuilder()).build_node());
    const std::vector<Handle> nodes{PivotBuilder(BaseBuilder()).build(graph), PivotBuilder(BaseBuilder()).build(graph),
                                    PivotBuilder(BaseBuilder()).build(graph)};

    auto tracks = import_channels(loaded.document(), 0, nodes, loaded.buffers);
    ASSERT_TRUE(tracks) << tracks.error();
    ASSERT_EQ(3u, tracks->size());
    // Track 0 is the translation, and tracks 1 and 2 are the two weights. Each stops at two keys,
    // where the shorter side ends.
    EXPECT_EQ(2u, (*tracks)[0].curves[0].size());
    EXPECT_EQ(2u, (*tracks)[2].curves[0].size());
    tracks = import_channels(loaded.document(), 1, nodes, loaded.buffers);
    ASSERT_TRUE(tracks) << tracks.error();
    ASSERT_EQ(2u, tracks->size());
    EXPECT_EQ((std::vector<float>{25, 75}), [&] {
        std::vector<float> v;
        for (const CurveKeyframe& k : (*tracks)[1].curves[0]) v.push_back(k.value);
        return v;
    }());
    // A node index past the imported nodes fails the animation.
    EXPECT_FALSE(import_channels(loaded.document(), 0, std::span(nodes).first(1), loaded.buffers));

    const auto clips = import_animations(loaded.document(), nodes, graph, loaded.buffers);
    ASSERT_EQ(2u, clips.size());
}

TEST(ImportAnimationDocument, EndTimesOutsideASliceFailTheirAnimation) {
    struct Case {
        const char* max;
        bool imports;
    };
    // The end of a clip is the declared maximum of its times. A negative one is refused, and 1e300
    // does not fit in a float; 0 and 3 are accepted although the keys end at 1, so the maximum is
    // not compared with them.
    for (const Case& c : {Case{"-1", false}, Case{"1e300", false}, Case{"0", true}, Case{"3", true}}) {
        AnimatedDocument d;
        const int times = d.b.values(std::vector<float>{0, 1}, FLOAT, "SCALAR", 1, fmt::format(R"(,"max":[{}])", c.max));
        d.animation("Odd", {{times, d.b.vec3({0, 0, 0, 1, 0, 0}), "LINEAR", 0, "translation"}});
        // A sound animation after the odd one shows that a failure stays with its own animation;
        // being the last, it is also the last clip either way.
        d.animation("Fine", {{d.times1, d.b.vec3({0, 0, 0, 1, 0, 0}), "LINEAR", 0, "translation"}});
        const Loaded loaded = load_document(d.b.glb());
        Graph graph = Graph::with_root(PivotBuilder(BaseBuilder()).build_node());
        // `build` runs once and its handle is copied three times, so all node indices of the
        // document lead to the same pivot.
        const std::vector<Handle> nodes(3, PivotBuilder(BaseBuilder()).build(graph));
        log::Capture logs;
        const auto clips = import_animations(loaded.document(), nodes, graph, loaded.buffers);
        ASSERT_EQ(c.imports ? 2u : 1u, clips.size()) << c.max;
        EXPECT_EQ(c.imports ? 0u : 1u, logs.count("Failed to import animation: Odd")) << c.max;
        EXPECT_EQ("Fine", clips.back().name()) << c.max;
    }
}

// A model with a root, "Hips" and below it "Leg", a player whose clip moves
// both, and a machine over the player whose second layer masks the leg.
struct RigModel {
    // Handles stay usable after the scene is moved into a model, since they name slots and do not
    // point into this object.
    Scene scene = Scene::create();
    Handle hips, leg, player, machine;

    RigModel() {
        Graph& g = scene.graph;
        hips = PivotBuilder(BaseBuilder().with_name("Hips")).build(g);
        leg = PivotBuilder(BaseBuilder().with_name("Leg")).build(g);
        // `build` attaches a node to the root, so the leg has to be linked below the hips
        // afterwards.
        g.link_nodes(leg, hips);
        AnimationClip clip;
        clip.set_name("Run");
        for (Handle h : {hips, leg}) {
            ClipTrack t = ClipTrack::make(TrackValueKind::Vector3, AnimatedProperty::position(), h.erased());
            // Only x moves, from 0 to 4 over the second that the time slice spans; y and z hold a
            // single key at 0.
            t.curves[0].set_keys(keys_of({0, 4}));
            t.curves[1].set_keys(keys_of({0}));
            t.curves[2].set_keys(keys_of({0}));
            clip.add_track(std::move(t));
        }
        clip.set_time_slice({0, 1});
        AnimationContainer animations;
        const auto run = animations.add(std::move(clip));
        player = AnimationPlayerBuilder(BaseBuilder().with_name("AnimationPlayer")).with_animations(animations).build(g);
        // Starts with one layer, so the one added below is layer 1.
        Machine m = Machine::with_base_layer();
        MachineLayer upper("Upper");
        // The mask holds node handles, which makes it one more place that has to be remapped when
        // the model is copied.
        upper.set_mask(LayerMask({leg.erased()}));
        const auto play = upper.add_pose_node(PoseNode::play(run));
        // The pose node has to exist before the state that plays it, and the state before it can
        // be made the entry.
        upper.set_entry_state(upper.add_state(State{"Aim", play}));
        m.add_layer(std::move(upper));
        // Built last, because it stores the handle of the player.
        machine = AnimationBlendingStateMachineBuilder(BaseBuilder().with_name("Machine"))
                      .with_machine(std::move(m))
                      .with_animation_player(player)
                      .build(g);
    }
};

TEST(ImportAnimationInstance, TracksMasksAndPlayerFollowTheCopy) {
    RigModel rig;
    const ModelResource model = ModelResource::new_ok(Uuid::new_v4(), ResourceKind::external("data/rig.glb"),
                                                      Model(NodeMappingMode::UseNames, std::move(rig.scene)));
    Scene scene = Scene::create();
    // Occupies the slots the model's nodes have, so that unremapped
    // handles would name these.
    for (int i = 0; i < 6; ++i) PivotBuilder(BaseBuilder().with_name("Decoy")).build(scene.graph);

    // Two copies, because the second gets other slots than the first. Handles that were right for
    // copy 0 by chance would fail for copy 1.
    for (int copy = 0; copy < 2; ++copy) {
        log::Capture logs;
        auto root = instantiate(model, scene);
        ASSERT_TRUE(root) << root.error();
        EXPECT_EQ(0u, logs.count("points outside the model"));
        const Graph& g = scene.graph;
        // Looks below the copy's own root, since both copies use the same names in one scene.
        const Handle hips = named(g, "Hips", *root), leg = named(g, "Leg", *root);
        const Handle player = named(g, "AnimationPlayer", *root), machine = named(g, "Machine", *root);
        for (const auto& [h, clip] : g[player].cast<AnimationPlayer>()->animations->pairs()) {
            ASSERT_EQ(2u, clip.tracks().size());
            // Tracks are in the order in which RigModel added them: hips first, then leg.
            EXPECT_EQ(hips.erased(), clip.tracks()[0].target) << copy;
            EXPECT_EQ(leg.erased(), clip.tracks()[1].target) << copy;
        }
        const auto* absm = g[machine].cast<AnimationBlendingStateMachine>();
        // The machine refers to its player by handle, and it has to be the player of this copy,
        // not the model's or the other copy's.
        EXPECT_EQ(player, *absm->animation_player);
        // Layer 1 is "Upper". Its mask must name the leg of this copy, or the layer would hold
        // back a wrong node.
        EXPECT_EQ((std::vector<ErasedPoolHandle>{leg.erased()}), absm->machine->layers()[1].mask().excluded());
        // Still values taken from the model: they follow it on resolve.
        EXPECT_FALSE(g[player].cast<AnimationPlayer>()->animations.is_modified());
    }
}

TEST(ImportAnimationInstance, PlayingAnInstanceMovesItsOwnNodes) {
    AnimatedDocument d;
    const int walk = d.b.vec3({0, 0, 0, 1, 0, 0, 2, 0, 0});
    // Two keys for two targets: the first weight goes from 0 to 1, the second from 0 to 0.5.
    const int weights = d.b.values(std::vector<float>{0.0f, 0.0f, 1.0f, 0.5f}, FLOAT, "SCALAR", 1);
    d.animation("Walk", {{d.times2, walk, "LINEAR", 0, "translation"}, {d.times1, weights, "LINEAR", 1, "weights"}});
    TempDir dir("gltf_animation_play");
    auto loaded = gltf::load(dir.write("walker.glb", d.b.glb()), fs_io(), nullptr, {}, true);
    ASSERT_TRUE(loaded) << loaded.error().text();
    const ModelResource model = ModelResource::new_ok(Uuid::new_v4(), ResourceKind::external("walker.glb"),
                                                      std::move(*loaded));

    Scene scene = Scene::create();
    const Handle first = *instantiate(model, scene);
    const Handle second = *instantiate(model, scene);
    Graph& g = scene.graph;
    // Only the first copy plays.
    g[named(g, "AnimationPlayer", second)].cast<AnimationPlayer>()->auto_apply = false;
    log::Capture logs;
    g.update({1, 1}, 0.5f, GraphUpdateSwitches{});
    EXPECT_EQ(0u, logs.count("Unable to set property"));

    // Half a second into a walk of one unit per second gives x = 0.5, and the track replaces the
    // rest position (1, 2, 3) instead of adding to it.
    EXPECT_EQ(glm::vec3(0.5f, 0, 0), *g[named(g, "Bone", first)].base().local_transform().position());
    EXPECT_EQ(glm::vec3(1, 2, 3), *g[named(g, "Bone", second)].base().local_transform().position());
    const auto weights_of = [&](Handle root) {
        std::vector<float> out;
        for (const BlendShape& s : g[named(g, "Face", root)].cast<Mesh>()->blend_shapes()) out.push_back(s.weight);
        return out;
    };
    // Halfway between the keys: 0 to 1 gives 50 percent and 0 to 0.5 gives 25.
    EXPECT_EQ((std::vector<float>{50, 25}), weights_of(first));
    EXPECT_EQ((std::vector<float>{25, 0}), weights_of(second));
    // The model itself must stay at rest too, as later copies are made from it.
    const Graph& prefab = model.data()->scene().graph;
    EXPECT_EQ(glm::vec3(1, 2, 3), *prefab[named(prefab, "Bone", prefab.root())].base().local_transform().position());
}

// The game's character model as the data generator writes it.
TEST(ImportAnimationSoldier, LoadsEveryClipBoundToItsBones) {
    // A relative path, so the test has to run from a directory that contains the generated data.
    const std::filesystem::path path = "data/characters/soldier.glb";
    ASSERT_TRUE(std::filesystem::exists(path)) << "the game data is generated into the build's bin/data";
    auto loaded = gltf::load(path, fs_io(), nullptr, {}, true);
    ASSERT_TRUE(loaded) << loaded.error().text();
    const Graph& prefab = loaded->scene().graph;
    Handle player_at;
    const AnimationPlayer* player = find_player(prefab, &player_at);
    ASSERT_NE(nullptr, player);

    // A set, so two clips with the same name would count once and miss the expected number below.
    std::set<std::string> names;
    for (const auto& [h, clip] : player->animations->pairs()) {
        names.insert(clip.name());
        EXPECT_GT(clip.time_slice().end, 0.0f) << clip.name();
        EXPECT_FALSE(clip.tracks().empty()) << clip.name();
        for (const ClipTrack& track : clip.tracks()) {
            // Looks the target up without assuming that it exists, because a track may hold a
            // handle to no living node.
            const Node* bone = prefab.try_get(track.target.typed<Node>());
            ASSERT_NE(nullptr, bone) << clip.name();
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the bone's name begins with "DEF-".
            EXPECT_EQ(0u, bone->base().name_owned().rfind("DEF-", 0)) << clip.name() << " drives " << bone->base().name_owned();
        }
    }
    EXPECT_EQ(34u, names.size());
    for (const char* needed : {"Idle_Loop", "Pistol_Idle_Loop", "Jog_Fwd_Loop", "Crouch_Idle_Loop", "Hit_Chest"})
        EXPECT_TRUE(names.contains(needed)) << needed;

    // The loaded model is moved from here, so `prefab` and `player` are not used after this point.
    // The handle `player_at` still works and is looked up in the model's graph below.
    const ModelResource model =
        ModelResource::new_ok(Uuid::new_v4(), ResourceKind::external(path), std::move(*loaded));
    Scene scene = Scene::create();
    // Takes a slot in the new scene first, so that the copy's handles differ from the model's.
    PivotBuilder(BaseBuilder().with_name("Decoy")).build(scene.graph);
    const Handle root = *instantiate(model, scene);
    const Graph& g = scene.graph;
    const Handle copy_player = named(g, "AnimationPlayer", root);
    // Collects all nodes of the copy, so that a track can be checked for pointing inside it and
    // not merely at some living node.
    std::set<Handle> subtree;
    for (std::vector<Handle> stack{root}; !stack.empty();) {
        const Handle h = stack.back();
        stack.pop_back();
        subtree.insert(h);
        for (Handle c : g[h].base().children()) stack.push_back(c);
    }
    const Graph& source = model.data()->scene().graph;
    const auto& originals = *source[player_at].cast<AnimationPlayer>()->animations;
    for (const auto& [h, clip] : g[copy_player].cast<AnimationPlayer>()->animations->pairs()) {
        // Copied clips keep their handles in the container, so the same handle finds the original
        // and the tracks can be compared by index.
        const AnimationClip& original = originals.get(h);
        for (std::size_t t = 0; t < clip.tracks().size(); ++t) {
            const Handle target = clip.tracks()[t].target.typed<Node>();
            ASSERT_TRUE(subtree.contains(target)) << clip.name();
            // Handles differ between the two graphs, so the node's name is what shows that the
            // track still drives the same bone.
            EXPECT_EQ(source[original.tracks()[t].target.typed<Node>()].base().name_owned(),
                      g[target].base().name_owned());
        }
    }
}

}  // namespace
}  // namespace quarn
