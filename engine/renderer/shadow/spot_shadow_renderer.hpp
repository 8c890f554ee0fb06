#pragma once
// Spot lights' shadows: a perspective depth map from the light, drawn into
// one of three reusable depth textures of falling resolution.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "engine/renderer/shadow/shadow_pass.hpp"
#include "foundation/graphics/backend.hpp"
#include "engine/scene/bit_mask.hpp"

namespace quarn {

class DynamicSurfaceCache;
class Graph;
class GeometryCache;
class ResourceHub;
class ShaderCache;
class TextureCache;
class UniformMemoryAllocator;
struct RendererResources;

class SpotShadowMapRenderer {
public:
    static GraphicsResult<SpotShadowMapRenderer> create(GraphicsBackend& backend, std::uint64_t size,
                                                        ShadowMapPrecision precision);

    // Draws the "SpotShadow" pass from the light camera into one cascade.
    // A far distance at or below the near distance 0.01, or a view or
    // projection that is not finite (parallel up and look axes), draws
    // nothing and leaves `shadowed` false.
    GraphicsResult<ShadowPassCounters> render(GraphicsBackend& backend, Graph& graph, BitMask render_mask,
                                        float elapsed_time, glm::vec3 light_position, const glm::mat4& light_view,
                                        float z_far, const glm::mat4& light_projection,
                                        GeometryCache& geometry_cache, std::size_t cascade,
                                        ShaderCache& shader_cache, TextureCache& texture_cache,
                                        const RendererResources& renderer_resources,
                                        UniformMemoryAllocator& uniform_memory_allocator,
                                        DynamicSurfaceCache& dynamic_surface_cache, ResourceHub& resource_hub);

    // cascade < 3.
    const std::shared_ptr<BackendTexture>& cascade_texture(std::size_t cascade) const {
        return cascades_[cascade]->depth_attachment()->texture;
    }
    std::uint64_t size() const { return size_; }
    ShadowMapPrecision precision() const { return precision_; }

private:
    std::array<std::shared_ptr<BackendFrameBuffer>, 3> cascades_;
    std::uint64_t size_ = 0;
    ShadowMapPrecision precision_ = ShadowMapPrecision::Full;
    SurfaceLogOnce problems_;
};

}  // namespace quarn
