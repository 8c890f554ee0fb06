/*
 * Turns finished uniform blocks into bytes in GPU buffers, in two ways. The allocator gathers
 * blocks on the CPU and sends nothing until upload, so a batch runs allocate for its blocks, then
 * upload, then binding, with clear before the next batch. The buffer cache writes at once and
 * returns a whole buffer per block, reusing its pool after mark_all_unused. In the allocator, page
 * i and buffer i belong together.
 */
#include "engine/renderer/cache/uniform.hpp"

#include <algorithm>
#include <string>

#include "foundation/log/fatal.hpp"

namespace quarn {

UniformMemoryAllocator::UniformMemoryAllocator(std::size_t page_size, std::size_t alignment)
    : alignment_(alignment), page_size_(page_size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        invariant_failed("uniform memory alignment must be a power of two, got {}", alignment);
}

UniformMemoryAllocator UniformMemoryAllocator::for_capabilities(const BackendCapabilities& caps) {
    const std::size_t page = std::min<std::size_t>(caps.max_uniform_block_size, kLargestPage);
    // Zero means "any"; std140 blocks are 16-byte multiples anyway.
    const std::size_t alignment = std::max<std::size_t>(caps.uniform_buffer_offset_alignment, 1);
    return UniformMemoryAllocator(page, alignment);
}

// page_buffer looks the page up with at(), so a location whose page has no GPU buffer yet throws
// std::out_of_range.
GpuBinding UniformMemoryAllocator::binding(const UniformBlockLocation& location, std::uint32_t slot) const {
    return GpuBinding{GpuBufferBinding{page_buffer(location.page), slot, BufferRange{location.offset, location.size}}};
}

UniformBlockLocation UniformMemoryAllocator::allocate(Std140Writer& block) {
    const std::span<const std::uint8_t> bytes = block.finish();
    // The strict upper bound also means that a new page made below has room, since an empty page
    // offers page_size_ bytes.
    if (bytes.empty() || bytes.size() >= page_size_)
        invariant_failed("a uniform block must be above 0 and below the page size {} bytes, got {}", page_size_,
                         bytes.size());
    // First fit, padding included: with 1024-byte pages, alignment 256 and 272 bytes used, the
    // next block would start at 512, leaving 512 bytes, so a 528-byte block moves on to the next
    // page.
    std::size_t page = 0;
    while (page < pages_.size() && page_size_ - aligned(pages_[page].bytes.size()) < bytes.size()) ++page;
    if (page == pages_.size()) {
        pages_.emplace_back();
        pages_.back().bytes.reserve(page_size_);
    }
    UniformMemoryPage& p = pages_[page];
    p.submitted = false;
    const std::size_t offset = aligned(p.bytes.size());
    p.bytes.resize(offset, 0);
    p.bytes.insert(p.bytes.end(), bytes.begin(), bytes.end());
    const UniformBlockLocation location{page, offset, bytes.size()};
    blocks_.push_back(location);
    return location;
}

GraphicsResult<void> UniformMemoryAllocator::upload(GraphicsBackend& backend) {
    // Buffers are added in page order, so a failure keeps those already made and the next call
    // goes on from there.
    while (buffers_.size() < pages_.size()) {
        auto buffer = backend.create_buffer(BufferSpec{"UniformMemoryPage" + std::to_string(buffers_.size()), page_size_,
                                                       BufferRole::Uniform, BufferUsageHint::StreamCopy});
        if (!buffer) return std::unexpected(std::move(buffer).error());
        buffers_.push_back(std::move(*buffer));
    }
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        UniformMemoryPage& page = pages_[i];
        if (page.submitted) continue;
        if (page.bytes.size() > page_size_)
            invariant_failed("a uniform page must not exceed {} bytes, got {}", page_size_, page.bytes.size());
        if (auto written = buffers_[i]->write_data(page.bytes); !written) return written;
        // Set only after a successful write, so that the next upload sends a failed page again.
        page.submitted = true;
    }
    return {};
}

void UniformMemoryAllocator::clear() {
    for (UniformMemoryPage& page : pages_) {
        page.bytes.clear();
        page.submitted = false;
    }
    blocks_.clear();
}

GraphicsResult<std::shared_ptr<BackendBuffer>> UniformBufferCache::write(Std140Writer& block) {
    if (writing_) invariant_failed("the uniform buffer cache must not be written from inside a write");
    writing_ = true;
    // The destructor lowers the flag on each way out, error returns included; otherwise one failed
    // write would make the next one stop the program.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{writing_};

    const std::span<const std::uint8_t> bytes = block.finish();
    UniformBufferSet& set = sets_[bytes.size()];
    std::shared_ptr<BackendBuffer> buffer;
    // Buffers below handed_out are taken since the last mark: with three pooled and handed_out at
    // 2, this call gets the third, and the next of that size creates a fourth.
    if (set.handed_out < set.buffers.size()) {
        buffer = set.buffers[set.handed_out++];
    } else {
        auto created = backend_->create_buffer(BufferSpec{"UniformBuffer" + std::to_string(set.buffers.size()),
                                                          bytes.size(), BufferRole::Uniform,
                                                          BufferUsageHint::StreamCopy});
        if (!created) return std::unexpected(std::move(created).error());
        set.buffers.push_back(*created);
        set.handed_out = set.buffers.size();
        buffer = std::move(*created);
    }
    if (auto written = buffer->write_data(bytes); !written) return std::unexpected(std::move(written).error());
    return buffer;
}

void UniformBufferCache::mark_all_unused() {
    for (auto& [size, set] : sets_) set.handed_out = 0;
}

}  // namespace quarn
