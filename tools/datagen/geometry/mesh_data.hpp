#pragma once
// Triangle geometry as the generators build it: one vertex list with optional
// skinning, indexed triangles, normals pointing out of the solid.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace datagen {

using Joints = std::array<std::uint8_t, 4>;

struct MeshData {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    // Per vertex when skinned, empty otherwise.
    std::vector<Joints> joints;
    std::vector<glm::vec4> weights;
    std::vector<std::uint32_t> indices;

    std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(positions.size()); }
    bool skinned() const { return skinned_; }
    // From now on vertices carry influences; existing ones get joint 0.
    void make_skinned();

    std::uint32_t add_vertex(glm::vec3 position, glm::vec3 normal, glm::vec2 uv);
    // Adds the triangle wound so that its face normal agrees with `outward`.
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, glm::vec3 outward);
    // Quad a-b-c-d (in either winding), split along a-c.
    void add_quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, glm::vec3 outward);
    void append(const MeshData& other);
    // Gives every vertex the same single influence.
    void bind_all(std::uint8_t joint);
    // Moves, turns and scales the geometry (normals follow).
    void transform(const glm::mat4& m);

private:
    bool skinned_ = false;
};

}  // namespace datagen
