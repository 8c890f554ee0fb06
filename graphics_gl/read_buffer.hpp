#pragma once
// Pixels of a frame buffer's colour attachment copied into a pack buffer on
// the GPU and handed out once a fence shows the copy done; nothing waits.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/graphics/frame_buffer.hpp"
#include "graphics_gl/buffer.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

class GlGraphicsServer;

class GlAsyncReadBuffer final : public quarn::BackendReadBuffer {
public:
    static std::expected<std::shared_ptr<GlAsyncReadBuffer>, quarn::GraphicsError> new_(GlGraphicsServer& server,
                                                                                       std::string_view name,
                                                                                       std::size_t pixel_size,
                                                                                       std::size_t pixel_count);
    GlAsyncReadBuffer(std::weak_ptr<GlGraphicsServer> state, GlBuffer buffer, std::size_t pixel_size,
                      std::size_t pixel_count);
    // A fence still in flight is deleted, not waited for.
    ~GlAsyncReadBuffer() override;
    GlAsyncReadBuffer(const GlAsyncReadBuffer&) = delete;
    GlAsyncReadBuffer& operator=(const GlAsyncReadBuffer&) = delete;

    // Does nothing while a read is in flight.
    std::expected<void, quarn::GraphicsError> schedule_pixels_transfer(quarn::BackendFrameBuffer& frame_buffer,
                                                                      std::size_t color_index,
                                                                      std::optional<quarn::Rect> rect) override;
    bool is_request_running() const override { return request_ != nullptr; }
    // The pixels once the GPU has passed the fence; never blocks.
    std::optional<std::vector<std::uint8_t>> try_read() override;

private:
    gl::Sync request_ = nullptr;
    std::size_t pixel_count_;
    std::size_t pixel_size_;
    std::weak_ptr<GlGraphicsServer> state_;
    GlBuffer buffer_;
};

}  // namespace quarn_gl
