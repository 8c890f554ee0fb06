#pragma once
// The slot array behind the renderer's GPU caches: entries in a sparse list
// plus a stack of free slots. Each entry belongs to a resource whose cache
// index names the entry's slot while it lives, so a lookup goes straight to
// the slot. The most recently freed slot is taken first.
// Resources outlive a cache (built-ins live as long as the process, and a
// suspended window makes its renderer again), so each cache has a name of
// its own in the process, set in the cell's upper 32 bits beside the slot: a
// cell that another or a gone cache set is a miss here, never that cache's
// slot taken for an entry of this one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/resource/resource_handle.hpp"
#include "foundation/texture/cache_index.hpp"

namespace quarn {

// One counter for every kind of cache; 0 is left to cells set by other code.
inline std::uint32_t next_cache_name() {
    static std::atomic<std::uint32_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

template <class Value>
struct CacheEntry {
    Value value;
    // Seconds; the entry goes at the first ageing that leaves it at 0 or less.
    float time_to_live = 0.0f;
    // Held to find the resource's cache index again when the entry goes.
    UntypedResourceHandle owner;
};

template <class Value>
class CacheSlots {
public:
    // The resource's index cell, found in its loaded data; null without.
    using CellOf = CacheIndex* (*)(ResourceData& data);

    explicit CacheSlots(CellOf cell_of) : cell_of_(cell_of), name_(next_cache_name()) {}
    // A copy would answer to the cells its source set.
    CacheSlots(const CacheSlots&) = delete;
    CacheSlots& operator=(const CacheSlots&) = delete;
    CacheSlots(CacheSlots&&) noexcept = default;
    CacheSlots& operator=(CacheSlots&&) noexcept = default;

    // The entry named by the cell, if this cache set it and it is live.
    CacheEntry<Value>* get(const CacheIndex& cell) {
        const std::size_t i = slot_of(cell);
        return i < entries_.size() && entries_[i] ? &*entries_[i] : nullptr;
    }
    // Stores the entry and points the cell at it.
    CacheEntry<Value>& insert(Value value, float time_to_live, UntypedResourceHandle owner, CacheIndex& cell) {
        std::size_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            slot = entries_.size();
            entries_.emplace_back();
        }
        entries_[slot].emplace(CacheEntry<Value>{std::move(value), time_to_live, std::move(owner)});
        cell.set(std::size_t(name_) << 32 | slot);
        return *entries_[slot];
    }
    // Releases the entry the cell names in this cache; the cell becomes
    // unassigned. The caller holds the resource's lock.
    void remove(CacheIndex& cell) {
        const std::size_t i = slot_of(cell);
        if (i == CacheIndex::kUnassigned) return;
        if (i < entries_.size() && entries_[i]) drop(i);
        cell.unassign();
    }
    // Counts every live entry's time down by dt and releases those whose
    // time has run out, and those whose resource nobody but this entry
    // holds any more: no lookup can name it again, and kept it would hold
    // its data and GPU copy for the rest of its time (a round's effects, a
    // model let go and loaded anew). Takes each released owner's lock to
    // unassign its cell.
    void update(float dt) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i]) continue;
            entries_[i]->time_to_live -= dt;
            const UntypedResourceHandle& owner = entries_[i]->owner;
            if (entries_[i]->time_to_live <= 0.0f || (owner && owner.use_count() == 1)) release(i);
        }
    }

    std::size_t alive_count() const {
        std::size_t n = 0;
        for (const auto& e : entries_) n += e ? 1 : 0;
        return n;
    }
    // Every slot ever made, live or free.
    std::size_t slot_count() const { return entries_.size(); }

private:
    // The cell's slot if this cache set it.
    std::size_t slot_of(const CacheIndex& cell) const {
        const std::size_t value = cell.get();
        if (value == CacheIndex::kUnassigned || value >> 32 != name_) return CacheIndex::kUnassigned;
        return value & 0xFFFF'FFFFu;
    }

    UntypedResourceHandle drop(std::size_t i) {
        UntypedResourceHandle owner = std::move(entries_[i]->owner);
        entries_[i].reset();
        free_.push_back(i);
        return owner;
    }
    void release(std::size_t i) {
        UntypedResourceHandle owner = drop(i);
        if (!owner) return;
        auto header = owner.lock();
        if (ResourceData* data = header->data())
            if (CacheIndex* cell = cell_of_(*data); cell && slot_of(*cell) == i) cell->unassign();
    }

    CellOf cell_of_;
    std::uint32_t name_;
    std::vector<std::optional<CacheEntry<Value>>> entries_;
    std::vector<std::size_t> free_;
};

}  // namespace quarn
