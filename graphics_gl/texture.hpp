#pragma once
// Textures and samplers of the OpenGL server, as far as draws bind them and
// releases clean the state cache. Creating them from specs is still to come:
// these adopt GL names made elsewhere.
#include <cstdint>
#include <memory>

#include "foundation/graphics/gpu_texture.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

class GlGraphicsServer;

class GlTexture final : public quarn::BackendTexture {
public:
    GlTexture(std::weak_ptr<GlGraphicsServer> state, gl::Uint id, quarn::TextureShape shape,
              quarn::GpuPixelFormat pixel_kind, std::uint64_t byte_size = 0);
    ~GlTexture() override;
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    std::expected<void, quarn::GraphicsError> set_data(quarn::TextureShape shape, quarn::GpuPixelFormat pixel_kind,
                                                       std::uint32_t mip_count,
                                                       std::optional<std::vector<std::uint8_t>> data) override;
    quarn::TextureShape kind() const override { return shape_; }
    quarn::GpuPixelFormat pixel_kind() const override { return pixel_kind_; }

    gl::Uint id() const { return id_; }

private:
    std::weak_ptr<GlGraphicsServer> state_;
    quarn::TextureShape shape_;
    std::uint64_t byte_size_;
    gl::Uint id_;
    quarn::GpuPixelFormat pixel_kind_;
};

class GlSampler final : public quarn::BackendSampler {
public:
    GlSampler(std::weak_ptr<GlGraphicsServer> state, gl::Uint id) : state_(std::move(state)), id_(id) {}
    ~GlSampler() override;
    GlSampler(const GlSampler&) = delete;
    GlSampler& operator=(const GlSampler&) = delete;

    gl::Uint id() const { return id_; }

private:
    std::weak_ptr<GlGraphicsServer> state_;
    gl::Uint id_;
};

}  // namespace quarn_gl
