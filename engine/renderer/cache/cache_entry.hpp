#pragma once
// The slot array behind the renderer's GPU caches: entries in a sparse list
// plus a stack of free slots. Each entry belongs to a resource whose cache
// index names the entry's slot while it lives, so a lookup goes straight to
// the slot. The most recently freed slot is taken first.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/resource/resource_handle.hpp"
#include "foundation/texture/cache_index.hpp"

namespace quarn {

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

    explicit CacheSlots(CellOf cell_of) : cell_of_(cell_of) {}

    // The entry named by the cell, if it is live.
    CacheEntry<Value>* get(const CacheIndex& cell) {
        const std::size_t i = cell.get();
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
        cell.set(slot);
        return *entries_[slot];
    }
    // Releases the entry the cell names; the cell becomes unassigned. The
    // caller holds the resource's lock.
    void remove(CacheIndex& cell) {
        const std::size_t i = cell.get();
        if (i < entries_.size() && entries_[i]) drop(i);
        cell.unassign();
    }
    // Counts every live entry's time down by dt and releases those whose
    // time has run out; takes each released owner's lock to unassign its
    // cell.
    void update(float dt) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i]) continue;
            entries_[i]->time_to_live -= dt;
            if (entries_[i]->time_to_live <= 0.0f) release(i);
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
            if (CacheIndex* cell = cell_of_(*data); cell && cell->get() == i) cell->unassign();
    }

    CellOf cell_of_;
    std::vector<std::optional<CacheEntry<Value>>> entries_;
    std::vector<std::size_t> free_;
};

}  // namespace quarn
