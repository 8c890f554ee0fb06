/*
 * Grows and edits a triangle mesh while keeping its per-vertex arrays the same length, with joints
 * and weights joining them once the mesh is skinned. Vertices come first, and triangles then refer
 * to them by the index add_vertex returns.
 */
#include "tools/datagen/geometry/mesh_data.hpp"

#include <glm/gtc/matrix_inverse.hpp>

#include <utility>

namespace datagen {

std::uint32_t MeshData::add_vertex(glm::vec3 position, glm::vec3 normal, glm::vec2 uv) {
    positions.push_back(position);
    normals.push_back(normal);
    uvs.push_back(uv);
    if (skinned()) {
        joints.push_back({0, 0, 0, 0});
        weights.push_back({1, 0, 0, 0});
    }
    return static_cast<std::uint32_t>(positions.size() - 1);
}

void MeshData::add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, glm::vec3 outward) {
    const glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
    // The cross product follows the winding, so a negative dot means the triangle faces away and
    // two corners trade places. At exactly 0 the given order stays.
    if (glm::dot(n, outward) < 0.0f) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
}

void MeshData::add_quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, glm::vec3 outward) {
    add_triangle(a, b, c, outward);
    add_triangle(a, c, d, outward);
}

void MeshData::make_skinned() {
    skinned_ = true;
    // resize fills only the missing tail, so influences already set survive a second call.
    joints.resize(positions.size(), Joints{0, 0, 0, 0});
    weights.resize(positions.size(), glm::vec4(1, 0, 0, 0));
}

// The other mesh must not be this one, since a vector cannot insert its own range. base is taken
// before the vertices arrive: with 4 present, index 2 of the other becomes 6.
void MeshData::append(const MeshData& other) {
    const auto base = vertex_count();
    // Geometry without influences joins a skinned mesh bound to joint 0.
    if (other.skinned()) make_skinned();
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
    if (skinned()) {
        if (other.skinned()) {
            joints.insert(joints.end(), other.joints.begin(), other.joints.end());
            weights.insert(weights.end(), other.weights.begin(), other.weights.end());
        } else {
            make_skinned();
        }
    }
    for (auto i : other.indices) indices.push_back(base + i);
}

void MeshData::bind_all(std::uint8_t joint) {
    skinned_ = true;
    joints.assign(positions.size(), Joints{joint, 0, 0, 0});
    weights.assign(positions.size(), glm::vec4(1, 0, 0, 0));
}

void MeshData::transform(const glm::mat4& m) {
    // The inverse transpose keeps normals perpendicular under uneven scaling; it needs an
    // invertible matrix.
    const glm::mat3 normal_matrix = glm::inverseTranspose(glm::mat3(m));
    for (auto& p : positions) p = glm::vec3(m * glm::vec4(p, 1.0f));
    for (auto& n : normals) n = glm::normalize(normal_matrix * n);
    // A mirroring matrix turns the winding inside out, so two corners of each triangle are swapped
    // back.
    if (glm::determinant(glm::mat3(m)) < 0.0f) {
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
    }
}

}  // namespace datagen
