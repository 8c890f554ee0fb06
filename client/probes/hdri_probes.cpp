/*
 * Finds the hdri_* marker nodes of a map, loads six face pictures for each and turns them into
 * cube maps for the scene. load walks the graph, checks names and files for all markers, then
 * builds the cubes and removes the marker nodes. The scene's probe list and its geometry list grow
 * together, and each marker keeps its index into them. reload_cubemaps uses that index later to
 * swap in freshly captured faces. Bad names, unreadable pictures and a missing or repeated default
 * stop the program, while missing face files fall back to gray.
 */
#include "client/probes/hdri_probes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sky_box.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client::hdri_probes {
namespace {

constexpr std::string_view LOG_HDRI_PROBES = "client::hdri_probes";
constexpr std::string_view TAG = "hdri_";
using NodeHandle = quarn::PoolHandle<quarn::Node>;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Drops one trailing dot-and-digits group, as editors add to copied objects: "hdri_soft.001"
// becomes "hdri_soft". "hdri_soft.a" and "hdri_soft." stay whole, since their tails are not
// digits.
std::string_view cut_suffix(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return name;
    const std::string_view tail = name.substr(dot + 1);
    if (tail.empty() || !std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return name;
    return name.substr(0, dot);
}

std::string vec_text(glm::vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }

// texels must hold w * h * 3 floats. They are copied as raw bytes, and a layout the texture
// refuses comes back as an empty handle for the caller to test.
TextureHandle rgb32f_texture(std::uint32_t w, std::uint32_t h, const std::vector<float>& texels) {
    std::vector<std::uint8_t> bytes(texels.size() * sizeof(float));
    std::memcpy(bytes.data(), texels.data(), bytes.size());
    auto texture =
        quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(w, h), quarn::TexturePixelKind::RGB32F, std::move(bytes));
    if (!texture) return {};
    return TextureHandle::new_embedded(std::move(*texture));
}

// Faces in sky-box order: front posz, back negz, left posx, right negx,
// top posy, bottom negy. Returns the cube map or the error text.
std::expected<TextureHandle, std::string> build_cube(const std::array<TextureHandle, 6>& by_file_order) {
    const auto& f = by_file_order;  // posx negx posy negy posz negz
    quarn::SkyBox box(f[4], f[5], f[0], f[1], f[2], f[3]);
    if (auto built = box.create_cubemap(); !built) return std::unexpected(built.error().debug_text());
    // An empty error text marks a build that reported success but left no cube map; callers test
    // for it to choose their message.
    if (!box.cubemap()) return std::unexpected(std::string());
    return *box.cubemap();
}

// The result is in file order whatever the loading order. With the flag set no file is read and
// all six faces are the one-texel gray; without it, each face is looked up by itself.
std::array<TextureHandle, 6> faces_from_disk(const std::filesystem::path& folder, std::string_view raw_name,
                                             bool gray_when_missing_any) {
    std::array<TextureHandle, 6> out;
    // Loaded in the order posz, negz, posy, negy, posx, negx.
    for (const std::size_t i : {4u, 5u, 2u, 3u, 0u, 1u}) {
        if (gray_when_missing_any) {
            out[i] = build_gray_fallback_face();
            continue;
        }
        const auto path = resolve_face_path(folder, raw_name, kFaces[i]);
        // Gray stands in for a file that is absent. One that exists but cannot be decoded stops
        // the program inside load_hdr_face.
        out[i] = path ? load_hdr_face(*path, raw_name, kFaces[i]) : build_gray_fallback_face();
    }
    return out;
}

}  // namespace

