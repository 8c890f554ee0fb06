/*
 * Turns rendered frames into the six face pictures of a reflection probe and joins those pictures
 * into one wide preview. trigger decides whether a map load starts a capture and queues one camera
 * position per marker. A bottom-up frame is cut square by centre_crop and crop_readback, scaled by
 * resample_catmull_rom and stored by write_jpeg_atomically under the path from face_file.
 * stitch_probe reads those six paths back, so it must run after all of them are written. Face
 * indices follow the order of kFaceViews.
 */
#include "client/probes/capture_ibl.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <system_error>

#include <fmt/format.h>

#include "client/settings/config.hpp"
#include "client/util/exit_process.hpp"
#include "client/probes/hdri_probes.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/texture/jpeg_encode.hpp"
#include "foundation/texture/texture_decode.hpp"

namespace client::capture_ibl {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Weight for a source sample x steps away: 1 at 0, 0 at 1 and 0 from 2 on. Between 1 and 2 it is
// negative, for example 0.5625 at 0.5 but -0.0625 at 1.5, so sums can leave the input range.
double catmull_rom(double x) {
    x = std::abs(x);
    if (x < 1.0) return (9.0 * x * x * x - 15.0 * x * x + 6.0) / 6.0;
    if (x < 2.0) return (-3.0 * x * x * x + 15.0 * x * x - 24.0 * x + 12.0) / 6.0;
    return 0.0;
}

// Per output index along one axis: the first source index and its weights.
struct Taps {
    // Can be negative, and first plus the weight count can run past the input;
    // resample_catmull_rom clamps each index before reading.
    std::vector<std::int64_t> first;
    std::vector<std::vector<double>> weights;
};

// Maps the centre of each output sample into source coordinates and weighs the samples around it.
// Shrinking 4 to 2 gives scale 2 and support 4, so output 0 has centre 0.5 and takes sources -3 to
// 4. When enlarging, widen stays 1 and the kernel keeps its normal width.
Taps taps(std::uint32_t in, std::uint32_t out) {
    const double scale = double(in) / double(out);
    const double widen = std::max(1.0, scale);
    const double support = 2.0 * widen;
    Taps t;
    for (std::uint32_t o = 0; o < out; ++o) {
        const double centre = (double(o) + 0.5) * scale - 0.5;
        // The +1 here and the -1 below leave out samples exactly on the support edge, where the
        // kernel is zero.
        const auto lo = std::int64_t(std::floor(centre - support)) + 1;
        const auto hi = std::int64_t(std::ceil(centre + support)) - 1;
        std::vector<double> w;
        double sum = 0.0;
        for (std::int64_t i = lo; i <= hi; ++i) {
            const double k = catmull_rom((double(i) - centre) / widen);
            w.push_back(k);
            sum += k;
        }
        // Sampling a widened kernel does not give a sum of exactly 1; dividing by it keeps a flat
        // colour flat.
        if (sum != 0.0)
            for (double& k : w) k /= sum;
        t.first.push_back(lo);
        t.weights.push_back(std::move(w));
    }
    return t;
}

// The clamp catches overshoot from the negative kernel lobes, which a plain cast would wrap. The
// long literals match the type lround returns, as std::clamp needs one type.
std::uint8_t to_byte(double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// ok tells only whether the file opened; an empty file gives ok with no bytes, and the decoder has
// to reject it.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    if (!ok) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compresses linear light with x / (1 + x), then applies the sRGB curve. Linear 1 becomes 0.5 and
// ends near byte 188; 15, the brightest value expand_rgb8 makes, ends near 248.
float encode_channel(float x) {
    const float t = x / (1.0f + x);
    const float s = t <= 0.0031308f ? 12.92f * t : 1.055f * std::pow(t, 1.0f / 2.4f) - 0.055f;
    return std::clamp(s, 0.0f, 1.0f);
}

}  // namespace

// Angles are radians for a camera that looks along +Z at rest: a yaw of +90 degrees turns it to
// +X, a pitch of -90 degrees to +Y. stitch_equirect picks faces by index, so reordering this table
// breaks the preview.
const std::array<FaceView, 6> kFaceViews = {{{"posx", kPi / 2, 0.0f},
                                             {"negx", -kPi / 2, 0.0f},
                                             {"posy", 0.0f, -kPi / 2},
                                             {"negy", 0.0f, kPi / 2},
                                             {"posz", 0.0f, 0.0f},
                                             {"negz", kPi, 0.0f}}};

// The right-hand factor acts first, so pitch is applied before yaw. face must be below 6, as the
// index is not checked.
glm::quat face_rotation(std::size_t face) {
    const FaceView& v = kFaceViews[face];
    return glm::angleAxis(v.yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(v.pitch, glm::vec3(1, 0, 0));
}

// A 1920x1080 frame gives left 420, top 0, side 1080. An odd remainder puts the extra pixel on the
// right or bottom.
Crop centre_crop(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t m = std::min(width, height);
    return {(width - m) / 2, (height - m) / 2, m};
}

// The crop must lie inside the frame and rgba must hold width * height * 4 bytes; otherwise the
// row subtraction wraps or the read runs out of range.
RgbImage crop_readback(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, Crop crop) {
    RgbImage out{crop.side, crop.side, std::vector<std::uint8_t>(std::size_t(crop.side) * crop.side * 3)};
    for (std::uint32_t y = 0; y < crop.side; ++y) {
        const std::uint32_t image_row = crop.top + y;
        // crop.top counts from the top of the picture, while the read-back starts at the bottom:
        // in a 1080-row frame, image row 0 is source row 1079.
        const std::size_t src_row = std::size_t(height - 1 - image_row) * width;
        for (std::uint32_t x = 0; x < crop.side; ++x) {
            const std::uint8_t* p = &rgba[(src_row + crop.left + x) * 4];
            std::memcpy(&out.pixels[(std::size_t(y) * crop.side + x) * 3], p, 3);
        }
    }
    return out;
}

// Works along x first, giving a buffer of the new width and the old height, then along y. Staying
// in doubles between the passes keeps overshoot and fractions until the one rounding in to_byte.
RgbImage resample_catmull_rom(const RgbImage& in, std::uint32_t width, std::uint32_t height) {
    if (in.width == width && in.height == height) return in;
    const Taps tx = taps(in.width, width), ty = taps(in.height, height);
    // Horizontal pass into doubles, then vertical.
    std::vector<double> mid(std::size_t(width) * in.height * 3, 0.0);
    for (std::uint32_t y = 0; y < in.height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::size_t k = 0; k < tx.weights[x].size(); ++k) {
                // Taps beyond the border repeat the edge pixel, so their weight still counts and
                // edges do not darken.
                const auto sx = std::clamp<std::int64_t>(tx.first[x] + std::int64_t(k), 0, in.width - 1);
                for (int c = 0; c < 3; ++c)
                    mid[(std::size_t(y) * width + x) * 3 + c] +=
                        tx.weights[x][k] * in.pixels[(std::size_t(y) * in.width + std::size_t(sx)) * 3 + c];
            }
    RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0.0;
                for (std::size_t k = 0; k < ty.weights[y].size(); ++k) {
                    const auto sy = std::clamp<std::int64_t>(ty.first[y] + std::int64_t(k), 0, in.height - 1);
                    v += ty.weights[y][k] * mid[(std::size_t(sy) * width + x) * 3 + c];
                }
                out.pixels[(std::size_t(y) * width + x) * 3 + c] = to_byte(v);
            }
    return out;
}

// Goes from each output pixel to a direction, then to a face and a bilinear sample on it. Rows run
// from straight up to straight down, and columns turn once around, with +X in the middle and +Z a
// quarter turn to its right.
RgbImage stitch_equirect(const std::array<LinearFace, 6>& faces, std::uint32_t width, std::uint32_t height) {
    RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (std::uint32_t r = 0; r < height; ++r) {
        const float phi = (0.5f - (float(r) + 0.5f) / float(height)) * kPi;
        for (std::uint32_t c = 0; c < width; ++c) {
            const float theta = ((float(c) + 0.5f) / float(width) - 0.5f) * 2.0f * kPi;
            const glm::vec3 d(std::cos(theta) * std::cos(phi), std::sin(phi), std::sin(theta) * std::cos(phi));
            const glm::vec3 a = glm::abs(d);
            std::size_t face;
            float s, t, major;
            // The largest component picks the face, with ties going to x, then y. Dividing s and t
            // by that component puts both in -1 to 1.
            if (a.x >= a.y && a.x >= a.z) {
                face = d.x > 0 ? 0 : 1;
                s = d.x > 0 ? -d.z : d.z;
                t = d.y;
                major = a.x;
            } else if (a.y >= a.z) {
                face = d.y > 0 ? 2 : 3;
                s = d.y > 0 ? -d.x : d.x;
                t = d.z;
                major = a.y;
            } else {
                face = d.z > 0 ? 4 : 5;
                s = d.z > 0 ? d.x : -d.x;
                t = d.y;
                major = a.z;
            }
            const LinearFace& f = faces[face];
            // Rounding in the division can step just past the ends, and a negative px would be
            // invalid as an unsigned index.
            const float u = std::clamp((s / major + 1.0f) / 2.0f, 0.0f, 1.0f);
            const float v = std::clamp((1.0f - t / major) / 2.0f, 0.0f, 1.0f);
            // 0 and 1 land on the centres of the first and last texels. On a 256-wide face, u =
            // 0.5 gives 127.5, an even mix of columns 127 and 128. Samples are not blended across
            // face borders.
            const float px = u * float(f.width - 1), py = v * float(f.height - 1);
            const auto x0 = std::uint32_t(px), y0 = std::uint32_t(py);
            const std::uint32_t x1 = std::min(x0 + 1, f.width - 1), y1 = std::min(y0 + 1, f.height - 1);
            const float fx = px - float(x0), fy = py - float(y0);
            for (int k = 0; k < 3; ++k) {
                auto at = [&](std::uint32_t x, std::uint32_t y) { return f.texels[(std::size_t(y) * f.width + x) * 3 + k]; };
                const float top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                const float bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                const float value = top * (1 - fy) + bottom * fy;
                // Blending is done in linear light and the curve applied afterwards; the reverse
                // would darken bright edges.
                out.pixels[(std::size_t(r) * width + c) * 3 + k] = to_byte(encode_channel(value) * 255.0f);
            }
        }
    }
    return out;
}

// Must yield the same path as hdri_probes::face_path, or the loader will not find captured faces.
// Marker "hdri_soft.001" with face "posx" gives "hdris/soft.001_posx.jpg" under the map folder.
std::filesystem::path face_file(std::string_view map_dir, std::string_view probe_name, std::string_view face) {
    return fmt::format("{}/hdris/{}_{}.jpg", map_dir, hdri_probes::file_stem(probe_name), face);
}

std::filesystem::path equirect_file(std::string_view map_dir, std::string_view probe_name) {
    return fmt::format("{}/hdris/{}_equirect.jpg", map_dir, hdri_probes::file_stem(probe_name));
}

void write_jpeg_atomically(const std::filesystem::path& path, const RgbImage& image, std::string_view create_message,
                           std::string_view encode_message) {
    // Encoding comes before any file is touched, so a failure here leaves the old picture alone.
    // Both messages are format strings read at run time and need two placeholders: the path, then
    // the error.
    auto bytes = quarn::encode_jpeg_rgb(image.pixels, image.width, image.height, kJpegQuality);
    if (!bytes) quarn::stop(fmt::format(fmt::runtime(encode_message), path.string(), bytes.error()));
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) quarn::stop(fmt::format(fmt::runtime(create_message), path.string(), std::strerror(errno)));
        out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        // Closing flushes the buffer, so the check below also sees errors that write itself did
        // not report, such as a full disk.
        out.close();
        if (!out) quarn::stop(fmt::format(fmt::runtime(create_message), path.string(), std::strerror(errno)));
    }
    std::error_code ec;
    // The temporary file sits beside its target, which keeps the rename within one directory; an
    // existing picture is replaced.
    std::filesystem::rename(tmp, path, ec);
    if (ec) quarn::stop(fmt::format(fmt::runtime(create_message), path.string(), ec.message()));
}

