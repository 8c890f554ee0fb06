#pragma once
// The burst of chips (or sparks) a bullet throws off the surface it hits.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "game/surface_material.hpp"

namespace quarn {
class Graph;
class Node;
class MaterialAsset;
class TextureAsset;
}  // namespace quarn

namespace client::impact_vfx {

struct ImpactStyle {
    std::uint32_t chip_count = 0;
    // Metres.
    float size_min = 0.0f, size_max = 0.0f;
    // m/s.
    float speed_min = 0.0f, speed_max = 0.0f;
    // Cosine of the widest launch angle from the normal.
    float min_cos = 0.0f;
    float gravity = 0.0f;
    // Seconds.
    float lifetime = 0.0f;
    quarn::Color color;
    glm::vec3 emission{0.0f};
    bool emissive = false;
};

const ImpactStyle& style_for(game::SurfaceMaterial material);

struct Chip {
    quarn::PoolHandle<quarn::Node> handle;
    glm::vec3 start_pos{0.0f};
    glm::vec3 prev_pos{0.0f};
    glm::vec3 velocity{0.0f};
    float size = 0.0f;
};

struct ImpactCluster {
    std::vector<Chip> chips;
    float elapsed = 0.0f;
    float lifetime = 0.0f;
    float gravity = 0.0f;
    // Shared by every chip of the burst.
    quarn::ResourceHandle<quarn::MaterialAsset> material;
    // The chips' colour after the sun test.
    quarn::Color base_color;
};

// `sun_direction` is the way sunlight travels; a shorter one than 1e-4
// skips the shade test.
ImpactCluster spawn(quarn::Graph& graph, glm::vec3 position, glm::vec3 normal, const ImpactStyle& style,
                    std::uint32_t seed, glm::vec3 sun_direction,
                    quarn::ResourceHandle<quarn::TextureAsset> emission_mask);

}  // namespace client::impact_vfx
