#include "game/character/hitbox.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/log.hpp"
#include "foundation/util/uuid.hpp"

namespace game::character {
namespace {

using quarn::VertexAttribute;
using quarn::VertexAttributeDataType;
using quarn::VertexAttributeUsage;

constexpr std::string_view LOG_HITBOX = "game::character::hitbox";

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
    // The bones `matrices` were worked out for in this test; a rigid
    // surface's matrix belongs to no bones.
    std::vector<NodeHandle> matrices_of;
    bool matrices_rigid = true;
    std::uint64_t matrices_hash = 0;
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

// A surface's vertices read out of their interleaved layout once, not on
// every shot. Buffers are told apart by their resource, where they live and
// how often they were modified, so a rewritten buffer is read again; the
// resource's identifier keeps a new surface that the allocator placed where
// a freed one lived from taking the old one's vertices.
struct DecodedSurface {
    quarn::Uuid resource;
    const void* data = nullptr;
    const std::uint8_t* bytes = nullptr;
    std::size_t byte_count = 0;
    std::uint32_t vertex_count = 0;
    std::uint64_t modifications = 0;

    std::vector<glm::vec3> positions;
    std::vector<glm::vec4> weights;
    std::vector<std::array<std::uint32_t, 4>> indices;

    bool reads(const quarn::Uuid& r, const void* d, const quarn::VertexBuffer& vb) const {
        // The cheapest tests first: the cache is scanned on every shot test.
        return data == d && bytes == vb.raw_data().data() && byte_count == vb.raw_data().size() &&
               vertex_count == vb.vertex_count() && modifications == vb.modifications_counter() && resource == r;
    }
};

// Bounds of consecutive runs of triangles over the skinned positions, so
// that a ray is tested only against the triangles near it. A box is padded
// well past what the rounding of the triangle test can reach, so a triangle
// whose box the ray misses is one the test would not have taken.
constexpr std::size_t CHUNK_TRIANGLES = 16;
constexpr float CHUNK_PAD = 0.02f;
// Weights this close to a sum of one keep a skinned vertex within the
// padded reach of its bones' boxes.
constexpr float WEIGHT_SUM_SLACK = 1e-5f;

struct ChunkBox {
    glm::vec3 lo{0.0f};
    glm::vec3 hi{0.0f};
    bool empty = true;
};

// The distinct vertices of each run of triangles, read once per triangle
// list: a vertex is shared by several triangles of a run. With them, what a
// run's reach can be worked out from without skinning it: its box in bind
// space and the bones that move it.
struct ChunkVertices {
    const void* triangles = nullptr;
    std::size_t triangle_count = 0;
    std::uint64_t modifications = 0;
    const DecodedSurface* source = nullptr;
    std::uint32_t vertex_count = 0;
    std::vector<std::uint32_t> vertices;
    // Where each run's vertices start in `vertices`, one past the last at
    // the end.
    std::vector<std::uint32_t> starts;
    std::vector<ChunkBox> bind_boxes;
    std::vector<std::uint32_t> bones;
    // Where each run's bones start in `bones`, one past the last at the end.
    std::vector<std::uint32_t> bone_starts;
    // Runs whose weights do not sum to one (or are negative): their skinned
    // vertices may leave their bones' reach, so they are always skinned.
    std::vector<std::uint8_t> unbounded;
    // Per bone index, the bind-space box of the vertices it moves.
    std::vector<ChunkBox> bone_regions;
    // Runs moved by the same bones, listed in the same order, share their
    // first reach: per run its group; per group where its bones start in
    // `group_bones`, one past the last at the end.
    std::vector<std::uint32_t> group_of;
    std::vector<std::uint32_t> group_starts;
    std::vector<std::uint32_t> group_bones;
    // Whether some run is unbounded or lists a bone past `bone_regions`:
    // the surface as a whole then has no reach short of everywhere.
    bool reaches_everywhere = false;
};

void grow(ChunkBox& box, glm::vec3 lo, glm::vec3 hi) {
    box.lo = box.empty ? lo : glm::min(box.lo, lo);
    box.hi = box.empty ? hi : glm::max(box.hi, hi);
    box.empty = false;
}

const ChunkVertices& chunk_vertices(const DecodedSurface& d, const quarn::TriangleBuffer& triangles) {
    thread_local std::array<ChunkVertices, 8> lists;
    thread_local std::size_t next = 0;
    const auto tris = triangles.triangles();
    for (const ChunkVertices& l : lists)
        if (l.source == &d && l.vertex_count == d.vertex_count && l.triangles == tris.data() && l.triangle_count == tris.size() &&
            l.modifications == triangles.modifications_counter())
            return l;
    ChunkVertices& l = lists[next];
    next = (next + 1) % lists.size();
    l.source = &d;
    l.vertex_count = d.vertex_count;
    l.triangles = tris.data();
    l.triangle_count = tris.size();
    l.modifications = triangles.modifications_counter();
    l.vertices.clear();
    l.starts.clear();
    l.bind_boxes.clear();
    l.bones.clear();
    l.bone_starts.clear();
    l.unbounded.clear();
    l.bone_regions.clear();
    l.group_of.clear();
    l.group_starts.assign(1, 0);
    l.group_bones.clear();
    l.reaches_everywhere = false;
    const std::size_t n = d.vertex_count;
    for (std::size_t first = 0; first < tris.size(); first += CHUNK_TRIANGLES) {
        const auto start = static_cast<std::uint32_t>(l.vertices.size());
        l.starts.push_back(start);
        for (std::size_t i = first; i < std::min(tris.size(), first + CHUNK_TRIANGLES); ++i) {
            const auto& tri = tris[i];
            if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
            for (int k = 0; k < 3; ++k)
                if (std::find(l.vertices.begin() + start, l.vertices.end(), tri[k]) == l.vertices.end())
                    l.vertices.push_back(tri[k]);
        }
        ChunkBox box;
        const auto bone_start = static_cast<std::uint32_t>(l.bones.size());
        bool unbounded = false;
        for (std::size_t i = start; i < l.vertices.size(); ++i) {
            const std::uint32_t v = l.vertices[i];
            const glm::vec3 p = d.positions[v];
            grow(box, p, p);
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                const float w = d.weights[v][k];
                if (w < 0.0f || std::isnan(w)) unbounded = true;
                if (!(w > 0.0f)) continue;
                sum += w;
                const std::uint32_t bone = d.indices[v][k];
                if (std::find(l.bones.begin() + bone_start, l.bones.end(), bone) == l.bones.end()) l.bones.push_back(bone);
                // Indices past any skeleton make the run unbounded below.
                if (bone < (1u << 16)) {
                    if (bone >= l.bone_regions.size()) l.bone_regions.resize(bone + 1);
                    grow(l.bone_regions[bone], p, p);
                }
            }
            if (!(std::abs(sum - 1.0f) <= WEIGHT_SUM_SLACK)) unbounded = true;
        }
        l.bind_boxes.push_back(box);
        l.bone_starts.push_back(bone_start);
        l.unbounded.push_back(unbounded ? 1 : 0);
        const auto own = std::span(l.bones).subspan(bone_start);
        std::uint32_t group = 0;
        const auto groups = static_cast<std::uint32_t>(l.group_starts.size() - 1);
        for (; group < groups; ++group) {
            const auto listed = std::span(l.group_bones)
                                    .subspan(l.group_starts[group], l.group_starts[group + 1] - l.group_starts[group]);
            if (std::ranges::equal(listed, own)) break;
        }
        if (group == groups) {
            l.group_bones.insert(l.group_bones.end(), own.begin(), own.end());
            l.group_starts.push_back(static_cast<std::uint32_t>(l.group_bones.size()));
        }
        l.group_of.push_back(group);
    }
    l.starts.push_back(static_cast<std::uint32_t>(l.vertices.size()));
    l.bone_starts.push_back(static_cast<std::uint32_t>(l.bones.size()));
    l.reaches_everywhere =
        std::ranges::any_of(l.unbounded, [](std::uint8_t u) { return u != 0; }) ||
        std::ranges::any_of(l.bones, [&](std::uint32_t bone) { return bone >= l.bone_regions.size(); });
    return l;
}

bool affine(const glm::mat4& m) { return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f; }

// The box an affine matrix moves `box` into.
ChunkBox moved_box(const glm::mat4& m, const ChunkBox& box) {
    const glm::vec3 centre = 0.5f * (box.lo + box.hi);
    const glm::vec3 half = 0.5f * (box.hi - box.lo);
    glm::vec3 c = glm::vec3(m[3]);
    glm::vec3 e(0.0f);
    for (int col = 0; col < 3; ++col) {
        c += glm::vec3(m[col]) * centre[col];
        e += glm::abs(glm::vec3(m[col])) * half[col];
    }
    return {c - e, c + e, false};
}

// The skinned positions of one surface for one set of bone matrices. Every
// shot of a tick rewinds a rig to the same pose, and each pellet of a shot
// meets the same pose, so the same matrices come back often; equal matrices
// give equal positions. Runs of triangles are skinned only when a ray comes
// within their reach, the box their bones move their bind-space box into: a
// shot meets a few runs of a rig, and a new pose would otherwise skin it
// whole.
struct SkinnedSurface {
    const DecodedSurface* source = nullptr;
    bool skinned = false;
    std::vector<glm::mat4> matrices;
    std::uint64_t matrices_hash = 0;
    std::vector<glm::vec3> positions;
    std::vector<std::uint8_t> vertex_done;
    // The triangle list the boxes were built over.
    const void* triangles = nullptr;
    std::size_t triangle_count = 0;
    std::uint64_t triangle_modifications = 0;
    // Per bone, where it moves the vertices it moves. Per run: a first
    // reach from its bones' regions, the tighter one from its own box once
    // a ray comes within the first, whether it is skinned, and then its
    // padded box over the skinned positions.
    std::vector<ChunkBox> regions;
    // A rigid surface's first reach is per run, a skinned one's per group
    // of runs, kEverywhere for a group not bounded by its bones.
    std::vector<ChunkBox> coarse;
    std::vector<ChunkBox> group_coarse;
    std::vector<std::uint8_t> group_bounded;
    std::vector<ChunkBox> reach;
    std::vector<std::uint8_t> reach_done;
    std::vector<std::uint8_t> chunk_done;
    std::vector<ChunkBox> boxes;
};

struct SurfaceCache {
    // Few distinct surfaces ever reach a hit test; past this the list is
    // read anew rather than grown.
    static constexpr std::size_t MAX_DECODED = 64;
    static constexpr std::size_t SKINNED_SLOTS = 24;
    std::vector<std::unique_ptr<DecodedSurface>> decoded;
    std::array<SkinnedSurface, SKINNED_SLOTS> skinned;
    std::size_t next_slot = 0;
};
SurfaceCache& surface_cache() {
    thread_local SurfaceCache c;
    return c;
}

const DecodedSurface& decoded_surface(const quarn::Uuid& resource, const void* data, const quarn::VertexBuffer& vb) {
    SurfaceCache& c = surface_cache();
    for (const auto& d : c.decoded)
        if (d->reads(resource, data, vb)) return *d;
    if (c.decoded.size() >= SurfaceCache::MAX_DECODED) {
        c.decoded.clear();
        for (SkinnedSurface& slot : c.skinned) slot.source = nullptr;
    }
    auto d = std::make_unique<DecodedSurface>();
    d->resource = resource;
    d->data = data;
    d->bytes = vb.raw_data().data();
    d->byte_count = vb.raw_data().size();
    d->vertex_count = vb.vertex_count();
    d->modifications = vb.modifications_counter();
    const VertexAttribute* pos = vb.attribute(VertexAttributeUsage::Position);
    const VertexAttribute* weights = vb.attribute(VertexAttributeUsage::BoneWeight);
    const VertexAttribute* indices = vb.attribute(VertexAttributeUsage::BoneIndices);
    const std::size_t stride = vb.vertex_size();
    d->positions.resize(vb.vertex_count());
    d->weights.resize(vb.vertex_count());
    d->indices.resize(vb.vertex_count());
    for (std::uint32_t v = 0; v < vb.vertex_count(); ++v) {
        const std::uint8_t* vertex = d->bytes + v * stride;
        d->positions[v] = pos ? glm::vec3(read_f32x4(vertex, pos, {})) : glm::vec3(0.0f);
        d->weights[v] = read_f32x4(vertex, weights, {1.0f, 0.0f, 0.0f, 0.0f});
        d->indices[v] = read_indices(vertex, indices);
    }
    c.decoded.push_back(std::move(d));
    return *c.decoded.back();
}

// Four floats in one register; the build contracts no multiply-add, so a
// lane computes what the scalar code computes.
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

F4 column(const glm::mat4& m, int i) {
    F4 c;
    std::memcpy(&c, &m[i], sizeof c);
    return c;
}

// project() on four lanes: glm's matrix-vector product takes the same
// operations in the same order, so x, y and z come out the same.
F4 project4(const glm::mat4& m, glm::vec3 p) {
    const F4 h = (column(m, 0) * p.x + column(m, 1) * p.y) + (column(m, 2) * p.z + column(m, 3) * 1.0f);
    if (h[3] == 1.0f) return h;
    return h[3] != 0.0f ? h / h[3] : h;
}

glm::vec3 skin_vertex(const DecodedSurface& d, const std::vector<glm::mat4>& matrices, bool skinned,
                      std::uint32_t v) {
    if (!skinned) return project(matrices[0], d.positions[v]);
    const std::size_t bone_count = matrices.size();
    const glm::vec3 p = d.positions[v];
    const glm::vec4 w = d.weights[v];
    const std::array<std::uint32_t, 4>& idx = d.indices[v];
    F4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        if (w[i] > 0.0f && idx[i] < bone_count) sum += w[i] * project4(matrices[idx[i]], p);
    return {sum[0], sum[1], sum[2]};
}

bool same_matrices(const std::vector<glm::mat4>& a, const std::vector<glm::mat4>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(glm::mat4)) == 0;
}

