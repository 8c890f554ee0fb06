#pragma once
// The slot of a resource in a renderer cache, kept in the resource itself so
// that a lookup goes straight to the slot. A copy of a resource is a new
// resource: it starts without a slot.
#include <atomic>
#include <cstddef>
#include <limits>

namespace quarn {

class CacheIndex {
public:
    static constexpr std::size_t kUnassigned = std::numeric_limits<std::size_t>::max();

    CacheIndex() = default;
    CacheIndex(const CacheIndex&) noexcept {}
    CacheIndex& operator=(const CacheIndex&) noexcept { return *this; }

    std::size_t get() const { return index_.load(std::memory_order_acquire); }
    void set(std::size_t index) { index_.store(index, std::memory_order_release); }
    void unassign() { set(kUnassigned); }
    bool is_assigned() const { return get() != kUnassigned; }

private:
    std::atomic<std::size_t> index_{kUnassigned};
};

}  // namespace quarn
