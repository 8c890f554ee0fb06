/*
 * Reads and writes HRIR spheres in a little-endian binary form: a tag and four counts, then the
 * triangle indices, then each point's position with its left and right response. read_sphere()
 * checks the header's counts against fixed limits and, where possible, the stream's size before it
 * allocates for them. It then validates the data while reading and passes the sphere to
 * resample_sphere() if its rate differs from the target. write_sphere() produces the same layout
 * from a sphere in memory. Bad input comes back as an HrtfError value.
 */
#include "sound/hrtf/sphere.hpp"

#include <samplerate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/core.h>

namespace quarn_sound::hrtf {

namespace {

constexpr char kMagic[4] = {'H', 'R', 'I', 'R'};
// The 4-byte tag and four 32-bit fields: sample rate, response length, point count and index
// count.
constexpr std::uint64_t kHeaderBytes = 20;

HrtfError io_error(std::string text) { return HrtfError{HrtfError::IoError{std::move(text)}}; }
HrtfError invalid_format() { return HrtfError{HrtfError::InvalidFileFormat{}}; }

// Built from single bytes, so neither the host's byte order nor alignment matters. Bytes 44 AC 00
// 00 in hex give 0xAC44, which is 44100.
std::uint32_t load_u32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads the stream's values in large slices; the counts were checked
// against the stream size before anything is allocated.
class Reader {
public:
    explicit Reader(std::istream& in) : in_(in) {}

