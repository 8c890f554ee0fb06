/*
 * Turns a geometry description into a vertex array object with its buffers and attribute layout,
 * and later replaces the contents of those buffers. Creation binds the vertex array first, fills
 * the element buffer, then records each vertex buffer's attributes, and leaves the array unbound.
 * Updates bind the geometry's vertex array again before they write, and do nothing once the server
 * is gone. The bound vertex array is shared with the rest of the server through its inner state,
 * so binds go through that cache and deletions keep it in step with GL.
 */
#include "graphics_gl/geometry_buffer.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "foundation/log/fatal.hpp"
#include "graphics_gl/server.hpp"

namespace quarn_gl {

using namespace quarn;

namespace {

// The enumerator's value is the index into the table, so the table has to keep the order of
// AttributeType: value 0 gives GL_FLOAT, value 2 GL_UNSIGNED_SHORT.
gl::Enum to_gl(AttributeType type) {
    static constexpr gl::Enum table[] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};
    return table[std::size_t(type)];
}

std::string_view kind_name(PrimitiveKind kind) {
    switch (kind) {
        case PrimitiveKind::Triangles: return "triangles";
        case PrimitiveKind::Lines: return "lines";
        case PrimitiveKind::Points: return "points";
    }
    // Reached only by a value outside the enumerators handled above.
    return "?";
}

// A view of the same memory, not a copy, so the list has to outlive the result. The length changes
// from elements to bytes: five 32-bit points give a span of 20.
template <class T>
std::span<const std::uint8_t> bytes_of(std::span<const T> list) {
    return {reinterpret_cast<const std::uint8_t*>(list.data()), list.size_bytes()};
}

// The vertex array is unbound and deleted unless released.
struct VertexArrayGuard {
    GlGraphicsServer& server;
    gl::Uint id;
    ~VertexArrayGuard() {
        // An id of 0 marks a released guard, whose array now belongs to someone else.
        if (id == 0) return;
        {
            auto state = server.inner_state.borrow_mut();
            // Unbinds only if the cache says this array is the bound one, so another geometry's
            // binding is left as it is. The cache must not go on naming a deleted array: GL may
            // hand out the same number again, and a bind of the new array would then look
            // redundant.
            if (state->vao == id) server.cache(*state).bind_vertex_array(0);
        }
        server.gl.fn.DeleteVertexArrays(1, &id);
    }
    // Hands the name to the caller and leaves 0 behind, which turns the destructor into a no-op.
    gl::Uint release() { return std::exchange(id, 0); }
};

}  // namespace

// Any early return after the guard is set up drops the partly built geometry: the buffers made so
// far are destroyed first, since they are declared later, and the guard then unbinds and deletes
// the vertex array.
std::expected<std::shared_ptr<GlGeometryBuffer>, GraphicsError> GlGeometryBuffer::new_(GlGraphicsServer& server,
                                                                                       const GeometrySpec& spec) {
    const GlFunctions& fn = server.gl.fn;
    // Starts at 0, a name GL does not generate, so a call that writes nothing is recognised as a
    // failure below.
    gl::Uint vao = 0;
    fn.GenVertexArrays(1, &vao);
    if (vao == 0) return std::unexpected(GraphicsError("Unable to create VertexArray object"));
    VertexArrayGuard guard{server, vao};
    {
        // The inner scope ends the borrow of the server's state before the label and buffer calls
        // below, which are given the same server.
        auto state = server.inner_state.borrow_mut();
        server.cache(*state).bind_vertex_array(vao);
    }
    server.label(GL_VERTEX_ARRAY, vao, spec.name);

    // The vertex array has to be bound by now, because GL keeps the element buffer binding inside
    // the bound vertex array, unlike the GL_ARRAY_BUFFER binding. The buffer starts with size 0
    // and gets its contents from the write that follows.
    auto element_buffer = GlBuffer::new_(server, BufferSpec{spec.name + "ElementBuffer", 0, BufferRole::Index, spec.usage});
    if (!element_buffer) return std::unexpected(std::move(element_buffer).error());
    if (auto r = element_buffer->write_data(bytes_of(std::span<const std::uint32_t>(spec.elements.indices))); !r)
        return std::unexpected(std::move(r).error());

    std::vector<GlBuffer> buffers;
    buffers.reserve(spec.buffers.size());
    for (std::size_t i = 0; i < spec.buffers.size(); ++i) {
        const VertexBufferSpec& vb = spec.buffers[i];
        // A vertex buffer without data is created with size 0 and skips the write, but its
        // attributes are still recorded, so set_buffer_data can fill it later.
        const std::size_t size = vb.data ? vb.data->size() : 0;
        auto buffer = GlBuffer::new_(server, BufferSpec{fmt::format("{}VertexBuffer{}", spec.name, i), size,
                                                        BufferRole::Vertex, vb.usage});
        if (!buffer) return std::unexpected(std::move(buffer).error());
        buffers.push_back(std::move(*buffer));
        if (vb.data)
            if (auto r = buffers.back().write_data(*vb.data); !r) return std::unexpected(std::move(r).error());
        // VertexAttribPointer takes its source from whatever is bound to GL_ARRAY_BUFFER at the
        // time of the call, so this buffer has to be bound before its attributes are described.
        fn.BindBuffer(GL_ARRAY_BUFFER, buffers.back().id());
        // Attributes are packed in list order with no gaps between them; each starts where the one
        // before it ended.
        std::size_t offset = 0;
        for (const AttributeSpec& a : vb.attributes) {
            // With a buffer bound, the pointer argument is a byte offset into it. This call feeds
            // the shader floats even for the integer kinds: normalized maps an unsigned byte of
            // 255 to 1.0, otherwise it arrives as 255.0.
            fn.VertexAttribPointer(a.location, gl::Int(a.component_count), to_gl(a.kind), a.normalized ? GL_TRUE : GL_FALSE,
                                   gl::Sizei(vb.element_size), reinterpret_cast<const void*>(offset));
            // Divisor 0 advances the attribute per vertex; n advances it once every n instances.
            fn.VertexAttribDivisor(a.location, a.divisor);
            fn.EnableVertexAttribArray(a.location);
            offset += a.component_count * byte_size(a.kind);
            // The attributes may not run past the stride. With an element_size of 16, three floats
            // and four unsigned bytes end at 12 + 4 = 16 and pass, while three floats and two
            // floats end at 20 and fail. Ending short of the stride is accepted as trailing
            // padding.
            if (offset > vb.element_size)
                return std::unexpected(GraphicsError(GraphicsError::InvalidAttributeDescriptor{}));
        }
    }

    {
        // Left bound, this array would pick up the next element buffer that other code binds.
        auto state = server.inner_state.borrow_mut();
        server.cache(*state).bind_vertex_array(0);
    }
    // The guard gives up the array only here, once nothing can return an error any more; from then
    // on the geometry's destructor deletes it.
    return std::make_shared<GlGeometryBuffer>(std::move(buffers), std::move(*element_buffer), server.self(),
                                              spec.elements.element_count(), guard.release(), spec.elements.kind);
}

