/*
 * Declares a geometry whose vertex array, vertex buffers and element buffer live and die together.
 * Objects come from new_, which passes finished GL objects to the constructor; the three typed
 * element setters all funnel into set_elements, and each update first calls bind. The server is
 * held weakly, so a geometry may outlive it, and its updates then have no effect on the GPU.
 */
#pragma once
// A geometry buffer of the OpenGL server: one vertex array object with its
// vertex buffers, attribute layout and element buffer.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/graphics/geometry_buffer.hpp"
#include "graphics_gl/buffer.hpp"

namespace quarn_gl {

class GlGeometryBuffer final : public quarn::BackendGeometryBuffer {
public:
    // The geometry comes back with no vertex array bound, or as an error with nothing left behind
    // for the caller to delete.
    static std::expected<std::shared_ptr<GlGeometryBuffer>, quarn::GraphicsError> new_(GlGraphicsServer& server,
                                                                                      const quarn::GeometrySpec& spec);
    // Takes over the vertex array name: the destructor deletes it, so the caller must not.
    GlGeometryBuffer(std::vector<GlBuffer> buffers, GlBuffer element_buffer, std::weak_ptr<GlGraphicsServer> state,
                     std::size_t element_count, gl::Uint vertex_array_object, quarn::PrimitiveKind element_kind);
    ~GlGeometryBuffer() override;
    // A copy would hold the same vertex array name, and both destructors would delete it.
    GlGeometryBuffer(const GlGeometryBuffer&) = delete;
    GlGeometryBuffer& operator=(const GlGeometryBuffer&) = delete;

    void set_buffer_data(std::size_t buffer, std::span<const std::uint8_t> data) override;
    std::size_t element_count() const override { return element_count_; }
    // Of the three setters, only the one that matches element_kind() may be called; the other two
    // fail the invariant in set_elements.
    void set_triangles(std::span<const quarn::TriangleIndices> triangles) override;
    void set_lines(std::span<const quarn::LineIndices> lines) override;
    void set_points(std::span<const std::uint32_t> points) override;

    // The name stays owned by this object and is valid no longer than it.
    gl::Uint vertex_array_object() const { return vertex_array_object_; }
    quarn::PrimitiveKind element_kind() const { return element_kind_; }
    const std::vector<GlBuffer>& buffers() const { return buffers_; }
    const GlBuffer& element_buffer() const { return *element_buffer_; }

private:
    void set_elements(quarn::PrimitiveKind kind, std::size_t count, std::span<const std::uint8_t> bytes);
    // Binds this geometry's vertex array through the state cache.
    std::shared_ptr<GlGraphicsServer> bind();

    std::vector<GlBuffer> buffers_;
    // Optional so that the destructor can release it at a chosen point, after the vertex array. It
    // holds a value from construction until then, which is why element_buffer() dereferences it
    // unchecked.
    std::optional<GlBuffer> element_buffer_;
    std::weak_ptr<GlGraphicsServer> state_;
    // In primitives as the setters write it, so a draw has to scale it by the indices per
    // primitive.
    std::size_t element_count_;
    gl::Uint vertex_array_object_;
    quarn::PrimitiveKind element_kind_;
};

}  // namespace quarn_gl
