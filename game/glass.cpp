/*
 * Turns the loader's parallel glass lists into panes, tests rays against them, and removes or
 * rebuilds their colliders in the scene. from_loaded_handles fixes a pane's frame once from its
 * world box; the ray test then relies on that frame and the alive flag alone, without asking the
 * physics world. The flag and the collider handle therefore have to be kept in step. break_pane
 * clears the flag and removes the node, while rebuild_pane_collider only replaces the handle, so a
 * caller restoring a pane sets the flag itself.
 */
#include "game/glass.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"

namespace game::glass {
namespace {

constexpr glm::vec3 X{1, 0, 0};
constexpr glm::vec3 Y{0, 1, 0};
constexpr glm::vec3 Z{0, 0, 1};
constexpr std::size_t kMaxPanes = 65'536;

// The pane's frame from its box: the normal along the smallest half-extent
// (ties to X, then Y), basis_x along the larger in-plane one.
void set_axes(GlassPane& pane, glm::vec3 h) {
    // half_extents.x must end up as the longer side, because the thinness test in
    // from_loaded_handles reads it as such. Half-extents (0.01, 1.2, 0.8) give normal X, basis_x
    // Y, basis_y Z, half_extents (1.2, 0.8) and thickness 0.02.
    float thickness_source = 0.0f;
    if (h.x <= h.y && h.x <= h.z) {
        pane.normal = X;
        thickness_source = h.x;
        if (h.y <= h.z) {
            pane.basis_x = Z, pane.basis_y = Y, pane.half_extents = {h.z, h.y};
        } else {
            pane.basis_x = Y, pane.basis_y = Z, pane.half_extents = {h.y, h.z};
        }
    } else if (h.y <= h.z) {
        pane.normal = Y;
        thickness_source = h.y;
        if (h.x >= h.z) {
            pane.basis_x = X, pane.basis_y = Z, pane.half_extents = {h.x, h.z};
        } else {
            pane.basis_x = Z, pane.basis_y = X, pane.half_extents = {h.z, h.x};
        }
    } else {
        pane.normal = Z;
        thickness_source = h.z;
        if (h.x >= h.y) {
            pane.basis_x = X, pane.basis_y = Y, pane.half_extents = {h.x, h.y};
        } else {
            pane.basis_x = Y, pane.basis_y = X, pane.half_extents = {h.y, h.x};
        }
    }
    pane.thickness = 2.0f * thickness_source;
}

}  // namespace

GlassRegistry GlassRegistry::from_loaded_handles(const LoadedMapHandles& handles) {
    const std::size_t count = handles.glass_window_breakable_mesh_handles.size();
    // The lists are joined by index alone, so unequal lengths would read past the end of one of
    // them.
    if (handles.glass_window_breakable_collider_handles.size() != count ||
        handles.glass_window_breakable_aabbs.size() != count ||
        handles.glass_window_breakable_raw_names.size() != count)
        quarn::stop(
            fmt::format("FATAL: glass_window_breakable_* parallel vecs in LoadedMapHandles disagree: mesh_handles={} "
                        "collider_handles={} aabbs={} raw_names={}. scene_loader bug.",
                        count, handles.glass_window_breakable_collider_handles.size(),
                        handles.glass_window_breakable_aabbs.size(), handles.glass_window_breakable_raw_names.size()));
    // The loader refuses such maps; ids must never wrap into duplicates.
    if (count > kMaxPanes)
        quarn::invariant_failed("GlassRegistry: pane ids are u16, so at most {} panes, got {}", kMaxPanes, count);

    GlassRegistry registry;
    registry.panes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const scene_loader::Aabb& box = handles.glass_window_breakable_aabbs[i];
        GlassPane pane;
        pane.id = static_cast<std::uint16_t>(i);
        pane.raw_name = handles.glass_window_breakable_raw_names[i];
        pane.origin = (box.min + box.max) * 0.5f;
        set_axes(pane, (box.max - box.min) * 0.5f);
        // Full thickness is compared with half a half-extent: a pane 0.1 m thick needs a
        // half-extent above 0.2 m. A box of zero size is refused too, since 0 >= 0 holds.
        if (pane.thickness >= 0.5f * pane.half_extents.x)
            quarn::fatal_contentf(
                "FATAL: glass_window_breakable mesh '{}' has AABB shape that doesn't read as a thin pane: "
                "thickness={:.3f} m vs longest in-plane half-extent={:.3f} m. Glass panes must be flat (thickness < "
                "~50% of longest in-plane half-extent); rebuild the mesh in Blender as a thin axis-aligned box.",
                pane.raw_name, pane.thickness, pane.half_extents.x);
        pane.mesh_handle = handles.glass_window_breakable_mesh_handles[i];
        pane.collider_handle = handles.glass_window_breakable_collider_handles[i];
        pane.alive = true;
        registry.panes.push_back(std::move(pane));
    }
    return registry;
}

std::vector<PaneHit> GlassRegistry::ray_alive_sorted(glm::vec3 origin, glm::vec3 direction, float max_distance) const {
    std::vector<PaneHit> hits;
    for (const GlassPane& pane : panes) {
        if (!pane.alive) continue;
        const float d = glm::dot(pane.normal, direction);
        // A ray almost parallel to the pane has no usable crossing, and dividing by d would blow
        // up.
        if (std::abs(d) < 0.000001f) continue;
        // t counts direction lengths: a pane 5 m ahead along (0, 0, 2) gives 2.5. Negative values
        // lie behind the origin.
        const float t = glm::dot(pane.normal, pane.origin - origin) / d;
        if (t < 0.0f || t > max_distance) continue;
        const glm::vec3 q = origin + direction * t - pane.origin;
        if (std::abs(glm::dot(pane.basis_x, q)) <= pane.half_extents.x &&
            std::abs(glm::dot(pane.basis_y, q)) <= pane.half_extents.y)
            hits.push_back({pane.id, t});
    }
    // Panes are visited in index order, so a stable sort keeps ids ascending among equal
    // distances.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const PaneHit& a, const PaneHit& b) { return a.distance < b.distance; });
    return hits;
}

void break_pane(quarn::Scene& scene, GlassPane& pane) {
    // Set before the lookup, so the pane stops taking ray hits even when its collider is already
    // gone.
    pane.alive = false;
    quarn::Graph& graph = scene.graph;
    const auto collider = pane.collider_handle.transmute<quarn::Node>();
    const quarn::Node* node = graph.try_get(collider);
    if (!node) return;
    // The body holds nothing but this collider; left alone it would pile up
    // with every rebuild.
    const auto body = node->base().parent();
    const quarn::Node* parent = graph.try_get(body);
    // The parent goes only if it is a rigid body, has this collider as its sole child and is not
    // the root; otherwise its removal could take unrelated nodes along.
    const bool own_body = parent && parent->query_component<quarn::RigidBody>() &&
                          parent->base().children().size() == 1 && body != graph.root();
    graph.remove_node(own_body ? body : collider);
}

void rebuild_pane_collider(quarn::Scene& scene, GlassPane& pane) {
    // The previous handle is overwritten without removing its node, so the old collider has to be
    // gone first, as after break_pane.
    pane.collider_handle =
        scene_loader::build_static_collider(
            scene.graph, scene_loader::glass_pane_collider_desc(pane.id, pane.mesh_handle, "_round_reset"))
            .collider;
}

}  // namespace game::glass
