// The game scene's sound: the HRIR sphere read at the engine rate, the HRTF
// renderer over it and the bus layout the per-frame audio finds by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/core/game_struct.hpp"
#include "client/core/scene_sound.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "sound/bus.hpp"
#include "sound/context.hpp"
#include "sound/effects/effect.hpp"

namespace scene_sound_test {

namespace fs = std::filesystem;
namespace hrtf = quarn_sound::hrtf;
using client::game_plugin_init::HRIR_SPHERE_PATH;

// Four points, one tap each at a different place, 32 samples a response.
hrtf::HrirSphere small_sphere(std::uint32_t rate) {
    hrtf::HrirSphere s;
    s.sample_rate = rate;
    s.length = 32;
    const glm::vec3 axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t p = 0; p < 4; ++p) {
        hrtf::HrirPoint point{axes[p], std::vector<float>(32, 0.0f), std::vector<float>(32, 0.0f)};
        // Taps sit at 2 to 5 on the left and 4 to 7 on the right, with different values, so a
        // mix-up of points or ears breaks equality.
        point.left[2 + p] = 0.75f;
        point.right[4 + p] = -0.5f;
        s.points.push_back(point);
    }
    // The four faces of the tetrahedron the points form, as indices into points.
    s.triangles = {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}, {0, 1, 3}};
    return s;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // A bare name such as at44.bin has no parent, and there is no folder to create for it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a loader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The same sphere is written at two rates. At the engine's 44100 Hz it must come back equal in all
