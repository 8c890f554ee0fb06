#pragma once
// The visible body of a smoke cloud: a two-sided core sphere and puffs on
// its surface in three slowly turning groups. The puffs depend only on the
// centre, so every client builds the same cloud.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "client/presentation/effects_types.hpp"
#include "engine/scene/mesh/triangle_buffer.hpp"
#include "engine/scene/mesh/vertex.hpp"
#include "foundation/math/color.hpp"

namespace quarn {
class Graph;
}

namespace client::smoke_volume {

// One linear congruential step read as a fraction.
struct Lcg {
    std::uint32_t multiplier;
    std::uint32_t increment;
};
inline constexpr Lcg LCG_A{1664525u, 1013904223u};
inline constexpr Lcg LCG_B{389569705u, 1196435762u};
inline constexpr Lcg LCG_D{2940799637u, 3519870697u};

// The starting state from the centre's bit patterns.
std::uint32_t seed_of(glm::vec3 centre);
// In [0, 1); the state itself is not advanced.
float unit_draw(std::uint32_t state, Lcg lcg);

// A puff's (or inner shell's) tangent for the unit direction v.
glm::vec3 tangent_of(glm::vec3 v);

inline constexpr std::uint32_t PUFF_VERTICES = 81;
inline constexpr std::uint32_t PUFF_TRIANGLES = 112;

struct Puff {
    glm::vec3 centre;
    float size;
};
// The puffs of the three groups as `build` lays them out about the origin.
std::array<std::vector<Puff>, 3> puff_groups(glm::vec3 centre, float radius, std::uint32_t puff_count);

struct PuffGeometry {
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
};
// One group's puffs, each the template's sphere. With drop_covered, the
// triangles wholly inside another puff of the group are left out (and the
// vertices only they use): no camera outside the puffs can see them.
PuffGeometry group_geometry(std::span<const Puff> puffs, bool drop_covered);

// Nodes: the core; rotors: the three puff groups; materials: puff, then core.
SmokeVolume build(quarn::Graph& graph, glm::vec3 centre, float radius, quarn::Color puff_colour,
                  quarn::Color core_colour, std::uint32_t puff_count);

}  // namespace client::smoke_volume