// Takes what follows the first tag as the easing, so a prefix is allowed: "room_hdri_soft.001"
// gives Soft. The match is case-sensitive, and a name that fails returns the reason as text for
// load to report.
std::expected<Easing, std::string> parse_marker_name(std::string_view raw_name) {
    const std::string_view cut = cut_suffix(raw_name);
    const auto at = cut.find(TAG);
    if (at == std::string_view::npos) return std::unexpected(fmt::format("missing 'hdri_' tag in '{}'", cut));
    const std::string_view token = cut.substr(at + TAG.size());
    if (token.empty()) return std::unexpected(fmt::format("empty easing token in '{}'", cut));
    // Tested before the easing list so that "hdri_soft_big" gets a message about the format and
    // not about an unknown easing.
    if (token.find('_') != std::string_view::npos)
        return std::unexpected(fmt::format(
            "unexpected extra tokens after easing in '{}' (format is hdri_<easing> with optional .NNN)", cut));
    if (token == "soft") return Easing::Soft;
    if (token == "medium") return Easing::Medium;
    if (token == "hard") return Easing::Hard;
    if (token == "instant") return Easing::Instant;
    if (token == "default") return Easing::Default;
    return std::unexpected(fmt::format("unknown easing '{}' in '{}'", token, cut));
}

// Keeps the numeric suffix that parse_marker_name cuts, so "hdri_soft" and "hdri_soft.001" have
// separate files, with stems "soft" and "soft.001". A name without the tag is used whole.
std::string file_stem(std::string_view raw_name) {
    const auto at = raw_name.find(TAG);
    return std::string(at == std::string_view::npos ? raw_name : raw_name.substr(at + TAG.size()));
}

// Centred in x and z but measured from the bottom in y: a box from (0, 0, 0) to (4, 3, 6) gives
// (2, 1.7, 3). The height of the box has no influence.
glm::vec3 capture_position(const quarn::BoundingBox& box) {
    return {(box.min.x + box.max.x) / 2.0f, box.min.y + 1.7f, (box.min.z + box.max.z) / 2.0f};
}

// capture_ibl::face_file writes to this same path shape; the two must change together.
std::filesystem::path face_path(const std::filesystem::path& map_folder, std::string_view raw_name,
                                std::string_view face) {
    return fmt::format("{}/hdris/{}_{}.jpg", map_folder.string(), file_stem(raw_name), face);
}

std::optional<std::filesystem::path> resolve_face_path(const std::filesystem::path& map_folder,
                                                       std::string_view raw_name, std::string_view face) {
    std::filesystem::path path = face_path(map_folder, raw_name, face);
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    // Any status error, such as denied access, counts as missing. The error_code forms keep these
    // calls from throwing on file system errors.
    if (ec || !std::filesystem::exists(path, ec)) return std::nullopt;
    return path;
}

