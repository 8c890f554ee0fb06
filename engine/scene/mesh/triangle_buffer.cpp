/*
 * Edits triangle lists through a counted view and stores them as raw bytes. The view holds a
 * pointer to its buffer, so the buffer must stay in place until the view is destroyed, which is
 * when the change is counted.
 */
#include "engine/scene/mesh/triangle_buffer.hpp"

#include <cstring>

#include <fmt/format.h>

#include "foundation/log/fatal.hpp"

namespace quarn {

TriangleBufferRefMut TriangleBuffer::modify() { return TriangleBufferRefMut(*this); }

TriangleBufferRefMut::~TriangleBufferRefMut() {
    // A moved-from view holds null and counts nothing, so one modify() adds exactly one however
    // many edits were made.
    if (!buffer_) return;
    if (buffer_->modifications_counter_ == UINT64_MAX)
        invariant_failed("TriangleBuffer: the modifications counter stays below its maximum, got {}",
                         buffer_->modifications_counter_);
    ++buffer_->modifications_counter_;
}

void TriangleBufferRefMut::push_triangles_with_offset(std::uint32_t offset,
                                                      std::span<const TriangleDefinition> triangles) {
    // The source span must not view this same list, as the reserve may move it.
    auto& out = buffer_->triangles_;
    out.reserve(out.size() + triangles.size());
    for (const TriangleDefinition& t : triangles) {
        TriangleDefinition moved;
        for (std::size_t k = 0; k < 3; ++k) {
            // Tested by subtraction so the check itself cannot wrap: an offset of 4294967290
            // accepts indices up to 5.
            if (t.indices[k] > UINT32_MAX - offset)
                invariant_failed("TriangleBuffer: an index plus its offset fits 32 bits, got {} + {}", t.indices[k],
                                 offset);
            moved.indices[k] = t.indices[k] + offset;
        }
        out.push_back(moved);
    }
}

VisitResult TriangleBuffer::visit(std::string_view name, FieldVisitor& v) {
    static_assert(sizeof(TriangleDefinition) == 12);
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::vector<std::uint8_t> bytes;
    if (!v.is_reading()) {
        bytes.resize(triangles_.size() * sizeof(TriangleDefinition));
        if (!bytes.empty()) std::memcpy(bytes.data(), triangles_.data(), bytes.size());
        return v.blob("Data", bytes);
    }
    QUARN_VISIT_TRY(v.blob("Data", bytes));
    // Checked before the resize, so a bad blob leaves the current triangles alone; 36 bytes make 3
    // triangles, 40 are refused.
    if (bytes.size() % sizeof(TriangleDefinition) != 0)
        return std::unexpected(FieldVisitError::custom(
            fmt::format("A triangle blob holds 12 bytes per triangle, got {} bytes", bytes.size())));
    triangles_.resize(bytes.size() / sizeof(TriangleDefinition));
    if (!bytes.empty()) std::memcpy(triangles_.data(), bytes.data(), bytes.size());
    return {};
}

}  // namespace quarn
