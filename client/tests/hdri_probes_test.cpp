// The reflection-probe load: marker names, face files and their decoding,
// the cube maps handed to the scene and their rebuild from disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "client/probes/hdri_probes.hpp"
#include "client/tests/client_test_support.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/texture/jpeg_encode.hpp"

namespace hdri_probes_test {

namespace fs = std::filesystem;
namespace hp = client::hdri_probes;
using client::Easing;

// Within this scope a fatal stop throws instead of ending the process, so its text can be
// compared. If f returns normally the result is empty and a check for a message fails; other
// exception types pass through.
std::string stop_message(const std::function<void()>& f) {
    quarn::ScopedFatalThrow throws;
    try {
        f();
    } catch (const quarn::FatalError& e) {
        return e.what();
    }
    return {};
}

// A picture whose left half and right half differ.
void write_face(const fs::path& path, std::uint32_t w, std::uint32_t h, std::uint8_t left, std::uint8_t right) {
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) rgb[(std::size_t(y) * w + x) * 3 + k] = x < w / 2 ? left : right;
    auto bytes = quarn::encode_jpeg_rgb(rgb, w, h, 95);
    // A failed ASSERT here leaves just this helper, not the calling test, which goes on without
    // the file.
    ASSERT_TRUE(bytes.has_value());
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // loader opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

// A map folder with marker nodes under a map root.
struct ProbeMap {
    // The scene must be declared before the root handle and outlive its use, since the constructor
    // builds the root node in the scene's graph.
    client_test_support::TempDir dir;
    quarn::Scene scene = quarn::Scene::create();
    quarn::PoolHandle<quarn::Node> root;

    ProbeMap() { root = quarn::PivotBuilder(quarn::BaseBuilder().with_name("map")).build(scene.graph); }
    fs::path folder() const { return dir.path() / "m"; }
    // No file is ever written at this path. The loader gets it to find the folder, where the face
    // pictures lie under hdris.
    std::string map_path() const { return (folder() / "map_baked.glb").string(); }
    // A marker describes a box through its transform: the position is the centre and the scale
    // holds the half extents. Linking it below the root matters, because load is given that root
    // to search.
    void marker(const std::string& name, glm::vec3 centre, glm::vec3 half) {
        const auto h = quarn::PivotBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(
                                               quarn::TransformBuilder().with_local_position(centre).with_local_scale(half).build()))
                           .build(scene.graph);
        scene.graph.link_nodes(h, root);
    }
    void faces(const std::string& name, std::uint32_t size, std::uint8_t value) {
        for (std::string_view f : hp::kFaces) write_face(hp::face_path(folder(), name, f), size, size, value, value);
    }
    // The previous system is moved in, so a caller must use the returned one afterwards.
    std::optional<client::HdriProbeSystem> load(std::optional<client::HdriProbeSystem> previous = std::nullopt) {
        return hp::load(std::move(previous), scene, root, map_path());
    }
    std::uint32_t cube_size(std::size_t index) { return scene.hdri_probes.at(index).data()->kind().width(); }
};

// Text before the tag is ignored and a numeric suffix such as .003 is dropped before the easing is
// read, which is why 'hdri_.001' counts as empty. A suffix that is not a number, such as .a1,
// stays part of the easing and makes it unknown.
TEST(HdriProbeNames, GrammarIsCaseSensitiveAndTheStemKeepsTheSuffix) {
    struct Case {
        std::string name;
        std::optional<Easing> easing;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"Probe_hdri_soft.003", Easing::Soft, ""},
        {"hdri_default", Easing::Default, ""},
        {"hdri_instant.a1", std::nullopt, "unknown easing 'instant.a1' in 'hdri_instant.a1'"},
        {"HDRI_soft", std::nullopt, "missing 'hdri_' tag in 'HDRI_soft'"},
        {"hdri_soft_2", std::nullopt, "unexpected extra tokens after easing in 'hdri_soft_2'"},
        {"hdri_", std::nullopt, "empty easing token in 'hdri_'"},
        {"hdri_.001", std::nullopt, "empty easing token in 'hdri_'"},
        {"hdri_Soft", std::nullopt, "unknown easing 'Soft' in 'hdri_Soft'"},
    };
    for (const Case& c : cases) {
        const auto parsed = hp::parse_marker_name(c.name);
        if (c.easing) {
            ASSERT_TRUE(parsed.has_value()) << c.name;
            EXPECT_EQ(*parsed, *c.easing) << c.name;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.name;
            EXPECT_TRUE(parsed.error().starts_with(c.error)) << c.name << ": " << parsed.error();
        }
    }
    // Unlike the easing, the stem keeps .003, so two markers with the same easing still have
    // separate face files.
    EXPECT_EQ(hp::file_stem("Probe_hdri_soft.003"), "soft.003");
    EXPECT_EQ(hp::face_path("M", "Probe_hdri_soft.003", "posx"), fs::path("M/hdris/soft.003_posx.jpg"));
}

