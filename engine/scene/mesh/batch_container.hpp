#pragma once
// The static batch of a mesh: its subtree's draw data merged, in world
// space, into one surface per (vertex layout, material resource). It is a
// storage of the collect pass, so the subtree pushes into it exactly as it
// would push into the renderer's.
#include <cstdint>
#include <span>
#include <unordered_map>

#include "engine/renderer/render_collect.hpp"
#include "foundation/sync/timed_mutex.hpp"

namespace quarn {

struct Batch {
    SurfaceResource data;
    // Shared with the surfaces the batch came from.
    MaterialResource material;
};

struct IdentityHash {
    std::size_t operator()(std::uint64_t key) const { return std::size_t(key); }
};

class BatchContainer final : public RenderDataBundleStorageTrait {
public:
    // Into a surface the batch owns (not the frame's dynamic surface, which
    // is emptied every frame); the cache is not used.
    void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                        const MaterialResource& material, RenderPath path, std::uint64_t sort_index,
                        ErasedPoolHandle node, TriangleFill fill) override;
    // The surface's vertices carried by the instance's world transform and
    // its triangles; everything else of the instance is dropped.
    void push(const SurfaceResource& surface, const MaterialResource& material, RenderPath path,
              std::uint64_t sort_index, SurfaceInstanceData instance) override;

    std::unordered_map<std::uint64_t, Batch, IdentityHash> batches;
};

// Copies share the batches' resources.
class BatchContainerWrapper {
public:
    BatchContainerWrapper() = default;
    BatchContainerWrapper(const BatchContainerWrapper& o) { *this = o; }
    BatchContainerWrapper& operator=(const BatchContainerWrapper& o) {
        if (this != &o) {
            auto batches = o.lock()->batches;
            lock()->batches = std::move(batches);
        }
        return *this;
    }

    TimedMutex<BatchContainer>::Guard lock() const { return container_.lock(); }

private:
    mutable TimedMutex<BatchContainer> container_;
};

// Moves a vertex (raw bytes in the layout) by the matrix: a position of three
// 4-byte components as a point, a normal of three and the first three of a
// tangent of four as directions (not renormalised). Attributes of other
// shapes stay as they are.
void transform_vertex(std::span<std::uint8_t> vertex, std::span<const VertexAttribute> layout, const glm::mat4& m);

// Appends the source's vertices, moved by the matrix, and its triangles with
// their indices raised past the vertices already there. Vertex sizes must
// match (the layouts are one by construction).
void append_transformed(VertexBufferRefMut& vertices, TriangleBufferRefMut& triangles, const SurfaceData& source,
                        const glm::mat4& m);

// The same over consecutive vertices, the layout read once.
void transform_vertices(std::span<std::uint8_t> vertices, std::size_t vertex_size,
                        std::span<const VertexAttribute> layout, const glm::mat4& m);

}  // namespace quarn