// Decodes sRGB to linear light and then brightens highlights, since 8-bit pictures cannot hold
// values above 1. Pure white comes out as 15.
std::vector<float> expand_rgb8(std::span<const std::uint8_t> rgb) {
    std::vector<float> out(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const float c = float(rgb[i]) / 255.0f;
        out[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    for (std::size_t i = 0; i + 2 < out.size(); i += 3) {
        // Measured on linear values. Up to 0.7 the pixel is unchanged; above that the factor rises
        // smoothly to 15, for example t = 0.5 and a factor of 8 at 0.85. One factor for all three
        // channels keeps their ratios.
        const float l = 0.299f * out[i] + 0.587f * out[i + 1] + 0.114f * out[i + 2];
        const float t = std::clamp((l - 0.7f) / 0.3f, 0.0f, 1.0f);
        const float m = 1.0f + 14.0f * t * t * (3.0f - 2.0f * t);
        for (int k = 0; k < 3; ++k) out[i + k] *= m;
    }
    return out;
}

// Gray is copied to all three channels and alpha is dropped. Pixel kinds that are not listed give
// nullopt, which callers report as not an 8-bit picture.
std::optional<std::vector<std::uint8_t>> to_rgb8(const quarn::DecodedImage& image) {
    std::size_t channels = 0;
    switch (image.pixel_kind) {
        case quarn::TexturePixelKind::Luminance8: channels = 1; break;
        case quarn::TexturePixelKind::LuminanceAlpha8: channels = 2; break;
        case quarn::TexturePixelKind::RGB8: channels = 3; break;
        case quarn::TexturePixelKind::RGBA8: channels = 4; break;
        default: return std::nullopt;
    }
    const std::size_t n = std::size_t(image.width) * image.height;
    // A short buffer would be read past its end below; surplus bytes are ignored.
    if (image.bytes.size() < n * channels) return std::nullopt;
    std::vector<std::uint8_t> out(n * 3);
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t* in = &image.bytes[p * channels];
        // With one or two channels only the first is colour, so the alpha of a gray-alpha pixel is
        // not mistaken for green.
        for (std::size_t k = 0; k < 3; ++k) out[p * 3 + k] = channels < 3 ? in[0] : in[k];
    }
    return out;
}

// Reads, decodes, expands and mirrors one face, and stops the program on any failure, so the
// returned handle is never empty.
TextureHandle load_hdr_face(const std::filesystem::path& path, std::string_view raw_name, std::string_view face) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        quarn::stop(fmt::format("FATAL: hdri marker '{}' face '{}' failed to open '{}': {}", raw_name, face,
                                path.string(), std::make_error_code(std::errc::no_such_file_or_directory).message()));
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = quarn::decode_image(bytes);
    if (!decoded) {
        const std::string_view what = decoded.error().kind == quarn::TextureError::Kind::UnsupportedFormat
                                          ? "failed to open"
                                          : "decode failed at";
        quarn::stop(fmt::format("FATAL: hdri marker '{}' face '{}' {} '{}': {}", raw_name, face, what, path.string(),
                                decoded.error().to_string()));
    }
    const auto rgb = to_rgb8(*decoded);
    if (!rgb)
        quarn::stop(fmt::format("FATAL: hdri marker '{}' face '{}' decode failed at '{}': not an 8-bit picture",
                                raw_name, face, path.string()));
    const std::uint32_t w = decoded->width, h = decoded->height;
    // Cube map faces have equal sides, so a picture of another shape is refused here with the
    // marker and face named.
    if (w != h)
        quarn::stop(fmt::format(
            "FATAL: hdri marker '{}' face '{}' is {}x{}; cube faces must be square (rerun --capture-ibl to regenerate)",
            raw_name, face, w, h));
    std::vector<float> texels = expand_rgb8(*rgb);
    // Mirrors each row left to right: at width 256, column 0 trades with 255. Running to w / 2
    // swaps each pair once, since a full pass would undo itself; an odd middle column stays. The
    // files on disk remain unmirrored.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w / 2; ++x)
            for (std::size_t k = 0; k < 3; ++k)
                std::swap(texels[(std::size_t(y) * w + x) * 3 + k], texels[(std::size_t(y) * w + (w - 1 - x)) * 3 + k]);
    TextureHandle texture = rgb32f_texture(w, h, texels);
    if (!texture)
        quarn::stop(fmt::format("FATAL: hdri marker '{}' face '{}' RGB32F layout mismatch ({}x{})", raw_name, face, w, h));
    return texture;
}

// The 0.5 is already linear light and does not go through expand_rgb8.
TextureHandle build_gray_fallback_face() { return rgb32f_texture(1, 1, {0.5f, 0.5f, 0.5f}); }