std::optional<CaptureIblState> trigger(const ClientConfig& config, const std::optional<HdriProbeSystem>& probes,
                                       const std::filesystem::path& map_folder) {
    const std::string dir = map_folder.string();
    bool start = config.capture_ibl;
    // Markers are required here, so a hosted map without any does not start a capture by itself.
    if (config.host_map && probes && !probes->markers.empty()) {
        bool missing = false;
        for (const auto& m : probes->markers) {
            for (std::string_view face : hdri_probes::kFaces)
                if (!hdri_probes::resolve_face_path(map_folder, m.raw_name, face)) {
                    missing = true;
                    break;
                }
            if (missing) break;
        }
        if (missing) {
            // A capture asked for by flag needs no notice that it started on its own.
            if (!config.capture_ibl)
                quarn::log::warn("client::game_map_load",
                                 "CAPTURE_IBL: one or more probe face JPEGs are missing under {}/hdris/ — "
                                 "auto-triggering capture for this session (host-map mapper workflow).",
                                 dir);
            start = true;
        }
    }
    if (!start) return std::nullopt;
    // Reached without markers only through the flag. The code below dereferences probes, so it
    // relies on exit_process not returning.
    if (!probes || probes->markers.empty()) {
        quarn::log::warn("client::game_map_load", "CAPTURE_IBL: --capture-ibl set but map has no hdri_* markers, exiting");
        client::exit_process(0);
    }
    CaptureIblState state;
    for (const auto& m : probes->markers)
        state.probes.push_back({m.raw_name, hdri_probes::capture_position(m.aabb)});
    state.map_dir = dir;
    quarn::log::info("client::game_map_load", "CAPTURE_IBL: {} probe(s) queued for capture in '{}'",
                     state.probes.size(), dir);
    return state;
}

