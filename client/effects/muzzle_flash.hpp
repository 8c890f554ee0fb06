#pragma once
// A shot's muzzle flash: an emissive two-layer mesh of thin pyramids and a
// short-range point light, all drawn from one seed.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/mesh/vertex.hpp"
#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class Graph;
class Node;
class MaterialAsset;
class TextureAsset;
struct TriangleDefinition;
}  // namespace quarn

namespace client {

namespace emission_mask {
// The 1×1 white mask every emissive effect multiplies its strength with.
quarn::ResourceHandle<quarn::TextureAsset> build_white_emission_texture();
}  // namespace emission_mask

namespace muzzle_flash {

// Appends one thin three-sided pyramid from the origin along `direction`
// (unit length): 4 vertices, 4 triangles.
void push_spike(std::vector<quarn::StaticVertex>& vertices, std::vector<quarn::TriangleDefinition>& triangles,
                glm::vec3 direction, float length, float width, float twist);

// Bytes of an HSV colour (hue in degrees), channels truncated.
quarn::Color hsv_to_rgba8(float hue, float saturation, float value);

quarn::ResourceHandle<quarn::MaterialAsset> build_flash_material(quarn::Color colour, glm::vec3 emission_strength,
                                                                 quarn::ResourceHandle<quarn::TextureAsset> emission_mask);

// Adds the "MuzzleFlash" mesh node: petal surface first, then the core.
quarn::PoolHandle<quarn::Node> build_flash_mesh(quarn::Graph& graph, glm::vec3 position, glm::vec3 direction,
                                                float length_scale, float width_scale,
                                                quarn::ResourceHandle<quarn::TextureAsset> emission_mask,
                                                std::uint32_t seed);

}  // namespace muzzle_flash

namespace game_combat {
// The flash's point light.
quarn::PoolHandle<quarn::Node> create_muzzle_flash_effect(quarn::Graph& graph, glm::vec3 position);
}  // namespace game_combat

}  // namespace client