// Gray 128 comes out as 0.2159, its plain sRGB linear value, while white is raised from 1 to 15.
// The curve therefore has to leave mid tones alone and stretch the bright end.
TEST(HdriProbeFaces, DecodeExpandsHighlightsAndMirrorsRows) {
    const std::vector<float> white = hp::expand_rgb8(std::vector<std::uint8_t>{255, 255, 255});
    const std::vector<float> gray = hp::expand_rgb8(std::vector<std::uint8_t>{128, 128, 128});
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(white[k], 15.0f, 1e-4f);
        EXPECT_NEAR(gray[k], 0.2159f, 1e-4f);
    }
    client_test_support::TempDir dir;
    const fs::path path = dir.path() / "f.jpg";
    // The halves meet at column 8, on a JPEG block border, so compression does not blur one into
    // the other. The later bounds still leave room for small losses.
    write_face(path, 16, 16, 0, 255);  // black left, white right
    const auto face = hp::load_hdr_face(path, "hdri_soft", "posx");
    auto data = face.data();
    ASSERT_EQ(data->kind().width(), 16u);
    // The cast below relies on this format: three floats a texel, so the last texel of the first
    // row starts at float 15 * 3 = 45.
    ASSERT_EQ(data->pixel_kind(), quarn::TexturePixelKind::RGB32F);
    const auto* texels = reinterpret_cast<const float*>(data->data().data());
    EXPECT_GT(texels[0], 14.0f);              // the picture's rightmost column
    EXPECT_LT(texels[15 * 3], 0.01f);         // its leftmost
}

TEST(HdriProbeFaces, BadPicturesStopTheLoad) {
    client_test_support::TempDir dir;
    write_face(dir.path() / "wide.jpg", 512, 256, 10, 10);
    EXPECT_EQ(stop_message([&] { hp::load_hdr_face(dir.path() / "wide.jpg", "hdri_soft", "negy"); }),
              "FATAL: hdri marker 'hdri_soft' face 'negy' is 512x256; cube faces must be square (rerun --capture-ibl "
              "to regenerate)");
    // The file exists, so it is the undecodable content that fails here; the loader reports it
    // with the same 'failed to open' wording.
    std::ofstream(dir.path() / "junk.jpg") << "not a picture";
    EXPECT_TRUE(stop_message([&] { hp::load_hdr_face(dir.path() / "junk.jpg", "hdri_soft", "posx"); })
                    .starts_with("FATAL: hdri marker 'hdri_soft' face 'posx' failed to open"));
}

// One missing face does not stop a first load. The whole probe falls back to gray one-texel faces,
// since a single small face could not form a cube with five of 8 texels.
TEST(HdriProbeLoad, CubesBoxesAndTheDefaultFirst) {
    ProbeMap m;
    m.marker("hdri_default", {0, 0, 0}, {50, 5, 50});
    m.marker("hdri_soft", {10, 2, 0}, {4, 2, 3});
    m.marker("hdri_hard.001", {-10, 2, 0}, {2, 2, 2});
    m.faces("hdri_default", 8, 100);
    m.faces("hdri_soft", 8, 200);
    // The third misses only its negz face: all six of its faces are gray.
    m.faces("hdri_hard.001", 8, 50);
    fs::remove(hp::face_path(m.folder(), "hdri_hard.001", "negz"));
    quarn::log::Capture log;
    const auto system = m.load();
    ASSERT_TRUE(system.has_value());
    ASSERT_EQ(system->markers.size(), 3u);
    ASSERT_EQ(m.scene.hdri_probes.size(), 3u);
    ASSERT_EQ(m.scene.hdri_probe_geometries.size(), 3u);
    std::optional<std::size_t> default_index;
    for (const auto& marker : system->markers) {
        // The probe index addresses the cube maps and the geometries alike, so both lists must
        // keep the same length and order.
        const auto& geometry = m.scene.hdri_probe_geometries[marker.probe_index];
        if (marker.easing == Easing::Default) {
            default_index = marker.probe_index;
            EXPECT_FALSE(geometry.has_value());
            // The default starts at full weight and the others at none, which agrees with both
            // active slots holding the default and a blend of 0 below.
            EXPECT_EQ(marker.current_weight, 1.0f);
        } else {
            ASSERT_TRUE(geometry.has_value());
            EXPECT_EQ(marker.current_weight, 0.0f);
        }
        EXPECT_EQ(marker.prev_logged_bucket, -1);
        EXPECT_EQ(m.cube_size(marker.probe_index), marker.raw_name == "hdri_hard.001" ? 1u : 8u) << marker.raw_name;
        if (marker.raw_name == "hdri_soft") {
            // The box runs from centre minus half to centre plus half: 10 - 4 = 6 in x, 0 + 3 = 3
            // in z. The capture point keeps the centre's x, but its height is 1.7 above the box
            // floor at 2 - 2 = 0, not the centre height of 2.
            EXPECT_NEAR(marker.aabb.min.x, 6.0f, 1e-4f);
            EXPECT_NEAR(marker.aabb.max.z, 3.0f, 1e-4f);
            EXPECT_NEAR(geometry->capture_position.y, 1.7f, 1e-4f);
            EXPECT_NEAR(geometry->capture_position.x, 10.0f, 1e-4f);
        }
    }
    ASSERT_TRUE(default_index.has_value());
    EXPECT_EQ(m.scene.active_hdri_probes[0], default_index);
    EXPECT_EQ(m.scene.active_hdri_probes[1], default_index);
    EXPECT_EQ(m.scene.hdri_probe_blend, 0.0f);
    EXPECT_TRUE(log.contains("HDRI: marker 'hdri_hard.001' has no 'negz' face file"));
    // The marker nodes are gone.
    EXPECT_TRUE(m.scene.graph[m.root].base().children().empty());

    // During a reload the same gap cannot join the real faces.
    EXPECT_TRUE(stop_message([&] { hp::reload_cubemaps(system->markers, m.scene.hdri_probes, m.folder()); })
                    .starts_with("FATAL: hdri marker 'hdri_hard.001': SkyBoxBuilder::build failed during reload:"));
}

