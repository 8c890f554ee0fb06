#pragma once
// Geometry buffers: vertex streams with their attribute layout and an
// element list of one primitive kind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/graphics/buffer.hpp"

namespace quarn {

enum class AttributeType : std::uint32_t { Float, UnsignedByte, UnsignedShort, UnsignedInt };

std::size_t byte_size(AttributeType type);

struct AttributeSpec {
    std::uint32_t location = 0;
    AttributeType kind = AttributeType::Float;
    std::uint32_t component_count = 1;
    bool normalized = false;
    // 0: per vertex; n: advances once every n instances.
    std::uint32_t divisor = 0;
};

struct VertexBufferSpec {
    std::optional<std::vector<std::uint8_t>> data;
    // Bytes per vertex, the stride.
    std::size_t element_size = 0;
    BufferUsageHint usage = BufferUsageHint::StaticDraw;
    // Packed one after another from offset 0 of each vertex.
    std::vector<AttributeSpec> attributes;
};

enum class PrimitiveKind : std::uint32_t { Triangles, Lines, Points };

using TriangleIndices = std::array<std::uint32_t, 3>;
using LineIndices = std::array<std::uint32_t, 2>;

struct ElementSpec {
    PrimitiveKind kind = PrimitiveKind::Triangles;
    // Consecutive 32-bit vertex indices, 3, 2 or 1 per element.
    std::vector<std::uint32_t> indices;

    static ElementSpec triangles(std::span<const TriangleIndices> list);
    static ElementSpec lines(std::span<const LineIndices> list);
    static ElementSpec points(std::span<const std::uint32_t> list);

    std::size_t element_count() const;
};

std::size_t indices_per_element(PrimitiveKind kind);

// The bytes of packed vertex records, as a vertex stream takes them.
template <class Vertex>
std::span<const std::uint8_t> vertex_bytes(std::span<const Vertex> vertices) {
    static_assert(std::is_trivially_copyable_v<Vertex>);
    return {reinterpret_cast<const std::uint8_t*>(vertices.data()), vertices.size_bytes()};
}

struct GeometrySpec {
    std::string name;
    std::vector<VertexBufferSpec> buffers;
    ElementSpec elements;
    // Of the element buffer.
    BufferUsageHint usage = BufferUsageHint::StaticDraw;
};

class BackendGeometryBuffer {
public:
    virtual ~BackendGeometryBuffer() = default;
    // The index must name one of the geometry's vertex buffers.
    virtual void set_buffer_data(std::size_t buffer, std::span<const std::uint8_t> data) = 0;
    virtual std::size_t element_count() const = 0;
    // Each takes only the kind of list the geometry was made with.
    virtual void set_triangles(std::span<const TriangleIndices> triangles) = 0;
    virtual void set_lines(std::span<const LineIndices> lines) = 0;
    virtual void set_points(std::span<const std::uint32_t> points) = 0;
};

}  // namespace quarn
