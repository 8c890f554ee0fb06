#pragma once
// The standard vertex records, laid out exactly as their layouts in
// vertex_buffer.hpp describe them, and the bare position the collider code
// merges. Equality compares the numbers (0.0 == -0.0, NaN equals nothing).
#include <array>
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace quarn {

struct StaticVertex {
    glm::vec3 position{0.0f};
    glm::vec2 tex_coord{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec4 tangent{0.0f};
    glm::vec2 second_tex_coord{0.0f};

    bool operator==(const StaticVertex&) const = default;
};
static_assert(sizeof(StaticVertex) == 56);

struct AnimatedVertex {
    glm::vec3 position{0.0f};
    glm::vec2 tex_coord{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec4 tangent{0.0f};
    glm::vec4 bone_weights{0.0f};
    std::array<std::uint8_t, 4> bone_indices{};

    bool operator==(const AnimatedVertex&) const = default;
};
static_assert(sizeof(AnimatedVertex) == 68);

struct RawVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    bool operator==(const RawVertex&) const = default;
};
static_assert(sizeof(RawVertex) == 12);

}  // namespace quarn
