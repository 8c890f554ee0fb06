// The per-class cap and the global budget of the sound tracker, on a real
// scene whose listener sits at the origin.
#include <gtest/gtest.h>

#include <map>

#include "client/audio/sound_class.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "engine/scene/transform.hpp"

namespace client {
namespace {

using audio_test::AudioScene;

// Registering a sound adds its node to the list of its class and may remove another node from the
// scene, either because the class is at its own cap or because all classes together exceed the
// budget of 64. Tests register through track() and learn who was evicted by asking the graph which
// handles are still valid. Distances are measured with global positions, which exist only after a
// tick(), so tests about distance tick before the registration that overflows the cap.
struct TrackerScene : AudioScene {
    SoundTracker tracker;

    // Adds the node without registering it, which lets a test hold the handle before the tracker
    // acts on it.
    NodeHandle add_at(glm::vec3 at) {
        return quarn::sound::SoundBuilder(quarn::BaseBuilder().with_local_transform(
                                              quarn::TransformBuilder().with_local_position(at).build()))
            .build(scene.graph);
    }
    NodeHandle track(SoundClass c, glm::vec3 at = glm::vec3(0.0f)) {
        const NodeHandle h = add_at(at);
        tracker.register_sound(scene, c, h);
        return h;
    }
    // Counts valid handles and not list entries, since a list can still hold nodes that have left
    // the scene.
    std::size_t live(SoundClass c) {
        std::size_t n = 0;
        for (NodeHandle h : tracker.tracked[c]) n += scene.graph.is_valid_handle(h) ? 1 : 0;
        return n;
    }
};

// Footsteps are capped at six. The seventh is always accepted and one of the older six makes room
// for it: the farthest, or of two at distance 5 the one registered later.
TEST(SoundTracker, AtTheCapTheFarthestGoesAndAtEqualDistanceTheLaterOne) {
    struct Case {
        const char* what;
        std::vector<float> distances;  // along x, registered in this order
        std::size_t evicted;           // index into distances
    } cases[] = {
        {"farthest", {1, 6, 2, 3, 4, 5}, 1},
        {"farthest is oldest", {6, 1, 2, 3, 4, 5}, 0},
        {"tie goes to the later", {1, 5, 2, 5, 3, 4}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackerScene s;
        std::vector<NodeHandle> handles;
        for (float x : c.distances) handles.push_back(s.track(SoundClass::Footstep, {x, 0, 0}));
        // Without this update all six would count as lying at the origin and their distances would
        // be equal.
        s.tick();
        const NodeHandle seventh = s.add_at({0.5f, 0, 0});
        s.tracker.register_sound(s.scene, SoundClass::Footstep, seventh);
        EXPECT_EQ(s.tracker.tracked[SoundClass::Footstep].size(), 6u);
        EXPECT_EQ(s.tracker.tracked[SoundClass::Footstep].back(), seventh);
        for (std::size_t i = 0; i < handles.size(); ++i)
            EXPECT_EQ(s.scene.graph.is_valid_handle(handles[i]), i != c.evicted) << i;
    }
}

TEST(SoundTracker, AFinishedNodeIsPrunedInsteadOfEvictingALiveOne) {
    TrackerScene s;
    std::vector<NodeHandle> handles;
    for (int i = 0; i < 6; ++i) handles.push_back(s.track(SoundClass::Footstep, {float(i + 1), 0, 0}));
    // Removed behind the tracker's back, as happens when a sound has finished. If the dead handle
    // still counted, the class would be full and the node at distance 6 would be evicted.
    s.scene.graph.remove_node(handles[2]);
    s.tick();
    s.track(SoundClass::Footstep, {9, 0, 0});
    EXPECT_EQ(s.live(SoundClass::Footstep), 6u);
    for (std::size_t i = 0; i < handles.size(); ++i)
        if (i != 2) {
            EXPECT_TRUE(s.scene.graph.is_valid_handle(handles[i]));
        }
}

// All of these nodes share one position, so wherever the listener is the distances tie. With eight
// as the cap the ninth pushes out the eighth; the newcomer itself is not a candidate.
TEST(SoundTracker, TwoDimensionalNodesAreEquallyFarSoTheLastRegisteredGoes) {
    TrackerScene s;
    s.set_listener({3, 1, 2});
    std::vector<NodeHandle> ui;
    for (int i = 0; i < 3; ++i) ui.push_back(s.track(SoundClass::Ui));
    EXPECT_EQ(s.live(SoundClass::Ui), 3u);
    for (int i = 3; i < 8; ++i) ui.push_back(s.track(SoundClass::Ui));
    s.tick();
    s.track(SoundClass::Ui);
    EXPECT_EQ(s.live(SoundClass::Ui), 8u);
    EXPECT_FALSE(s.scene.graph.is_valid_handle(ui[7]));
    EXPECT_TRUE(s.scene.graph.is_valid_handle(ui[6]));
}

// The listener at x = 100 tells the two readings apart: by true position the first node would be
// farthest, 100 against 50 for the last. As all count as at the origin they tie, and the last one
// goes.
TEST(SoundTracker, NodesAddedSinceTheLastUpdateCountAsAtTheOrigin) {
    TrackerScene s;
    s.set_listener({100, 0, 0});
    std::vector<NodeHandle> handles;
    // Far apart, but not yet placed by an update: all at the origin.
    for (int i = 0; i < 6; ++i) handles.push_back(s.track(SoundClass::Footstep, {float(10 * i), 0, 0}));
    s.track(SoundClass::Footstep, {0, 0, 0});
    EXPECT_FALSE(s.scene.graph.is_valid_handle(handles[5]));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.scene.graph.is_valid_handle(handles[std::size_t(i)]));
}

// Each row starts with exactly 64 sounds, so one more registration has to cost another class a
// sound. The class being registered is spared even when it has the lowest priority, as the
// ambience rows show.
TEST(SoundTracker, TheGlobalBudgetTakesFromTheLowestPriorityOtherClass) {
    using C = SoundClass;
    struct Case {
        const char* what;
        std::map<C, std::size_t> before;
        C registered;
        std::map<C, std::size_t> after;
    } cases[] = {
        {"gunshot takes the ambience",
         {{C::RemoteGunshot, 32}, {C::EarlyReflection, 31}, {C::Ambience, 1}},
         C::Gunshot,
         {{C::RemoteGunshot, 32}, {C::EarlyReflection, 31}, {C::Ambience, 0}, {C::Gunshot, 1}}},
        {"ambience takes a footstep",
         {{C::RemoteGunshot, 32}, {C::EarlyReflection, 30}, {C::Footstep, 1}, {C::Ambience, 1}},
         C::Ambience,
         {{C::RemoteGunshot, 32}, {C::EarlyReflection, 30}, {C::Footstep, 0}, {C::Ambience, 2}}},
        {"without footsteps the next priority gives",
         {{C::RemoteGunshot, 32}, {C::EarlyReflection, 31}, {C::Ambience, 1}},
         C::Ambience,
         {{C::RemoteGunshot, 31}, {C::EarlyReflection, 31}, {C::Ambience, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackerScene s;
        // The map is walked in the order of the enum, not in the order the row is written; no row
        // relies on which sound of a class is the older.
        for (const auto& [cls, n] : c.before)
            for (std::size_t i = 0; i < n; ++i) s.track(cls);
        s.track(c.registered);
        for (const auto& [cls, n] : c.after) EXPECT_EQ(s.live(cls), n) << to_string(cls);
    }
}

// The class cap of 32 stops each loop, and two full classes make exactly 64, which is still within
// the budget, so neither takes from the other.
TEST(SoundTracker, AClassAloneIsNeverCutByTheGlobalBudget) {
    TrackerScene s;
    for (int i = 0; i < 40; ++i) s.track(SoundClass::RemoteGunshot);
    EXPECT_EQ(s.live(SoundClass::RemoteGunshot), 32u);
    for (int i = 0; i < 40; ++i) s.track(SoundClass::EarlyReflection);
    // 64 in all: nobody over budget.
    EXPECT_EQ(s.live(SoundClass::RemoteGunshot), 32u);
    EXPECT_EQ(s.live(SoundClass::EarlyReflection), 32u);
}

TEST(SoundClassTable, RowsAndTheirDiagnosticNames) {
    EXPECT_EQ(to_string(SoundClass::RemoteGunshot), "RemoteGunshot");
    const SoundClassConfig ui = config(SoundClass::Ui);
    EXPECT_EQ(ui.radius, 0.0f);
    EXPECT_EQ(ui.max_distance, 0.0f);
    EXPECT_EQ(config(SoundClass::Grenade).volume, VolumeCell::Explosion);
    EXPECT_EQ(send_amount(config(SoundClass::FlybyCrack).reverb_send), 0.7f);
    EXPECT_EQ(config(SoundClass::EarlyReflection).max_live, 32u);
}

}  // namespace
}  // namespace client
