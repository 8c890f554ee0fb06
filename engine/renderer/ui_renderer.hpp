#pragma once
// Menus and the HUD: a user interface's draw list turned into one draw per
// command, clipped by scissor and, where a command asks, by a stencil mask.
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

class ResourceHub;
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

    // Uploads the draw list and every command's blocks, then draws each
    // command whose material and shader were ready. A back-end error ends
    // the call; what was drawn stays.
    GraphicsResult<PassCounters> render(const UiRenderArgs& args);

private:
    struct CommandBlocks {
        bool skipped = true;
        std::optional<UniformBlockLocation> widget;
        // (binding point, block)
        std::array<std::pair<std::uint32_t, UniformBlockLocation>, kMaxCommandGroups> groups{};
        std::size_t group_count = 0;
    };

    void write_command_blocks(const UiRenderArgs& args, const UiDrawCommand& command, const glm::mat4& projection,
                              CommandBlocks& out);
    GraphicsResult<PassCounters> draw_command(const UiRenderArgs& args, const UiDrawCommand& command,
                                              const CommandBlocks& blocks);

    std::shared_ptr<BackendGeometryBuffer> geometry_;
    std::shared_ptr<BackendGeometryBuffer> clipping_geometry_;
    // Reused every call.
    std::vector<CommandBlocks> blocks_;
    GpuBindingGroup bindings_;
};

}  // namespace quarn
