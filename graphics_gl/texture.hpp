#pragma once
// Textures and samplers of the OpenGL server. A texture is bound for
// upload on a unit no draw uses, so uploads never disturb what draws bound.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/graphics/gpu_texture.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

class GlGraphicsServer;

// A texture bound on an otherwise empty unit for the length of one
// operation; unbinds it (through the cache) when it goes.
class TempBinding {
public:
    TempBinding(std::shared_ptr<GlGraphicsServer> server, std::uint32_t unit, gl::Enum target)
        : server_(std::move(server)), unit_(unit), target_(target) {}
    TempBinding(TempBinding&& other) noexcept = default;
    TempBinding& operator=(TempBinding&&) = delete;
    ~TempBinding();

    std::uint32_t unit() const { return unit_; }
    gl::Enum target() const { return target_; }
    GlGraphicsServer& server() const { return *server_; }

private:
    std::shared_ptr<GlGraphicsServer> server_;
    std::uint32_t unit_;
    gl::Enum target_;
};

inline constexpr std::string_view kTextureUnitsExceeded = "Texture units limit exceeded!";

class GlTexture final : public quarn::BackendTexture {
public:
    static std::expected<std::shared_ptr<GlTexture>, quarn::GraphicsError> new_(GlGraphicsServer& server,
                                                                               quarn::TextureSpec spec);

    // Adopts a GL name; `byte_size` is added to the server's texture memory.
    GlTexture(std::weak_ptr<GlGraphicsServer> state, gl::Uint id, quarn::TextureShape shape,
              quarn::GpuPixelFormat pixel_kind, std::uint64_t byte_size = 0);
    ~GlTexture() override;
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    // Replaces shape, format and every level; the result is the new byte
    // size.
    std::expected<std::uint64_t, quarn::GraphicsError> upload(quarn::TextureShape shape,
                                                              quarn::GpuPixelFormat pixel_kind,
                                                              std::uint32_t mip_count,
                                                              const std::optional<std::vector<std::uint8_t>>& data);
    std::expected<void, quarn::GraphicsError> set_data(quarn::TextureShape shape, quarn::GpuPixelFormat pixel_kind,
                                                       std::uint32_t mip_count,
                                                       std::optional<std::vector<std::uint8_t>> data) override;
    quarn::TextureShape kind() const override { return shape_; }
    quarn::GpuPixelFormat pixel_kind() const override { return pixel_kind_; }

    // Binds the texture on the lowest unit with nothing bound; refused with
    // "Texture units limit exceeded!" when every unit holds a texture.
    std::expected<TempBinding, quarn::GraphicsError> make_temp_binding() const;

    gl::Uint id() const { return id_; }
    std::uint64_t byte_size() const { return byte_size_; }

private:
    std::weak_ptr<GlGraphicsServer> state_;
    quarn::TextureShape shape_;
    std::uint64_t byte_size_;
    gl::Uint id_;
    quarn::GpuPixelFormat pixel_kind_;
};

class GlSampler final : public quarn::BackendSampler {
public:
    static std::expected<std::shared_ptr<GlSampler>, quarn::GraphicsError> new_(GlGraphicsServer& server,
                                                                               const quarn::SamplerSpec& spec);

    GlSampler(std::weak_ptr<GlGraphicsServer> state, gl::Uint id) : state_(std::move(state)), id_(id) {}
    ~GlSampler() override;
    GlSampler(const GlSampler&) = delete;
    GlSampler& operator=(const GlSampler&) = delete;

    gl::Uint id() const { return id_; }
    // "GlSampler { state: (Weak), id: 7 }"
    std::string debug_text() const;

private:
    std::weak_ptr<GlGraphicsServer> state_;
    gl::Uint id_;
};

}  // namespace quarn_gl
