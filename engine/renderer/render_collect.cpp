/*
 * Gathers what nodes push during a collect pass into bundles that share surface, material and
 * path, so that each can be drawn with many instances. A push hashes its state, looks the hash up
 * in bundle_map_ to get an index into bundles_, and either extends that bundle or appends a new
 * one. Pushes come first, then sort, which ends the grouping, and clear empties the storage for
 * another round. The free functions supply the depth-based sort index and the hashing that the
 * keys share.
 */
#include "engine/renderer/render_collect.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/util/fx_hash.hpp"

namespace quarn {

namespace {

std::uint64_t identity_key(const UntypedResourceHandle& handle) { return std::uint64_t(handle.identity_hash()); }

}  // namespace

// The sort index is left out on purpose: instances of one surface at different depths still share
// a bundle.
std::uint64_t RenderDataBundleStorage::push_key(const MaterialResource& material, const SurfaceResource& surface,
                                                RenderPath path) {
    FxHasher h;
    h.write_u64(identity_key(material.untyped()));
    h.write_u64(identity_key(surface.untyped()));
    h.write_u32(std::uint32_t(path));
    return h.finish();
}

// Unlike push_key this includes the sort index, because streamed triangles are merged into one
// surface and can't be ordered separately afterwards.
std::uint64_t RenderDataBundleStorage::push_triangles_key(const MaterialResource& material,
                                                          std::span<const VertexAttributeDescriptor> layout,
                                                          std::uint64_t sort_index, RenderPath path) {
    FxHasher h;
    h.write_u64(identity_key(material.untyped()));
    hash_descriptors(h, layout);
    h.write_u64(sort_index);
    h.write_u32(std::uint32_t(path));
    return h.finish();
}

std::uint64_t RenderDataBundleStorage::dynamic_surface_key(const MaterialResource& material,
                                                           std::span<const VertexAttributeDescriptor> layout,
                                                           RenderPath path) {
    FxHasher h;
    h.write_u64(identity_key(material.untyped()));
    hash_descriptors(h, layout);
    h.write_u32(std::uint32_t(path));
    return h.finish();
}

void RenderDataBundleStorage::push_triangles(DynamicSurfaceCache& cache,
                                             std::span<const VertexAttributeDescriptor> layout,
                                             const MaterialResource& material, RenderPath path,
                                             std::uint64_t sort_index, ErasedPoolHandle node, TriangleFill fill) {
    // Equal hashes don't prove equal state, so the real fields are compared. A surface whose data
    // is gone counts as no match.
    const auto matches = [&](std::size_t index) {
        const RenderDataBundle& b = bundles_[index];
        if (b.material != material || b.path != path || b.sort_index != sort_index) return false;
        auto data = b.data.data();
        return data && data->vertex_buffer().has_layout(layout);
    };
    const BundleKeyMap::Lookup found = bundle_map_.find(push_triangles_key(material, layout, sort_index, path), matches);

    const SurfaceResource* surface = nullptr;
    if (found.index) {
        surface = &bundles_[*found.index].data;
    } else {
        // Takes two keys: the first is the same for every sort index, the second tells apart
        // bundles that differ only in it. With no surface returned the push is dropped, and fill
        // is never called.
        std::optional<SurfaceResource> dynamic =
            cache.get_or_create(dynamic_surface_key(material, layout, path), found.key, layout);
        if (!dynamic) return;
        // Runs before emplace_back, while size() is still the index the new bundle will get. The
        // key stored is the one find handed back.
        bundle_map_.insert(found.key, bundles_.size());
        RenderDataBundle& bundle = bundles_.emplace_back(RenderDataBundle{std::move(*dynamic), material, sort_index, path, {}});
        // Added only on creation. Later pushes add triangles to the same surface, so a second
        // instance would draw all of them twice; the instance keeps the node of the first push.
        bundle.instances.push_back(plain_instance(node));
        // Taken after emplace_back, which may move the bundles and leave older pointers dangling.
        surface = &bundle.data;
    }
    auto data = surface->data();
    if (!data) return;
    VertexBufferRefMut vertices = data->modify_vertex_buffer();
    TriangleBufferRefMut triangles = data->modify_geometry_buffer();
    fill(vertices, triangles);
}

// When the bundle exists, the sort_index argument is ignored: pushes with 500 and then 900 leave
// one bundle at 500 with two instances.
void RenderDataBundleStorage::push(const SurfaceResource& surface, const MaterialResource& material, RenderPath path,
                                   std::uint64_t sort_index, SurfaceInstanceData instance) {
    const auto matches = [&](std::size_t index) {
        const RenderDataBundle& b = bundles_[index];
        return b.data == surface && b.material == material && b.path == path;
    };
    const BundleKeyMap::Lookup found = bundle_map_.find(push_key(material, surface, path), matches);
    if (found.index) {
        bundles_[*found.index].instances.push_back(std::move(instance));
        return;
    }
    bundle_map_.insert(found.key, bundles_.size());
    RenderDataBundle& bundle = bundles_.emplace_back(RenderDataBundle{surface, material, sort_index, path, {}});
    bundle.instances.push_back(std::move(instance));
}

// With the map emptied, a push after this opens a new bundle at the end even if one with the same
// state exists.
void RenderDataBundleStorage::sort() {
    if (bundles_.size() > 1)
        std::sort(bundles_.begin(), bundles_.end(),
                  [](const RenderDataBundle& a, const RenderDataBundle& b) { return a.sort_index < b.sort_index; });
    bundle_map_.clear();
}

// The observer is left as it was.
void RenderDataBundleStorage::clear() {
    bundles_.clear();
    bundle_map_.clear();
    light_sources_.clear();
    environment_map_.reset();
}

bool is_shadow_pass(std::string_view name) {
    return name == "DirectionalShadow" || name == "SpotShadow" || name == "PointShadow";
}

// z = -2.5 gives d = -2500 and the index 2^63 - 1 - 2500. In a view that looks down negative z,
// farther points thus get smaller indices and sort first. Depths closer than a thousandth of a
// unit can share an index.
std::uint64_t sort_index_from_depth(float z) {
    const float scaled = z * 1000.0f;
    std::int64_t d = 0;
    // Converting NaN or an out-of-range float to an integer is undefined, so those cases are
    // settled before the cast. The upper literal rounds to 2^63 as a float, so >= catches the
    // first value that doesn't fit.
    if (std::isnan(scaled)) d = 0;
    else if (scaled >= 9223372036854775807.0f) d = INT64_MAX;
    else if (scaled <= -9223372036854775808.0f) d = INT64_MIN;
    else d = std::int64_t(scaled);
    // The sum would be -1, which wraps to the largest unsigned value and would put the lowest
    // depth last instead of first.
    if (d == INT64_MIN) return 0;
    return std::uint64_t(INT64_MAX) + std::uint64_t(d);
}

std::uint64_t observer_sort_index(const ObserverInfo& observer, const glm::vec3& p) {
    const glm::vec4 v = observer.view_matrix * glm::vec4(p, 1.0f);
    // An affine view matrix gives w = 1 and leaves z unchanged; the test only avoids dividing by
    // zero.
    return sort_index_from_depth(v.w == 0.0f ? v.z : v.z / v.w);
}

void hash_descriptors(FxHasher& h, std::span<const VertexAttributeDescriptor> layout) {
    // Hashing the length first marks where the descriptors end and the sort index or path written
    // after them begins.
    h.write_usize(layout.size());
    for (const VertexAttributeDescriptor& d : layout) {
        h.write_u32(std::uint32_t(d.usage));
        h.write_u8(std::uint8_t(d.data_type));
        h.write_u8(d.size);
        h.write_u8(d.divisor);
        h.write_u8(d.shader_location);
        h.write_u8(d.normalized ? 1 : 0);
    }
}

// Relies on the defaults of SurfaceInstanceData, so changing those changes streamed geometry too.
SurfaceInstanceData plain_instance(ErasedPoolHandle node) {
    SurfaceInstanceData instance;
    instance.node_handle = node;
    return instance;
}

}  // namespace quarn
