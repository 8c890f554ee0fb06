#pragma once
// Triangles as triples of 32-bit vertex indices, with the modifications
// counter that the GPU cache compares to decide on a re-upload.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "foundation/visit/field_visitor.hpp"

namespace quarn {

struct TriangleDefinition {
    std::array<std::uint32_t, 3> indices{};

    std::uint32_t operator[](std::size_t i) const { return indices[i]; }
    bool operator==(const TriangleDefinition&) const = default;
};

class TriangleBufferRefMut;

class TriangleBuffer {
public:
    TriangleBuffer() = default;
    explicit TriangleBuffer(std::vector<TriangleDefinition> triangles) : triangles_(std::move(triangles)) {}

    std::span<const TriangleDefinition> triangles() const { return triangles_; }
    std::size_t size() const { return triangles_.size(); }
    std::size_t reserved_bytes() const { return triangles_.capacity() * sizeof(TriangleDefinition); }
    std::uint64_t modifications_counter() const { return modifications_counter_; }

    // The mutable view; releasing it counts one modification.
    TriangleBufferRefMut modify();

    // A region holding one blob "Data", 12 bytes per triangle (the counter
    // is not stored). A read refuses a blob whose length is not a multiple
    // of 12.
    VisitResult visit(std::string_view name, FieldVisitor& v);

private:
    friend class TriangleBufferRefMut;

    std::vector<TriangleDefinition> triangles_;
    std::uint64_t modifications_counter_ = 0;
};

class TriangleBufferRefMut {
public:
    explicit TriangleBufferRefMut(TriangleBuffer& buffer) : buffer_(&buffer) {}
    TriangleBufferRefMut(const TriangleBufferRefMut&) = delete;
    TriangleBufferRefMut& operator=(const TriangleBufferRefMut&) = delete;
    TriangleBufferRefMut(TriangleBufferRefMut&& o) noexcept : buffer_(std::exchange(o.buffer_, nullptr)) {}
    TriangleBufferRefMut& operator=(TriangleBufferRefMut&&) = delete;
    ~TriangleBufferRefMut();

    std::vector<TriangleDefinition>& triangles() { return buffer_->triangles_; }
    // Appends the triangles with `offset` added to every index.
    void push_triangles_with_offset(std::uint32_t offset, std::span<const TriangleDefinition> triangles);
    // The same for any range of triangles.
    template <class Range>
    void push_triangles_iter_with_offset(std::uint32_t offset, const Range& triangles) {
        for (const TriangleDefinition& t : triangles) push_triangles_with_offset(offset, std::span(&t, 1));
    }
    void reserve(std::size_t triangles) { buffer_->triangles_.reserve(triangles); }
    void clear() { buffer_->triangles_.clear(); }

private:
    TriangleBuffer* buffer_;
};

}  // namespace quarn