// Tells most unequal sets of matrices apart before a full comparison: the
// cached slots often hold the same surface in other poses. Four chains side
// by side, so that no multiply waits on the one before.
std::uint64_t matrices_hash(const std::vector<glm::mat4>& m) {
    std::array<std::uint64_t, 4> h = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x9ce484222325cbf2ull,
                                      0x2325cbf29ce48422ull};
    const auto* bytes = reinterpret_cast<const unsigned char*>(m.data());
    for (std::size_t i = 0; i < m.size() * sizeof(glm::mat4); i += sizeof(h)) {
        std::array<std::uint64_t, 4> words;
        std::memcpy(words.data(), bytes + i, sizeof words);
        for (std::size_t k = 0; k < h.size(); ++k) h[k] = (h[k] ^ words[k]) * 0x100000001b3ull;
    }
    return h[0] ^ (h[1] * 3) ^ (h[2] * 5) ^ (h[3] * 7);
}

constexpr float kUnbounded = std::numeric_limits<float>::infinity();

const ChunkBox kEverywhere{glm::vec3(-kUnbounded), glm::vec3(kUnbounded), false};

ChunkBox padded(ChunkBox box) {
    box.lo -= glm::vec3(CHUNK_PAD);
    box.hi += glm::vec3(CHUNK_PAD);
    return box;
}

