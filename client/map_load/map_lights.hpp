#pragma once
// The map's sun node and its lamps, made from the punctual lights of the
// map document with the engine's intensity scale.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "client/map_load/glb_lights.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Graph;
class Node;
}

namespace client::map_lights {

// The sun the map ends up with.
struct Sun {
    glm::vec3 dir{0.0f, -1.0f, 0.0f};
    std::array<std::uint8_t, 3> color{252, 211, 192};
    float intensity = 2.0f;
    // The "SunLight" node, removed with the map.
    quarn::PoolHandle<quarn::Node> node;

    // Towards the sun, and its colour as the map materials take them.
    glm::vec3 material_direction() const { return -dir; }
    glm::vec3 material_color() const {
        return glm::vec3(color[0], color[1], color[2]) / 255.0f * intensity;
    }
};

// The shortest rotation turning +Y onto `t`; the identity when `t` is
// (anti)parallel to +Y or degenerate.
glm::quat up_to(glm::vec3 t);

// The rotation of a spot node so that its -Y shines along `direction`. A
// spot shining straight up gets a half turn about X.
glm::quat spot_rotation(glm::vec3 direction);

// Candela to the engine's intensity: cd * 4 pi / 683.
float runtime_intensity(float candela);

// Adds the "SunLight" node for the configured sun (or the default, with a
// warning); a degenerate direction stops the program.
Sun create_sun(quarn::Graph& graph, const std::optional<glb_lights::SunConfig>& config);

struct LampCounts {
    std::size_t points = 0;
    std::size_t spots = 0;
    std::vector<quarn::PoolHandle<quarn::Node>> nodes;
};

// A point or spot node for every such light, in order.
LampCounts create_lamps(quarn::Graph& graph, std::span<const glb_lights::LightInfo> lights);

}  // namespace client::map_lights
