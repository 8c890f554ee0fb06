#include "graphics_gl/texture.hpp"

#include "graphics_gl/server.hpp"

namespace quarn_gl {

using namespace quarn;

GlTexture::GlTexture(std::weak_ptr<GlGraphicsServer> state, gl::Uint id, TextureShape shape, GpuPixelFormat pixel_kind,
                     std::uint64_t byte_size)
    : state_(std::move(state)), shape_(shape), byte_size_(byte_size), id_(id), pixel_kind_(pixel_kind) {
    if (auto server = state_.lock()) server->memory.borrow_mut()->textures += byte_size_;
}

// Every unit slot that names the texture is emptied first, so that the
// cache never holds a name GL may hand out again.
GlTexture::~GlTexture() {
    auto server = state_.lock();
    if (!server) return;
    server->memory.borrow_mut()->textures -= byte_size_;
    {
        auto state = server->inner_state.borrow_mut();
        for (TextureUnit& unit : state->texture_units)
            for (TextureSlot& slot : unit.slots)
                if (slot.texture == id_) slot.texture = 0;
    }
    server->gl.fn.DeleteTextures(1, &id_);
}

std::expected<void, GraphicsError> GlTexture::set_data(TextureShape, GpuPixelFormat, std::uint32_t,
                                                       std::optional<std::vector<std::uint8_t>>) {
    return std::unexpected(GraphicsError("set_data is not available in this build"));
}

GlSampler::~GlSampler() {
    if (auto server = state_.lock()) server->gl.fn.DeleteSamplers(1, &id_);
}

}  // namespace quarn_gl
