#include "engine/scene/mesh/triangle_buffer.hpp"

#include "foundation/log/fatal.hpp"

namespace quarn {

TriangleBufferRefMut TriangleBuffer::modify() { return TriangleBufferRefMut(*this); }

TriangleBufferRefMut::~TriangleBufferRefMut() {
    if (!buffer_) return;
    if (buffer_->modifications_counter_ == UINT64_MAX)
        invariant_failed("TriangleBuffer: the modifications counter stays below its maximum, got {}",
                         buffer_->modifications_counter_);
    ++buffer_->modifications_counter_;
}

void TriangleBufferRefMut::push_triangles_with_offset(std::uint32_t offset,
                                                      std::span<const TriangleDefinition> triangles) {
    auto& out = buffer_->triangles_;
    out.reserve(out.size() + triangles.size());
    for (const TriangleDefinition& t : triangles) {
        TriangleDefinition moved;
        for (std::size_t k = 0; k < 3; ++k) {
            if (t.indices[k] > UINT32_MAX - offset)
                invariant_failed("TriangleBuffer: an index plus its offset fits 32 bits, got {} + {}", t.indices[k],
                                 offset);
            moved.indices[k] = t.indices[k] + offset;
        }
        out.push_back(moved);
    }
}

}  // namespace quarn
