#pragma once
// Interleaved vertex storage described by a run-time attribute layout. The
// buffer derives attribute offsets and the vertex size from the layout and
// keeps a layout hash and a modifications counter, so the GPU cache can tell
// a rebuild (layout changed) from a re-upload (counter changed).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/visit/field_visitor.hpp"

namespace quarn {

enum class VertexAttributeUsage : std::uint32_t {
    Position,
    Normal,
    Tangent,
    TexCoord0,
    TexCoord1,
    TexCoord2,
    TexCoord3,
    TexCoord4,
    TexCoord5,
    TexCoord6,
    TexCoord7,
    BoneWeight,
    BoneIndices,
    Color,
    Custom0,
    Custom1,
    Custom2,
    Custom3,
    Custom4,
    Custom5,
    Custom6,
    Custom7,
    // The number of real usages; not a usage.
    Count,
};
inline constexpr std::size_t kVertexAttributeUsageCount = std::size_t(VertexAttributeUsage::Count);
std::string_view to_string(VertexAttributeUsage usage);

enum class VertexAttributeDataType : std::uint8_t { F32, U32, U16, U8 };
std::uint8_t component_size(VertexAttributeDataType type);

struct VertexAttributeDescriptor {
    VertexAttributeUsage usage = VertexAttributeUsage::Position;
    VertexAttributeDataType data_type = VertexAttributeDataType::F32;
    std::uint8_t size = 0;
    std::uint8_t divisor = 0;
    std::uint8_t shader_location = 0;
    bool normalized = false;

    bool operator==(const VertexAttributeDescriptor&) const = default;
};

struct VertexAttribute {
    VertexAttributeUsage usage = VertexAttributeUsage::Position;
    VertexAttributeDataType data_type = VertexAttributeDataType::F32;
    std::uint8_t size = 0;
    std::uint8_t divisor = 0;
    std::uint8_t offset = 0;
    std::uint8_t shader_location = 0;
    bool normalized = false;

    bool operator==(const VertexAttribute&) const = default;

    VertexAttributeDescriptor descriptor() const {
        return {usage, data_type, size, divisor, shader_location, normalized};
    }
    // Field-tree form: "Usage", "DataType", "Size", "Divisor", "Offset",
    // "ShaderLocation", "Normalized" (optional on reading).
    VisitResult visit(std::string_view name, FieldVisitor& v);
};

// A layout's descriptors (offsets dropped) without a heap allocation.
struct VertexLayoutDescriptors {
    std::array<VertexAttributeDescriptor, 22> items{};
    std::size_t count = 0;

    std::span<const VertexAttributeDescriptor> view() const { return {items.data(), count}; }
};

// The standard records: 56 bytes (position, uv0, normal, tangent, uv1) and
// 68 bytes (position, uv0, normal, tangent, bone weights, four u8 bone
// indices).
std::span<const VertexAttributeDescriptor> static_vertex_layout();
std::span<const VertexAttributeDescriptor> animated_vertex_layout();
inline constexpr std::size_t kStaticVertexSize = 56;
inline constexpr std::size_t kAnimatedVertexSize = 68;

struct ValidationError {
    enum class Kind {
        InvalidAttributeSize,
        InvalidDataSize,
        InvalidVertexSize,
        DuplicatedAttributeDescriptor,
        ConflictingShaderLocations,
    };
    Kind kind{};
    // The size or shader location of the first and fourth kinds.
    std::uint64_t value = 0;
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;

    std::string text() const;
    bool operator==(const ValidationError&) const = default;
};

struct VertexFetchError {
    enum class Kind {
        NoSuchAttribute,
        SizeMismatch,
        Io,
        // A vertex index at or past the vertex count.
        IndexOutOfBounds,
    };
    Kind kind{};
    VertexAttributeUsage usage = VertexAttributeUsage::Position;
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
    std::string io_text;

    static VertexFetchError no_such_attribute(VertexAttributeUsage usage) {
        return VertexFetchError{Kind::NoSuchAttribute, usage, 0, 0, {}};
    }
    std::string text() const;
    bool operator==(const VertexFetchError&) const = default;
};

class VertexBufferRefMut;

class VertexBuffer {
public:
    // Empty: no attributes, no vertices, hash 0, counter 0.
    VertexBuffer() = default;

    // Validates the layout against the bytes (usages and shader locations
    // unique, sizes 1 to 4, byte count = vertex count x vertex size).
    static std::expected<VertexBuffer, ValidationError> new_with_layout(
        std::span<const VertexAttributeDescriptor> layout, std::uint32_t vertex_count, std::vector<std::uint8_t> bytes);