// Returns the markers with their probe indices, or nullopt for a map without any. Names, face
// files and the default count are settled for all markers before the first cube is built.
std::optional<HdriProbeSystem> load(std::optional<HdriProbeSystem> previous, quarn::Scene& scene, NodeHandle map_root,
                                    const std::string& map_path) {
    // 1: reset.
    if (previous) {
        // The scene's lists belong to the previous map and must be emptied together, or the new
        // indices would continue after stale probes.
        previous.reset();
        scene.hdri_probes.clear();
        scene.hdri_probe_geometries.clear();
        scene.active_hdri_probes = {};
        scene.hdri_probe_blend = 0.0f;
    }
    // 2: the map folder.
    const std::filesystem::path folder = std::filesystem::path(map_path).parent_path();
    // A bare file name such as "map.glb" has no parent, which would leave no folder in which to
    // look for hdris.
    if (folder.empty())
        quarn::stop(fmt::format(
            "FATAL: map path '{}' has no parent directory; expected `data/maps/<name>/map_baked.glb` layout", map_path));
    // 3: current transforms.
    quarn::Graph& graph = scene.graph;
    // The boxes below come from global transforms, which can be out of date right after loading.
    // With an invalid root the walk finds nothing and load returns nullopt.
    if (graph.is_valid_handle(map_root)) {
        graph.update_global_transform_recursively(map_root);
        graph.update_enabled_flag_recursively(map_root);
        graph.update_visibility_recursively(map_root);
    }
    // 4: the markers, in walk order.
    struct Found {
        std::string raw_name;
        NodeHandle node;
        quarn::BoundingBox box;
        Easing easing = Easing::Default;
        bool has_faces = false;
    };
    std::vector<Found> found;
    // Depth first, taking the last child first because the stack pops from its end. Probe indices
    // follow this order.
    std::vector<NodeHandle> stack{map_root};
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        const quarn::Node* node = graph.try_get(h);
        if (!node) continue;
        const auto& children = node->base().children();
        stack.insert(stack.end(), children.begin(), children.end());
        const std::string name(node->base().name().view());
        // The search ignores case while parse_marker_name does not, so "HDRI_soft" stops with a
        // naming error instead of being passed over.
        if (lower(name).find(TAG) == std::string::npos) continue;
        const glm::mat4& m = node->base().global_transform();
        // Starting from inverted infinities lets the first corner set both bounds.
        glm::vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
        for (int i = 0; i < 8; ++i) {
            // The marker is taken as a cube from -1 to 1, whatever mesh it has, and the bits of i
            // pick the corner: 5 is (1, -1, 1). A scale of (3, 2, 3) at the origin gives a box
            // from (-3, -2, -3) to (3, 2, 3). A rotated marker gets the larger upright box around
            // it.
            glm::vec4 p = m * glm::vec4(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f, 1.0f);
            if (p.w != 0.0f) p /= p.w;
            lo = glm::min(lo, glm::vec3(p));
            hi = glm::max(hi, glm::vec3(p));
        }
        // A NaN or infinity in the matrix reaches the bounds through the corners. It is caught
        // here, before it can spread into probe geometry and capture positions.
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]))
                quarn::stop(fmt::format("FATAL: hdri marker '{}' has a non-finite global transform (min={}, max={}). The "
                                        "marker's transform chain contains NaN/Inf — check parent collections for zero "
                                        "or non-finite scale.",
                                        name, vec_text(lo), vec_text(hi)));
        // Name and box are copied because the node itself is removed further down.
        found.push_back(Found{name, h, quarn::BoundingBox{lo, hi}});
    }
    // 5: no markers.
    if (found.empty()) {
        quarn::log::info(LOG_HDRI_PROBES, "HDRI: no hdri_* markers in map; using engine fallback");
        // Nothing is active without markers, even when no previous system triggered the reset
        // above.
        scene.active_hdri_probes = {};
        scene.hdri_probe_blend = 0.0f;
        return std::nullopt;
    }
    // 6, 7: names, then the face check.
    std::size_t defaults = 0;
    for (Found& f : found) {
        auto easing = parse_marker_name(f.raw_name);
        if (!easing)
            quarn::stop(fmt::format(
                "FATAL: hdri marker '{}': {} (expected hdri_<easing> with easing in soft/medium/hard/instant/default)",
                f.raw_name, easing.error()));
        f.easing = *easing;
        if (f.easing == Easing::Default) ++defaults;
        // One absent file is enough to turn the whole marker gray, and the loop ends there, so
        // each marker warns at most once.
        f.has_faces = true;
        for (std::string_view face : kFaces) {
            if (resolve_face_path(folder, f.raw_name, face)) continue;
            f.has_faces = false;
            quarn::log::warn(LOG_HDRI_PROBES,
                             "HDRI: marker '{}' has no '{}' face file; it uses the gray fallback cube map. Re-bake the "
                             "map or run with --capture-ibl to generate the face files.",
                             f.raw_name, face);
            break;
        }
    }
    // 8: exactly one default.
    if (defaults == 0)
        quarn::stop("FATAL: no `hdri_default` marker in map; every map needs exactly one map-wide IBL fallback. Add a "
                    "cube named `hdri_default` somewhere in the .blend.");
    if (defaults > 1)
        quarn::stop(fmt::format(
            "FATAL: {} `hdri_default` markers in map; only one map-wide IBL fallback is allowed", defaults));
    // 9: the cube maps.
    HdriProbeSystem system;
    std::optional<std::size_t> default_index;
    for (const Found& f : found) {
        // The flag is the opposite of has_faces: a complete marker reads its files, an incomplete
        // one gets six gray faces of equal size.
        auto cube = build_cube(faces_from_disk(folder, f.raw_name, !f.has_faces));
        if (!cube) {
            if (cube.error().empty()) quarn::stop(fmt::format("FATAL: hdri marker '{}': SkyBox produced no cubemap", f.raw_name));
            quarn::stop(fmt::format("FATAL: hdri marker '{}': SkyBoxBuilder::build failed: {}", f.raw_name, cube.error()));
        }
        // Taken before the push, so it is the position of the new cube map. Geometry is pushed in
        // the same round, which keeps both lists parallel.
        const std::size_t index = scene.hdri_probes.size();
        scene.hdri_probes.push_back(std::move(*cube));
        const bool is_default = f.easing == Easing::Default;
        // The default probe covers the whole map, so it carries no box; the others keep their box
        // and the point their faces are captured from.
        scene.hdri_probe_geometries.push_back(
            is_default ? std::nullopt
                       : std::optional(quarn::HdriProbeGeometry{f.box.min, f.box.max, capture_position(f.box)}));
        const glm::vec3 centre = (f.box.min + f.box.max) / 2.0f, half = (f.box.max - f.box.min) / 2.0f;
        quarn::log::info(LOG_HDRI_PROBES,
                         "HDRI: loaded '{}' easing={} probe_index={} aabb_center=[{:.2f},{:.2f},{:.2f}] "
                         "aabb_half=[{:.2f},{:.2f},{:.2f}]",
                         f.raw_name, to_string(f.easing), index, centre.x, centre.y, centre.z, half.x, half.y, half.z);
        system.markers.push_back(Marker{f.raw_name, f.easing, f.box, index, is_default ? 1.0f : 0.0f, -1});
        if (is_default) default_index = index;
        // The marker is a placeholder and leaves the map once its data is copied. The check passes
        // over handles that an earlier removal has already made invalid.
        if (graph.is_valid_handle(f.node)) graph.remove_node(f.node);
    }
    // 10: the default probe first.
    scene.active_hdri_probes = {default_index, default_index};
    scene.hdri_probe_blend = 0.0f;
    return system;
}

