#pragma once
// A sphere of head-related impulse responses: measurement points around the
// listener's head, each with its left- and right-ear response, and the
// triangles joining the points. Directions are in the listener's frame with
// +x on the right ear's side.
//
// File layout (little-endian): "HRIR", u32 sample rate, u32 response
// length, u32 point count, u32 index count, the indices (three per
// triangle), then per point x, y, z (f32) and the left and right responses
// (length f32 each).
#include <array>
#include <cstdint>
#include <expected>
#include <istream>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

namespace quarn_sound::hrtf {

// Limits of a sphere file, so that its counts cannot make the loader, the
// resampler or the renderer's processor (one spectrum per point and ear)
// allocate or compute without bound. Measured spheres have a few hundred to
// a few thousand points of 128 to 512 taps; the game's has 162 of 256.
inline constexpr std::uint32_t kMinSphereSampleRate = 8'000;
inline constexpr std::uint32_t kMaxSphereSampleRate = 384'000;
// 46 ms at 44.1 kHz, before and after resampling: an HRIR lasts a few ms.
inline constexpr std::uint32_t kMaxResponseLength = 2'048;
inline constexpr std::uint32_t kMaxSpherePoints = 4'096;
// A closed triangulation of n points has 2n - 4 triangles.
inline constexpr std::uint32_t kMaxSphereTriangles = 2 * kMaxSpherePoints;
// Points × length, per ear (4 MiB of samples each): bounds the file, the
// processor's spectra and the time to build them.
inline constexpr std::uint64_t kMaxSphereSamples = std::uint64_t{1} << 20;
// Points × the longer of the two lengths, per ear, for a sphere that must be
// resampled: the best sinc converter takes about 1 µs a sample, so this
// keeps a load near half a second.
inline constexpr std::uint64_t kMaxResampledSamples = std::uint64_t{1} << 18;
// Responses beyond this are no measurement, and large enough ones would
// overflow the convolution to infinity.
inline constexpr float kMaxResponseMagnitude = 1.0e4f;

struct HrirPoint {
    glm::vec3 position{0.0f};
    std::vector<float> left;
    std::vector<float> right;

    bool operator==(const HrirPoint&) const = default;
};

struct HrirSphere {
    std::uint32_t sample_rate = 0;
    // Samples per response; every response has this length.
    std::uint32_t length = 0;
    std::vector<HrirPoint> points;
    std::vector<std::array<std::uint32_t, 3>> triangles;

    bool operator==(const HrirSphere&) const = default;
};

struct HrtfError {
    // The I/O error's own text.
    struct IoError {
        std::string message;
    };
    struct InvalidFileFormat {};
    struct InvalidLength {
        std::uint64_t length;
    };
    std::variant<IoError, InvalidFileFormat, InvalidLength> value;

    std::string to_string() const;
    std::string debug_text() const;
};

// Reads a sphere and resamples every response to `target_rate` when the
// file's rate differs. Every count is checked against the limits above and
// against the bytes the stream holds before anything is allocated. A
// length of 0 or beyond the limit (also once resampled) is InvalidLength;
// no points, counts that need more bytes than the stream holds, indices that
// are not whole triangles of existing points, a sample rate out of range and
// values that are not finite or beyond the magnitude limit are
// InvalidFileFormat; a stream that ends inside the header is IoError.
std::expected<HrirSphere, HrtfError> read_sphere(std::istream& in, std::uint32_t target_rate);

// The file bytes of a sphere.
std::vector<std::uint8_t> write_sphere(const HrirSphere& sphere);

// The response length once resampled from `from_rate` to `to_rate`.
std::uint64_t resampled_length(std::uint32_t length, std::uint32_t from_rate, std::uint32_t to_rate);

// Every response of the sphere converted to `target_rate` with the best
// sinc converter; lengths scale by the rate ratio. Refused (before any
// work) when the new length or sample count breaks the limits.
std::expected<void, HrtfError> resample_sphere(HrirSphere& sphere, std::uint32_t target_rate);

}  // namespace quarn_sound::hrtf
