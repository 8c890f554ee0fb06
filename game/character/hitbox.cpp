#include "game/character/hitbox.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/log.hpp"

namespace game::character {
namespace {

using quarn::VertexAttribute;
using quarn::VertexAttributeDataType;
using quarn::VertexAttributeUsage;

constexpr std::string_view TARGET = "game::character::hitbox";

constexpr float kBroadBelow = 0.2f;
constexpr float kBroadAbove = 2.2f;
constexpr float kBroadRadius = 1.2f;
constexpr float kBroadRadius2 = 1.44f;
constexpr float kBroadMargin = 0.05f;
constexpr float kParallelEpsilon = 1e-8f;
constexpr float kDetEpsilon = 1e-7f;
constexpr float kMinHitDistance = 1e-5f;

bool crosses_sphere(glm::vec3 centre, glm::vec3 o, glm::vec3 d) {
    const glm::vec3 oc = o - centre;
    const float qa = glm::dot(d, d);
    const float qb = 2.0f * glm::dot(oc, d);
    const float qc = glm::dot(oc, oc) - kBroadRadius2;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    return (-qb - root) / (2.0f * qa) > 0.0f || (root - qb) / (2.0f * qa) > 0.0f;
}

// Scratch of the mesh pass, kept per thread for its capacity: a shot test
// runs for every rig on every shot.
struct MeshPassScratch {
    std::vector<NodeHandle> stack;
    std::vector<glm::mat4> matrices;
    std::vector<glm::vec3> positions;
};
MeshPassScratch& scratch() {
    thread_local MeshPassScratch s;
    return s;
}

template <class T>
T read_raw(const std::uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
}

glm::vec4 read_f32x4(const std::uint8_t* vertex, const VertexAttribute* a, glm::vec4 fallback) {
    if (!a) return fallback;
    glm::vec4 out(0.0f);
    for (int i = 0; i < std::min<int>(a->size, 4); ++i) out[i] = read_raw<float>(vertex + a->offset + 4 * i);
    return out;
}

std::array<std::uint32_t, 4> read_indices(const std::uint8_t* vertex, const VertexAttribute* a) {
    std::array<std::uint32_t, 4> out{};
    if (!a) return out;
    const std::uint8_t* at = vertex + a->offset;
    for (int i = 0; i < std::min<int>(a->size, 4); ++i) {
        switch (a->data_type) {
            case VertexAttributeDataType::U8: out[i] = at[i]; break;
            case VertexAttributeDataType::U16: out[i] = read_raw<std::uint16_t>(at + 2 * i); break;
            case VertexAttributeDataType::U32: out[i] = read_raw<std::uint32_t>(at + 4 * i); break;
            case VertexAttributeDataType::F32: out[i] = std::uint32_t(read_raw<float>(at + 4 * i)); break;
        }
    }
    return out;
}

glm::vec3 project(const glm::mat4& m, glm::vec3 p) {
    const glm::vec4 h = m * glm::vec4(p, 1.0f);
    // Bone matrices are affine: w is exactly 1 and the divisions would
    // change nothing.
    if (h.w == 1.0f) return glm::vec3(h);
    return h.w != 0.0f ? glm::vec3(h) / h.w : glm::vec3(h);
}

void skin_surface(const quarn::VertexBuffer& vb, const std::vector<glm::mat4>& matrices, bool skinned,
                  std::vector<glm::vec3>& out) {
    const VertexAttribute* pos = vb.attribute(VertexAttributeUsage::Position);
    const VertexAttribute* weights = vb.attribute(VertexAttributeUsage::BoneWeight);
    const VertexAttribute* indices = vb.attribute(VertexAttributeUsage::BoneIndices);
    const std::span<const std::uint8_t> raw = vb.raw_data();
    const std::size_t stride = vb.vertex_size();
    out.resize(vb.vertex_count());
    for (std::uint32_t v = 0; v < vb.vertex_count(); ++v) {
        const std::uint8_t* vertex = raw.data() + v * stride;
        const glm::vec3 p = pos ? glm::vec3(read_f32x4(vertex, pos, {})) : glm::vec3(0.0f);
        if (!skinned) {
            out[v] = project(matrices[0], p);
            continue;
        }
        const glm::vec4 w = read_f32x4(vertex, weights, {1.0f, 0.0f, 0.0f, 0.0f});
        const std::array<std::uint32_t, 4> idx = read_indices(vertex, indices);
        glm::vec3 sum(0.0f);
        for (int i = 0; i < 4; ++i)
            if (w[i] > 0.0f && idx[i] < matrices.size()) sum += w[i] * project(matrices[idx[i]], p);
        out[v] = sum;
    }
}

struct BestHit {
    bool found = false;
    float t = 0.0f;
};

void intersect_triangles(const quarn::TriangleBuffer& triangles, const std::vector<glm::vec3>& c, glm::vec3 o,
                         glm::vec3 d, float max_distance, BestHit& best) {
    const std::size_t n = c.size();
    for (const auto& tri : triangles.triangles()) {
        if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
        const glm::vec3 c0 = c[tri[0]];
        const glm::vec3 e1 = c[tri[1]] - c0;
        const glm::vec3 e2 = c[tri[2]] - c0;
        const glm::vec3 p = glm::cross(d, e2);
        const float det = glm::dot(e1, p);
        if (std::abs(det) < kDetEpsilon) continue;
        const float inv = 1.0f / det;
        const glm::vec3 s = o - c0;
        const float u = glm::dot(s, p) * inv;
        if (u < 0.0f || u > 1.0f) continue;
        const glm::vec3 q = glm::cross(s, e1);
        const float v = glm::dot(d, q) * inv;
        if (v < 0.0f || u + v > 1.0f) continue;
        const float t = glm::dot(e2, q) * inv;
        if (!(t > kMinHitDistance && t < max_distance)) continue;
        if (best.found && !(t < best.t)) continue;
        best = {true, t};
    }
}

void test_mesh(const quarn::Graph& graph, const quarn::Mesh& mesh, glm::vec3 o, glm::vec3 d, float max_distance,
               BestHit& best) {
    MeshPassScratch& s = scratch();
    for (const quarn::Surface& surface : mesh.surfaces()) {
        if (!*surface.data) continue;
        const auto data = (*surface.data).data();
        if (!data) continue;
        const std::vector<NodeHandle>& bones = *surface.bones;
        s.matrices.clear();
        if (bones.empty()) {
            s.matrices.push_back(mesh.base.global_transform());
        } else {
            for (const NodeHandle bone : bones) {
                const quarn::Node* node = graph.try_get(bone);
                s.matrices.push_back(node ? node->base().global_transform() * node->base().inv_bind_pose_transform()
                                          : glm::mat4(1.0f));
            }
        }
        skin_surface(data->vertex_buffer(), s.matrices, !bones.empty(), s.positions);
        intersect_triangles(data->geometry_buffer(), s.positions, o, d, max_distance, best);
    }
}

std::optional<Hitbox> nearest_zone(const quarn::Graph& graph, const std::vector<HitPrimitive>& primitives,
                                   glm::vec3 hit) {
    std::optional<Hitbox> zone;
    float best = 0.0f;
    for (const HitPrimitive& primitive : primitives) {
        const HitSphere* sphere = std::get_if<HitSphere>(&primitive);
        if (!sphere) continue;
        const quarn::Node* bone = graph.try_get(sphere->bone);
        if (!bone) continue;
        const glm::vec3 off = hit - bone->base().global_position();
        const float d2 = glm::dot(off, off);
        if (!zone || d2 < best) {
            zone = sphere->hitbox;
            best = d2;
        }
    }
    return zone;
}

}  // namespace

std::optional<RigHit> CharacterInstance::raycast_hitboxes(const quarn::Graph& graph, WorldPos origin,
                                                          WorldVec direction, float max_distance,
                                                          MeshScope scope) const {
    const quarn::Node* root_node = graph.try_get(root);
    if (!root_node) return std::nullopt;
    if (!hitbox::crosses_broad_capsule(root_node->base().global_position(), origin, direction)) return std::nullopt;

    MeshPassScratch& s = scratch();
    BestHit best;
    s.stack.assign(1, root);
    while (!s.stack.empty()) {
        const NodeHandle h = s.stack.back();
        s.stack.pop_back();
        if (scope == MeshScope::SkipWeapon && h == weapon && weapon.is_some()) continue;
        const quarn::Node* node = graph.try_get(h);
        if (!node) continue;
        const auto& children = node->base().children();
        s.stack.insert(s.stack.end(), children.begin(), children.end());
        if (const quarn::Mesh* mesh = node->cast<quarn::Mesh>()) test_mesh(graph, *mesh, origin, direction, max_distance, best);
    }
    if (!best.found) return std::nullopt;
    const glm::vec3 hit = glm::vec3(origin) + best.t * glm::vec3(direction);
    return RigHit{nearest_zone(graph, hit_primitives, hit).value_or(Hitbox::Chest), best.t};
}

namespace hitbox {

std::vector<HitPrimitive> build_hit_primitives(const quarn::Graph& graph, NodeHandle root) {
    std::vector<HitPrimitive> out;
    for (const HitBone& entry : kHitBones)
        if (const auto bone = CharacterInstance::find_bone(graph, root, entry.name))
            out.push_back(HitSphere{*bone, 0.0f, entry.hitbox});
    quarn::log::info(TARGET, "Built {} hit primitives for character", out.size());
    return out;
}

bool crosses_broad_capsule(glm::vec3 root_position, glm::vec3 o, glm::vec3 d) {
    const glm::vec3 a_end = root_position + glm::vec3(0.0f, -kBroadBelow, 0.0f);
    const glm::vec3 b_end = root_position + glm::vec3(0.0f, kBroadAbove, 0.0f);
    const glm::vec3 ba = b_end - a_end;
    const glm::vec3 oa = o - a_end;
    const float baba = glm::dot(ba, ba);
    const float bard = glm::dot(ba, d);
    const float baoa = glm::dot(ba, oa);
    const float rdoa = glm::dot(d, oa);
    const float oaoa = glm::dot(oa, oa);

    // Starting inside: point-blank shots and the knife must reach the meshes.
    const float along = std::clamp(baoa / baba, 0.0f, 1.0f);
    const glm::vec3 to_axis = oa - along * ba;
    if (glm::dot(to_axis, to_axis) <= kBroadRadius2) return true;

    const float a = baba - bard * bard;
    if (std::abs(a) > kParallelEpsilon) {
        const float b = baba * rdoa - baoa * bard;
        const float c = baba * oaoa - baoa * baoa - kBroadRadius2 * baba;
        const float h = b * b - a * c;
        if (h >= 0.0f) {
            const float t = (-b - std::sqrt(h)) / a;
            const float y = baoa + t * bard;
            if (y <= baba && t > 0.0f && y >= 0.0f) return true;
        }
    }
    return crosses_sphere(a_end, o, d) || crosses_sphere(b_end, o, d);
}

bool meets_upright_cylinder(glm::vec3 base, float bottom, float top, float radius, glm::vec3 o, glm::vec3 d) {
    float lo = 0.0f;
    float hi = std::numeric_limits<float>::infinity();
    const float below = base.y + bottom - o.y;
    const float above = base.y + top - o.y;
    if (d.y == 0.0f) {
        if (below > 0.0f || above < 0.0f) return false;
    } else {
        const float a = below / d.y;
        const float b = above / d.y;
        lo = std::max(lo, std::min(a, b));
        hi = std::min(hi, std::max(a, b));
    }
    const float px = o.x - base.x;
    const float pz = o.z - base.z;
    const float qa = d.x * d.x + d.z * d.z;
    const float qb = px * d.x + pz * d.z;
    const float qc = px * px + pz * pz - radius * radius;
    if (qa == 0.0f) {
        if (qc > 0.0f) return false;
    } else {
        const float disc = qb * qb - qa * qc;
        if (disc < 0.0f) return false;
        const float root = std::sqrt(disc);
        lo = std::max(lo, (-qb - root) / qa);
        hi = std::min(hi, (-qb + root) / qa);
    }
    return lo <= hi;
}

bool may_cross_broad_capsule(glm::vec3 root_position, glm::vec3 o, glm::vec3 d) {
    // The capsule's cylinder with its end caps' reach above and below.
    constexpr float r = kBroadRadius + kBroadMargin;
    return meets_upright_cylinder(root_position, -kBroadBelow - r, kBroadAbove + r, r, o, d);
}

std::vector<PlayerHit> raycast_all_sorted(const CharacterMap& characters, const quarn::Graph& graph,
                                          PlayerId excluded, WorldPos origin, WorldVec direction,
                                          float max_distance, MeshScope scope) {
    std::vector<PlayerHit> out;
    for (const auto& [player, rig] : characters) {
        if (player == excluded) continue;
        if (const auto hit = rig.raycast_hitboxes(graph, origin, direction, max_distance, scope))
            out.push_back({player, hit->hitbox, hit->distance});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PlayerHit& a, const PlayerHit& b) { return a.distance < b.distance; });
    return out;
}

std::optional<PlayerHit> raycast_hitboxes_excluding(const CharacterMap& characters, const quarn::Graph& graph,
                                                    const std::unordered_set<PlayerId>& excluded, WorldPos origin,
                                                    WorldVec direction, float max_distance, MeshScope scope) {
    std::optional<PlayerHit> best;
    for (const auto& [player, rig] : characters) {
        if (!excluded.empty() && excluded.contains(player)) continue;
        const auto hit = rig.raycast_hitboxes(graph, origin, direction, max_distance, scope);
        if (hit && (!best || hit->distance < best->distance)) best = PlayerHit{player, hit->hitbox, hit->distance};
    }
    return best;
}

}  // namespace hitbox
}  // namespace game::character
