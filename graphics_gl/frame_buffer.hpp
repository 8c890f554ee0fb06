#pragma once
// Frame buffers of the OpenGL server (the window's, or made of textures),
// their clears, blits and reads, and the draws into them.
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/graphics/frame_buffer.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

class GlGraphicsServer;
class GlTexture;

class GlFrameBuffer final : public quarn::BackendFrameBuffer {
public:
    // From textures of this server; the frame buffer is left unbound.
    static std::expected<std::shared_ptr<GlFrameBuffer>, quarn::GraphicsError> new_(
        GlGraphicsServer& server, std::optional<quarn::FrameAttachment> depth_attachment,
        std::vector<quarn::FrameAttachment> color_attachments);

    // fbo 0 is the window.
    GlFrameBuffer(std::weak_ptr<GlGraphicsServer> state, gl::Uint fbo,
                  std::vector<quarn::FrameAttachment> color_attachments = {},
                  std::optional<quarn::FrameAttachment> depth_attachment = std::nullopt);
    ~GlFrameBuffer() override;
    GlFrameBuffer(const GlFrameBuffer&) = delete;
    GlFrameBuffer& operator=(const GlFrameBuffer&) = delete;

    std::span<const quarn::FrameAttachment> color_attachments() const override { return color_attachments_; }
    const std::optional<quarn::FrameAttachment>& depth_attachment() const override { return depth_attachment_; }
    void set_cubemap_face(std::size_t attachment, quarn::CubeFace face, std::uint32_t level) override;
    void blit_to(quarn::BackendFrameBuffer& destination, std::array<std::int32_t, 4> source,
                 std::array<std::int32_t, 4> target, bool color, bool depth, bool stencil) override;
    void clear(quarn::Rect viewport, std::optional<quarn::Rgba8> color, std::optional<float> depth,
               std::optional<std::int32_t> stencil) override;
    std::optional<std::vector<std::uint8_t>> read_pixels(quarn::ReadTarget target, std::size_t color_index) override;
    // Colour draw buffer 0 to float values the 8-bit clear cannot express,
    // with the scissor test off and the viewport (0, 0, width, height).
    void clear_color_f32(std::int32_t width, std::int32_t height, const std::array<float, 4>& color);
    std::expected<quarn::DrawCounters, quarn::GraphicsError> draw(quarn::BackendGeometryBuffer& geometry,
                                                                  quarn::Rect viewport, quarn::BackendProgram& program,
                                                                  const quarn::DrawState& state,
                                                                  std::span<const quarn::GpuBindingGroup> groups,
                                                                  quarn::DrawRange range) override;
    std::expected<quarn::DrawCounters, quarn::GraphicsError> draw_instances(
        std::size_t instances, quarn::BackendGeometryBuffer& geometry, quarn::Rect viewport,
        quarn::BackendProgram& program, const quarn::DrawState& state, std::span<const quarn::GpuBindingGroup> groups,
        quarn::DrawRange range) override;

    gl::Uint id() const { return fbo_; }

private:
    std::shared_ptr<GlGraphicsServer> server(const char* operation) const;
    std::optional<std::vector<std::uint8_t>> read_window_color(GlGraphicsServer& server, quarn::ReadTarget target);
    void clear_window(GlGraphicsServer& server, std::optional<quarn::Rgba8> color, std::optional<float> depth,
                      std::optional<std::int32_t> stencil);
    void clear_offscreen(GlGraphicsServer& server, std::optional<quarn::Rgba8> color, std::optional<float> depth,
                         std::optional<std::int32_t> stencil);
    // An instance count of none draws without instancing.
    std::expected<quarn::DrawCounters, quarn::GraphicsError> draw_elements(std::optional<std::size_t> instances,
                                                                           quarn::BackendGeometryBuffer& geometry,
                                                                           quarn::Rect viewport,
                                                                           quarn::BackendProgram& program,
                                                                           const quarn::DrawState& state,
                                                                           std::span<const quarn::GpuBindingGroup> groups,
                                                                           quarn::DrawRange range);

    std::vector<quarn::FrameAttachment> color_attachments_;
    std::optional<quarn::FrameAttachment> depth_attachment_;
    std::weak_ptr<GlGraphicsServer> state_;
    gl::Uint fbo_;
};

namespace framebuffer {

// Attaches a texture level (a cube face of it, a volume's first layer) to
// the frame buffer bound to GL_FRAMEBUFFER.
void set_attachment(const GlFunctions& gl, gl::Enum point, const GlTexture& texture, std::uint32_t level,
                    quarn::CubeFace face);

// Applies a draw's frame buffer, viewport, fixed-function state, program
// and resource bindings, issuing only what differs from the cache (the
// scissor rectangle, samplers and buffer bindings are set every time).
void pre_draw(gl::Uint fbo, GlGraphicsServer& server, quarn::Rect viewport, quarn::BackendProgram& program,
              const quarn::DrawState& state, std::span<const quarn::GpuBindingGroup> groups);

}  // namespace framebuffer

}  // namespace quarn_gl
