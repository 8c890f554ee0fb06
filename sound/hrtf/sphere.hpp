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
// file's rate differs. Counts that need more bytes than the stream holds,
// indices that are not whole triangles of existing points, a sample rate of
// 0 and non-finite values are InvalidFileFormat; a stream that ends inside
// the header is IoError.
std::expected<HrirSphere, HrtfError> read_sphere(std::istream& in, std::uint32_t target_rate);

// The file bytes of a sphere.
std::vector<std::uint8_t> write_sphere(const HrirSphere& sphere);

// Every response of the sphere converted to `target_rate` with the best
// sinc converter; lengths scale by the rate ratio.
std::expected<void, HrtfError> resample_sphere(HrirSphere& sphere, std::uint32_t target_rate);

}  // namespace quarn_sound::hrtf
