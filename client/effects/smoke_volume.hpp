#pragma once
// The visible body of a smoke cloud: a two-sided core sphere and puffs on
// its surface in three slowly turning groups. The puffs depend only on the
// centre, so every client builds the same cloud.
#include <cstdint>

#include <glm/vec3.hpp>

#include "client/presentation/effects_types.hpp"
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
inline constexpr std::uint32_t PUFF_TRIANGLES = 128;

// Nodes: the core; rotors: the three puff groups; materials: puff, then core.
SmokeVolume build(quarn::Graph& graph, glm::vec3 centre, float radius, quarn::Color puff_colour,
                  quarn::Color core_colour, std::uint32_t puff_count);

}  // namespace client::smoke_volume
