/*
 * Declares the buffer class behind quarn::BackendBuffer and the overloads that turn its role and
 * usage hint into GL enums. Buffers are made by new_, which returns an error if no name can be
 * had, and each owns its GL name until destroyed or moved from.
 */
#pragma once
// A GPU buffer of the OpenGL server. Its storage only grows; writes that
// fit update it in place.
#include <cstddef>
#include <expected>
#include <memory>

#include "foundation/graphics/buffer.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

class GlGraphicsServer;

gl::Enum to_gl(quarn::BufferRole role);
gl::Enum to_gl(quarn::BufferUsageHint usage);

class GlBuffer final : public quarn::BackendBuffer {
public:
    static std::expected<GlBuffer, quarn::GraphicsError> new_(GlGraphicsServer& server, const quarn::BufferSpec& spec);

    GlBuffer(GlBuffer&& other) noexcept;
    // Assignment would first have to release the name already held, so moving is limited to
    // construction.
    GlBuffer& operator=(GlBuffer&&) = delete;
    ~GlBuffer() override;

    quarn::BufferUsageHint usage() const override { return usage_; }
    quarn::BufferRole kind() const override { return kind_; }
    std::size_t size() const override { return size_; }
    std::expected<void, quarn::GraphicsError> write_data(std::span<const std::uint8_t> data) override;
    std::expected<void, quarn::GraphicsError> read_data(std::span<std::uint8_t> destination) override;

    gl::Uint id() const { return id_; }

private:
    GlBuffer(std::weak_ptr<GlGraphicsServer> state, gl::Uint id, std::size_t size, quarn::BufferUsageHint usage,
             quarn::BufferRole kind);

    // Bytes counted in the server's memory total for this buffer.
    std::size_t size_;
    std::weak_ptr<GlGraphicsServer> state_;
    gl::Uint id_;
    quarn::BufferUsageHint usage_;
    quarn::BufferRole kind_;
};

}  // namespace quarn_gl
