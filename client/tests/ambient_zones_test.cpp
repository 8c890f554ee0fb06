// Ambient sound zones: the marker names and their messages, the load from a
// small map under the build's data, and the per-frame crossfade.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "client/audio/ambient_sounds.hpp"
#include "client/audio/audio_gains.hpp"
#include "client/tests/support/game_data_io.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace client::ambient_sounds {
namespace {

// The name splits at the first two underscores after the tag, so the stem keeps its own: 'a__b'
// stays whole. Text before the tag is allowed, a numeric suffix such as '.001' is dropped and
// '.2b' is kept. Tag and easing are case-sensitive. A number too large for the integer type is
// reported as not an integer, not as out of range.
TEST(AmbientMarkerName, ParsesOrSaysWhatIsWrong) {
    const struct {
        const char* name;
        std::int32_t db;
        Easing easing;
        const char* stem;
        // Null marks a name that must parse; otherwise this is the full expected message, and db,
        // easing and stem are not compared.
        const char* error;
    } cases[] = {
        {"ambience_-10_soft_outdoor_wind.001", -10, Easing::Soft, "outdoor_wind", nullptr},
        {"zone_ambience_+0_default_hall.2b", 0, Easing::Default, "hall.2b", nullptr},
        {"ambience_-80_instant_a__b", -80, Easing::Instant, "a__b", nullptr},
        {"Ambience_-10_soft_wind", 0, {}, nullptr, "missing 'ambience_' tag in 'Ambience_-10_soft_wind'"},
        {"ambience_-10_soft", 0, {}, nullptr, "expected 3+ tokens after 'ambience_' (<db>_<easing>_<stem>), got 2"},
        {"ambience_ten_soft_x", 0, {}, nullptr, "db field 'ten' is not a signed integer"},
        {"ambience_-_soft_x", 0, {}, nullptr, "db field '-' is not a signed integer"},
        {"ambience_-99999999999_soft_x", 0, {}, nullptr, "db field '-99999999999' is not a signed integer"},
        {"ambience_5_soft_x", 0, {}, nullptr, "db 5 out of range [-80, 0]"},
        {"ambience_-81_soft_x", 0, {}, nullptr, "db -81 out of range [-80, 0]"},
        {"ambience_-10_loud_x", 0, {}, nullptr,
         "unknown easing 'loud' (expected: soft | medium | hard | instant | default)"},
        {"ambience_-10_Soft_x", 0, {}, nullptr,
         "unknown easing 'Soft' (expected: soft | medium | hard | instant | default)"},
        {"ambience_-10_soft_", 0, {}, nullptr, "empty stem in 'ambience_-10_soft_'"},
        {"ambience_-10_soft_..", 0, {}, nullptr, "stem '..' is not a plain file name"},
        {"ambience_-10_soft_a/b", 0, {}, nullptr, "stem 'a/b' is not a plain file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = parse_marker_name(c.name);
        if (c.error) {
            // An ASSERT leaves the whole test, so error() is read only when there is one, and the
            // rows after a failure here do not run.
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->db, c.db);
        EXPECT_EQ(got->easing, c.easing);
        EXPECT_EQ(got->stem, c.stem);
    }
}

// Builds a marker by hand, without load. The sound handle keeps its default, so these tests look
// at gains alone. half is the half extent: centre 0 with half 4 spans -4 to 4.
Marker zone(Easing easing, float max_gain, glm::vec3 centre, float half, std::string stem = "z") {
    Marker m;
    // Must come before the move below, which empties stem.
    m.raw_name = "ambience_" + stem;
    m.stem = std::move(stem);
    m.easing = easing;
    m.max_gain = max_gain;
    m.aabb = quarn::BoundingBox{centre - glm::vec3(half), centre + glm::vec3(half)};
    return m;
}

// Gains after long enough to settle.
std::vector<float> settled(AmbientSoundSystem& s, glm::vec3 listener, std::map<std::string, float>* seen = nullptr) {
    quarn::Scene scene = quarn::Scene::create();
    // 200 ticks of 0.05 s make 10 s. With the remaining gap halving every 0.2 s that is fifty
    // halvings, far below the 1e-4 tolerance. Fading continues from the gains already in s.
    for (int i = 0; i < 200; ++i) tick(s, scene, listener, 0.05f, seen);
    std::vector<float> out;
    for (const Marker& m : s.markers) out.push_back(m.current_gain);
    return out;
}

// A zone's weight falls from 1 at its centre to 0 at its radius, and the default plays at its own
// maximum times one minus the strongest weight. At x = 2 in the zone of radius 4 the weight is
// 0.5, giving 2.0 * 0.5 = 1.0 for the zone and 0.5 * 0.5 = 0.25 for the default. The default's own
// box plays no part: it is still heard at x = 100.
TEST(AmbientZones, TheDefaultFadesAsTheStrongestZoneGrows) {
    const struct {
        const char* what;
        glm::vec3 listener;
        float zone, other, fallback;
    } cases[] = {
        {"centre of the soft zone", {0, 0, 0}, 2.0f, 0.0f, 0.0f},
        {"halfway to the soft zone's edge", {2, 0, 0}, 1.0f, 0.0f, 0.25f},
        // The zone is a sphere of the largest half extent, not the box.
        {"in the box's corner, outside the sphere", {3.9f, 3.9f, 0}, 0.0f, 0.0f, 0.5f},
        {"both zones at full weight, not normalised", {20, 0, 0}, 0.0f, 3.0f, 0.0f},
        {"outside every zone", {100, 0, 0}, 0.0f, 0.0f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new system per row, so no gain carries over from the previous listener position.
        AmbientSoundSystem s;
        // The order fixes the indices read below: 0 is the soft zone, 1 the default and 2 the
        // instant zone.
        s.markers = {zone(Easing::Soft, 2.0f, {0, 0, 0}, 4.0f), zone(Easing::Default, 0.5f, {0, 0, 0}, 1.0f),
                     zone(Easing::Instant, 3.0f, {20, 0, 0}, 1.0f)};
        const auto g = settled(s, c.listener);
        EXPECT_NEAR(g[0], c.zone, 1e-4f);
        EXPECT_NEAR(g[1], c.fallback, 1e-4f);
        EXPECT_NEAR(g[2], c.other, 1e-4f);
    }
}

// The map of seen gains is keyed by stem and keeps the highest value, so the two 'cave' markers
// share one entry.
TEST(AmbientZones, GainsMoveHalfwayEveryFifthOfASecondAndTestsSeeThePeak) {
    AmbientSoundSystem s;
    s.markers = {zone(Easing::Hard, 1.0f, {0, 0, 0}, 2.0f, "cave"), zone(Easing::Medium, 1.0f, {10, 0, 0}, 2.0f, "cave"),
                 zone(Easing::Soft, 1.0f, {0, 0, 0}, 0.0f, "point")};
    quarn::Scene scene = quarn::Scene::create();
    std::map<std::string, float> seen{{"cave", 0.9f}, {"old", 0.3f}};
    tick(s, scene, {1, 0, 0}, 0.2f, &seen);
    // The listener is 1 from the centre of a zone of radius 2, so u = 0.5 and the target is 0.25;
    // one 0.2 s tick covers half of the way up from 0.
    EXPECT_NEAR(s.markers[0].current_gain, 0.5f * 0.25f, 1e-5f);  // Hard: u² = 0.25
    EXPECT_EQ(s.markers[1].current_gain, 0.0f);
    // A zero-size box is a point: silent away from its exact centre.
    EXPECT_EQ(s.markers[2].current_gain, 0.0f);
    // The new 0.125 does not lower the earlier 0.9, 'old' stays though no marker has that stem,
    // and 'point' is entered even at zero.
    EXPECT_EQ(seen, (std::map<std::string, float>{{"cave", 0.9f}, {"old", 0.3f}, {"point", 0.0f}}));
    // Moving to the second cave zone raises the shared peak from 0.9 to 1.0 while the first cave
    // fades out.
    const auto g = settled(s, {10, 0, 0}, &seen);
    EXPECT_NEAR(seen.at("cave"), 1.0f, 1e-4f);
}

// Members are built in declaration order, which matters here: the hub takes the pool, and map_root
// is built into the scene's graph.
struct AmbientLoad : ::testing::Test {
    client_test_support::InBinFolder folder;
    quarn::Scene scene = quarn::Scene::create();
    std::shared_ptr<quarn::AsyncTaskPool> pool = quarn::AsyncTaskPool::create(1, "ambient-test").value();
    std::shared_ptr<quarn::ResourceHub> hub = std::make_shared<quarn::ResourceHub>(pool);
    quarn::PoolHandle<quarn::Node> map_root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("map")).build(scene.graph);

    // Runs before any member is destroyed, so loads still in flight can finish while the hub, pool
    // and folder exist. The wait is capped at 30 s per resource and its result is ignored.
    ~AmbientLoad() override {
        for (const auto& r : hub->resources()) (void)r.wait_for(std::chrono::seconds(30));
    }
    // The size goes in as scale on a box of unit size, so {2, 6, 4} gives half extents {1, 3, 2}.
    quarn::PoolHandle<quarn::Node> marker(std::string name, glm::vec3 at, glm::vec3 size) {
        const auto h = quarn::PivotBuilder(quarn::BaseBuilder().with_name(std::move(name)).with_local_transform(
                                               quarn::TransformBuilder().with_local_position(at).with_local_scale(size).build()))
                           .build(scene.graph);
        // load is given map_root, so a marker has to hang below it to be found.
        scene.graph.link_nodes(h, map_root);
        return h;
    }
    std::string load_error() {
        // Turns a fatal stop into a FatalError for as long as it is in scope, so it must outlive
        // the load call.
        quarn::ScopedFatalThrow fatal;
        try {
            (void)load(std::nullopt, scene, map_root, *hub);
        } catch (const quarn::FatalError& e) {
            return e.what();
        }
        // Reached when load returns normally; this text matches none of the expected messages, so
        // the caller's check fails.
        return "no stop";
    }
    std::vector<quarn::sound::Sound*> loops() {
        std::vector<quarn::sound::Sound*> out;
        // Walks the whole node pool by index, whatever the parent, so a loop left behind anywhere
        // in the scene is counted. Indices without a live node give a none handle and are skipped.
        for (std::uint32_t i = 0; i < scene.graph.pool().record_count(); ++i) {
            const auto h = scene.graph.pool().handle_from_index(i);
            if (!h.is_none())
                if (auto* s = scene.graph[h].cast<quarn::sound::Sound>()) out.push_back(s);
        }
        return out;
    }
};

// load consumes the markers: their nodes leave the graph, and what remains is one looping sound
// per marker, starting at gain 0 for tick to fade in.
TEST_F(AmbientLoad, MarkersBecomeSilentLoopsOnTheAmbientBus) {
    const auto a = marker("ambience_-10_soft_cave_rumble.001", {4, 1, 0}, {2, 6, 4});
    const auto b = marker("ambience_-30_default_forest_birds", {0, 0, 0}, {1, 1, 1});
    AmbientSoundSystem s = load(std::nullopt, scene, map_root, *hub);
    // Has to be an ASSERT, because the lines below index into the vector.
    ASSERT_EQ(s.markers.size(), 2u);
    // Depth first from the most recent child.
    const Marker& rumble = s.markers[1];
    EXPECT_EQ(s.markers[0].stem, "forest_birds");
    EXPECT_EQ(rumble.raw_name, "ambience_-10_soft_cave_rumble.001");
    EXPECT_EQ(rumble.stem, "cave_rumble");
    EXPECT_EQ(rumble.easing, Easing::Soft);
    EXPECT_EQ(rumble.aabb.center(), glm::vec3(4, 1, 0));
    EXPECT_EQ(rumble.aabb.half_extents(), glm::vec3(1, 3, 2));
    const float peak = audio_gains::audio_peak_dbfs("cave_rumble");
    // The wanted level is relative to the file's own peak. With a peak of -20 dBFS, -10 dB needs
    // 10^(10/20) = 3.16; with a peak of -30 the result would be 10 and is capped at 4.
    EXPECT_NEAR(rumble.max_gain, std::min(std::pow(10.0f, (-10.0f - peak) / 20.0f), 4.0f), 1e-5f);
    EXPECT_EQ(rumble.current_gain, 0.0f);
    EXPECT_EQ(rumble.prev_logged_bucket, -1);
    EXPECT_FALSE(scene.graph.is_valid_handle(a));
    EXPECT_FALSE(scene.graph.is_valid_handle(b));

    auto& loop = *scene.graph[rumble.sound].cast<quarn::sound::Sound>();
    EXPECT_EQ(scene.graph[rumble.sound].base().name().view(), "ambient_cave_rumble");
    EXPECT_EQ(loop.buffer()->kind().path().generic_string(), "data/sounds/ambience/cave_rumble.ogg");
    EXPECT_TRUE(loop.looping());
    EXPECT_EQ(loop.gain(), 0.0f);
    EXPECT_EQ(loop.spatial_blend(), 0.0f);
    EXPECT_EQ(loop.reverb_send(), 0.0f);
    EXPECT_EQ(loop.audio_bus(), "Ambient");

    // A new map's load removes the old loops first.
    marker("ambience_-20_hard_cave_rumble", {0, 0, 0}, {1, 1, 1});
    // One marker is found because the first load already removed the other two. rumble and loop
    // refer to what s held, so they must not be used after this call.
    const AmbientSoundSystem next = load(std::move(s), scene, map_root, *hub);
    EXPECT_EQ(next.markers.size(), 1u);
    EXPECT_EQ(loops().size(), 1u);
}

TEST_F(AmbientLoad, ContentErrorsStopTheProgram) {
    // Adds the markers, loads, and looks for the wanted text anywhere in the message.
    const auto expect_stop = [&](std::vector<std::string> names, std::string_view want) {
        for (const auto& n : names) marker(n, {0, 0, 0}, {1, 1, 1});
        const std::string got = load_error();
        EXPECT_NE(got.find(want), std::string::npos) << got;
        // Clears the map so the next case meets only its own markers. The child list is copied
        // first because remove_node changes it during the loop.
        for (const auto child : std::vector(scene.graph[map_root].base().children())) scene.graph.remove_node(child);
    };
    // A capitalised tag is still recognised as a marker attempt and stops the load, whereas an
    // unrelated name such as 'crate' is passed over.
    expect_stop({"Ambience_-10_soft_wind"},
                "FATAL: ambient marker 'Ambience_-10_soft_wind': missing 'ambience_' tag in 'Ambience_-10_soft_wind' "
                "(expected ambience_<db>_<easing>_<stem>, e.g. ambience_-10_soft_outdoor_wind)");
    // The wanted text ends after the first two stems, so later names in the list can change
    // without breaking this case.
    expect_stop({"ambience_-10_soft_no_such_stem"},
                "FATAL: ambient marker 'ambience_-10_soft_no_such_stem' references missing file "
                "'data/sounds/ambience/no_such_stem.ogg' (every ambience_* marker must resolve to an existing .ogg). "
                "available stems: beach_summer, blizzard, ");
    // Both stems exist, as the test above loads them, so the second default is the only thing
    // wrong.
    expect_stop({"ambience_-10_default_cave_rumble", "ambience_-20_default_forest_birds"},
                "FATAL: more than one `default` ambient marker found; only one map-wide default is allowed per map");
}

TEST_F(AmbientLoad, AMapWithoutMarkersHasNoZones) {
    marker("crate", {0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(load(std::nullopt, scene, map_root, *hub).markers.empty());
    EXPECT_TRUE(loops().empty());
}

}  // namespace
}  // namespace client::ambient_sounds