    // True only if all n bytes arrived; after a short read the rest of `out` is not filled.
    bool bytes(void* out, std::size_t n) {
        in_.read(static_cast<char*>(out), std::streamsize(n));
        return std::size_t(in_.gcount()) == n;
    }
    bool u32s(std::uint32_t* out, std::size_t n) {
        scratch_.resize(n * 4);
        if (!bytes(scratch_.data(), scratch_.size())) return false;
        for (std::size_t i = 0; i < n; ++i) out[i] = load_u32(scratch_.data() + 4 * i);
        return true;
    }
    bool f32s(float* out, std::size_t n) {
        scratch_.resize(n * 4);
        if (!bytes(scratch_.data(), scratch_.size())) return false;
        for (std::size_t i = 0; i < n; ++i) out[i] = std::bit_cast<float>(load_u32(scratch_.data() + 4 * i));
        return true;
    }

private:
    std::istream& in_;
    // Kept between calls, so the many small reads per point can reuse one allocation.
    std::vector<unsigned char> scratch_;
};

// Bytes left from the current position, when the stream can tell.
std::optional<std::uint64_t> remaining(std::istream& in) {
    const auto here = in.tellg();
    if (here < 0) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(here);
    if (end < 0 || !in) {
        // A failed seek leaves error flags that would make every later read fail. With no size
        // known, truncation is found by the reads themselves.
        in.clear();
        return std::nullopt;
    }
    return std::uint64_t(end - here);
}

// Lowest byte first, the inverse of load_u32.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void put_f32(std::vector<std::uint8_t>& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

}  // namespace

std::string HrtfError::to_string() const {
    struct Text {
        std::string operator()(const IoError& e) const { return e.message; }
        std::string operator()(const InvalidFileFormat&) const { return "Invalid file format"; }
        std::string operator()(const InvalidLength& e) const { return fmt::format("Invalid length {}", e.length); }
    };
    // std::visit needs an overload for every alternative, so a new kind of error does not compile
    // until both text functions handle it.
    return std::visit(Text{}, value);
}

std::string HrtfError::debug_text() const {
    struct Text {
        // The debug format puts the message in quotes and escapes special characters.
        std::string operator()(const IoError& e) const { return fmt::format("IoError({:?})", e.message); }
        std::string operator()(const InvalidFileFormat&) const { return "InvalidFileFormat"; }
        std::string operator()(const InvalidLength& e) const { return fmt::format("InvalidLength({})", e.length); }
    };
    return std::visit(Text{}, value);
}

// Rounds to the nearest whole length, but never below 1 when the rates differ. 512 values from
// 48000 to 44100 are 470.4, so 470; a single value from 96000 to 44100 would round to 0 and stays
// 1. A zero source rate returns the length unchanged instead of dividing by it.
std::uint64_t resampled_length(std::uint32_t length, std::uint32_t from_rate, std::uint32_t to_rate) {
    if (from_rate == to_rate || from_rate == 0) return length;
    const double ratio = double(to_rate) / double(from_rate);
    return std::uint64_t(std::max<long long>(1, std::llround(double(length) * ratio)));
}

namespace {

// The header's counts against the limits, before anything is read past it.
std::expected<void, HrtfError> check_counts(std::uint32_t rate, std::uint32_t length, std::uint64_t point_count,
                                            std::uint64_t index_count, std::uint32_t target_rate) {
    if (length == 0 || length > kMaxResponseLength) return std::unexpected(HrtfError{HrtfError::InvalidLength{length}});
    if (rate < kMinSphereSampleRate || rate > kMaxSphereSampleRate) return std::unexpected(invalid_format());
    if (point_count == 0 || point_count > kMaxSpherePoints) return std::unexpected(invalid_format());
    // No triangles at all is accepted; the processor then uses the nearest point for each
    // direction.
    if (index_count % 3 != 0 || index_count / 3 > kMaxSphereTriangles) return std::unexpected(invalid_format());
    // Both factors come from 32-bit fields, so the 64-bit product cannot overflow. It counts the
    // samples of one ear.
    if (point_count * length > kMaxSphereSamples) return std::unexpected(invalid_format());
    const std::uint64_t target_length = resampled_length(length, rate, target_rate);
    if (target_length > kMaxResponseLength) return std::unexpected(HrtfError{HrtfError::InvalidLength{target_length}});
    if (point_count * target_length > kMaxSphereSamples) return std::unexpected(invalid_format());
    // Conversion handles both the old and the new length, so the longer one is what counts.
    if (rate != target_rate && point_count * std::max<std::uint64_t>(length, target_length) > kMaxResampledSamples)
        return std::unexpected(invalid_format());
    return {};
}

// Negated so that NaN, which fails every comparison, is refused too.
bool plausible(const std::vector<float>& response) {
    for (float x : response)
        if (!(std::abs(x) <= kMaxResponseMagnitude)) return false;
    return true;
}

}  // namespace

std::expected<HrirSphere, HrtfError> read_sphere(std::istream& in, std::uint32_t target_rate) {
    Reader reader(in);
    unsigned char header[kHeaderBytes];
    // The tag is read by itself so that a short file of another kind is reported as a wrong
    // format, not as a truncated one.
    if (!reader.bytes(header, 4)) return std::unexpected(io_error("unexpected end of file"));
    if (std::memcmp(header, kMagic, 4) != 0) return std::unexpected(invalid_format());
    if (!reader.bytes(header + 4, kHeaderBytes - 4)) return std::unexpected(io_error("unexpected end of file"));

    HrirSphere sphere;
    sphere.sample_rate = load_u32(header + 4);
    sphere.length = load_u32(header + 8);
    const std::uint64_t point_count = load_u32(header + 12);
    const std::uint64_t index_count = load_u32(header + 16);
    if (auto ok = check_counts(sphere.sample_rate, sphere.length, point_count, index_count, target_rate); !ok)
        return std::unexpected(ok.error());
    // Within the limits these fit easily in 64 bits.
    const std::uint64_t point_bytes = 12 + 8 * std::uint64_t(sphere.length);
    // Four bytes per index; per point, 12 for the position and 8 for each left and right pair.
    // With 3 indices, 3 points and length 2 that is 12 + 3 * 28 = 96. Extra bytes after the data
    // are accepted.
    const std::uint64_t needed = 4 * index_count + point_count * point_bytes;
    if (const auto left = remaining(in); left && needed > *left) return std::unexpected(invalid_format());

    std::vector<std::uint32_t> indices(index_count);
    if (!reader.u32s(indices.data(), indices.size())) return std::unexpected(io_error("unexpected end of file"));
    // HrtfProcessor looks up points by these indices without a check of its own.
    for (std::uint32_t i : indices)
        if (i >= point_count) return std::unexpected(invalid_format());
    sphere.triangles.resize(index_count / 3);
    for (std::size_t t = 0; t < sphere.triangles.size(); ++t)
        sphere.triangles[t] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};

