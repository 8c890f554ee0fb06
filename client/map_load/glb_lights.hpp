#pragma once
// The map's punctual lights, read again from its glTF document (the map
// loader instantiates meshes only), and the sun chosen among them.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace tinygltf {
class Model;
}

namespace client::glb_lights {

enum class LightKind { Directional, Point, Spot };

inline constexpr float kDefaultSunAngle = 0.00918f;
inline constexpr float kMaxRange = 15.0f;

struct LightInfo {
    std::string name;
    LightKind kind = LightKind::Point;
    float inner_cone_angle = 0.0f;
    float outer_cone_angle = 0.0f;
    glm::vec3 position{0.0f};
    glm::vec3 direction{0.0f, -1.0f, 0.0f};
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    float range = kMaxRange;
    float sun_angle = kDefaultSunAngle;
};

// The sun handed to the sun step.
struct SunConfig {
    glm::vec3 direction{0.0f, -1.0f, 0.0f};
    std::array<std::uint8_t, 3> color{};
    float intensity = 0.0f;
};

// One node and, recursively, its children; appends its light.
void walk(const tinygltf::Model& document, int node, const glm::mat4& parent, std::vector<LightInfo>& lights);

// Every light of every scene, depth first; the reason when the bytes are
// not a valid glTF document.
std::expected<std::vector<LightInfo>, std::string> read_lights(std::span<const std::uint8_t> bytes);

// The lights of the map file; none (with a warning) when it cannot be read.
std::vector<LightInfo> read_map_lights(const std::string& map_path);

// The first directional light as the sun; later ones are warned about.
std::optional<SunConfig> choose_sun(std::span<const LightInfo> lights);

// Each channel clamped to [0, 1], times 255, truncated.
std::array<std::uint8_t, 3> color_bytes(glm::vec3 color);

}  // namespace client::glb_lights
