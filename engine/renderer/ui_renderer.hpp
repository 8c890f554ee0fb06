#pragma once
// Menus and the HUD: a user interface's draw list turned into draws, clipped
// by scissor and, where a command asks, by a stencil mask. Consecutive
// commands that would draw with the same state share one draw.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/math/saturating.hpp"
#include "foundation/ui/draw_list.hpp"

namespace quarn {

class MaterialAsset;
class ResourceHub;
class ShaderAsset;
class ShaderCache;
class TextureCache;
class UiContext;
struct RendererResources;

// quarn_widgetData with its final padding.
inline constexpr std::size_t kWidgetDataBytes = 704;

// The widget block of one command, in the std140 order of the reserved
// layout. Gradient points past 16 are left out.
void write_widget_data(Std140Writer& w, const UiDrawCommand& command, const glm::mat4& projection,
                       glm::vec2 frame_size);

// The scissor of a command: clip bounds (top-left origin) flipped against
// the viewport height into the GPU's bottom-left origin, outward to whole
// pixels.
ScissorBox ui_scissor_box(const UiRect& clip_bounds, std::int32_t viewport_height);

// A frame buffer around a new "UiFbTexture" of the size (negative sides 0)
// and format, with a "UiDepthStencil" D24S8 target of the same size.
GraphicsResult<std::shared_ptr<BackendFrameBuffer>> make_ui_frame_buffer(glm::vec2 size, GraphicsBackend& backend,
                                                                         GpuPixelFormat format);

struct UiRenderArgs {
    GraphicsBackend& backend;
    BackendFrameBuffer& frame_buffer;
    const UiDrawList& draw_list;
    const RendererResources& renderer_resources;
    TextureCache& texture_cache;
    ShaderCache& shader_cache;
    UniformMemoryAllocator& uniform_memory;
    Rect viewport;
    glm::vec2 frame_size{1.0f};
};

struct UiRenderRequest {
    UiContext& ui;
    ResourceHub& hub;
    // None: over the back buffer, which is not cleared.
    std::optional<ResourceHandle<TextureAsset>> render_target;
    Rgba8 clear_color{255, 255, 255, 255};
};

class UiRenderer {
public:
    // Property groups of one command's shader that get a block.
    static constexpr std::size_t kMaxCommandGroups = 8;

    // "UiGeometryBuffer" and "UiClippingGeometryBuffer", empty.
    static GraphicsResult<UiRenderer> create(GraphicsBackend& backend);

    // Uploads the draw list and the blocks of every batch, then draws each
    // batch whose material and shader were ready. A batch is a command with
    // the commands after it that draw the same way: the same material,
    // widget texture, scissor (or none needed) and widget block, apart from
    // what the standard widget shader does not read, their triangles
    // following on; a command with clipping geometry is a batch of its own.
    // A batch whose blocks would equal those of the batch before takes them.
    // A solid brush draws with the shader's "SolidForward" pass, where there
    // is one. A back-end error ends the call; what was drawn stays.
    GraphicsResult<PassCounters> render(const UiRenderArgs& args);

private:
    struct CommandBlocks {
        std::optional<UniformBlockLocation> widget;
        // (binding point, block)
        std::array<std::pair<std::uint32_t, UniformBlockLocation>, kMaxCommandGroups> groups{};
        std::size_t group_count = 0;
    };
    struct Batch {
        // The first command: its material, clipping geometry and blocks.
        std::size_t command = 0;
        // Of the last command.
        std::size_t triangles_end = 0;
        // None: every triangle lies inside its command's scissor.
        std::optional<ScissorBox> scissor;
        // The widget texture, when the shader takes one.
        std::shared_ptr<BackendTexture> texture;
        std::shared_ptr<BackendSampler> sampler;
        // No clipping geometry, and triangles inside the list.
        bool joinable = false;
        CommandBlocks blocks;
    };

    void write_command_blocks(const UiRenderArgs& args, const UiDrawCommand& command, const glm::mat4& projection,
                              const MaterialAsset& material, const ShaderAsset& shader, CommandBlocks& out);
    void plan_batches(const UiRenderArgs& args, const glm::mat4& projection);
    GraphicsResult<PassCounters> draw_batch(const UiRenderArgs& args, const Batch& batch);

    std::shared_ptr<BackendGeometryBuffer> geometry_;
    std::shared_ptr<BackendGeometryBuffer> clipping_geometry_;
    // Reused every call.
    std::vector<Batch> batches_;
    std::vector<std::uint8_t> batch_key_;
    GpuBindingGroup bindings_;
};

}  // namespace quarn