    // Grown as read, so a stream that cannot tell its size still holds only
    // what it delivered.
    for (std::uint64_t n = 0; n < point_count; ++n) {
        HrirPoint p;
        float xyz[3];
        p.left.resize(sphere.length);
        p.right.resize(sphere.length);
        if (!reader.f32s(xyz, 3) || !reader.f32s(p.left.data(), p.left.size()) ||
            !reader.f32s(p.right.data(), p.right.size()))
            return std::unexpected(io_error("unexpected end of file"));
        p.position = {xyz[0], xyz[1], xyz[2]};
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]) || !plausible(p.left) ||
            !plausible(p.right))
            return std::unexpected(invalid_format());
        sphere.points.push_back(std::move(p));
    }
    // Runs last, so the converter only gets finite, bounded samples.
    if (sphere.sample_rate != target_rate) {
        if (auto ok = resample_sphere(sphere, target_rate); !ok) return std::unexpected(ok.error());
    }
    return sphere;
}

// Converts the sphere in place. On failure some responses may already be converted while the rate
// and length are still the old ones, so the caller has to discard the sphere, as read_sphere does.
std::expected<void, HrtfError> resample_sphere(HrirSphere& sphere, std::uint32_t target_rate) {
    if (sphere.sample_rate == target_rate) return {};
    // A zero rate gives infinity here, not a trap, and the next check refuses it.
    const double ratio = double(target_rate) / double(sphere.sample_rate);
    if (sphere.sample_rate == 0 || !src_is_valid_ratio(ratio)) return std::unexpected(invalid_format());
    const std::uint64_t new_length = resampled_length(sphere.length, sphere.sample_rate, target_rate);
    if (new_length > kMaxResponseLength) return std::unexpected(HrtfError{HrtfError::InvalidLength{new_length}});
    const std::uint64_t points = sphere.points.size();
    if (points * std::max<std::uint64_t>(new_length, sphere.length) > kMaxResampledSamples)
        return std::unexpected(invalid_format());
    auto convert = [&](std::vector<float>& response) -> bool {
        // Zero-filled to the full new length, so if the converter delivers fewer frames the tail
        // is silent and all responses stay equally long.
        std::vector<float> out(new_length, 0.0f);
        SRC_DATA data{};
        data.data_in = response.data();
        data.input_frames = long(response.size());
        data.data_out = out.data();
        data.output_frames = long(out.size());
        data.src_ratio = ratio;
        data.end_of_input = 1;
        if (src_simple(&data, SRC_SINC_BEST_QUALITY, 1) != 0) return false;
        // Replaced only after the conversion, which still reads from the old buffer.
        response = std::move(out);
        return true;
    };
    for (HrirPoint& p : sphere.points)
        if (!convert(p.left) || !convert(p.right)) return std::unexpected(invalid_format());
    // Updated after every response has been converted, since the new length is computed from the
    // old rate and length.
    sphere.sample_rate = target_rate;
    sphere.length = std::uint32_t(new_length);
    return {};
}

std::vector<std::uint8_t> write_sphere(const HrirSphere& sphere) {
    std::vector<std::uint8_t> out;
    // Exactly the final size, with 12 bytes per triangle for its three indices, so the vector need
    // not grow while writing.
    out.reserve(kHeaderBytes + 12 * sphere.triangles.size() +
                sphere.points.size() * (12 + 8 * std::size_t(sphere.length)));
    out.insert(out.end(), kMagic, kMagic + 4);
    put_u32(out, sphere.sample_rate);
    put_u32(out, sphere.length);
    put_u32(out, std::uint32_t(sphere.points.size()));
    put_u32(out, std::uint32_t(3 * sphere.triangles.size()));
    for (const auto& t : sphere.triangles)
        for (std::uint32_t i : t) put_u32(out, i);
    for (const HrirPoint& p : sphere.points) {
        put_f32(out, p.position.x);
        put_f32(out, p.position.y);
        put_f32(out, p.position.z);
        // Every response takes exactly `length` values in the file.
        for (std::uint32_t i = 0; i < sphere.length; ++i) put_f32(out, i < p.left.size() ? p.left[i] : 0.0f);
        // A shorter response is padded with zeros and a longer one is cut; otherwise all data
        // after it would be read from the wrong offset.
        for (std::uint32_t i = 0; i < sphere.length; ++i) put_f32(out, i < p.right.size() ? p.right[i] : 0.0f);
    }
    return out;
}

}  // namespace quarn_sound::hrtf
