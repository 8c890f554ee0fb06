#pragma once
// The map's reflection probes: "hdri_<easing>[.NNN]" marker boxes whose six
// face images become cube maps handed to the scene, which blends two of them
// a frame.
#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "client/map_load/map_types.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/texture/texture_decode.hpp"

namespace quarn {
class Node;
class Scene;
}  // namespace quarn

namespace client::hdri_probes {

using TextureHandle = quarn::ResourceHandle<quarn::TextureAsset>;

// File order of the six faces.
inline constexpr std::array<std::string_view, 6> kFaces = {"posx", "negx", "posy", "negy", "posz", "negz"};

// The easing a marker name gives, or the reason it does not parse.
std::expected<Easing, std::string> parse_marker_name(std::string_view raw_name);

// The text after the first "hdri_" (the whole name without one), case and
// numeric suffix kept.
std::string file_stem(std::string_view raw_name);

// Eye height above the box floor at its horizontal centre.
glm::vec3 capture_position(const quarn::BoundingBox& box);

std::filesystem::path face_path(const std::filesystem::path& map_folder, std::string_view raw_name,
                                std::string_view face);
// The face path when something exists there.
std::optional<std::filesystem::path> resolve_face_path(const std::filesystem::path& map_folder,
                                                       std::string_view raw_name, std::string_view face);

// 8-bit sRGB RGB texels to linear light with the highlight expansion, not
// mirrored.
std::vector<float> expand_rgb8(std::span<const std::uint8_t> rgb);
// 8-bit RGB of a decoded picture of any 8-bit kind (alpha dropped); none
// for other kinds.
std::optional<std::vector<std::uint8_t>> to_rgb8(const quarn::DecodedImage& image);

// A face image as a square RGB32F texture, rows mirrored; every failure
// stops the program.
TextureHandle load_hdr_face(const std::filesystem::path& path, std::string_view raw_name, std::string_view face);
TextureHandle build_gray_fallback_face();

// Tears down `previous` with the scene's probe inputs, then builds the
// probes of the markers under `map_root` and removes the marker nodes.
// None when the map has no markers.
std::optional<HdriProbeSystem> load(std::optional<HdriProbeSystem> previous, quarn::Scene& scene,
                                    quarn::PoolHandle<quarn::Node> map_root, const std::string& map_path);

// Rebuilds every marker's cube map from the files on disk, each face on its
// own (a missing one gray), into its slot of `probes`.
void reload_cubemaps(std::span<const Marker> markers, std::vector<TextureHandle>& probes,
                     const std::filesystem::path& map_folder);

}  // namespace client::hdri_probes