// fields; from 48000 Hz the rate and the response length change, while the points and triangles
// keep their count and order.
TEST(SceneSound, TheSphereIsKeptAtTheEngineRateAndResampledFromAnother) {
    game_test_support::InTempFolder folder;
    write_file("at44.bin", hrtf::write_sphere(small_sphere(44'100)));
    write_file("at48.bin", hrtf::write_sphere(small_sphere(48'000)));
    quarn::log::Capture logs;
    EXPECT_EQ(client::game_plugin_init::load_hrir_sphere("at44.bin"), small_sphere(44'100));
    EXPECT_TRUE(logs.contains("Loaded HRTF dataset: at44.bin"));

    const hrtf::HrirSphere resampled = client::game_plugin_init::load_hrir_sphere("at48.bin");
    EXPECT_EQ(resampled.sample_rate, 44'100u);
    // Fewer samples cover the same time at the lower rate: 32 * 44100 / 48000 is 29.4, and the
    // library's own function decides the whole number.
    EXPECT_EQ(resampled.length, hrtf::resampled_length(32, 48'000, 44'100));
    ASSERT_EQ(resampled.points.size(), 4u);
    EXPECT_EQ(resampled.points[0].left.size(), resampled.length);
    EXPECT_EQ(resampled.triangles, small_sphere(48'000).triangles);
}

// The loader has no error return to test, so its fatal stop is caught as an exception and the
// message examined.
TEST(SceneSound, AMissingOrBrokenSphereStopsNamingThePath) {
    game_test_support::InTempFolder folder;
    quarn::ScopedFatalThrow throws;
    struct Case {
        const char* name;
        // Empty means that no file is written for the case.
        std::optional<std::vector<std::uint8_t>> bytes;
        const char* error;
    };
    hrtf::HrirSphere empty = small_sphere(44'100);
    empty.length = 0;
    // The responses are emptied along with the length, so the written sphere agrees with itself
    // and the zero length is what gets refused.
    for (auto& p : empty.points) p.left.clear(), p.right.clear();
    const Case cases[] = {
        {"missing", std::nullopt, ": IoError("},
        {"zero length", hrtf::write_sphere(empty), ": InvalidLength(0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sphere's path lies under data, so this keeps one case's file from being found by the
        // next. Removing a folder that does not exist is no error.
        fs::remove_all("data");
        if (c.bytes) write_file(std::string(HRIR_SPHERE_PATH), *c.bytes);
        try {
            client::game_plugin_init::load_hrir_sphere(HRIR_SPHERE_PATH);
            ADD_FAILURE() << "no stop";
        } catch (const quarn::FatalError& e) {
            const std::string what = e.what();
            // The expected cause follows the path directly, so the search succeeds only when both
            // stand together in the message.
            EXPECT_NE(what.find("failed to load HRIR data from data/sounds/hrir/IRC_1047_C.bin" + std::string(c.error)),
                      std::string::npos)
                << what;
        }
    }
}

TEST(SceneSound, TheGameSceneGetsTheHrtfRendererAndItsFourBuses) {
    game_test_support::GameFixture fixture;
    // The scene sound loads the sphere from this path, so the file has to exist before
    // setup_scene_sound runs.
    write_file(std::string(HRIR_SPHERE_PATH), hrtf::write_sphere(small_sphere(44'100)));
    client::Game game = fixture.build(client::ClientConfig{});
    // Built without an output device, so the test does not depend on the machine having one.
    quarn::SceneContainer scenes(quarn_sound::SoundEngine::without_device());
    quarn::Scene scene = quarn::Scene::create();
    game.setup_scene_sound(scene, scenes);

    auto state = scene.graph.sound_context().state();
    const auto* renderer = std::get_if<quarn_sound::HrtfRenderer>(&state->renderer);
    // Fatal, like the checks after it that guard a pointer, an optional or an index: the next
    // lines read through it.
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->hrir_resource.has_value());
    EXPECT_EQ(renderer->hrir_resource->data()->sphere, small_sphere(44'100));

    quarn_sound::AudioBusGraph& graph = state->bus_graph;
    const quarn_sound::AudioBus& root = *graph.bus(graph.root);
    EXPECT_EQ(root.name, "Primary");
    ASSERT_EQ(root.effects.size(), 1u);
    const auto* limiter = std::get_if<quarn_sound::LimiterEffect>(&root.effects[0].kind);
    ASSERT_NE(limiter, nullptr);
    EXPECT_FLOAT_EQ(limiter->attack_coeff, 0.9272002f);
    EXPECT_FLOAT_EQ(limiter->release_coeff, 0.997735f);
    // The limiter's running values are still at zero, as no audio has passed through it.
    EXPECT_EQ(std::tuple(limiter->envelope, limiter->peak_reduction_db_seen, limiter->peak_input_seen),
              std::tuple(0.0f, 0.0f, 0.0f));

    struct Filter {
        // Position in the bus's effect list, which is also the order expected of the chain.
        std::size_t index;
        bool low_pass;
        float cutoff;
    };
    struct Child {
        const char* name;
        float gain;
        std::size_t effects;
        bool reverb_first;
        std::vector<Filter> filters;
    };
    // In the Reverb row the reverb takes place 0, so its filters are at 1 and 2: a 100 Hz
    // high-pass and then a 6000 Hz low-pass. Ambient expects no effects at all.
    const Child children[] = {
        {"Gameplay", 1.0f, 1, false, {{0, true, 22000.0f}}},
        {"Reverb", 4.5f, 3, true, {{1, false, 100.0f}, {2, true, 6000.0f}}},
        {"Ambient", 1.0f, 0, false, {}},
    };
    ASSERT_EQ(root.child_buses.size(), 3u);
    // Children are compared by position, so their order under the root is part of the expectation
    // along with their names.
    for (std::size_t i = 0; i < 3; ++i) {
        const Child& want = children[i];
        SCOPED_TRACE(want.name);
        const quarn_sound::AudioBus& bus = *graph.bus(root.child_buses[i]);
        EXPECT_EQ(bus.name, want.name);
        EXPECT_EQ(bus.gain, want.gain);
        EXPECT_EQ(bus.parent_bus, graph.root);
        // The filter indices below are trusted to be in range once this count holds.
        ASSERT_EQ(bus.effects.size(), want.effects);
        if (want.reverb_first) { EXPECT_TRUE(std::holds_alternative<quarn_sound::StereoReverb>(bus.effects[0].kind)); }
        for (const Filter& f : want.filters) {
            // Both filter kinds fill the same two variables, so a single comparison serves them.
            // Every filter is expected to have quality 0.5.
            float cutoff = 0.0f, quality = 0.0f;
            if (f.low_pass) {
                const auto* e = std::get_if<quarn_sound::LowPassFilterEffect>(&bus.effects[f.index].kind);
                ASSERT_NE(e, nullptr);
                cutoff = e->cutoff_frequency_hz, quality = e->quality;
            } else {
                const auto* e = std::get_if<quarn_sound::HighPassFilterEffect>(&bus.effects[f.index].kind);
                ASSERT_NE(e, nullptr);
                cutoff = e->cutoff_frequency_hz, quality = e->quality;
            }
            EXPECT_EQ(std::pair(cutoff, quality), std::pair(f.cutoff, 0.5f));
        }
    }
}

}  // namespace scene_sound_test
