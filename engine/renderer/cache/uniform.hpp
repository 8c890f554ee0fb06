#pragma once
// GPU memory of uniform blocks. The allocator packs many small blocks into
// a few large buffers ("pages") at aligned offsets and uploads each page
// once per batch of blocks; the buffer cache gives a block a whole buffer of
// its own, pooled by exact size. Both are reset every frame and keep their
// GPU buffers, so after the first frames no buffer is created.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "foundation/graphics/backend.hpp"
#include "foundation/shader/uniform_block_writer.hpp"

namespace quarn {

struct UniformBlockLocation {
    std::size_t page = 0;
    // Bytes from the start of the page.
    std::size_t offset = 0;
    // A multiple of 16.
    std::size_t size = 0;
    bool operator==(const UniformBlockLocation&) const = default;
};

struct UniformMemoryPage {
    std::vector<std::uint8_t> bytes;
    // Whether the current bytes are in the page's GPU buffer.
    bool submitted = false;
};

class UniformMemoryAllocator {
public:
    static constexpr std::size_t kLargestPage = 1'048'576;

    // alignment: a power of two.
    UniformMemoryAllocator(std::size_t page_size, std::size_t alignment);
    // Pages of min(largest block, 1 MiB), aligned as the back end asks.
    static UniformMemoryAllocator for_capabilities(const BackendCapabilities& caps);

    // Finishes the block and places it in the first page with room. Its
    // size must be above 0 and below the page size, or the program stops.
    UniformBlockLocation allocate(Std140Writer& block);
    // Creates missing page buffers ("UniformMemoryPage<i>") and writes every
    // page changed since its last upload; the first error is returned.
    GraphicsResult<void> upload(GraphicsBackend& backend);
    // Empties every page; pages and GPU buffers stay.
    void clear();

    // The GPU buffer of a page, once uploaded.
    const std::shared_ptr<BackendBuffer>& page_buffer(std::size_t page) const { return buffers_.at(page); }
    // A placed block's range of its page's buffer, bound at `slot`.
    GpuBinding binding(const UniformBlockLocation& location, std::uint32_t slot) const;
    std::span<const UniformMemoryPage> pages() const { return pages_; }
    std::span<const UniformBlockLocation> blocks() const { return blocks_; }
    std::size_t page_size() const { return page_size_; }
    std::size_t alignment() const { return alignment_; }

private:
    std::size_t aligned(std::size_t n) const { return (n + alignment_ - 1) & ~(alignment_ - 1); }

    std::vector<std::shared_ptr<BackendBuffer>> buffers_;
    std::vector<UniformMemoryPage> pages_;
    std::vector<UniformBlockLocation> blocks_;
    std::size_t alignment_;
    std::size_t page_size_;
};

class UniformBufferCache {
public:
    explicit UniformBufferCache(std::shared_ptr<GraphicsBackend> backend) : backend_(std::move(backend)) {}

    // Finishes the block and writes it into a buffer of exactly its size
    // that nothing else got since the last mark_all_unused.
    GraphicsResult<std::shared_ptr<BackendBuffer>> write(Std140Writer& block);
    // Every pooled buffer may be handed out again.
    void mark_all_unused();
    // Buffers pooled over every size.
    std::size_t buffer_count() const {
        std::size_t n = 0;
        for (const auto& [size, set] : sets_) n += set.buffers.size();
        return n;
    }

private:
    struct UniformBufferSet {
        std::vector<std::shared_ptr<BackendBuffer>> buffers;
        std::size_t handed_out = 0;
    };

    std::shared_ptr<GraphicsBackend> backend_;
    std::map<std::size_t, UniformBufferSet> sets_;
    // Catches a write that starts inside another.
    bool writing_ = false;
};

}  // namespace quarn