GlGeometryBuffer::GlGeometryBuffer(std::vector<GlBuffer> buffers, GlBuffer element_buffer,
                                   std::weak_ptr<GlGraphicsServer> state, std::size_t element_count,
                                   gl::Uint vertex_array_object, PrimitiveKind element_kind)
    : buffers_(std::move(buffers)),
      element_buffer_(std::move(element_buffer)),
      state_(std::move(state)),
      element_count_(element_count),
      vertex_array_object_(vertex_array_object),
      element_kind_(element_kind) {}

// Vertex buffers, then the vertex array, then the element buffer.
GlGeometryBuffer::~GlGeometryBuffer() {
    buffers_.clear();
    // Without a server the vertex array is not deleted here, and there is no cache left to
    // correct.
    if (auto server = state_.lock()) {
        {
            auto state = server->inner_state.borrow_mut();
            // Only the cache is changed, with no GL call: deleting the bound vertex array makes GL
            // itself fall back to binding 0, and the cache has to match that.
            if (state->vao == vertex_array_object_) state->vao = 0;
        }
        server->gl.fn.DeleteVertexArrays(1, &vertex_array_object_);
    }
    element_buffer_.reset();
}

// Returns null when the server is gone, which callers take as the sign to skip their write. The
// borrow of the state ends on return, so it is not held while the caller writes its buffer.
std::shared_ptr<GlGraphicsServer> GlGeometryBuffer::bind() {
    auto server = state_.lock();
    if (!server) return nullptr;
    auto state = server->inner_state.borrow_mut();
    server->cache(*state).bind_vertex_array(vertex_array_object_);
    return server;
}

void GlGeometryBuffer::set_buffer_data(std::size_t buffer, std::span<const std::uint8_t> data) {
    // A wrong index is treated as a broken invariant, not as an error to return. It is checked
    // before the bind, so it is caught even when the server is gone.
    if (buffer >= buffers_.size())
        invariant_failed("set_buffer_data needs the index of one of the geometry's {} vertex buffers, got {}",
                         buffers_.size(), buffer);
    if (!bind()) return;
    (void)buffers_[buffer].write_data(data);
}

void GlGeometryBuffer::set_elements(PrimitiveKind kind, std::size_t count, std::span<const std::uint8_t> bytes) {
    // The element kind is fixed at creation; an update may change how many elements there are, but
    // not turn triangles into lines.
    if (kind != element_kind_)
        invariant_failed("a {} geometry takes only {} as its elements, got {}", kind_name(element_kind_),
                         kind_name(element_kind_), kind_name(kind));
    // Counts primitives, not indices: two triangles store 2 here although they refer to six
    // vertices. It is updated even if the server is gone and the write is skipped.
    element_count_ = count;
    if (!bind()) return;
    (void)element_buffer_->write_data(bytes);
}

void GlGeometryBuffer::set_triangles(std::span<const TriangleIndices> triangles) {
    set_elements(PrimitiveKind::Triangles, triangles.size(), bytes_of(triangles));
}

void GlGeometryBuffer::set_lines(std::span<const LineIndices> lines) {
    set_elements(PrimitiveKind::Lines, lines.size(), bytes_of(lines));
}

void GlGeometryBuffer::set_points(std::span<const std::uint32_t> points) {
    set_elements(PrimitiveKind::Points, points.size(), bytes_of(points));
}

}  // namespace quarn_gl
