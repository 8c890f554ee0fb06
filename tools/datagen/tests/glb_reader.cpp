/*
 * Decodes glTF accessors into plain vectors and computes node matrices, at rest or at one moment
 * of an animation. The typed readers all go through read_components, which flattens an accessor to
 * floats. world_transforms asks local_transform for each node's matrix, where sampled animation
 * values replace the node's own, and multiplies the results down the parent chain. Loaded models
 * stay in one cache, so the references handed out hold until the program ends.
 */
#include "tools/datagen/tests/glb_reader.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>

namespace datagen::test {

const tinygltf::Model& data_file(const std::string& relative_path) {
    static std::map<std::string, std::unique_ptr<tinygltf::Model>> cache;
    auto it = cache.find(relative_path);
    if (it != cache.end()) return *it->second;
    auto model = std::make_unique<tinygltf::Model>();
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    const bool ok = loader.LoadBinaryFromFile(model.get(), &err, &warn, "data/" + relative_path);
    EXPECT_TRUE(ok) << relative_path << ": " << err;
    EXPECT_TRUE(warn.empty()) << relative_path << ": " << warn;
    return *cache.emplace(relative_path, std::move(model)).first->second;
}

std::vector<float> read_components(const tinygltf::Model& m, int index) {
    const auto& a = m.accessors.at(index);
    const auto& view = m.bufferViews.at(a.bufferView);
    const auto& data = m.buffers.at(view.buffer).data;
    const int n = tinygltf::GetNumComponentsInType(a.type);
    const int size = tinygltf::GetComponentSizeInBytes(a.componentType);
    // A byteStride of zero means tightly packed elements, so three floats lie 12 bytes apart.
    // Interleaved data has a larger stride, which is why elements advance by stride and components
    // by size.
    const std::size_t stride = view.byteStride ? view.byteStride : static_cast<std::size_t>(n * size);
    std::vector<float> out;
    out.reserve(a.count * n);
    for (std::size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = data.data() + view.byteOffset + a.byteOffset + i * stride;
        for (int c = 0; c < n; ++c, p += size) {
            switch (a.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                    float f;
                    // The bytes are copied out because p need not be aligned for a float; the
                    // integer cases do the same.
                    std::memcpy(&f, p, 4);
                    out.push_back(f);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out.push_back(*p); break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t v;
                    std::memcpy(&v, p, 2);
                    out.push_back(v);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                    std::uint32_t v;
                    std::memcpy(&v, p, 4);
                    out.push_back(static_cast<float>(v));
                    break;
                }
                default: ADD_FAILURE() << "unexpected component type " << a.componentType;
            }
        }
    }
    return out;
}

// Groups the flat floats N at a time: with N = 3, element 2 takes flat[6] to flat[8]. N has to
// match the accessor's component count, or neighbouring elements get mixed.
template <int N, class V>
static std::vector<V> gather(const tinygltf::Model& m, int index) {
    const auto flat = read_components(m, index);
    std::vector<V> out(flat.size() / N);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c = 0; c < N; ++c) out[i][c] = flat[i * N + c];
    return out;
}

std::vector<glm::vec2> read_vec2(const tinygltf::Model& m, int a) { return gather<2, glm::vec2>(m, a); }
std::vector<glm::vec3> read_vec3(const tinygltf::Model& m, int a) { return gather<3, glm::vec3>(m, a); }
std::vector<glm::vec4> read_vec4(const tinygltf::Model& m, int a) { return gather<4, glm::vec4>(m, a); }

// glTF and glm both store matrices column by column, so the value at offset 13 lands in column 3,
// row 1, the y translation.
std::vector<glm::mat4> read_mat4(const tinygltf::Model& m, int a) {
    const auto flat = read_components(m, a);
    std::vector<glm::mat4> out(flat.size() / 16);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) out[i][c][r] = flat[i * 16 + c * 4 + r];
    return out;
}

// Indices pass through float and back, which is exact up to 16,777,216.
std::vector<std::uint32_t> read_indices(const tinygltf::Model& m, int a) {
    const auto flat = read_components(m, a);
    return {flat.begin(), flat.end()};
}

int find_node(const tinygltf::Model& m, std::string_view name) {
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].name == name) return static_cast<int>(i);
    return -1;
}

// glTF stores only child lists, so they are inverted here. The at() call throws on a child index
// outside the node list.
std::vector<int> node_parents(const tinygltf::Model& m) {
    std::vector<int> parent(m.nodes.size(), -1);
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        for (int c : m.nodes[i].children) parent.at(c) = static_cast<int>(i);
    return parent;
}