// Whether every bone of the group moves its vertices by an affine matrix
// the surface has.
bool group_bounded(const std::vector<glm::mat4>& m, const ChunkVertices& chunks, std::size_t group) {
    for (std::uint32_t i = chunks.group_starts[group]; i < chunks.group_starts[group + 1]; ++i) {
        const std::uint32_t bone = chunks.group_bones[i];
        if (bone >= m.size() || bone >= chunks.bone_regions.size() || !affine(m[bone])) return false;
    }
    return true;
}

bool chunk_bounded(const SkinnedSurface& slot, const ChunkVertices& chunks, std::size_t chunk) {
    if (chunks.unbounded[chunk]) return false;
    if (!slot.skinned) return affine(slot.matrices[0]);
    return slot.group_bounded[chunks.group_of[chunk]] != 0;
}

// A run's first reach; empty for a run without vertices.
const ChunkBox& coarse_reach(const SkinnedSurface& slot, const ChunkVertices& chunks, std::size_t chunk) {
    static const ChunkBox nothing{};
    if (!slot.skinned) return slot.coarse[chunk];
    if (chunks.bind_boxes[chunk].empty) return nothing;
    if (chunks.unbounded[chunk]) return kEverywhere;
    return slot.group_coarse[chunks.group_of[chunk]];
}

