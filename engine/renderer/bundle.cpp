// Collection of one observer's draw data: level-of-detail flags, lights and
// the probe environment in one pass over the node pool, then the walk that
// lets every node push, then the sort.
#include <algorithm>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/probe.hpp"

namespace quarn {

// Derives the next key from the current one by hashing it with a constant. The result depends on
// nothing else, so the same starting key leads through the same sequence each time.
std::uint64_t BundleKeyMap::next_probe(std::uint64_t key) {
    FxHasher h(key);
    h.write_u64(1);
    return h.finish();
}

// Copies what a light needs out of the node, and gives none for a node without a BaseLight
// component. A node that has one but is none of the three light types below keeps the default
// kind.
std::optional<LightSource> LightSource::from_node(PoolHandle<Node> handle, const Node& node) {
    const BaseLight* light = node.query_component<BaseLight>();
    if (!light) return std::nullopt;
    const Base& base = node.base();
    LightSource s;
    s.handle = handle;
    s.global_transform = base.global_transform();
    if (const SpotLight* spot = node.cast<SpotLight>())
        s.kind = SpotLightSource{spot->full_cone_angle(), *spot->hotspot_cone_angle, *spot->distance,
                                 *spot->shadow_bias, *spot->cookie_texture};
    else if (const PointLight* point = node.cast<PointLight>())
        s.kind = PointLightSource{*point->radius, *point->shadow_bias};
    else if (const DirectionalLight* directional = node.cast<DirectionalLight>())
        s.kind = DirectionalLightSource{*directional->csm_options};
    // Column 3 of the global matrix is the position and columns 0 to 2 are the axes. They are not
    // normalised, so a node scaled by 2 gives axes of length 2.
    const glm::mat4& m = s.global_transform;
    s.position = glm::vec3(m[3]);
    s.up_vector = glm::vec3(m[1]);
    s.side_vector = glm::vec3(m[0]);
    s.look_vector = glm::vec3(m[2]);
    // This is the node's own local scale; the scale of its parents shows only in the global
    // transform and the axes taken from it.
    s.scale = *base.local_transform().scale();
    s.color = *light->color;
    s.intensity = *light->intensity;
    s.scatter = *light->scatter;
    s.scatter_enabled = *light->scatter_enabled;
    s.cast_shadows = *base.cast_shadows();
    return s;
}

namespace {

// The axis-aligned box of the unit cube (-0.5 .. 0.5) under the transform;
// bounds count as inside.
bool in_probe_box(const glm::mat4& m, const glm::vec3& p) {
    for (int axis = 0; axis < 3; ++axis) {
        // Both bounds start at the translation, and each column then adds its smaller half extent
        // to lo and its larger to hi. A cube scaled by 4 at x = 10 spans 8 to 12. For a rotated
        // cube the box encloses it, so points just outside the cube can still pass.
        float lo = m[3][axis], hi = m[3][axis];
        for (int column = 0; column < 3; ++column) {
            const float a = -0.5f * m[column][axis], b = 0.5f * m[column][axis];
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
        // Written as a negated range test so that a NaN coordinate is rejected as well.
        if (!(lo <= p[axis] && p[axis] <= hi)) return false;
    }
    return true;
}

}  // namespace

// The pool pass has to finish before the walk starts: a level-of-detail group can sit on a node
// that comes after the objects it controls, so the flags are complete only once the whole pool has
// been seen.
RenderDataBundleStorage RenderDataBundleStorage::from_graph(Graph& graph, BitMask render_mask, float elapsed_time,
                                                            const ObserverInfo& observer,
                                                            std::string_view render_pass_name, bool collect_lights,
                                                            DynamicSurfaceCache& dynamic_surface_cache) {
    RenderDataBundleStorage storage;
    const ObjectPool<Node>& pool = graph.pool();
    const std::size_t live = pool.alive_count();
    storage.bundles_.reserve(live);
    storage.bundle_map_.reserve(live);
    storage.observer_ = observer;

    const std::optional<ViewFrustum> built = ViewFrustum::from_view_projection_matrix(observer.view_projection());
    // When no frustum can be built from the matrix, the default one stands in, so the light test
    // and the collect context have one to use.
    const ViewFrustum frustum = built ? *built : ViewFrustum();

    // One flag per slot, occupied or not.
    std::vector<bool> lod_visible(pool.record_count(), true);
    const float range = observer.z_far - observer.z_near;
    for (auto [handle, node] : pool.pairs()) {
        const Base& base = node.base();
        if (const std::optional<LodGroup>& group = *base.lod_group()) {
            for (const LevelOfDetail& level : group->levels)
                for (PoolHandle<Node> object : level.objects) {
                    // A handle whose node is gone is passed over, which also keeps its index from
                    // being used on the flags below.
                    const Node* target = pool.try_borrow(object);
                    if (!target) continue;
                    const float d = glm::distance(observer.observer_position, target->base().global_position());
                    // Distance as a fraction of the depth range: with near 1 and far 101, an
                    // object 51 away gives 0.5 and shows in a level from 0.4 to 0.6.
                    const float t = (d - observer.z_near) / range;
                    // Each write replaces the one before, so an object listed in several levels
                    // keeps the answer of the last one visited.
                    lod_visible[object.index] = level.begin <= t && t <= level.end;
                }
        }
        if (const ReflectionProbe* probe = node.cast<ReflectionProbe>()) {
            // With overlapping probes the last one in pool order that contains the observer
            // supplies the environment map.
            if (in_probe_box(base.global_transform(), observer.observer_position))
                storage.environment_map_ = probe->render_target();
        }
        // Lights are taken here and not in the walk, so neither the level-of-detail flags nor a
        // Skip from a parent holds them back.
        if (collect_lights && base.global_visibility() && base.is_globally_enabled() &&
            frustum.is_intersects_aabb(node->world_bounding_box()))
            if (auto light = LightSource::from_node(handle, node)) storage.light_sources_.push_back(std::move(*light));
    }

    // The context points at locals of this function, so it must not be kept beyond the walk.
    RenderCollectContext context;
    context.observer_info = observer;
    context.storage = &storage;
    context.graph = &graph;
    context.render_pass_name = render_pass_name;
    context.dynamic_surface_cache = &dynamic_surface_cache;
    context.frustum = &frustum;
    context.render_mask = render_mask;
    context.elapsed_time = elapsed_time;

    // Depth first, children in list order.
    std::vector<PoolHandle<Node>> stack;
    if (graph.is_valid_handle(graph.root())) stack.push_back(graph.root());
    while (!stack.empty()) {
        const PoolHandle<Node> handle = stack.back();
        stack.pop_back();
        // The children are pushed only further down, so a hidden node takes its whole subtree with
        // it, as does a node that answers Skip.
        if (!lod_visible[handle.index]) continue;
        Node& node = graph[handle];
        context.node = handle.erased();
        if (node->collect_render_data(context) == CollectFlow::Skip) continue;
        const auto& children = node.base().children();
        // Pushed in reverse because the stack pops from the back: for children A, B the stack gets
        // B, A and A is visited first.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }

    storage.sort();
    return storage;
}

}  // namespace quarn
