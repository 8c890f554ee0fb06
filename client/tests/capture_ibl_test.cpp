// The probe capture's pure parts: face poses, the crop and resampling of a
// read-back, the JPEG settings of the files, the equirectangular stitch and
// when the map load starts a capture.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <glm/gtc/quaternion.hpp>

#include "client/settings/config.hpp"
#include "client/probes/capture_ibl.hpp"
#include "client/probes/hdri_probes.hpp"
#include "client/core/game_struct.hpp"
#include "client/tests/client_test_support.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/graphics_context.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/texture/texture_decode.hpp"

namespace capture_ibl_test {

namespace fs = std::filesystem;
namespace ci = client::capture_ibl;

TEST(CaptureIblFaces, EachFaceLooksAlongItsAxis) {
    // The order is +X, -X, +Y, -Y, +Z, -Z, and the index is shared with kFaceViews. Reordering one
    // without the other would put images under the wrong face names.
    const glm::vec3 expected[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (std::size_t f = 0; f < 6; ++f) {
        // An unrotated view looks along +z, so turning that vector gives the direction the face is
        // captured in.
        const glm::vec3 look = ci::face_rotation(f) * glm::vec3(0, 0, 1);
        EXPECT_NEAR(glm::length(look - expected[f]), 0.0f, 1e-5f) << ci::kFaceViews[f].name;
    }
}

TEST(CaptureIblReadback, CropsTheCentreSquareTopDown) {
    // The side is the shorter dimension and the spare length is split evenly: (1920 - 1080) / 2 =
    // 420 columns are dropped on the left and nothing at the top.
    const ci::Crop wide = ci::centre_crop(1920, 1080);
    EXPECT_EQ(wide.left, 420u);
    EXPECT_EQ(wide.top, 0u);
    EXPECT_EQ(wide.side, 1080u);
    // The same rule upright: the side is 3 and (5 - 3) / 2 = 1 row is dropped at the top.
    const ci::Crop tall = ci::centre_crop(3, 5);
    EXPECT_EQ(tall.top, 1u);
    EXPECT_EQ(tall.side, 3u);
    // 4x2 read-back, bottom row first: red bottom row, green top row, each
    // pixel's blue its column.
    std::vector<std::uint8_t> rgba;
    // Row 0 is pushed first and is the bottom of the picture. Every pixel takes four bytes with
    // the column number in blue, so a checked byte tells both its source row and its source
    // column.
    for (std::uint8_t row : {0, 1})
        for (std::uint8_t x = 0; x < 4; ++x) rgba.insert(rgba.end(), {std::uint8_t(row ? 0 : 255), std::uint8_t(row ? 255 : 0), x, 255});
    // The crop of 4x2 has side 2 and starts at column 1, so columns 1 and 2 remain. The result has
    // three bytes a pixel and six a row, with the alpha dropped and the rows turned top first.
    const ci::RgbImage image = ci::crop_readback(rgba, 4, 2, ci::centre_crop(4, 2));
    ASSERT_EQ(image.width, 2u);
    EXPECT_EQ(image.pixels[1], 255);  // top row is the green one
    EXPECT_EQ(image.pixels[2], 1);    // starting at column 1
    EXPECT_EQ(image.pixels[6 + 0], 255);
    // Second row, second pixel, blue: 6 + 3 + 2 = byte 11, which came from column 2.
    EXPECT_EQ(image.pixels[6 + 2 + 3], 2);
}

TEST(CaptureIblReadback, CatmullRomKeepsFlatAreasAndSizes) {
    // 1080 to 256 is a ratio of about 4.22, so the sample positions shift from pixel to pixel. A
    // flat 77 survives only if the weights add up to one at each of them.
    ci::RgbImage flat{1080, 1080, std::vector<std::uint8_t>(1080u * 1080u * 3, 77)};
    const ci::RgbImage shrunk = ci::resample_catmull_rom(flat, 256, 256);
    ASSERT_EQ(shrunk.pixels.size(), 256u * 256u * 3);
    for (std::uint8_t v : shrunk.pixels) ASSERT_EQ(v, 77);
    // An exact 256 image is passed through untouched.
    ci::RgbImage exact{256, 256, std::vector<std::uint8_t>(256u * 256u * 3)};
    // Neighbouring bytes differ by 31, wrapping at 256, so any filtering pass over this image
    // would change it and show up in the comparison.
    for (std::size_t i = 0; i < exact.pixels.size(); ++i) exact.pixels[i] = std::uint8_t(i * 31);
    EXPECT_EQ(ci::resample_catmull_rom(exact, 256, 256).pixels, exact.pixels);
    // A hard edge shrunk 4x stays ordered and within range: the widened kernel
    // averages instead of aliasing.
    ci::RgbImage edge{64, 1, {}};
    for (int x = 0; x < 64; ++x) edge.pixels.insert(edge.pixels.end(), 3, std::uint8_t(x < 32 ? 0 : 200));
    // Four source columns go into each result pixel: pixel 7 covers 28 to 31 and pixel 8 covers 32
    // to 35, so the edge falls exactly between them. Pixels 0 and 15 lie too far from it for the
    // widened kernel to reach across.
    const ci::RgbImage small = ci::resample_catmull_rom(edge, 16, 1);
    EXPECT_EQ(small.pixels[0], 0);
    EXPECT_EQ(small.pixels[15 * 3], 200);
    EXPECT_GT(small.pixels[8 * 3], small.pixels[7 * 3]);
}

TEST(CaptureIblFiles, FacesAreBaselineFullResolutionJpegsWrittenWhole) {
    client_test_support::TempDir dir;
    const fs::path path = ci::face_file(dir.path().string(), "hdri_soft.001", "posx");
    // The hdri_ prefix is dropped while the .001 suffix stays in the stem. Treating .001 as a file
    // extension and replacing it would give two such markers the same file.
    EXPECT_EQ(path.filename(), "soft.001_posx.jpg");
    fs::create_directories(path.parent_path());
    ci::RgbImage image{256, 256, std::vector<std::uint8_t>(256u * 256u * 3, 90)};
    ci::write_jpeg_atomically(path, image, "create {} {}", "encode {} {}");
    EXPECT_FALSE(fs::exists(fs::path(path.string() + ".tmp")));
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The frame header: baseline (SOF0), 256x256, three components each
    // sampled 1x1.
    std::size_t at = 2;
    bool found = false;
    while (at + 4 < bytes.size() && bytes[at] == 0xFF) {
        const std::uint8_t marker = bytes[at + 1];
        // The length is big-endian and counts its own two bytes but not the two of the marker.
        // That is why the step below adds 2: a segment of length 16 moves the position by 18.
        const std::size_t length = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        EXPECT_NE(marker, 0xC2) << "progressive";
        if (marker == 0xC0) {
            found = true;
            // Past the marker and length come the sample precision, height, width and component
            // count, then three bytes per component. The middle one holds the sampling factors,
            // and 0x11 means one by one, so the colour keeps full resolution.
            const std::uint8_t* f = &bytes[at + 4];
            EXPECT_EQ(f[0], 8);
            EXPECT_EQ((f[1] << 8) | f[2], 256);
            EXPECT_EQ((f[3] << 8) | f[4], 256);
            ASSERT_EQ(f[5], 3);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(f[6 + c * 3 + 1], 0x11) << c;
            break;
        }
        at += 2 + length;
    }
    // The walk can also end without meeting a baseline header, in which case none of the checks
    // inside it ran.
    EXPECT_TRUE(found);
    const auto decoded = quarn::decode_image(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 256u);
}

TEST(CaptureIblFiles, APreviewIsStitchedFromTheSixFaceFiles) {
    client_test_support::TempDir dir;
    fs::create_directories(dir.path() / "hdris");
    // The stitch takes its input from disk, so all six faces have to be written under the names
    // face_file gives before it is called.
    for (const auto& view : ci::kFaceViews)
        ci::write_jpeg_atomically(ci::face_file(dir.path().string(), "hdri_soft", view.name),
                                  {32, 32, std::vector<std::uint8_t>(32u * 32u * 3, 120)}, "create {} {}", "encode {} {}");
    ci::stitch_probe(dir.path().string(), "hdri_soft");
    std::ifstream in(dir.path() / "hdris" / "soft_equirect.jpg", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto decoded = quarn::decode_image(bytes);
    ASSERT_TRUE(decoded.has_value());
    // The faces are only 32 pixels wide, so the preview's 2048x1024 is a fixed size and does not
    // follow from theirs.
    EXPECT_EQ(decoded->width, 2048u);
    EXPECT_EQ(decoded->height, 1024u);
}

TEST(CaptureIblWindow, NoGraphicsSkipsTheFaceAndAnUnmakeableFolderStops) {
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    client::Game game = fixture.build({});
    // The headless loop controller holds a pointer to this flag, so it has to outlive the contexts
    // made below.
    bool running = true;
    float lag = 0.0f;
    // A fresh context is made for each capture, so the second one is taken after the graphics
    // state has been replaced.
    auto context = [&] {
        return executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                               1.0f / 60.0f, lag);
    };
    {
        quarn::log::Capture log;
        auto c = context();
        game.capture_window_to_path(c, "out/hdris/default_posx.jpg");
        EXPECT_TRUE(log.contains("CAPTURE_IBL: graphics context not yet initialized, skipping frame"));
        // The skip comes before any folder is made, so a frame without graphics leaves nothing on
        // disk.
        EXPECT_FALSE(fs::exists("out"));
    }
    // An initialized state with a fake window carries the second call past the skip and on to
    // making the folder.
    executor.engine->graphics_context.state = quarn::InitializedGraphicsContext(
        quarn::GraphicsContextParams{}, nullptr, std::make_unique<client_test_support::FakeWindow>());
    // A directory cannot be created beneath a regular file, so blocker/hdris must fail. The
    // temporary stream closes at the end of the statement, and the file exists before the capture
    // runs.
    std::ofstream("blocker") << "a file where the folder should go";
    // Turns a fatal stop into a FatalError for this scope, so the message can be read here without
    // ending the test process.
    quarn::ScopedFatalThrow throws;
    try {
        auto c = context();
        game.capture_window_to_path(c, "blocker/hdris/default_posx.jpg");
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        // Only the start is compared, since the reason after the colon comes from the system and
        // its wording differs between platforms.
        EXPECT_TRUE(std::string_view(e.what()).starts_with("FATAL: --capture-ibl cannot create 'blocker/hdris': "))
            << e.what();
    }
}

TEST(CaptureIblStitch, TopRowFromUpFaceAndCentreAlongPlusX) {
    // Each face one flat value, distinct per face.
    std::array<ci::LinearFace, 6> faces;
    // 48 floats are 4 x 4 texels of three channels. Flat values of 0.05 to 0.30 make a pixel name
    // its face wherever in the face it was sampled.
    for (std::size_t i = 0; i < 6; ++i) faces[i] = {4, 4, std::vector<float>(48, 0.05f * float(i + 1))};
    const ci::RgbImage out = ci::stitch_equirect(faces, 64, 32);
    ASSERT_EQ(out.pixels.size(), 64u * 32u * 3);
    // Repeats the expected tone curve: x / (1 + x), then the sRGB encoding, rounded to a byte. For
    // face 0, 0.05 becomes 0.0476, then about 0.242, and ends as 62.
    const auto encoded = [&](std::size_t face) {
        const float x = faces[face].texels[0] / (1.0f + faces[face].texels[0]);
        const float s = x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
        return int(std::lround(s * 255.0f));
    };
    const auto at = [&](std::uint32_t r, std::uint32_t c) { return int(out.pixels[(std::size_t(r) * 64 + c) * 3]); };
    // Each row spans 180 / 32 = 5.6 degrees, so the centres of the first and last rows lie under 3
    // degrees from the poles and see only the up or down face in every column.
    for (std::uint32_t c = 0; c < 64; ++c) {
        EXPECT_EQ(at(0, c), encoded(2)) << c;   // posy
        EXPECT_EQ(at(31, c), encoded(3)) << c;  // negy
    }
    EXPECT_EQ(at(16, 32), encoded(0));  // +X
    // 64 columns make a full turn, so 16 columns on from the centre is 90 degrees.
    EXPECT_EQ(at(16, 48), encoded(4));  // a quarter turn on: +Z
    EXPECT_EQ(at(16, 0), encoded(1));   // the seam: -X
}

TEST(CaptureIblTrigger, StartsOnMissingFacesWithTheHostMapOrOnTheFlag) {
    client_test_support::TempDir dir;
    client::HdriProbeSystem probes;
    probes.markers.push_back({"hdri_default", client::Easing::Default, {{-1, 0, -1}, {1, 2, 1}}, 0, 1.0f, -1});
    probes.markers.push_back({"hdri_soft", client::Easing::Soft, {{2, 1, 2}, {4, 3, 6}}, 1, 0.0f, -1});
    client::ClientConfig host;
    host.host_map = "map.glb";
    client::ClientConfig plain;
    client::ClientConfig explicit_flag;
    explicit_flag.capture_ibl = true;

    // No face files at all.
    EXPECT_FALSE(ci::trigger(plain, probes, dir.path()).has_value());
    const auto automatic = ci::trigger(host, probes, dir.path());
    ASSERT_TRUE(automatic.has_value());
    ASSERT_EQ(automatic->probes.size(), 2u);
    EXPECT_EQ(automatic->probes[1].name, "hdri_soft");
    // x and z are the middle of the marker's box, (2 + 4) / 2 = 3 and (2 + 6) / 2 = 4. The height
    // is not the middle, which would be 2, but 2.7, which is 1.7 above the box's bottom at 1.
    EXPECT_NEAR(glm::length(automatic->probes[1].capture_position - glm::vec3(3, 2.7f, 4)), 0.0f, 1e-5f);
    EXPECT_EQ(automatic->wait_frames, 10u);
    // The trigger only prepares the capture. It comes back not yet started, with its frames of
    // waiting still to run.
    EXPECT_FALSE(automatic->started);
    EXPECT_EQ(automatic->map_dir, dir.path().string());

    // Every face present: only the flag starts one.
    for (const auto& m : probes.markers)
        for (std::string_view f : client::hdri_probes::kFaces) {
            const fs::path p = client::hdri_probes::face_path(dir.path(), m.raw_name, f);
            fs::create_directories(p.parent_path());
            // One letter is no JPEG, so the trigger goes by whether the files exist and does not
            // decode them.
            std::ofstream(p) << "x";
        }
    EXPECT_FALSE(ci::trigger(host, probes, dir.path()).has_value());
    EXPECT_TRUE(ci::trigger(explicit_flag, probes, dir.path()).has_value());
}

TEST(CaptureIblTriggerDeathTest, TheFlagOnAMapWithoutMarkersExitsCleanly) {
    client::ClientConfig explicit_flag;
    explicit_flag.capture_ibl = true;
    // The call runs in a child process, so its exit does not end the test run. Code 0 means that a
    // map with nothing to capture counts as a finished job and not as a failure.
    EXPECT_EXIT(ci::trigger(explicit_flag, std::nullopt, "."), ::testing::ExitedWithCode(0), "");
}

}  // namespace capture_ibl_test
