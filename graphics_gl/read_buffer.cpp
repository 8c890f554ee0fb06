/*
 * Copies a colour attachment into a pixel pack buffer and hands the bytes out later without
 * stalling the CPU. schedule_pixels_transfer checks the attachment, starts the copy and sets a
 * fence; try_read polls that fence and maps its passing to a vector of bytes. The fence handle
 * doubles as the busy flag: non-null from scheduling until try_read consumes it, so one copy runs
 * at a time.
 */
#include "graphics_gl/read_buffer.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "graphics_gl/downcast.hpp"
#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/pixel_format.hpp"
#include "graphics_gl/server.hpp"
#include "graphics_gl/texture.hpp"

namespace quarn_gl {

using namespace quarn;

namespace {

constexpr std::string_view LOG_READ_BUFFER = "quarn_gl::read_buffer";

}  // namespace

std::expected<std::shared_ptr<GlAsyncReadBuffer>, GraphicsError> GlAsyncReadBuffer::new_(GlGraphicsServer& server,
                                                                                         std::string_view name,
                                                                                         std::size_t pixel_size,
                                                                                         std::size_t pixel_count) {
    // The buffer's size is fixed here: 4 bytes per pixel and 100 pixels make 400 bytes, which
    // every later transfer must match.
    auto buffer = GlBuffer::new_(
        server, BufferSpec{std::string(name), pixel_size * pixel_count, BufferRole::PixelRead, BufferUsageHint::StreamRead});
    if (!buffer) return std::unexpected(std::move(buffer).error());
    return std::make_shared<GlAsyncReadBuffer>(server.self(), std::move(*buffer), pixel_size, pixel_count);
}

GlAsyncReadBuffer::GlAsyncReadBuffer(std::weak_ptr<GlGraphicsServer> state, GlBuffer buffer, std::size_t pixel_size,
                                     std::size_t pixel_count)
    : pixel_count_(pixel_count), pixel_size_(pixel_size), state_(std::move(state)), buffer_(std::move(buffer)) {}

GlAsyncReadBuffer::~GlAsyncReadBuffer() {
    if (!request_) return;
    // The sync object is deleted through the server's function table, so this is possible only
    // while the server lives.
    if (auto server = state_.lock()) server->gl.fn.DeleteSync(request_);
}

std::expected<void, GraphicsError> GlAsyncReadBuffer::schedule_pixels_transfer(BackendFrameBuffer& frame_buffer,
                                                                               std::size_t color_index,
                                                                               std::optional<Rect> rect) {
    if (request_) return {};
    auto server = state_.lock();
    if (!server) stop("schedule_pixels_transfer needs the graphics server, which is gone");
    const GlFrameBuffer& source = as_gl<GlFrameBuffer>(frame_buffer, "Must be OpenGL frame buffer");
    const auto attachments = source.color_attachments();
    if (color_index >= attachments.size())
        return std::unexpected(
            GraphicsError(fmt::format("Framebuffer {} does not have {} color attachment!", source.id(), color_index)));
    const GlTexture& texture = as_gl<GlTexture>(*attachments[color_index].texture, "Must be OpenGL texture");
    const TextureShape shape = texture.kind();
    if (shape.kind != TextureShape::Kind::Rectangle)
        return std::unexpected(GraphicsError("Only rectangular textures can be read from GPU!"));
    // The whole attachment must match the buffer's size, even if a smaller rect is asked for. With
    // 4-byte pixels, a 64x32 attachment needs 8192 bytes.
    const std::uint64_t image = image_byte_size(texture.pixel_kind(), shape.width, shape.height, 1);
    const std::uint64_t own = std::uint64_t(pixel_size_) * pixel_count_;
    if (image != own)
        return std::unexpected(GraphicsError(
            fmt::format("Pixel buffer size {} does not match the size {} of the color attachment {} of the frame buffer {}",
                        own, image, color_index, source.id())));
    const Rect region = rect.value_or(Rect{0, 0, gl::Int(shape.width), gl::Int(shape.height)});
    const PixelFormatInfo& format = pixel_format_info(texture.pixel_kind());

    const GlFunctions& fn = server->gl.fn;
    fn.BindBuffer(GL_PIXEL_PACK_BUFFER, buffer_.id());
    {
        // The inner block ends the mutable borrow of the server's state as soon as the frame
        // buffer is bound.
        auto state = server->inner_state.borrow_mut();
        server->cache(*state).bind_framebuffer(GL_READ_FRAMEBUFFER, source.id());
    }
    fn.ReadBuffer(GL_COLOR_ATTACHMENT0 + gl::Enum(color_index));
    // Rows are tightly packed, as the buffer's size counts them.
    fn.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a pack buffer bound, the last argument is an offset into it, so null means its first
    // byte. A 10x10 rect of 4-byte pixels fills only the first 400 bytes.
    fn.ReadPixels(region.x, region.y, region.width, region.height, format.format, format.type, nullptr);
    // Left bound, the pack buffer would turn the pointer of any later ReadPixels into an offset.
    fn.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The fence must follow ReadPixels, as it signals only the commands issued before it.
    request_ = fn.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return {};
}

std::optional<std::vector<std::uint8_t>> GlAsyncReadBuffer::try_read() {
    auto server = state_.lock();
    if (!server || !request_) return std::nullopt;
    const GlFunctions& fn = server->gl.fn;
    // A zero timeout makes this a poll. On a timeout or a failed wait the fence is kept, so a
    // later call can ask again.
    const gl::Enum waited = fn.ClientWaitSync(request_, 0, 0);
    if (waited == GL_TIMEOUT_EXPIRED || waited == GL_WAIT_FAILED) return std::nullopt;
    std::vector<std::uint8_t> pixels(pixel_size_ * pixel_count_, 0);
    auto read = buffer_.read_data(pixels);
    // The fence goes whether or not the read succeeded, which lets the next transfer be scheduled.
    fn.DeleteSync(request_);
    request_ = nullptr;
    // Zeros are no pixels: a read that failed hands out nothing.
    if (!read) {
        log::error(LOG_READ_BUFFER, "Reading back pixels failed: {}", read.error().to_string());
        return std::nullopt;
    }
    return pixels;
}

}  // namespace quarn_gl
