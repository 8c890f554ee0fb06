#pragma once
// The probe-face capture: where the camera stands and looks for each cube
// face, how a rendered frame becomes a 256² face, and the equirectangular
// preview stitched from six faces. Pure functions; the driver is
// Game::tick_capture_ibl.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "client/map_load/map_types.hpp"

namespace client {
struct ClientConfig;
}

namespace client::capture_ibl {

inline constexpr std::uint32_t kFaceSize = 256;
inline constexpr std::uint32_t kWaitFrames = 10;
inline constexpr std::uint8_t kPasses = 2;
inline constexpr int kJpegQuality = 50;
inline constexpr std::uint32_t kEquirectWidth = 2048;
inline constexpr std::uint32_t kEquirectHeight = 1024;

struct FaceView {
    std::string_view name;
    float yaw;
    float pitch;
};
extern const std::array<FaceView, 6> kFaceViews;

// Yaw about world up times pitch about the camera's own horizontal axis.
glm::quat face_rotation(std::size_t face);

// 8-bit RGB pixels, top row first.
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct Crop {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t side = 0;
};
// The centred square of a frame.
Crop centre_crop(std::uint32_t width, std::uint32_t height);

// A bottom-up RGBA8 read-back turned top-down, cut to `crop`, alpha dropped.
RgbImage crop_readback(std::span<const std::uint8_t> rgba_bottom_up, std::uint32_t width, std::uint32_t height,
                       Crop crop);

// Separable Catmull-Rom (B = 0, C = 0.5) resampling; the kernel widens by
// the shrink factor when shrinking.
RgbImage resample_catmull_rom(const RgbImage& in, std::uint32_t width, std::uint32_t height);

// Linear-light RGB of one face, sized as its picture.
struct LinearFace {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> texels;
};

// The 2:1 preview from the six faces in file order (posx .. negz).
RgbImage stitch_equirect(const std::array<LinearFace, 6>& faces, std::uint32_t width = kEquirectWidth,
                         std::uint32_t height = kEquirectHeight);

std::filesystem::path face_file(std::string_view map_dir, std::string_view probe_name, std::string_view face);
std::filesystem::path equirect_file(std::string_view map_dir, std::string_view probe_name);

// Writes the picture as JPEG through "<path>.tmp" and a rename, so that a
// broken write never leaves a truncated face behind; stops the program with
// the caller's messages on failure.
void write_jpeg_atomically(const std::filesystem::path& path, const RgbImage& image, std::string_view create_message,
                           std::string_view encode_message);

// The capture the map load starts, if any: with --host-map and a face file
// missing, or with --capture-ibl. With --capture-ibl on a map without
// markers the process exits with status 0.
std::optional<CaptureIblState> trigger(const ClientConfig& config, const std::optional<HdriProbeSystem>& probes,
                                       const std::filesystem::path& map_folder);

// Reads the six face files of a probe and stitches its preview file.
void stitch_probe(std::string_view map_dir, std::string_view probe_name);

}  // namespace client::capture_ibl
