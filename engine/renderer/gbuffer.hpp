#pragma once
// The first stage of an observer's deferred pipeline: five full-size colour
// targets and a depth-stencil target that every deferred surface writes
// through its material's "GBuffer" pass (albedo, normal, baked lighting,
// material parameters, decal layer, depth), then the projected decals that
// change albedo and normal in place.
//
// Albedo stays sRGB-encoded in RGBA8, as the surface shaders write it;
// readers convert it. Colour maps are therefore never uploaded in an sRGB
// format and sRGB writes stay off, or colours would convert twice.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/renderer/bundle_draw.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/util/interned_string.hpp"

namespace quarn {

class Graph;
class GeometryCache;
class Node;
class OcclusionTester;
class ShaderCache;
class TextureCache;
class UniformBufferCache;
class UniformMemoryAllocator;
struct Observer;
struct RendererResources;

struct GBufferFillContext {
    GraphicsBackend& backend;
    const Observer& observer;
    GeometryCache& geometry_cache;
    // Collected for this observer and the "GBuffer" pass.
    const RenderDataBundleStorage& bundle_storage;
    TextureCache& texture_cache;
    ShaderCache& shader_cache;
    const RendererResources& renderer_resources;
    bool use_parallax_mapping = false;
    const Graph& graph;
    UniformBufferCache& uniform_buffer_cache;
    UniformMemoryAllocator& uniform_memory_allocator;
    SurfaceLogOnce& problems;
    // Skip what earlier occlusion tests found hidden, and test again.
    bool occlusion_culling_enabled = false;
};

class GBuffer {
public:
    GBuffer(GBuffer&&) noexcept;
    GBuffer& operator=(GBuffer&&) noexcept;
    ~GBuffer();

    // The targets in the order diffuse, normal, depth-stencil, ambient,
    // material, decal mask, then the two frame buffers; the first error is
    // returned and what was made is released.
    static GraphicsResult<GBuffer> create(GraphicsBackend& backend, std::int32_t width, std::int32_t height);

    // Clears every target, draws the deferred bundles, then the decals;
    // counts every draw made. The observer's own viewport is not used: the
    // whole target is drawn. With occlusion culling, instances an earlier
    // test found hidden from the observer's cell are skipped, and a new test
    // over this fill's depth is launched (its draws are not counted).
    GraphicsResult<PassCounters> fill(const GBufferFillContext& context);

    const std::shared_ptr<BackendFrameBuffer>& frame_buffer() const { return frame_buffer_; }
    const std::shared_ptr<BackendFrameBuffer>& decal_frame_buffer() const { return decal_frame_buffer_; }
    const std::shared_ptr<BackendTexture>& depth_texture() const { return frame_buffer_->depth_attachment()->texture; }
    const std::shared_ptr<BackendTexture>& diffuse_texture() const { return color(0); }
    const std::shared_ptr<BackendTexture>& normal_texture() const { return color(1); }
    const std::shared_ptr<BackendTexture>& ambient_texture() const { return color(2); }
    const std::shared_ptr<BackendTexture>& material_texture() const { return color(3); }
    const std::shared_ptr<BackendTexture>& decal_mask_texture() const { return color(4); }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    OcclusionTester& occlusion_tester() const { return *occlusion_tester_; }

private:
    GBuffer() = default;
    const std::shared_ptr<BackendTexture>& color(std::size_t i) const {
        return frame_buffer_->color_attachments()[i].texture;
    }
    GraphicsResult<PassCounters> draw_decals(const GBufferFillContext& context);
    GraphicsResult<void> run_visibility_test(const GBufferFillContext& context);

    std::unique_ptr<OcclusionTester> occlusion_tester_;
    std::shared_ptr<BackendFrameBuffer> frame_buffer_;
    std::shared_ptr<BackendFrameBuffer> decal_frame_buffer_;
    InternedString render_pass_name_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    // Reused by every test: this frame's nodes, each once.
    std::unordered_set<PoolHandle<Node>> candidate_set_;
    std::vector<PoolHandle<Node>> candidates_;
};

// The decal colour as the decal shader takes it: red, green and blue from
// sRGB to linear by the 2.2 power, alpha / 255.
glm::vec4 decal_color(Color color);

}  // namespace quarn