// The first reach of every run: a vertex a bone moves lies in the bone's
// moved region, and a blend of such vertices in the box around them all.
// The reach and skinned boxes of a run are written before they are read,
// so only their flags are cleared.
// Per bone of a skinned surface, where its matrix moves its region.
void work_out_regions(const std::vector<glm::mat4>& m, const ChunkVertices& chunks, std::vector<ChunkBox>& regions) {
    regions.assign(chunks.bone_regions.size(), ChunkBox{});
    for (std::size_t bone = 0; bone < chunks.bone_regions.size() && bone < m.size(); ++bone)
        if (!chunks.bone_regions[bone].empty && affine(m[bone]))
            regions[bone] = moved_box(m[bone], chunks.bone_regions[bone]);
}

// A group's first reach over its bones' regions; everywhere for a group
// not bounded by its bones.
ChunkBox group_reach(const std::vector<glm::mat4>& m, const std::vector<ChunkBox>& regions,
                     const ChunkVertices& chunks, std::size_t group) {
    if (!group_bounded(m, chunks, group)) return kEverywhere;
    ChunkBox coarse;
    for (std::uint32_t i = chunks.group_starts[group]; i < chunks.group_starts[group + 1]; ++i) {
        const ChunkBox& region = regions[chunks.group_bones[i]];
        grow(coarse, region.lo, region.hi);
    }
    return padded(coarse);
}

// A rigid surface's first reach of a run with vertices.
ChunkBox rigid_reach(const glm::mat4& m, const ChunkVertices& chunks, std::size_t chunk) {
    if (chunks.unbounded[chunk] || !affine(m)) return kEverywhere;
    return padded(moved_box(m, chunks.bind_boxes[chunk]));
}

void work_out_reach(SkinnedSurface& slot, const ChunkVertices& chunks) {
    const std::size_t count = chunks.starts.size() - 1;
    const std::vector<glm::mat4>& m = slot.matrices;
    if (slot.skinned) {
        work_out_regions(m, chunks, slot.regions);
        const std::size_t groups = chunks.group_starts.size() - 1;
        slot.group_coarse.assign(groups, ChunkBox{});
        slot.group_bounded.assign(groups, 0);
        for (std::size_t group = 0; group < groups; ++group) {
            slot.group_coarse[group] = group_reach(m, slot.regions, chunks, group);
            slot.group_bounded[group] = group_bounded(m, chunks, group) ? 1 : 0;
        }
    } else {
        slot.coarse.assign(count, ChunkBox{});
        for (std::size_t chunk = 0; chunk < count; ++chunk)
            if (!chunks.bind_boxes[chunk].empty) slot.coarse[chunk] = rigid_reach(m[0], chunks, chunk);
    }
    slot.reach.resize(count);
    slot.reach_done.assign(count, 0);
    slot.chunk_done.assign(count, 0);
    slot.boxes.resize(count);
}

// A run's own reach: its bind-space box as each of its bones moves it.
void tighten_reach(SkinnedSurface& slot, const ChunkVertices& chunks, std::size_t chunk) {
    slot.reach_done[chunk] = 1;
    ChunkBox& reach = slot.reach[chunk];
    const ChunkBox& bind = chunks.bind_boxes[chunk];
    if (!slot.skinned || !chunk_bounded(slot, chunks, chunk)) {
        reach = coarse_reach(slot, chunks, chunk);
        return;
    }
    reach = ChunkBox{};
    for (std::uint32_t i = chunks.bone_starts[chunk]; i < chunks.bone_starts[chunk + 1]; ++i) {
        const ChunkBox moved = moved_box(slot.matrices[chunks.bones[i]], bind);
        grow(reach, moved.lo, moved.hi);
    }
    reach = padded(reach);
}