// Exactly one default is required. A tag in the wrong case is still noticed as a marker and then
// refused by the stricter name grammar, so a misspelt marker stops the load instead of being
// skipped.
TEST(HdriProbeLoad, ContentErrorsStop) {
    struct Case {
        std::vector<std::string> markers;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"hdri_soft"}, "FATAL: no `hdri_default` marker in map"},
        {{"hdri_default", "hdri_default.001"}, "FATAL: 2 `hdri_default` markers in map"},
        {{"hdri_default", "HDRI_soft"}, "FATAL: hdri marker 'HDRI_soft': missing 'hdri_' tag in 'HDRI_soft'"},
    };
    for (const Case& c : cases) {
        ProbeMap m;
        for (const auto& name : c.markers) m.marker(name, {0, 0, 0}, {1, 1, 1});
        EXPECT_TRUE(stop_message([&] { m.load(); }).starts_with(c.message)) << c.message;
    }
    // Faces of one probe in two sizes.
    ProbeMap m;
    m.marker("hdri_default", {0, 0, 0}, {1, 1, 1});
    m.faces("hdri_default", 8, 100);
    // This overwrites one of six good faces. At 16x16 it is square and passes the check on single
    // faces, so the mismatch shows up when the cube is built.
    write_face(hp::face_path(m.folder(), "hdri_default", "posy"), 16, 16, 100, 100);
    EXPECT_TRUE(stop_message([&] { m.load(); }).starts_with("FATAL: hdri marker 'hdri_default': SkyBoxBuilder::build failed:"));
}

// Each load removes the marker nodes it has read, so a later load sees just the markers added
// since. That is how the soft probe disappears from the second load, and why the third finds none.
TEST(HdriProbeLoad, ASecondLoadReplacesTheFirstAndNoMarkersMeansNoSystem) {
    ProbeMap m;
    m.marker("hdri_default", {0, 0, 0}, {1, 1, 1});
    m.marker("hdri_soft", {0, 0, 0}, {1, 1, 1});
    auto first = m.load();
    ASSERT_EQ(m.scene.hdri_probes.size(), 2u);
    m.marker("hdri_default", {0, 0, 0}, {1, 1, 1});
    // Handing over the first system lets its two cube maps be replaced; the scene must end with
    // one entry in each list, not three.
    auto second = m.load(std::move(first));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->markers.size(), 1u);
    EXPECT_EQ(m.scene.hdri_probes.size(), 1u);
    EXPECT_EQ(m.scene.hdri_probe_geometries.size(), 1u);
    // Capturing starts after the second load, so the line found below comes from the load without
    // markers.
    quarn::log::Capture log;
    EXPECT_FALSE(m.load(std::move(second)).has_value());
    EXPECT_TRUE(m.scene.hdri_probes.empty());
    // The active slot must be emptied along with the list, or it would keep an index into probes
    // that are gone.
    EXPECT_FALSE(m.scene.active_hdri_probes[0].has_value());
    EXPECT_TRUE(log.contains("HDRI: no hdri_* markers in map; using engine fallback"));
}

}  // namespace hdri_probes_test