    std::uint32_t vertex_count() const { return vertex_count_; }
    std::uint8_t vertex_size() const { return vertex_size_; }
    std::span<const VertexAttribute> layout() const { return dense_layout_; }
    const VertexAttribute* attribute(VertexAttributeUsage usage) const;
    bool has_attribute(VertexAttributeUsage usage) const { return attribute(usage) != nullptr; }
    std::uint64_t layout_hash() const { return layout_hash_; }
    std::uint64_t modifications_counter() const { return modifications_counter_; }
    std::span<const std::uint8_t> raw_data() const { return data_; }
    std::size_t reserved_bytes() const { return data_.capacity(); }
    VertexLayoutDescriptors descriptors() const;
    // The same attributes in the same order (offsets follow from them).
    bool has_layout(std::span<const VertexAttributeDescriptor> layout) const;

    // The attribute's first components as little-endian f32, whatever its
    // declared type (callers use them on float attributes).
    std::expected<glm::vec2, VertexFetchError> read_2_f32(std::uint32_t vertex, VertexAttributeUsage usage) const;
    std::expected<glm::vec3, VertexFetchError> read_3_f32(std::uint32_t vertex, VertexAttributeUsage usage) const;
    std::expected<glm::vec4, VertexFetchError> read_4_f32(std::uint32_t vertex, VertexAttributeUsage usage) const;

    // The mutable view; releasing it counts one modification.
    VertexBufferRefMut modify();

    // Stored form: "DenseLayout", "SparseLayout" (22 slots), "VertexSize",
    // "VertexCount", "Data" (a byte blob; the older per-byte list is still
    // read), "LayoutHash" and "ModificationsCounter" (both optional). A read
    // keeps the stored hash but refuses a layout that does not describe the
    // data.
    VisitResult visit(std::string_view name, FieldVisitor& v);

private:
    friend class VertexBufferRefMut;

    std::expected<const std::uint8_t*, VertexFetchError> locate(std::uint32_t vertex, VertexAttributeUsage usage,
                                                                std::size_t floats) const;

    std::vector<VertexAttribute> dense_layout_;
    std::array<std::optional<VertexAttribute>, kVertexAttributeUsageCount> sparse_layout_{};
    std::uint8_t vertex_size_ = 0;
    std::uint32_t vertex_count_ = 0;
    std::vector<std::uint8_t> data_;
    std::uint64_t layout_hash_ = 0;
    std::uint64_t modifications_counter_ = 0;
};

class VertexBufferRefMut {
public:
    explicit VertexBufferRefMut(VertexBuffer& buffer) : buffer_(&buffer) {}
    VertexBufferRefMut(const VertexBufferRefMut&) = delete;
    VertexBufferRefMut& operator=(const VertexBufferRefMut&) = delete;
    VertexBufferRefMut(VertexBufferRefMut&& o) noexcept : buffer_(std::exchange(o.buffer_, nullptr)) {}
    VertexBufferRefMut& operator=(VertexBufferRefMut&&) = delete;
    ~VertexBufferRefMut();

    const VertexBuffer& buffer() const { return *buffer_; }

    std::expected<void, VertexFetchError> write_2_f32(std::uint32_t vertex, VertexAttributeUsage usage,
                                                      const glm::vec2& value);
    std::expected<void, VertexFetchError> write_3_f32(std::uint32_t vertex, VertexAttributeUsage usage,
                                                      const glm::vec3& value);
    std::expected<void, VertexFetchError> write_4_f32(std::uint32_t vertex, VertexAttributeUsage usage,
                                                      const glm::vec4& value);
    // The attribute's first four bytes (bone indices, for one).
    std::expected<void, VertexFetchError> write_4_u8(std::uint32_t vertex, VertexAttributeUsage usage,
                                                     const std::array<std::uint8_t, 4>& value);
    // Appends one vertex of exactly the buffer's vertex size.
    std::expected<void, ValidationError> push_vertex_raw(std::span<const std::uint8_t> bytes);
    // Appends whole vertices (a multiple of the vertex size) and returns the
    // appended bytes, for changes in place.
    std::expected<std::span<std::uint8_t>, ValidationError> extend_from_slice(std::span<const std::uint8_t> bytes);
    void reserve_bytes(std::size_t bytes);
    // No vertices; the layout and the memory stay.
    void clear();
    // Appends a copy of the vertex.
    std::expected<void, VertexFetchError> duplicate_vertex(std::uint32_t vertex);
    // Adds the attribute after the existing ones, zero in every vertex; the
    // layout is checked as new_with_layout checks it.
    std::expected<void, ValidationError> add_attribute(const VertexAttributeDescriptor& descriptor);

private:
    std::expected<std::uint8_t*, VertexFetchError> locate(std::uint32_t vertex, VertexAttributeUsage usage,
                                                          std::size_t floats);

    VertexBuffer* buffer_;
};

}  // namespace quarn