// Replaces cube maps in place after new faces are written. Marker boxes, easings and indices stay
// as load made them, so a moved marker needs a full load.
void reload_cubemaps(std::span<const Marker> markers, std::vector<TextureHandle>& probes,
                     const std::filesystem::path& map_folder) {
    for (const Marker& m : markers) {
        // The false flag makes the files be looked up again, so a marker that was gray at load now
        // gets its captured faces.
        auto cube = build_cube(faces_from_disk(map_folder, m.raw_name, false));
        if (!cube) {
            if (cube.error().empty())
                quarn::stop(fmt::format("FATAL: hdri marker '{}': SkyBox produced no cubemap on reload", m.raw_name));
            quarn::stop(fmt::format("FATAL: hdri marker '{}': SkyBoxBuilder::build failed during reload: {}", m.raw_name,
                                    cube.error()));
        }
        // Guards the write below when the markers and the probe list do not come from the same
        // load.
        if (m.probe_index >= probes.size())
            quarn::stop(fmt::format("FATAL: hdri marker '{}': probe_index {} out of bounds (scene has {} probes)",
                                    m.raw_name, m.probe_index, probes.size()));
        probes[m.probe_index] = std::move(*cube);
        quarn::log::info(LOG_HDRI_PROBES, "HDRI: reloaded '{}' from disk (probe_index={})", m.raw_name, m.probe_index);
    }
}

}  // namespace client::hdri_probes
