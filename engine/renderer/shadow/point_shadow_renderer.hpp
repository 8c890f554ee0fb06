#pragma once
// Point lights' shadows: a cube of distances around the light, drawn into
// one of three reusable cube maps of falling resolution.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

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

struct PointShadowRenderContext {
    GraphicsBackend& backend;
    Graph& graph;
    BitMask render_mask;
    float elapsed_time = 0.0f;
    glm::vec3 light_position{0.0f};
    float z_far = 0.0f;
    GeometryCache& geometry_cache;
    std::size_t cascade = 0;
    ShaderCache& shader_cache;
    TextureCache& texture_cache;
    const RendererResources& renderer_resources;
    UniformMemoryAllocator& uniform_memory_allocator;
    DynamicSurfaceCache& dynamic_surface_cache;
    ResourceHub& resource_hub;
};

class PointShadowMapRenderer {
public:
    static GraphicsResult<PointShadowMapRenderer> create(GraphicsBackend& backend, std::uint64_t size,
                                                         ShadowMapPrecision precision);

    // Clears the cascade's six faces to the distance z_far + 1 and draws the
    // "PointShadow" pass into each. A range at or below the near distance
    // 0.01 draws nothing and leaves `shadowed` false. Needs frame buffers of
    // the OpenGL back end (for the float clear).
    GraphicsResult<ShadowPassCounters> render(const PointShadowRenderContext& context);

    // The distance cube of the cascade; cascade < 3.
    const std::shared_ptr<BackendTexture>& cascade_texture(std::size_t cascade) const {
        return cascades_[cascade]->color_attachments()[0].texture;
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
