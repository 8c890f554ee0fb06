/*
 * Turns the bytes of a glTF file into a flat list of lights in world space and picks the sun from
 * it. read_map_lights loads the file and hands its bytes to read_lights, which parses them and
 * starts walk at the root nodes of each scene; walk multiplies the matrices down the tree and
 * appends one LightInfo per light-bearing node. A failure travels up as the error of a
 * std::expected until read_map_lights logs it and goes on with an empty list. choose_sun depends
 * on the order walk produced.
 */
#include "client/map_load/glb_lights.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "engine/resource/gltf/document.hpp"
#include "foundation/log/log.hpp"

namespace client::glb_lights {
namespace {

constexpr std::string_view LOG_GLB_LIGHTS_TARGET = "client::glb_lights";
constexpr std::string_view MAP_TARGET = "client::game_map_load";

// tinygltf leaves the vectors of absent members empty, so their sizes tell whether the node has a
// full matrix or separate parts. A missing part falls back to no translation, no rotation or unit
// scale.
glm::mat4 local_matrix(const tinygltf::Node& n) {
    if (n.matrix.size() == 16) {
        glm::mat4 m;
        // glTF and glm both store matrices column by column, so the values copy across without a
        // transpose.
        for (int i = 0; i < 16; ++i) glm::value_ptr(m)[i] = float(n.matrix[std::size_t(i)]);
        return m;
    }
    glm::vec3 t(0.0f), s(1.0f);
    glm::quat r(1, 0, 0, 0);
    if (n.translation.size() == 3) t = {float(n.translation[0]), float(n.translation[1]), float(n.translation[2])};
    // glTF orders a quaternion x, y, z, w while this constructor takes w first, hence index 3
    // leads.
    if (n.rotation.size() == 4)
        r = glm::quat(float(n.rotation[3]), float(n.rotation[0]), float(n.rotation[1]), float(n.rotation[2]));
    if (n.scale.size() == 3) s = {float(n.scale[0]), float(n.scale[1]), float(n.scale[2])};
    glm::mat4 m = glm::mat4_cast(r);
    // Scaling the columns of the rotation gives R * S, and the translation in column 3 makes it T
    // * R * S. Unrotated, with scale 2 and translation 5 on x, a local x of 1 lands at 7.
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = glm::vec4(t, 1.0f);
    return m;
}

float sun_angle_of(const std::string& extras) {
    if (extras.empty()) return kDefaultSunAngle;
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const auto json = nlohmann::json::parse(extras, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return kDefaultSunAngle;
    const auto it = json.find("sun_angle");
    if (it == json.end() || !it->is_number()) return kDefaultSunAngle;
    return it->get<float>();
}

LightKind kind_of(const std::string& type) {
    if (type == "directional") return LightKind::Directional;
    if (type == "spot") return LightKind::Spot;
    return LightKind::Point;
}

}  // namespace

void walk(const tinygltf::Model& document, int node, const glm::mat4& parent, std::vector<LightInfo>& lights) {
    const tinygltf::Node& n = document.nodes[std::size_t(node)];
    const glm::mat4 world = parent * local_matrix(n);
    if (auto ext = n.extensions.find("KHR_lights_punctual"); ext != n.extensions.end()) {
        // The node's extension holds just an index into the document-wide light table. Several
        // nodes may share one entry and still yield separate lights, each with its own position.
        const tinygltf::Light& l = document.lights[std::size_t(ext->second.Get("light").GetNumberAsInt())];
        LightInfo info;
        info.name = n.name.empty() ? "<unnamed>" : n.name;
        info.kind = kind_of(l.type);
        info.inner_cone_angle = float(l.spot.innerConeAngle);
        info.outer_cone_angle = float(l.spot.outerConeAngle);
        glm::vec4 p = world * glm::vec4(0, 0, 0, 1);
        if (p.w != 0.0f) p /= p.w;
        info.position = glm::vec3(p);
        // Punctual lights shine along the node's local -Z. The w of 0 keeps the translation out,
        // and the division by the length removes inherited scale; a vector collapsed by zero scale
        // falls back to straight down.
        const glm::vec3 d(world * glm::vec4(0, 0, -1, 0));
        const float len = glm::length(d);
        info.direction = len > 1e-6f ? d / len : glm::vec3(0, -1, 0);
        if (l.color.size() == 3) info.color = {float(l.color[0]), float(l.color[1]), float(l.color[2])};
        // The intensity stays in the document's unit here. The range ends at 15 both when absent
        // (100, then cut) and when stated as 40, while 8 stays 8.
        info.intensity = float(l.intensity);
        // The reader keeps an absent range as 0 (glTF ranges are positive).
        info.range = std::min(l.range > 0.0 ? float(l.range) : 100.0f, kMaxRange);
        info.sun_angle = sun_angle_of(n.extras_json_string);
        lights.push_back(std::move(info));
    }
    for (int child : n.children) walk(document, child, world, lights);
}

std::expected<std::vector<LightInfo>, std::string> read_lights(std::span<const std::uint8_t> bytes) {
    auto parsed = quarn::parse_gltf(bytes);
    if (!parsed) return std::unexpected(parsed.error().text);
    const tinygltf::Model& model = parsed->document.model();
    std::vector<LightInfo> lights;
    for (const tinygltf::Scene& scene : model.scenes)
        for (int root : scene.nodes) walk(model, root, glm::mat4(1.0f), lights);
    return lights;
}

std::vector<LightInfo> read_map_lights(const std::string& map_path) {
    // Starting as an error sends a file that does not open down the same warning path as a failed
    // parse.
    std::expected<std::vector<LightInfo>, std::string> lights = std::unexpected(std::string("cannot open the file"));
    if (std::ifstream in(map_path, std::ios::binary); in) {
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        lights = read_lights(bytes);
    }
    if (!lights) {
        quarn::log::warn(LOG_GLB_LIGHTS_TARGET, "[GLB-LIGHTS] failed to re-open {} for light extraction: {}", map_path, lights.error());
        // The empty list makes the dereferences below valid after a failure too.
        lights = std::vector<LightInfo>{};
    }
    quarn::log::info(MAP_TARGET, "[MAP] {} KHR_lights_punctual lights found in {}", lights->size(), map_path);
    return std::move(*lights);
}

std::array<std::uint8_t, 3> color_bytes(glm::vec3 color) {
    std::array<std::uint8_t, 3> out{};
    for (int i = 0; i < 3; ++i) {
        // The fraction is dropped, so 0.5 gives 127.5 and is stored as 127.
        const float c = std::clamp(std::clamp(color[i], 0.0f, 1.0f) * 255.0f, 0.0f, 255.0f);
        out[std::size_t(i)] = std::uint8_t(c);
    }
    return out;
}

std::optional<SunConfig> choose_sun(std::span<const LightInfo> lights) {
    std::optional<SunConfig> sun;
    for (const LightInfo& l : lights) {
        if (l.kind != LightKind::Directional) continue;
        if (sun) {
            quarn::log::warn(MAP_TARGET, "[MAP] multiple directional lights in GLB; keeping the first, ignoring '{}'",
                             l.name);
            continue;
        }
        // Divided by 683 without the 4 pi that lamps get: 1366 becomes 2. The sun angle goes into
        // the log line but not into SunConfig.
        sun = SunConfig{l.direction, color_bytes(l.color), l.intensity / 683.0f};
        quarn::log::info(MAP_TARGET,
                         "[MAP] sun (directional '{}'): dir=({:.3f},{:.3f},{:.3f}) color=({:.2f},{:.2f},{:.2f}) "
                         "intensity={:.2f} angle={:.4f} rad",
                         l.name, l.direction.x, l.direction.y, l.direction.z, l.color.r, l.color.g, l.color.b,
                         l.intensity, l.sun_angle);
    }
    return sun;
}

}  // namespace client::glb_lights
