#pragma once
// One-shot particle bursts of the explosions: a sphere emitter that spends
// its whole budget once, on a soft puff material.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include <glm/vec3.hpp>

#include "engine/scene/particle_system/rng.hpp"
#include "foundation/math/color.hpp"
#include "foundation/math/color_gradient.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class Graph;
class Node;
class MaterialAsset;
}  // namespace quarn

namespace client::particle_burst {

struct Burst {
    std::uint32_t max_particles;
    std::uint32_t rate;
    quarn::NumericRange lifetime, size, size_modifier, x_velocity, y_velocity, z_velocity, rotation_speed, rotation;
    float radius;
};

// A new material on the standard particle shader with a new puff texture.
quarn::ResourceHandle<quarn::MaterialAsset> puff_material();

quarn::ColorGradient gradient(std::initializer_list<std::pair<float, quarn::Color>> points);

// A named system at `at`; no acceleration keeps the builder's gravity.
quarn::PoolHandle<quarn::Node> build(quarn::Graph& graph, std::string_view name, glm::vec3 at,
                                     const quarn::ResourceHandle<quarn::MaterialAsset>& material,
                                     std::optional<glm::vec3> acceleration, quarn::ColorGradient colours,
                                     const Burst& burst);

}  // namespace client::particle_burst
