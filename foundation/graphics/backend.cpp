/*
 * Implements the parts of the graphics interface that need no particular server: the capability
 * text, the lifetime of debug scopes and the two render target helpers. The helpers only fill in a
 * texture description and pass it to the virtual create_texture, so its errors reach the caller
 * unchanged.
 */
#include "foundation/graphics/backend.hpp"

#include <fmt/format.h>

namespace quarn {

std::string BackendCapabilities::debug_text() const {
    // Doubled braces print as single literal ones.
    return fmt::format(
        "BackendCapabilities {{ max_uniform_block_size: {}, uniform_buffer_offset_alignment: {}, max_lod_bias: {} }}",
        max_uniform_block_size, uniform_buffer_offset_alignment, max_lod_bias);
}

DebugScope& DebugScope::operator=(DebugScope&& other) noexcept {
    // Without this check, assigning a scope to itself would close its group early.
    if (this != &other) {
        close();
        backend_ = std::move(other.backend_);
    }
    return *this;
}

DebugScope::~DebugScope() { close(); }

void DebugScope::close() {
    // The backend may be gone before the scope; lock then yields null and nothing is popped.
    if (auto backend = backend_.lock()) backend->pop_debug_group();
    // Makes a second close harmless, so one scope pops at most once.
    backend_.reset();
}

GraphicsResult<std::shared_ptr<BackendTexture>> GraphicsBackend::create_2d_render_target(std::string_view name,
                                                                                        GpuPixelFormat pixel_kind,
                                                                                        std::uint32_t width,
                                                                                        std::uint32_t height) {
    return create_texture(TextureSpec{std::string(name), TextureShape::rectangle(width, height), pixel_kind, 1, 0,
                                      1000, std::nullopt});
}

GraphicsResult<std::shared_ptr<BackendTexture>> GraphicsBackend::create_cube_render_target(std::string_view name,
                                                                                          GpuPixelFormat pixel_kind,
                                                                                          std::uint32_t size) {
    // One size serves for the whole cube, as its faces are square.
    return create_texture(TextureSpec{std::string(name), TextureShape::cube(size), pixel_kind, 1, 0, 1000, std::nullopt});
}

}  // namespace quarn