const tinygltf::Animation* find_animation(const tinygltf::Model& m, std::string_view name) {
    for (const auto& a : m.animations)
        if (a.name == name) return &a;
    return nullptr;
}

// Takes the largest stated maximum among the samplers' key times instead of reading the keys. The
// result stays 0 when no sampler input states one.
float animation_end(const tinygltf::Model& m, const tinygltf::Animation& a) {
    float end = 0.0f;
    for (const auto& s : a.samplers) {
        const auto& input = m.accessors.at(s.input);
        if (!input.maxValues.empty()) end = std::max(end, static_cast<float>(input.maxValues[0]));
    }
    return end;
}

namespace glb_reader {

// Value of one channel at time t, linear between keys.
glm::vec4 sample(const tinygltf::Model& m, const tinygltf::AnimationSampler& s, int components, float t) {
    const auto times = read_components(m, s.input);
    const auto values = read_components(m, s.output);
    auto key = [&](std::size_t k) {
        glm::vec4 v(0);
        for (int c = 0; c < components; ++c) v[c] = values[k * components + c];
        return v;
    };
    // Before the first key its value holds, and after the last key the last value does. There has
    // to be at least one key, since front() is read unchecked.
    if (t <= times.front()) return key(0);
    for (std::size_t k = 1; k < times.size(); ++k) {
        if (t <= times[k]) {
            // Earlier rounds and the check above guarantee t > times[k - 1], so the divisor is
            // positive. Keys at 1.0 and 1.5 with t = 1.125 give u = 0.25.
            const float u = (t - times[k - 1]) / (times[k] - times[k - 1]);
            glm::vec4 a = key(k - 1), b = key(k);
            // A quaternion and its negative are the same rotation. Flipping b when the two point
            // apart makes the blend take the shorter way round; four components are taken to mean
            // a rotation.
            if (components == 4 && glm::dot(a, b) < 0.0f) b = -b;
            return a + (b - a) * u;
        }
    }
    return key(times.size() - 1);
}

}  // namespace glb_reader

using glb_reader::sample;

glm::mat4 local_transform(const tinygltf::Model& m, int node, const tinygltf::Animation* a, float t) {
    const auto& n = m.nodes.at(node);
    glm::vec3 tr(0), sc(1);
    glm::quat rot(1, 0, 0, 0);
    if (n.translation.size() == 3) tr = {n.translation[0], n.translation[1], n.translation[2]};
    // glm::quat takes w first while glTF stores x, y, z, w, so element 3 goes in front.
    if (n.rotation.size() == 4)
        rot = glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                        static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2]));
    if (n.scale.size() == 3) sc = {n.scale[0], n.scale[1], n.scale[2]};
    // A keyed translation or rotation replaces the node's own value and is not added to it.
    // Whatever the animation does not key keeps its rest value.
    if (a) {
        for (const auto& ch : a->channels) {
            if (ch.target_node != node) continue;
            const auto& s = a->samplers.at(ch.sampler);
            if (ch.target_path == "translation") tr = glm::vec3(sample(m, s, 3, t));
            if (ch.target_path == "rotation") {
                // A linear blend of two unit quaternions is shorter than 1, and mat4_cast expects
                // unit length.
                const glm::vec4 q = glm::normalize(sample(m, s, 4, t));
                rot = glm::quat(q.w, q.x, q.y, q.z);
            }
        }
    }
    // Points are scaled first, then rotated, then moved, the order glTF prescribes.
    return glm::translate(glm::mat4(1.0f), tr) * glm::mat4_cast(rot) * glm::scale(glm::mat4(1.0f), sc);
}

std::vector<glm::mat4> world_transforms(const tinygltf::Model& m, const tinygltf::Animation* a, float t) {
    const auto parent = node_parents(m);
    std::vector<glm::mat4> world(m.nodes.size());
    std::vector<bool> done(m.nodes.size(), false);
    // Parents may follow their children in the node list: resolve by chains.
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
        // Collects the node and its unresolved ancestors, then walks them backwards so that each
        // parent's matrix is ready before its child needs it. If node 5 hangs under 2 and 2 under
        // root 0, the chain is 5, 2, 0 and is resolved as 0, 2, 5. Stopping at a done node means
        // each matrix is computed once.
        std::vector<int> chain;
        for (int n = static_cast<int>(i); n >= 0 && !done[n]; n = parent[n]) chain.push_back(n);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const int n = *it;
            const glm::mat4 local = local_transform(m, n, a, t);
            world[n] = parent[n] < 0 ? local : world[parent[n]] * local;
            done[n] = true;
        }
    }
    return world;
}

std::string lower(std::string_view s) {
    std::string r(s);
    // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast.
    for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

}  // namespace datagen::test
