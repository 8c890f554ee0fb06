#pragma once
// A small writer of binary glTF documents. It keeps the glTF library out of
// every other header: generators describe materials, meshes, nodes, skins and
// animations here and get the finished GLB bytes.
#include "tools/datagen/geometry/mesh_data.hpp"

#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace datagen {

enum class TextureWrap { Repeat, ClampToEdge };

struct MaterialDesc {
    std::string name{};
    glm::vec4 base_color{1, 1, 1, 1};
    std::optional<int> base_color_texture{};
    std::optional<int> normal_texture{};
    float metallic = 0.0f;
    float roughness = 0.8f;
    bool alpha_blend = false;
    bool double_sided = false;
};

struct PrimitiveDesc {
    const MeshData* geometry = nullptr;
    int material = -1;
};

struct NodeDesc {
    NodeDesc() = default;
    explicit NodeDesc(std::string node_name) : name(std::move(node_name)) {}

    std::string name;
    glm::vec3 translation{0};
    glm::quat rotation{1, 0, 0, 0};
    glm::vec3 scale{1};
    std::optional<int> mesh;
    std::optional<int> skin;
    // A punctual light of the document.
    std::optional<int> light;
    // The node's "extras", as JSON text.
    std::optional<std::string> extras_json;
};

// A punctual light; the glTF defaults where left out.
struct LightDesc {
    std::string name{};
    enum class Type { Directional, Point, Spot } type = Type::Point;
    glm::vec3 color{1};
    float intensity = 1.0f;
    std::optional<float> range{};
    float inner_cone_angle = 0.0f;
    float outer_cone_angle = 0.7853982f;
};

// One keyed property of one node. Rotations are (x, y, z, w) per key,
// translations (x, y, z).
struct AnimationChannelDesc {
    int node = -1;
    enum class Path { Translation, Rotation } path = Path::Rotation;
    std::vector<glm::vec3> translations;
    std::vector<glm::quat> rotations;
};

struct AnimationDesc {
    std::string name;
    std::vector<float> times;  // shared by every channel, ascending
    std::vector<AnimationChannelDesc> channels;
};

class GltfDocument {
public:
    GltfDocument();
    ~GltfDocument();
    GltfDocument(const GltfDocument&) = delete;
    GltfDocument& operator=(const GltfDocument&) = delete;

    // An embedded PNG image with its sampler; returns the texture index.
    int add_png_texture(const std::string& name, const std::vector<std::uint8_t>& png, TextureWrap wrap);
    int add_material(const MaterialDesc& material);
    // Every primitive must name a material.
    int add_mesh(const std::string& name, const std::vector<PrimitiveDesc>& primitives);
    int add_node(const NodeDesc& node);
    int add_light(const LightDesc& light);
    void add_child(int parent, int child);
    // Nodes without a parent that the scene lists.
    void add_scene_root(int node);
    int add_skin(const std::string& name, const std::vector<int>& joints,
                 const std::vector<glm::mat4>& inverse_bind_matrices, int skeleton_root);
    void add_animation(const AnimationDesc& animation);

    std::vector<std::uint8_t> to_glb() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace datagen
