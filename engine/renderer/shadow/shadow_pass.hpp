#pragma once
// What the three shadow-map renderers share: depth targets and their
// edges, and one shadow pass (everything the scene offers for a shadow
// render pass, seen from a light camera, drawn into a depth target).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "engine/scene/bit_mask.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class DynamicSurfaceCache;
class Graph;
class GeometryCache;
class InternedString;
class ShaderCache;
class TextureCache;
class UniformMemoryAllocator;
struct ObserverInfo;
struct RendererResources;

// What one shadow render drew. `shadowed` is false when no map could be
// made for the light this time (a range at or below the near distance, a
// degenerate light transform, a slice with an empty light box, a light of
// the wrong kind): the maps keep their previous contents and the light is
// to be lit unshadowed.
struct ShadowPassCounters : PassCounters {
    bool shadowed = false;
};

// The depth format of a shadow map of that precision.
GpuPixelFormat shadow_map_format(ShadowMapPrecision precision);

// Edge of a spot or point cascade for the base edge: size, size / 2 and
// size / 4 for cascades 0, 1 and 2, at least 1.
std::uint32_t shadow_cascade_edge(std::uint64_t size, std::size_t cascade);

// A square depth render target of that precision and a frame buffer with
// it as its only attachment.
GraphicsResult<std::shared_ptr<BackendFrameBuffer>> make_depth_only_target(GraphicsBackend& backend,
                                                                           std::string_view name,
                                                                           ShadowMapPrecision precision,
                                                                           std::uint32_t edge);

// Near distance of the spot and point light cameras.
inline constexpr float kShadowCameraNear = 0.01f;
// Whether a perspective light camera from kShadowCameraNear to that far
// distance has a usable depth range.
bool usable_shadow_far_distance(float z_far);
bool is_finite_matrix(const glm::mat4& m);

// The renderer's state a shadow pass draws with.
struct ShadowPassSources {
    GraphicsBackend& backend;
    Graph& graph;
    BitMask render_mask;
    float elapsed_time = 0.0f;
    GeometryCache& geometry_cache;
    ShaderCache& shader_cache;
    TextureCache& texture_cache;
    const RendererResources& renderer_resources;
    UniformMemoryAllocator& uniform_memory_allocator;
    DynamicSurfaceCache& dynamic_surface_cache;
    SurfaceLogOnce& problems;
};

// Clears the target's depth to 1 inside the viewport, nothing else.
void clear_shadow_depth(BackendFrameBuffer& target, Rect viewport);

// Collects the scene under the pass name as the light camera sees it (its
// frustum culls, no lights gathered) and draws every bundle and instance
// with the pass: white ambient, no cascade or probe data, no parallax.
// light_position fills the per-bundle light block.
GraphicsResult<PassCounters> draw_shadow_pass(const ShadowPassSources& sources, BackendFrameBuffer& target,
                                              Rect viewport, const ObserverInfo& camera,
                                              const InternedString& pass_name, glm::vec3 light_position);

// The two halves of draw_shadow_pass, for a caller that looks at what was
// collected before it clears the target.
RenderDataBundleStorage collect_shadow_bundles(const ShadowPassSources& sources, const ObserverInfo& camera,
                                               const InternedString& pass_name);
GraphicsResult<PassCounters> draw_shadow_bundles(const ShadowPassSources& sources,
                                                 const RenderDataBundleStorage& storage, BackendFrameBuffer& target,
                                                 Rect viewport, const InternedString& pass_name,
                                                 glm::vec3 light_position);

}  // namespace quarn