// Skins a run's vertices and bounds them, once per set of matrices.
void skin_chunk(SkinnedSurface& slot, const ChunkVertices& chunks, std::size_t chunk) {
    slot.chunk_done[chunk] = 1;
    const std::uint32_t first = chunks.starts[chunk];
    const std::uint32_t end = chunks.starts[chunk + 1];
    ChunkBox& box = slot.boxes[chunk];
    box.empty = first == end;
    if (box.empty) return;
    for (std::uint32_t i = first; i < end; ++i) {
        const std::uint32_t v = chunks.vertices[i];
        if (slot.vertex_done[v]) continue;
        slot.positions[v] = skin_vertex(*slot.source, slot.matrices, slot.skinned, v);
        slot.vertex_done[v] = 1;
    }
    const std::vector<glm::vec3>& c = slot.positions;
    glm::vec3 lo = c[chunks.vertices[first]];
    glm::vec3 hi = lo;
    for (std::uint32_t i = first + 1; i < end; ++i) {
        const glm::vec3 p = c[chunks.vertices[i]];
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    box.lo = lo - glm::vec3(CHUNK_PAD);
    box.hi = hi + glm::vec3(CHUNK_PAD);
}

// Whether the ray meets the box at some distance in [0, max_distance].
bool meets_box(const ChunkBox& box, glm::vec3 o, glm::vec3 d, float max_distance) {
    if (box.empty) return false;
    float lo = 0.0f;
    float hi = max_distance;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) {
            if (o[axis] < box.lo[axis] || o[axis] > box.hi[axis]) return false;
            continue;
        }
        const float inv = 1.0f / d[axis];
        float a = (box.lo[axis] - o[axis]) * inv;
        float b = (box.hi[axis] - o[axis]) * inv;
        if (a > b) std::swap(a, b);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
        if (!(lo <= hi)) return false;
    }
    return true;
}

// Where every run of a skinned surface lies for these matrices: the padded
// box around all its bones' moved regions, which holds each run's first
// reach. Everywhere when a run has no reach of its own or a region is not
// a number (whose runs the box could not be said to hold).
ChunkBox surface_reach(const std::vector<glm::mat4>& m, const ChunkVertices& chunks) {
    if (chunks.reaches_everywhere) return kEverywhere;
    // Without a NaN, min and max give the same box in any order.
    ChunkBox box{glm::vec3(kUnbounded), glm::vec3(-kUnbounded), true};
    bool nan = false;
    for (std::size_t bone = 0; bone < chunks.bone_regions.size(); ++bone) {
        if (chunks.bone_regions[bone].empty) continue;
        if (bone >= m.size() || !affine(m[bone])) return kEverywhere;
        const ChunkBox moved = moved_box(m[bone], chunks.bone_regions[bone]);
        for (int axis = 0; axis < 3; ++axis) nan = nan || std::isnan(moved.lo[axis]) || std::isnan(moved.hi[axis]);
        box.lo = glm::min(box.lo, moved.lo);
        box.hi = glm::max(box.hi, moved.hi);
        box.empty = false;
    }
    if (nan) return kEverywhere;
    return padded(box);
}

// The cached skinning of the surface for these matrices; none when no slot
// holds it yet and the ray misses the surface's whole reach, so that a ray
// passing a rig by takes no slot and works out no run.
SkinnedSurface* skinned_surface(const DecodedSurface& d, const std::vector<glm::mat4>& matrices, std::uint64_t hash,
                                bool skinned, const ChunkVertices& chunks, glm::vec3 o, glm::vec3 dir,
                                float max_distance) {
    SurfaceCache& c = surface_cache();
    SkinnedSurface* found = nullptr;
    for (SkinnedSurface& slot : c.skinned)
        if (slot.source == &d && slot.skinned == skinned && slot.matrices_hash == hash &&
            same_matrices(slot.matrices, matrices)) {
            found = &slot;
            break;
        }
    if (!found && skinned && !meets_box(surface_reach(matrices, chunks), o, dir, max_distance)) return nullptr;
    if (!found) {
        found = &c.skinned[c.next_slot];
        c.next_slot = (c.next_slot + 1) % SurfaceCache::SKINNED_SLOTS;
        found->source = &d;
        found->skinned = skinned;
        found->matrices.assign(matrices.begin(), matrices.end());
        found->matrices_hash = hash;
        found->positions.resize(d.vertex_count);
        found->triangles = nullptr;
    }
    if (found->triangles != chunks.triangles || found->triangle_count != chunks.triangle_count ||
        found->triangle_modifications != chunks.modifications) {
        found->triangles = chunks.triangles;
        found->triangle_count = chunks.triangle_count;
        found->triangle_modifications = chunks.modifications;
        found->vertex_done.assign(d.vertex_count, 0);
        work_out_reach(*found, chunks);
    }
    return found;
}

