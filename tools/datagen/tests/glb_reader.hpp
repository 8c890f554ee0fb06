#pragma once
// Reads generated glTF files for the tests: accessor data, node lookups and
// the node transforms of a model posed by one of its animations.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include "tools/datagen/gltf/tiny_gltf.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace datagen::test {

// The file under data/ (the tests run beside the generated data folder),
// loaded once per test run. Fails the calling test when it cannot be read.
const tinygltf::Model& data_file(const std::string& relative_path);

// Accessor contents, each component converted to float (normalised integers
// are not rescaled; the generated files use them only for joint indices).
std::vector<float> read_components(const tinygltf::Model& m, int accessor);
std::vector<glm::vec2> read_vec2(const tinygltf::Model& m, int accessor);
std::vector<glm::vec3> read_vec3(const tinygltf::Model& m, int accessor);
std::vector<glm::vec4> read_vec4(const tinygltf::Model& m, int accessor);
std::vector<glm::mat4> read_mat4(const tinygltf::Model& m, int accessor);
std::vector<std::uint32_t> read_indices(const tinygltf::Model& m, int accessor);

int find_node(const tinygltf::Model& m, std::string_view name);  // -1 when absent
std::vector<int> node_parents(const tinygltf::Model& m);         // -1 for roots
const tinygltf::Animation* find_animation(const tinygltf::Model& m, std::string_view name);
float animation_end(const tinygltf::Model& m, const tinygltf::Animation& a);

// Local transform of a node, with an animation's value at time t where it
// keys the node (linear keys, rotations normalised after blending).
glm::mat4 local_transform(const tinygltf::Model& m, int node, const tinygltf::Animation* a = nullptr, float t = 0.0f);
// Model-space transform of every node.
std::vector<glm::mat4> world_transforms(const tinygltf::Model& m, const tinygltf::Animation* a = nullptr, float t = 0.0f);

inline glm::vec3 origin_of(const glm::mat4& m) { return glm::vec3(m[3]); }

std::string lower(std::string_view s);

}  // namespace datagen::test
