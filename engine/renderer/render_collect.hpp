#pragma once
// What nodes see of the renderer's collect pass: the context handed to
// `collect_render_data` once per observer and render pass, the storage
// interface they push draw data into, the instance record, the sort index,
// and a storage that records the bundles (what draws consume).
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/renderer/bundle_key_map.hpp"
#include "engine/renderer/cache/dynamic_surface_cache.hpp"
#include "engine/renderer/light_source.hpp"
#include "engine/scene/bit_mask.hpp"
#include "engine/scene/mesh/render_path.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/triangle_buffer.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/material/material.hpp"
#include "foundation/math/view_frustum.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

class Graph;

struct ObserverInfo {
    glm::mat4 view_matrix{1.0f};
    glm::mat4 projection_matrix{1.0f};
    glm::vec3 observer_position{0.0f};
    float z_near = 0.025f;
    float z_far = 1024.0f;

    glm::mat4 view_projection() const { return projection_matrix * view_matrix; }
};

// Which triangles of a surface an instance draws.
struct ElementRange {
    struct Full {
        bool operator==(const Full&) const = default;
    };
    struct Specific {
        std::size_t offset = 0;
        std::size_t count = 0;
        bool operator==(const Specific&) const = default;
    };
    std::variant<Full, Specific> range;

    bool operator==(const ElementRange&) const = default;
};

struct SurfaceInstanceData {
    glm::mat4 world_transform{1.0f};
    std::vector<glm::mat4> bone_matrices;
    // 0 to 1.
    std::vector<float> blend_shapes_weights;
    ElementRange element_range;
    ErasedPoolHandle node_handle;
};

// A borrowed callable void(VertexBufferRefMut&, TriangleBufferRefMut&): no
// allocation per push.
class TriangleFill {
public:
    template <class F>
    TriangleFill(F& f)
        : object_(&f), call_([](void* o, VertexBufferRefMut& v, TriangleBufferRefMut& t) { (*static_cast<F*>(o))(v, t); }) {}
    void operator()(VertexBufferRefMut& v, TriangleBufferRefMut& t) const { call_(object_, v, t); }

private:
    void* object_;
    void (*call_)(void*, VertexBufferRefMut&, TriangleBufferRefMut&);
};

class RenderDataBundleStorageTrait {
public:
    virtual ~RenderDataBundleStorageTrait() = default;
    // Streamed geometry, given in world space: appended to the surface of
    // (material, layout, sort index, path), which is drawn once with the
    // identity transform.
    virtual void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                                const MaterialResource& material, RenderPath path, std::uint64_t sort_index,
                                ErasedPoolHandle node, TriangleFill fill) = 0;
    // One instance of a surface: appended to the bundle of (surface,
    // material, path), made with this sort index on first use.
    virtual void push(const SurfaceResource& surface, const MaterialResource& material, RenderPath path,
                      std::uint64_t sort_index, SurfaceInstanceData instance) = 0;
};

struct RenderDataBundle {
    SurfaceResource data;
    MaterialResource material;
    std::uint64_t sort_index = 0;
    RenderPath path = RenderPath::Deferred;
    std::vector<SurfaceInstanceData> instances;
    // Seconds the GPU geometry of `data` lives without a draw.
    float time_to_live = 60.0f;
};

// The bundles of one collection, in creation order until `sort`.
class RenderDataBundleStorage final : public RenderDataBundleStorageTrait {
public:
    // The scene as one observer sees it for one render pass: the nodes'
    // pushes after level-of-detail selection, sorted; with `collect_lights`
    // the lights the frustum touches; and the environment of the last
    // reflection probe whose box holds the observer.
    static RenderDataBundleStorage from_graph(Graph& graph, BitMask render_mask, float elapsed_time,
                                              const ObserverInfo& observer, std::string_view render_pass_name,
                                              bool collect_lights, DynamicSurfaceCache& dynamic_surface_cache);
    // The keys pushes start from: (material, surface, path) and (material,
    // layout, sort index, path), folded with the Fx hash.
    static std::uint64_t push_key(const MaterialResource& material, const SurfaceResource& surface, RenderPath path);
    static std::uint64_t push_triangles_key(const MaterialResource& material,
                                            std::span<const VertexAttributeDescriptor> layout,
                                            std::uint64_t sort_index, RenderPath path);
    // What a streamed bundle's surface is kept by from frame to frame: its
    // key without the sort index, which moves with the observer.
    static std::uint64_t dynamic_surface_key(const MaterialResource& material,
                                             std::span<const VertexAttributeDescriptor> layout, RenderPath path);

    void push_triangles(DynamicSurfaceCache& cache, std::span<const VertexAttributeDescriptor> layout,
                        const MaterialResource& material, RenderPath path, std::uint64_t sort_index,
                        ErasedPoolHandle node, TriangleFill fill) override;
    void push(const SurfaceResource& surface, const MaterialResource& material, RenderPath path,
              std::uint64_t sort_index, SurfaceInstanceData instance) override;

    const std::vector<RenderDataBundle>& bundles() const { return bundles_; }
    // Ascending sort index; bundles of equal index in no set order. The key
    // map is emptied (its indices would be stale).
    void sort();
    void clear();

    // In node-pool order; empty unless lights were collected.
    const std::vector<LightSource>& light_sources() const { return light_sources_; }
    const std::optional<ResourceHandle<TextureAsset>>& environment_map() const { return environment_map_; }
    // Probe faces must not sample a probe's cube map.
    void clear_environment_map() { environment_map_.reset(); }
    const ObserverInfo& observer() const { return observer_; }
    const BundleKeyMap& bundle_map() const { return bundle_map_; }

private:
    std::vector<RenderDataBundle> bundles_;
    BundleKeyMap bundle_map_;
    std::vector<LightSource> light_sources_;
    std::optional<ResourceHandle<TextureAsset>> environment_map_;
    ObserverInfo observer_;
};

struct RenderCollectContext {
    ObserverInfo observer_info;
    RenderDataBundleStorageTrait* storage = nullptr;
    // The graph being walked; a static batch walks its subtree through it.
    Graph* graph = nullptr;
    std::string_view render_pass_name;
    DynamicSurfaceCache* dynamic_surface_cache = nullptr;
    // Absent: everything counts as visible.
    const ViewFrustum* frustum = nullptr;
    BitMask render_mask = BitMask::all();
    float elapsed_time = 0.0f;
    // The node being collected, set by the graph walk for each node.
    ErasedPoolHandle node;
};

// "DirectionalShadow", "SpotShadow" and "PointShadow".
bool is_shadow_pass(std::string_view render_pass_name);

// 2^63 - 1 plus z x 1000 as a saturated signed 64-bit value (NaN as 0); 0
// when that value is the smallest one. Larger z gives a larger index.
std::uint64_t sort_index_from_depth(float z);
// The sort index of a node at p: the view-space z of p (divided by w when w
// is not 0).
std::uint64_t observer_sort_index(const ObserverInfo& observer, const glm::vec3& p);

// The count, then each descriptor's usage, data type, size, divisor, shader
// location and normalized flag: the layout part of streamed-geometry keys.
void hash_descriptors(FxHasher& h, std::span<const VertexAttributeDescriptor> layout);

// The instance of streamed and baked geometry: identity transform, whole
// triangle buffer, nothing else.
SurfaceInstanceData plain_instance(ErasedPoolHandle node);

}  // namespace quarn