struct BestHit {
    bool found = false;
    float t = 0.0f;
};

// Four triangles at a time, lane by lane the same float operations in the
// same order as one triangle at a time would take (no contraction), so every
// lane's distance is the one the scalar test gives; only the nearest is kept,
// which no visiting order changes.
struct Lanes {
    F4 x0, y0, z0, x1, y1, z1, x2, y2, z2;
};

void set_lane(Lanes& l, int i, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    l.x0[i] = a.x;
    l.y0[i] = a.y;
    l.z0[i] = a.z;
    l.x1[i] = b.x;
    l.y1[i] = b.y;
    l.z1[i] = b.z;
    l.x2[i] = c.x;
    l.y2[i] = c.y;
    l.z2[i] = c.z;
}

void intersect_lanes(const Lanes& l, glm::vec3 o, glm::vec3 d, float max_distance, BestHit& best) {
    const F4 dx = {d.x, d.x, d.x, d.x}, dy = {d.y, d.y, d.y, d.y}, dz = {d.z, d.z, d.z, d.z};
    const F4 e1x = l.x1 - l.x0, e1y = l.y1 - l.y0, e1z = l.z1 - l.z0;
    const F4 e2x = l.x2 - l.x0, e2y = l.y2 - l.y0, e2z = l.z2 - l.z0;
    // p = cross(d, e2)
    const F4 px = dy * e2z - e2y * dz, py = dz * e2x - e2z * dx, pz = dx * e2y - e2x * dy;
    const F4 det = e1x * px + e1y * py + e1z * pz;
    const F4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    const F4 inv = one / det;
    const F4 sx = o.x - l.x0, sy = o.y - l.y0, sz = o.z - l.z0;
    const F4 u = (sx * px + sy * py + sz * pz) * inv;
    // q = cross(s, e1)
    const F4 qx = sy * e1z - e1y * sz, qy = sz * e1x - e1z * sx, qz = sx * e1y - e1x * sy;
    const F4 v = (dx * qx + dy * qy + dz * qz) * inv;
    const F4 t = (e2x * qx + e2y * qy + e2z * qz) * inv;
    const F4 abs_det = reinterpret_cast<F4>(reinterpret_cast<I4>(det) & 0x7fffffff);
    const I4 keep = ~(abs_det < kDetEpsilon) & ~(u < 0.0f) & ~(u > 1.0f) & ~(v < 0.0f) & ~(u + v > 1.0f) &
                    (t > kMinHitDistance) & (t < max_distance);
    for (int i = 0; i < 4; ++i) {
        if (!keep[i]) continue;
        if (best.found && !(t[i] < best.t)) continue;
        best = {true, t[i]};
    }
}

void intersect_triangles(const quarn::TriangleBuffer& triangles, const ChunkVertices& chunks, SkinnedSurface& surface,
                         glm::vec3 o, glm::vec3 d, float max_distance, BestHit& best) {
    const std::vector<glm::vec3>& c = surface.positions;
    const std::size_t n = c.size();
    const auto tris = triangles.triangles();
    Lanes lanes;
    int filled = 0;
    const std::size_t count = surface.reach_done.size();
    for (std::size_t chunk = 0; chunk < count; ++chunk) {
        if (!meets_box(coarse_reach(surface, chunks, chunk), o, d, max_distance)) continue;
        if (!surface.reach_done[chunk]) tighten_reach(surface, chunks, chunk);
        if (!meets_box(surface.reach[chunk], o, d, max_distance)) continue;
        if (!surface.chunk_done[chunk]) skin_chunk(surface, chunks, chunk);
        if (!meets_box(surface.boxes[chunk], o, d, max_distance)) continue;
        const std::size_t end = std::min(tris.size(), (chunk + 1) * CHUNK_TRIANGLES);
        for (std::size_t i = chunk * CHUNK_TRIANGLES; i < end; ++i) {
            const auto& tri = tris[i];
            if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
            set_lane(lanes, filled, c[tri[0]], c[tri[1]], c[tri[2]]);
            if (++filled < 4) continue;
            intersect_lanes(lanes, o, d, max_distance, best);
            filled = 0;
        }
    }
    if (filled == 0) return;
    // The spare lanes repeat the first triangle, whose distance is counted
    // already.
    for (int i = filled; i < 4; ++i) {
        lanes.x0[i] = lanes.x0[0], lanes.y0[i] = lanes.y0[0], lanes.z0[i] = lanes.z0[0];
        lanes.x1[i] = lanes.x1[0], lanes.y1[i] = lanes.y1[0], lanes.z1[i] = lanes.z1[0];
        lanes.x2[i] = lanes.x2[0], lanes.y2[i] = lanes.y2[0], lanes.z2[i] = lanes.z2[0];
    }
    intersect_lanes(lanes, o, d, max_distance, best);
}

