#pragma once
// What nodes see of the renderer's collect pass: the collect context handed
// to `collect_render_data` once per observer and render pass, and the bundle
// storage they push draw data into. Until the renderer proper exists the
// storage below only records the bundles (dynamic geometry by material,
// layout, sort index and render path), which is what draws would consume.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/bit_mask.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/triangle_buffer.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/material/material.hpp"
#include "foundation/math/view_frustum.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {

struct ObserverInfo {
    glm::vec3 observer_position{0.0f};
    float z_far = 1024.0f;
    glm::mat4 view_matrix{1.0f};
};

// Geometry that a bundle gathers from pushes: interleaved vertices of the
// bundle's layout and triangles indexing them.
struct BundleGeometry {
    std::uint32_t vertex_size = 0;
    std::uint32_t vertex_count = 0;
    std::vector<std::uint8_t> vertex_bytes;
    std::vector<TriangleDefinition> triangles;
    std::uint64_t modifications = 0;

    // Emptied, keeping the memory for the next frame.
    void clear() {
        vertex_count = 0;
        vertex_bytes.clear();
        triangles.clear();
    }
};

// A borrowed callable void(BundleGeometry&): no allocation per push.
class GeometryFill {
public:
    template <class F>
    GeometryFill(F& f) : object_(&f), call_([](void* o, BundleGeometry& g) { (*static_cast<F*>(o))(g); }) {}
    void operator()(BundleGeometry& g) const { call_(object_, g); }

private:
    void* object_;
    void (*call_)(void*, BundleGeometry&);
};

class RenderDataBundleStorageTrait {
public:
    virtual ~RenderDataBundleStorageTrait() = default;
    // Appends to the bundle keyed by (material, layout, sort index, path),
    // made on first use with one instance naming `node`; pushes sharing the
    // key are drawn in one call. Bundles draw in ascending sort index.
    virtual void push_triangles(std::span<const VertexAttributeDescriptor> layout, const MaterialResource& material,
                                RenderPath path, std::uint64_t sort_index, ErasedPoolHandle node,
                                GeometryFill fill) = 0;
};

struct RenderBundle {
    MaterialResource material;
    std::span<const VertexAttributeDescriptor> layout;
    std::uint64_t sort_index = 0;
    RenderPath path = RenderPath::Deferred;
    ErasedPoolHandle node;
    BundleGeometry geometry;
};

// Keeps the bundles of a frame; `clear` empties them but keeps their memory.
class RenderDataBundleStorage final : public RenderDataBundleStorageTrait {
public:
    void push_triangles(std::span<const VertexAttributeDescriptor> layout, const MaterialResource& material,
                        RenderPath path, std::uint64_t sort_index, ErasedPoolHandle node, GeometryFill fill) override;

    // Bundles in creation order (empty ones included after `clear`).
    const std::vector<RenderBundle>& bundles() const { return bundles_; }
    void clear();

private:
    std::vector<RenderBundle> bundles_;
};

struct RenderCollectContext {
    ObserverInfo observer_info;
    // Absent: everything counts as visible.
    const ViewFrustum* frustum = nullptr;
    BitMask render_mask = BitMask::all();
    std::string_view render_pass_name;
    float elapsed_time = 0.0f;
    RenderDataBundleStorageTrait* storage = nullptr;
    // The node being collected, set by the graph walk for each node.
    ErasedPoolHandle node;
};

// "DirectionalShadow", "SpotShadow" and "PointShadow".
bool is_shadow_pass(std::string_view render_pass_name);

// 2^63 - 1 plus the view depth of p times 1000 (saturating, NaN as 0),
// never below 0.
std::uint64_t observer_sort_index(const ObserverInfo& observer, const glm::vec3& p);

}  // namespace quarn
