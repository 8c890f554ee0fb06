#include "engine/renderer/render_collect.hpp"

#include <cmath>

namespace quarn {

void RenderDataBundleStorage::push_triangles(std::span<const VertexAttributeDescriptor> layout,
                                             const MaterialResource& material, RenderPath path,
                                             std::uint64_t sort_index, ErasedPoolHandle node, GeometryFill fill) {
    RenderBundle* bundle = nullptr;
    for (RenderBundle& b : bundles_) {
        if (b.material == material && b.layout.data() == layout.data() && b.layout.size() == layout.size() &&
            b.sort_index == sort_index && b.path == path) {
            bundle = &b;
            break;
        }
    }
    if (!bundle) {
        std::uint32_t vertex_size = 0;
        for (const VertexAttributeDescriptor& a : layout) vertex_size += component_size(a.data_type) * a.size;
        bundle = &bundles_.emplace_back(RenderBundle{material, layout, sort_index, path, node, {}});
        bundle->geometry.vertex_size = vertex_size;
    }
    fill(bundle->geometry);
}

void RenderDataBundleStorage::clear() {
    for (RenderBundle& b : bundles_) b.geometry.clear();
}

bool is_shadow_pass(std::string_view name) {
    return name == "DirectionalShadow" || name == "SpotShadow" || name == "PointShadow";
}

std::uint64_t observer_sort_index(const ObserverInfo& observer, const glm::vec3& p) {
    const glm::vec4 v = observer.view_matrix * glm::vec4(p, 1.0f);
    const float depth = v.w == 0.0f ? v.z : v.z / v.w;
    const double scaled = double(depth) * 1000.0;
    std::int64_t s = 0;
    if (std::isnan(scaled)) s = 0;
    else if (scaled >= 9223372036854775807.0) s = INT64_MAX;
    else if (scaled <= -9223372036854775808.0) s = INT64_MIN;
    else s = std::int64_t(scaled);
    const __int128 index = __int128(INT64_MAX) + s;
    return index < 0 ? 0 : std::uint64_t(index);
}

}  // namespace quarn
