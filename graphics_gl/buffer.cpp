/*
 * Creates, fills, reads back and deletes GL buffers, and keeps the server's memory total in step
 * with the bytes each one holds. A buffer reaches the server through a weak reference that it
 * locks for each operation, so it may outlive the server: writes and reads then return an error,
 * and destruction does nothing.
 */
#include "graphics_gl/buffer.hpp"

#include <epoxy/gl.h>

#include <cstring>

#include "foundation/log/fatal.hpp"
#include "graphics_gl/server.hpp"

namespace quarn_gl {

using namespace quarn;

// The enum's value is the index, so the table must follow the order in which BufferRole declares
// its members.
gl::Enum to_gl(BufferRole role) {
    static constexpr gl::Enum table[] = {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_UNIFORM_BUFFER,
                                         GL_PIXEL_PACK_BUFFER, GL_PIXEL_UNPACK_BUFFER};
    return table[std::size_t(role)];
}

gl::Enum to_gl(BufferUsageHint usage) {
    static constexpr gl::Enum table[] = {GL_STREAM_DRAW,  GL_STREAM_READ,  GL_STREAM_COPY,
                                         GL_STATIC_DRAW,  GL_STATIC_READ,  GL_STATIC_COPY,
                                         GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY};
    return table[std::size_t(usage)];
}

GlBuffer::GlBuffer(std::weak_ptr<GlGraphicsServer> state, gl::Uint id, std::size_t size, BufferUsageHint usage,
                   BufferRole kind)
    : size_(size), state_(std::move(state)), id_(id), usage_(usage), kind_(kind) {}

// Taking the id and leaving 0 makes the source's destructor return early; otherwise the name would
// be deleted and its size subtracted twice.
GlBuffer::GlBuffer(GlBuffer&& other) noexcept
    : size_(other.size_), state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)), usage_(other.usage_),
      kind_(other.kind_) {}

std::expected<GlBuffer, GraphicsError> GlBuffer::new_(GlGraphicsServer& server, const BufferSpec& spec) {
    const GlFunctions& fn = server.gl.fn;
    gl::Uint id = 0;
    fn.GenBuffers(1, &id);
    if (id == 0) return std::unexpected(GraphicsError("Unable to create Buffer object"));
    server.memory.borrow_mut()->buffers += spec.size;
    const gl::Enum target = to_gl(spec.kind);
    fn.BindBuffer(target, id);
    server.label(GL_BUFFER, id, spec.name);
    // A buffer of size 0 gets no storage here. Its size_ is 0, so the first write that has data
    // takes the allocating path in write_data.
    if (spec.size != 0) fn.BufferData(target, gl::Sizeiptr(gl::Int(spec.size)), nullptr, to_gl(spec.usage));
    fn.BindBuffer(target, 0);
    return GlBuffer(server.self(), id, spec.size, spec.usage, spec.kind);
}

GlBuffer::~GlBuffer() {
    if (id_ == 0) return;
    auto server = state_.lock();
    if (!server) return;
    // Subtracts the current size_, which write_data may have raised since creation.
    server->memory.borrow_mut()->buffers -= size_;
    server->gl.fn.DeleteBuffers(1, &id_);
}

std::expected<void, GraphicsError> GlBuffer::write_data(std::span<const std::uint8_t> data) {
    if (data.empty()) return {};
    auto server = state_.lock();
    if (!server) return std::unexpected(GraphicsError(GraphicsError::GraphicsServerUnavailable{}));
    const GlFunctions& fn = server->gl.fn;
    const gl::Enum target = to_gl(kind_);
    fn.BindBuffer(target, id_);
    // Writing 160 bytes to a buffer of 100 reallocates it and moves the total by -100 + 160.
    // Writing 60 bytes replaces only the first 60, and size_ stays 100.
    if (data.size() > size_) {
        {
            auto memory = server->memory.borrow_mut();
            memory->buffers = memory->buffers - size_ + data.size();
        }
        fn.BufferData(target, gl::Sizeiptr(data.size()), data.data(), to_gl(usage_));
        size_ = data.size();
    } else {
        fn.BufferSubData(target, 0, gl::Sizeiptr(data.size()), data.data());
    }
    return {};
}

std::expected<void, GraphicsError> GlBuffer::read_data(std::span<std::uint8_t> destination) {
    auto server = state_.lock();
    if (!server) return std::unexpected(GraphicsError(GraphicsError::GraphicsServerUnavailable{}));
    // Asking for too much stops the program, while a missing server or a failed mapping comes back
    // as an error.
    if (destination.size() > size_)
        invariant_failed("read_data must ask for no more than the buffer's size: {} bytes asked of {}",
                         destination.size(), size_);
    if (destination.empty()) return {};
    const GlFunctions& fn = server->gl.fn;
    const gl::Enum target = to_gl(kind_);
    fn.BindBuffer(target, id_);
    const void* mapped = fn.MapBufferRange(target, 0, gl::Sizeiptr(gl::Int(destination.size())), GL_MAP_READ_BIT);
    if (!mapped) {
        fn.BindBuffer(target, 0);
        return std::unexpected(GraphicsError("Unable to map buffer for reading"));
    }
    // The mapped pointer is valid only until UnmapBuffer, so the copy comes first.
    std::memcpy(destination.data(), mapped, destination.size());
    fn.UnmapBuffer(target);
    fn.BindBuffer(target, 0);
    return {};
}

}  // namespace quarn_gl
