#pragma once
// Triangles as triples of 32-bit vertex indices, with the modifications
// counter that the GPU cache compares to decide on a re-upload.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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
    std::uint64_t modifications_counter() const { return modifications_counter_; }

    // The mutable view; releasing it counts one modification.
    TriangleBufferRefMut modify();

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

private:
    TriangleBuffer* buffer_;
};

}  // namespace quarn