void test_mesh(const quarn::Graph& graph, const quarn::Mesh& mesh, glm::vec3 o, glm::vec3 d, float max_distance,
               BestHit& best) {
    MeshPassScratch& s = scratch();
    for (const quarn::Surface& surface : mesh.surfaces()) {
        if (!*surface.data) continue;
        const auto data = (*surface.data).data();
        if (!data) continue;
        const std::vector<NodeHandle>& bones = *surface.bones;
        // The surfaces of a rig share one skeleton: its matrices are worked
        // out once per test, the graph standing still meanwhile.
        if (bones.empty()) {
            s.matrices.assign(1, mesh.base.global_transform());
            s.matrices_of.clear();
            s.matrices_rigid = true;
            s.matrices_hash = matrices_hash(s.matrices);
        } else if (s.matrices_rigid || s.matrices_of != bones) {
            s.matrices.clear();
            for (const NodeHandle bone : bones) {
                const quarn::Node* node = graph.try_get(bone);
                s.matrices.push_back(node ? node->base().global_transform() * node->base().inv_bind_pose_transform()
                                          : glm::mat4(1.0f));
            }
            s.matrices_of = bones;
            s.matrices_rigid = false;
            s.matrices_hash = matrices_hash(s.matrices);
        }
        const DecodedSurface& decoded =
            decoded_surface((*surface.data).resource_uuid(), data.get(), data->vertex_buffer());
        const ChunkVertices& chunks = chunk_vertices(decoded, data->geometry_buffer());
        if (SkinnedSurface* skin =
                skinned_surface(decoded, s.matrices, s.matrices_hash, !bones.empty(), chunks, o, d, max_distance))
            intersect_triangles(data->geometry_buffer(), chunks, *skin, o, d, max_distance, best);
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
    s.matrices_rigid = true;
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

namespace {

// The local matrix the transform would have with this position and
// rotation. Without pre- or post-rotation, offsets, pivots or scale the
// composition leaves the rotation and position as they are (up to the sign
// of a zero), so they are written straight in.
glm::mat4 posed_local(const quarn::Transform& t, glm::vec3 position, glm::quat rotation) {
    const glm::quat none(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 zero(0.0f);
    if (*t.pre_rotation() == none && *t.post_rotation() == none && *t.scale() == glm::vec3(1.0f) &&
        *t.rotation_offset() == zero && *t.rotation_pivot() == zero && *t.scaling_offset() == zero &&
        *t.scaling_pivot() == zero && t.post_rotation_matrix() == glm::mat3(1.0f)) {
        glm::mat4 m(quarn::quat_rotation_matrix(rotation));
        m[3] = glm::vec4(position, 1.0f);
        return m;
    }
    quarn::Transform local = t;
    local.set_position(position);
    local.set_rotation(rotation);
    return local.matrix();
}

// The globals a pose would give the rig's nodes, kept per thread for their
// capacity.
struct PosedScratch {
    struct Step {
        NodeHandle node;
        // The lister's slot in `globals`; none for the root.
        std::uint32_t parent = 0;
        bool tested = true;
    };
    std::vector<Step> stack;
    std::vector<NodeHandle> nodes;
    std::vector<glm::mat4> globals;
    std::vector<std::uint8_t> tested;
    // Per graph slot, where the node's global is in `globals` this pass.
    std::vector<std::uint32_t> slot_of;
    std::vector<glm::mat4> matrices;
    std::vector<ChunkBox> regions;
};
PosedScratch& posed_scratch() {
    thread_local PosedScratch s;
    return s;
}

constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool any_meets(const ChunkBox& box, glm::vec3 o, std::span<const glm::vec3> directions) {
    return std::ranges::any_of(directions, [&](glm::vec3 d) { return meets_box(box, o, d, kUnbounded); });
}

// Whether some direction meets a first reach the hit test would look past,
// for the surface under these matrices: the test skips every run whose
// first reach the ray misses.
bool surface_may_be_hit(const ChunkVertices& chunks, const std::vector<glm::mat4>& m, bool skinned, glm::vec3 o,
                        std::span<const glm::vec3> directions, PosedScratch& s) {
    const std::size_t count = chunks.starts.size() - 1;
    if (!skinned) {
        for (std::size_t chunk = 0; chunk < count; ++chunk)
            if (!chunks.bind_boxes[chunk].empty && any_meets(rigid_reach(m[0], chunks, chunk), o, directions))
                return true;
        return false;
    }
    // Everywhere for runs no box holds and for matrices not affine or not
    // numbers: left to the hit test.
    if (chunks.reaches_everywhere) return true;
    const ChunkBox whole = surface_reach(m, chunks);
    if (whole.lo.x == -kUnbounded) return true;
    if (!any_meets(whole, o, directions)) return false;
    work_out_regions(m, chunks, s.regions);
    const std::size_t groups = chunks.group_starts.size() - 1;
    for (std::size_t group = 0; group < groups; ++group)
        if (any_meets(group_reach(m, s.regions, chunks, group), o, directions)) return true;
    return false;
}

}  // namespace

bool CharacterInstance::may_hit_posed(const quarn::Graph& graph, WorldPos position, float yaw,
                                      std::span<const PoseBoneSample> pose, glm::vec3 origin,
                                      std::span<const glm::vec3> directions, MeshScope scope) const {
    const quarn::Node* root_node = graph.try_get(root);
    if (!root_node || !finite(position) || !std::isfinite(yaw) || !finite(origin)) return true;
    for (const glm::vec3 d : directions)
        if (!finite(d)) return true;
    const std::size_t posed = std::min(pose.size(), pose_bones.size());

    PosedScratch& s = posed_scratch();
    s.nodes.clear();
    s.globals.clear();
    s.tested.clear();
    const auto slot = [&](NodeHandle h) -> std::uint32_t {
        if (h.index >= s.slot_of.size()) return kNoSlot;
        const std::uint32_t at = s.slot_of[h.index];
        return at < s.nodes.size() && s.nodes[at] == h ? at : kNoSlot;
    };
    const auto record = [&](NodeHandle h, const glm::mat4& global, bool tested) {
        if (h.index >= s.slot_of.size()) s.slot_of.resize(h.index + 1, kNoSlot);
        s.slot_of[h.index] = static_cast<std::uint32_t>(s.nodes.size());
        s.nodes.push_back(h);
        s.globals.push_back(global);
        s.tested.push_back(tested ? 1 : 0);
    };

    // The globals as the graph would work them out after posing: each the
    // lister's global times the local matrix, the local transforms written
    // as update_transform and the pose write them. The nodes are visited
    // in the order the bones were listed, so the pose's bones come up in
    // its order among any nodes added since.
    {
        const glm::mat4 local = posed_local(root_node->base().local_transform(), position,
                                            glm::quat(std::cos(yaw * 0.5f), 0.0f, std::sin(yaw * 0.5f), 0.0f));
        const quarn::Node* parent = graph.try_get(root_node->base().parent());
        record(root, (parent ? parent->base().global_transform() : glm::mat4(1.0f)) * local, true);
    }
    std::size_t next_posed = 0;
    s.stack.clear();
    for (const NodeHandle child : root_node->base().children()) s.stack.push_back({child, 0, true});
    while (!s.stack.empty()) {
        const PosedScratch::Step step = s.stack.back();
        s.stack.pop_back();
        const quarn::Node* node = graph.try_get(step.node);
        if (!node) continue;
        // A node that moved elsewhere is posed where it is now.
        if (node->base().parent() != s.nodes[step.parent]) return true;
        const bool tested = step.tested && !(scope == MeshScope::SkipWeapon && step.node == weapon && weapon.is_some());
        glm::mat4 local_matrix;
        if (next_posed < posed && step.node == pose_bones[next_posed]) {
            const glm::quat q = pose[next_posed].rotation;
            if (!finite(pose[next_posed].position) || !finite(glm::vec3(q.x, q.y, q.z)) || !std::isfinite(q.w))
                return true;
            local_matrix =
                posed_local(node->base().local_transform(), pose[next_posed].position, pose[next_posed].rotation);
            ++next_posed;
        } else {
            local_matrix = node->base().local_transform().matrix();
        }
        const auto at = static_cast<std::uint32_t>(s.nodes.size());
        record(step.node, s.globals[step.parent] * local_matrix, tested);
        for (const NodeHandle child : node->base().children()) s.stack.push_back({child, at, tested});
    }
    // A posed bone not met in its place would be posed otherwise.
    if (next_posed != posed) return true;

    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        if (!s.tested[i]) continue;
        const quarn::Mesh* mesh = graph.try_get(s.nodes[i])->cast<quarn::Mesh>();
        if (!mesh) continue;
        for (const quarn::Surface& surface : mesh->surfaces()) {
            if (!*surface.data) continue;
            const auto data = (*surface.data).data();
            if (!data) continue;
            const std::vector<NodeHandle>& bones = *surface.bones;
            s.matrices.clear();
            if (bones.empty()) {
                s.matrices.push_back(s.globals[i]);
            } else {
                for (const NodeHandle bone : bones) {
                    const quarn::Node* node = graph.try_get(bone);
                    if (!node) {
                        s.matrices.push_back(glm::mat4(1.0f));
                        continue;
                    }
                    const std::uint32_t at = slot(bone);
                    s.matrices.push_back((at == kNoSlot ? node->base().global_transform() : s.globals[at]) *
                                         node->base().inv_bind_pose_transform());
                }
            }
            const DecodedSurface& decoded =
                decoded_surface((*surface.data).resource_uuid(), data.get(), data->vertex_buffer());
            const ChunkVertices& chunks = chunk_vertices(decoded, data->geometry_buffer());
            if (surface_may_be_hit(chunks, s.matrices, !bones.empty(), origin, directions, s)) return true;
        }
    }
    return false;
}

namespace hitbox {

std::vector<HitPrimitive> build_hit_primitives(const quarn::Graph& graph, NodeHandle root) {
    std::vector<HitPrimitive> out;
    for (const HitBone& entry : kHitBones)
        if (const auto bone = CharacterInstance::find_bone(graph, root, entry.name))
            out.push_back(HitSphere{*bone, 0.0f, entry.hitbox});
    quarn::log::info(LOG_HITBOX, "Built {} hit primitives for character", out.size());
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