void stitch_probe(std::string_view map_dir, std::string_view probe_name) {
    std::array<LinearFace, 6> faces;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::filesystem::path path = face_file(map_dir, probe_name, kFaceViews[i].name);
        bool ok = false;
        const std::vector<std::uint8_t> bytes = read_file(path, ok);
        if (!ok)
            quarn::stop(fmt::format("FATAL: stitch_equirect cannot open '{}': {}", path.string(),
                                    std::strerror(errno)));
        auto decoded = quarn::decode_image(bytes);
        if (!decoded) {
            // An unsupported format is worded as a failure to open, the same split load_hdr_face
            // makes.
            if (decoded.error().kind == quarn::TextureError::Kind::UnsupportedFormat)
                quarn::stop(fmt::format("FATAL: stitch_equirect cannot open '{}': {}", path.string(),
                                        decoded.error().to_string()));
            quarn::stop(fmt::format("FATAL: stitch_equirect decode '{}': {}", path.string(), decoded.error().to_string()));
        }
        auto rgb = hdri_probes::to_rgb8(*decoded);
        if (!rgb) quarn::stop(fmt::format("FATAL: stitch_equirect decode '{}': not an 8-bit picture", path.string()));
        // Each face keeps its own picture size. Unlike load_hdr_face, nothing is mirrored here,
        // because stitch_equirect samples the pictures as they lie on disk.
        faces[i] = LinearFace{decoded->width, decoded->height, hdri_probes::expand_rgb8(*rgb)};
    }
    const std::filesystem::path out = equirect_file(map_dir, probe_name);
    write_jpeg_atomically(out, stitch_equirect(faces), "FATAL: stitch_equirect cannot create '{}': {}",
                          "FATAL: equirect JPEG encode failed for '{}': {}");
    quarn::log::info("client::capture_ibl", "CAPTURE_IBL: equirect stitched → {}", out.string());
}

}  // namespace client::capture_ibl
