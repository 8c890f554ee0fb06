#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "sound/hrir_resource.hpp"
#include "sound/tests/sound_test_support.hpp"

namespace quarn_sound {
namespace hrtf_test {

using hrtf::HrirPoint;
using hrtf::HrirSphere;

// Two points on a triangle with a repeated corner; responses are impulses
// at `peak`.
HrirSphere impulse_sphere(std::uint32_t rate, std::uint32_t length, std::uint32_t peak) {
    HrirSphere s;
    s.sample_rate = rate;
    s.length = length;
    for (float x : {1.0f, -1.0f}) {
        HrirPoint p{{x, 0.0f, 0.0f}, std::vector<float>(length, 0.0f), std::vector<float>(length, 0.0f)};
        p.left[peak] = 0.5f;
        p.right[peak] = x;
        s.points.push_back(p);
    }
    s.triangles = {{0, 1, 1}};
    return s;
}

std::expected<HrirSphere, hrtf::HrtfError> read_bytes(const std::vector<std::uint8_t>& bytes) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return hrtf::read_sphere(in, kEngineSampleRate);
}

void put_u32_at(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

TEST(HrirSphereFile, ASphereAtTheEngineRateReadsBackUnchanged) {
    const HrirSphere s = impulse_sphere(44'100, 32, 5);
    auto back = read_bytes(hrtf::write_sphere(s));
    ASSERT_TRUE(back) << back.error().debug_text();
    EXPECT_EQ(*back, s);
}

TEST(HrirSphereFile, ASphereAtAnotherRateIsResampledToTheEngineRate) {
    auto back = read_bytes(hrtf::write_sphere(impulse_sphere(48'000, 96, 48)));
    ASSERT_TRUE(back) << back.error().debug_text();
    EXPECT_EQ(back->sample_rate, 44'100u);
    EXPECT_EQ(back->length, 88u);  // 96 × 44.1 / 48
    for (const HrirPoint& p : back->points) {
        ASSERT_EQ(p.left.size(), 88u);
        ASSERT_EQ(p.right.size(), 88u);
        const auto peak = std::max_element(p.left.begin(), p.left.end(),
                                           [](float a, float b) { return std::abs(a) < std::abs(b); });
        // 1 ms in keeps its time: tap 48 at 48 kHz is tap 44.1 at 44.1 kHz.
        EXPECT_NEAR(double(peak - p.left.begin()), 44.1, 1.0);
    }
}

TEST(HrirSphereFile, DamagedFilesFailWithTheirCase) {
    const std::vector<std::uint8_t> good = hrtf::write_sphere(impulse_sphere(44'100, 8, 1));
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string text;
    };
    const Case cases[] = {
        {"bad magic", [](auto& b) { b[0] = 'X'; }, "Invalid file format"},
        {"length 0", [](auto& b) { put_u32_at(b, 8, 0); }, "Invalid length 0"},
        {"ends inside the header", [](auto& b) { b.resize(10); }, "unexpected end of file"},
        {"empty", [](auto& b) { b.clear(); }, "unexpected end of file"},
        {"counts larger than the file", [](auto& b) { put_u32_at(b, 12, 0xFFFFFFFFu); }, "Invalid file format"},
        {"ends inside the points", [](auto& b) { b.resize(b.size() - 4); }, "Invalid file format"},
        {"index count not whole triangles", [](auto& b) { put_u32_at(b, 16, 2); }, "Invalid file format"},
        {"index past the points", [](auto& b) { put_u32_at(b, 20, 2); }, "Invalid file format"},
        {"sample rate 0", [](auto& b) { put_u32_at(b, 4, 0); }, "Invalid file format"},
        {"non-finite response", [](auto& b) { put_u32_at(b, b.size() - 4, 0x7FC00000u); }, "Invalid file format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = good;
        c.damage(bytes);
        auto r = read_bytes(bytes);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), c.text);
    }
}

TEST(HrirSphereLoader, LoadsSpheresAndReportsFailuresAsLoadErrors) {
    sound_test::TempDir dir("hrir_loader");
    const auto good = hrtf::write_sphere(impulse_sphere(48'000, 96, 48));
    dir.write("head.hrir", std::string(good.begin(), good.end()));
    dir.write("text.hrir", "not a sphere");
    auto io = std::make_shared<quarn::FsResourceIo>();
    const HrirSphereLoader loader;

    auto loaded = loader.load({dir / "head.hrir", io, nullptr});
    ASSERT_TRUE(loaded) << loaded.error().text();
    auto* data = dynamic_cast<HrirSphereResourceData*>(loaded->get());
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->sphere);
    EXPECT_EQ(data->sphere->sample_rate, 44'100u);

    auto text = loader.load({dir / "text.hrir", io, nullptr});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "Invalid file format");
    EXPECT_EQ(text.error().debug_text(), "InvalidFileFormat");

    auto missing = loader.load({dir / "missing.hrir", io, nullptr});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), io->open_file(dir / "missing.hrir").error().message);
}

TEST(SoundErrorText, CasesDisplayTheirFixedTexts) {
    const std::pair<SoundError, std::string> cases[] = {
        {SoundError::of(SoundErrorKind::StreamingBufferAlreadyInUse), "streaming buffer in already in use"},
        {SoundError{SoundErrorKind::MathError, "x"}, "math error has occurred. reason: x"},
        {SoundError::decoder(DecoderError{"bad"}), "internal decoder error: SndFile(\"bad\")"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

}  // namespace hrtf_test
}  // namespace quarn_sound
