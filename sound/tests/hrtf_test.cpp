/*
 * Tests the reader of sphere files, from round trips and resampling to damaged input, and the
 * resource loader above it. Small spheres are turned into bytes by write_sphere, altered at known
 * offsets or by a seeded mutator, and read back at the engine's rate. Hand-made damage must give
 * an exact error text, and peak heap use is bounded where the meter gives a reading. Spheres that
 * survive random damage go on to the renderer, which must play them without a fatal stop. The last
 * test fixes the wording of sound errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <sstream>
#include <streambuf>

#include "foundation/log/fatal.hpp"
#include "foundation/tests/heap_meter.hpp"
#include "sound/hrir_resource.hpp"
#include "sound/tests/file_mutator.hpp"
#include "sound/tests/hostile_corpus.hpp"
#include "sound/tests/mixer_test_support.hpp"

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
        // peak must be below length, since it indexes both responses.
        p.left[peak] = 0.5f;
        // The right impulse takes the sign of x, so swapped points or ears would show in a
        // comparison.
        p.right[peak] = x;
        s.points.push_back(p);
    }
    s.triangles = {{0, 1, 1}};
    return s;
}

std::expected<HrirSphere, hrtf::HrtfError> read_bytes(const std::vector<std::uint8_t>& bytes) {
    // A string stream can seek, so the reader is able to learn its size; OneWayBuffer covers the
    // other case.
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return hrtf::read_sphere(in, kEngineSampleRate);
}

// Overwrites four bytes in place, lowest first, so at + 4 must not pass the end. In the header the
// sample rate is at 4, the response length at 8, the point count at 12 and the index count at 16.
void put_u32_at(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
void put_f32_at(std::vector<std::uint8_t>& b, std::size_t at, float v) {
    put_u32_at(b, at, std::bit_cast<std::uint32_t>(v));
}

constexpr std::int64_t kHeapLimit = std::int64_t{64} << 20;
// The header, then one triangle's indices.
constexpr std::size_t kFirstPoint = 20 + 12;

TEST(HrirSphereFile, ASphereAtTheEngineRateReadsBackUnchanged) {
    const HrirSphere s = impulse_sphere(44'100, 32, 5);
    auto back = read_bytes(hrtf::write_sphere(s));
    ASSERT_TRUE(back) << back.error().debug_text();
    // Equal rates need no resampling, so the comparison can be exact, float for float.
    EXPECT_EQ(*back, s);
}

TEST(HrirSphereFile, ASphereAtAnotherRateIsResampledToTheEngineRate) {
    auto back = read_bytes(hrtf::write_sphere(impulse_sphere(48'000, 96, 48)));
    ASSERT_TRUE(back) << back.error().debug_text();
    EXPECT_EQ(back->sample_rate, 44'100u);
    // The product is 88.2, and each response gets 88 whole taps.
    EXPECT_EQ(back->length, 88u);  // 96 × 44.1 / 48
    for (const HrirPoint& p : back->points) {
        ASSERT_EQ(p.left.size(), 88u);
        ASSERT_EQ(p.right.size(), 88u);
        // Resampling spreads an impulse over several taps and can ring below zero, so the peak is
        // sought by magnitude.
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
    // The length limit of 2048 holds for the stated length and again after resampling: 400 taps at
    // 8000 Hz pass the first check but become 400 × 44100 / 8000 = 2205, the figure the text then
    // quotes. The good file has two points and three indices, so an index of 2 is the first out of
    // range, and an index count of 2 is no multiple of three.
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
        {"infinite response", [](auto& b) { put_u32_at(b, b.size() - 4, 0x7F800000u); }, "Invalid file format"},
        {"response beyond the magnitude limit", [](auto& b) { put_f32_at(b, b.size() - 4, 2.0e4f); },
         "Invalid file format"},
        {"non-finite position", [](auto& b) { put_u32_at(b, kFirstPoint, 0x7FC00000u); }, "Invalid file format"},
        {"no points", [](auto& b) { put_u32_at(b, 12, 0), put_u32_at(b, 16, 0); }, "Invalid file format"},
        {"length beyond the limit", [](auto& b) { put_u32_at(b, 8, hrtf::kMaxResponseLength + 1); },
         "Invalid length 2049"},
        {"length 2^32 - 1", [](auto& b) { put_u32_at(b, 8, 0xFFFFFFFFu); }, "Invalid length 4294967295"},
        {"length beyond the limit once resampled", [](auto& b) { put_u32_at(b, 4, 8'000), put_u32_at(b, 8, 400); },
         "Invalid length 2205"},
        {"sample rate below the range", [](auto& b) { put_u32_at(b, 4, hrtf::kMinSphereSampleRate - 1); },
         "Invalid file format"},
        {"sample rate above the range", [](auto& b) { put_u32_at(b, 4, hrtf::kMaxSphereSampleRate + 1); },
         "Invalid file format"},
        {"more points than the limit", [](auto& b) { put_u32_at(b, 12, hrtf::kMaxSpherePoints + 1); },
         "Invalid file format"},
        {"2^32 - 1 points", [](auto& b) { put_u32_at(b, 12, 0xFFFFFFFFu); }, "Invalid file format"},
        {"more triangles than the limit", [](auto& b) { put_u32_at(b, 16, 3 * (hrtf::kMaxSphereTriangles + 1)); },
         "Invalid file format"},
        {"resampling beyond its sample limit",
         [](auto& b) { put_u32_at(b, 4, 48'000), put_u32_at(b, 8, 1'024), put_u32_at(b, 12, 512); },
         "Invalid file format"},
        {"points times length beyond the sample limit",
         [](auto& b) { put_u32_at(b, 8, 1'025), put_u32_at(b, 12, 1'024); }, "Invalid file format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so its edits do not reach the next one.
        auto bytes = good;
        c.damage(bytes);
        std::optional<std::expected<HrirSphere, hrtf::HrtfError>> r;
        const auto peak = quarn::heap_meter::peak_bytes([&] { r = read_bytes(bytes); });
        if (peak) {
            EXPECT_LE(*peak, kHeapLimit);
        }
        // The star unwraps the optional, so this asks whether the read itself failed.
        ASSERT_FALSE(*r);
        EXPECT_EQ(r->error().to_string(), c.text);
    }
}

// A stream that cannot tell its size or seek, like a pipe.
class OneWayBuffer : public std::streambuf {
public:
    explicit OneWayBuffer(std::string bytes) : bytes_(std::move(bytes)) {
        // The get area points into bytes_, so the string must stay unchanged while a stream reads
        // from it. With no other override, the base class reports the end once the area is used up
        // and fails each seek.
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

private:
    std::string bytes_;
};

TEST(HrirSphereFile, AStreamWithoutASizeHoldsNoMoreThanItDelivered) {
    // The largest counts the limits allow, then the file ends.
    auto bytes = hrtf::write_sphere(impulse_sphere(44'100, 8, 1));
    // 2048 taps and 512 points pass the header's limits, so the refusal has to come from running
    // out of data.
    put_u32_at(bytes, 8, hrtf::kMaxResponseLength);
    put_u32_at(bytes, 12, std::uint32_t(hrtf::kMaxSphereSamples / hrtf::kMaxResponseLength));
    OneWayBuffer buffer(std::string(bytes.begin(), bytes.end()));
    std::istream in(&buffer);
    std::optional<std::expected<HrirSphere, hrtf::HrtfError>> r;
    const auto peak = quarn::heap_meter::peak_bytes([&] { r = hrtf::read_sphere(in, kEngineSampleRate); });
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().to_string(), "unexpected end of file");
    // One point's responses, not the 512 the header claims.
    if (peak) {
        // Two responses of 2048 floats take 16 KiB for one point, while 512 points would take 8
        // MiB, so 256 KiB tells the two apart with room for the reader's other needs.
        EXPECT_LE(*peak, 256 << 10);
    }
}

// A few thousand damaged copies of small valid spheres: none may crash,
// stop, hold more than 64 MiB, or load a sphere the renderer cannot play.
TEST(HrirSphereMutation, DamagedCopiesOfValidSpheresNeverCrashStopOrExhaust) {
    const auto bases = hostile_corpus::sphere_bases();
    // Built once and shared by the sources of all inputs; 8820 mono frames last 0.2 s.
    const auto tone = sound_test::generic_resource(44'100, 1, sound_test::tone(8'820, 1, 44'100));

    quarn::ScopedFatalThrow throwing;
    // Told that the header is 20 bytes long, the mutator aims much of its damage at the rate,
    // length and counts.
    file_mutator::FileMutator mutator(hostile_corpus::kMutationSeed, hostile_corpus::kSphereHeaderBytes);
    // There are 2 × 1500 = 3000 inputs, of which more than one in twenty must load.
    int loaded = 0;
    for (const auto& base : bases) {
        for (int n = 0; n < hostile_corpus::kSphereInputsPerBase; ++n) {
            const auto input = mutator.next(base);
            SCOPED_TRACE(::testing::Message() << "input " << n << " of " << input.size() << " bytes");
            std::optional<std::expected<HrirSphere, hrtf::HrtfError>> r;
            const auto peak = quarn::heap_meter::peak_bytes([&] { r = read_bytes(input); });
            if (peak) {
                ASSERT_LE(*peak, kHeapLimit);
            }
            // A refusal is a valid outcome, and its text is not compared because random damage can
            // lead to different errors.
            if (!*r) continue;
            ++loaded;
            ASSERT_FALSE((*r)->points.empty());
            context::State state;
            // A new state and renderer for each input keep one damaged sphere from affecting the
            // next. The sphere is moved out of r here, so checks on it belong above.
            state.renderer = HrtfRenderer(HrirResource::new_embedded(HrirSphereResourceData(std::move(**r))));
            SoundSource s = mixer_support::playing(tone);
            // The position lies off all three axes, so that the direction does not simply land on
            // one point of an intact octahedron.
            s.position = {1.0f, 0.5f, -2.0f};
            state.sources.spawn(std::move(s));
            // A fatal stop in the renderer arrives as an exception, and the trace above names the
            // input that caused it.
            try {
                mixer_support::render(state);
            } catch (const quarn::FatalError& e) {
                FAIL() << e.what();
            }
        }
    }
    // Damage to the responses leaves many spheres loadable, so the renderer
    // saw real data.
    EXPECT_GT(loaded, 150);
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
    // The loader returns a general resource type; the cast gives null if it holds something other
    // than sphere data.
    auto* data = dynamic_cast<HrirSphereResourceData*>(loaded->get());
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->sphere);
    // The file states 48000 Hz, so this shows that the loader has the sphere resampled.
    EXPECT_EQ(data->sphere->sample_rate, 44'100u);

    // These 12 bytes are shorter than the header, yet the wrong magic is reported rather than the
    // early end.
    auto text = loader.load({dir / "text.hrir", io, nullptr});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "Invalid file format");
    EXPECT_EQ(text.error().debug_text(), "InvalidFileFormat");

    auto missing = loader.load({dir / "missing.hrir", io, nullptr});
    ASSERT_FALSE(missing);
    // The system's wording differs between platforms, so the expected text comes from opening the
    // same missing path directly.
    EXPECT_EQ(missing.error().text(), io->open_file(dir / "missing.hrir").error().message);
}

TEST(SoundErrorText, CasesDisplayTheirFixedTexts) {
    // Covers a kind with a fixed text, one that appends its reason and one that wraps a decoder's
    // message.
    const std::pair<SoundError, std::string> cases[] = {
        {SoundError::of(SoundErrorKind::StreamingBufferAlreadyInUse), "streaming buffer in already in use"},
        {SoundError{SoundErrorKind::MathError, "x"}, "math error has occurred. reason: x"},
        {SoundError::decoder(DecoderError{"bad"}), "internal decoder error: SndFile(\"bad\")"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

}  // namespace hrtf_test
}  // namespace quarn_sound
