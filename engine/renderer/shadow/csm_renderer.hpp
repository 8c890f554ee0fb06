#pragma once
// A directional light's shadow: three square depth maps, each seen from an
// orthographic light camera fitted around one distance slice of the view.
#include <array>
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "engine/renderer/shadow/shadow_pass.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class DynamicSurfaceCache;
class Graph;
class GeometryCache;
class ResourceHub;
class ShaderCache;
class TextureCache;
class UniformMemoryAllocator;
struct LightSource;
struct Observer;
struct RendererResources;

struct CsmCascade {
    std::shared_ptr<BackendFrameBuffer> frame_buffer;
    glm::mat4 view_proj_matrix{0.0f};
    float z_far = 0.0f;
    // Depth 1 everywhere: cleared, and nothing drawn into it since.
    bool known_empty = false;

    const std::shared_ptr<BackendTexture>& texture() const { return frame_buffer->depth_attachment()->texture; }
};

struct CsmRenderContext {
    GraphicsBackend& backend;
    Graph& graph;
    const LightSource& light;
    const Observer& observer;
    GeometryCache& geometry_cache;
    ShaderCache& shader_cache;
    TextureCache& texture_cache;
    const RendererResources& renderer_resources;
    UniformMemoryAllocator& uniform_memory_allocator;
    DynamicSurfaceCache& dynamic_surface_cache;
    ResourceHub& resource_hub;
    // The observer's G-buffer in pixels.
    glm::vec2 frame_size{1.0f};
    float elapsed_time = 0.0f;
};

class CsmRenderer {
public:
    static GraphicsResult<CsmRenderer> create(GraphicsBackend& backend, std::uint64_t size,
                                              ShadowMapPrecision precision);

    // Fits each cascade's light camera around its slice of the observer's
    // view and draws the "DirectionalShadow" pass into it. A light that is
    // not directional, or whose up and look axes are parallel, draws
    // nothing; a slice whose light box is empty keeps its old cascade. Both
    // leave `shadowed` false.
    GraphicsResult<ShadowPassCounters> render(const CsmRenderContext& context);

    const std::array<CsmCascade, 3>& cascades() const { return cascades_; }
    std::uint64_t size() const { return size_; }
    ShadowMapPrecision precision() const { return precision_; }

private:
    std::array<CsmCascade, 3> cascades_;
    std::uint64_t size_ = 0;
    ShadowMapPrecision precision_ = ShadowMapPrecision::Full;
    SurfaceLogOnce problems_;
};

}  // namespace quarn
