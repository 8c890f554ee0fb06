#pragma once
// Generational object pool: one vector of records (a generation and an
// optional object) plus a stack of free indices. Freed slots are reused last
// freed first, with the generation raised by one, so handles to the old
// object become stale.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/pool/pool_handle.hpp"

namespace quarn {

template <class T>
struct PoolRecord {
    std::optional<T> payload;
    // Object taken out; the slot is held for its return and is not free.
    bool reserved = false;
    // After the payload, by the optional's flag: a handle check reads one
    // cache line however large the object is.
    std::uint32_t generation = 0;

    bool is_vacant() const { return !payload && !reserved; }
};

// Proof of a slot held by take_reserve; the object goes back with put_back.
struct PoolTicket {
    std::uint32_t index = 0;
};

enum class PoolErrorKind {
    IndexOutOfBounds,
    Vacant,
    StaleGeneration,
    TakenOut,
    Occupied,
    NotTakenOut,
};

struct PoolError {
    PoolErrorKind kind{};
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    std::uint32_t record_generation = 0;
    std::uint32_t record_count = 0;

    std::string describe() const;
};

namespace pool_detail {
// Stops with "The handle must be valid! " and the description.
[[noreturn]] void invalid_handle(const PoolError& error);
std::string invalid_records(std::string_view what, std::uint32_t index);
}  // namespace pool_detail

template <class T>
class ObjectPool {
public:
    using Handle = PoolHandle<T>;
    using Record = PoolRecord<T>;
    using value_type = T;

    ObjectPool() = default;

    // Rebuilds a pool from stored records and free stack (readers of saved
    // pools). Refuses a free stack that names a missing, occupied or repeated
    // slot, and occupied slots of generation 0, which no handle could name.
    static std::expected<ObjectPool, std::string> from_records(std::vector<Record> records,
                                                              std::vector<std::uint32_t> free_stack) {
        std::vector<bool> on_stack(records.size(), false);
        for (std::uint32_t index : free_stack) {
            if (index >= records.size()) return std::unexpected(pool_detail::invalid_records("free index out of range", index));
            if (!records[index].is_vacant()) return std::unexpected(pool_detail::invalid_records("free index names an occupied slot", index));
            if (on_stack[index]) return std::unexpected(pool_detail::invalid_records("free index repeated", index));
            on_stack[index] = true;
        }
        for (std::uint32_t i = 0; i < records.size(); ++i) {
            if (records[i].payload && records[i].generation == 0)
                return std::unexpected(pool_detail::invalid_records("occupied slot with generation 0", i));
        }
        ObjectPool pool;
        pool.records_ = std::move(records);
        pool.free_stack_ = std::move(free_stack);
        return pool;
    }

    // The handle the next spawn gets: the last freed index with its
    // generation plus one, else a new index with generation 1.
    Handle next_free_handle() const {
        if (!free_stack_.empty()) {
            std::uint32_t index = free_stack_.back();
            return {index, next_generation(records_[index].generation)};
        }
        return {std::uint32_t(records_.size()), 1};
    }

    Handle spawn(T value) {
        Handle h = next_free_handle();
        if (!free_stack_.empty()) free_stack_.pop_back();
        else records_.emplace_back();
        Record& r = records_[h.index];
        r.generation = h.generation;
        r.payload.emplace(std::move(value));
        return h;
    }

    // Places the object at exactly the handle. Past the end the record list
    // grows with vacant records that go on the free list; the new record gets
    // the handle's generation (1 for generation 0). Inside the list the slot
    // must be vacant; it leaves the free list and gets the handle's
    // generation (old generation + 1 for generation 0). Gives the handle the
    // object ended up at.
    std::expected<Handle, PoolError> spawn_at_handle(Handle h, T value) {
        if (h.index >= records_.size()) {
            for (std::uint32_t i = std::uint32_t(records_.size()); i < h.index; ++i) {
                records_.emplace_back();
                free_stack_.push_back(i);
            }
            Record& r = records_.emplace_back();
            r.generation = h.generation == 0 ? 1 : h.generation;
            r.payload.emplace(std::move(value));
            return Handle{h.index, r.generation};
        }
        Record& r = records_[h.index];
        if (!r.is_vacant()) {
            return std::unexpected(error(r.reserved ? PoolErrorKind::TakenOut : PoolErrorKind::Occupied, h));
        }
        if (auto it = std::find(free_stack_.begin(), free_stack_.end(), h.index); it != free_stack_.end())
            free_stack_.erase(it);
        r.generation = h.generation == 0 ? next_generation(r.generation) : h.generation;
        r.payload.emplace(std::move(value));
        return Handle{h.index, r.generation};
    }

    // Why the handle names no live object, or nothing when it does.
    std::optional<PoolError> check(Handle h) const {
        if (h.index >= records_.size()) return error(PoolErrorKind::IndexOutOfBounds, h);
        const Record& r = records_[h.index];
        if (r.generation != h.generation) return error(PoolErrorKind::StaleGeneration, h);
        if (r.reserved) return error(PoolErrorKind::TakenOut, h);
        if (!r.payload) return error(PoolErrorKind::Vacant, h);
        return std::nullopt;
    }

    bool is_valid_handle(Handle h) const { return !check(h).has_value(); }

    T* try_borrow(Handle h) { return is_valid_handle(h) ? &*records_[h.index].payload : nullptr; }
    const T* try_borrow(Handle h) const { return is_valid_handle(h) ? &*records_[h.index].payload : nullptr; }

    // Access that stops the program when the handle names no live object.
    T& borrow(Handle h) {
        if (auto e = check(h)) pool_detail::invalid_handle(*e);
        return *records_[h.index].payload;
    }
    const T& borrow(Handle h) const {
        if (auto e = check(h)) pool_detail::invalid_handle(*e);
        return *records_[h.index].payload;
    }
    T& operator[](Handle h) { return borrow(h); }
    const T& operator[](Handle h) const { return borrow(h); }

    // Takes the object out for a while: the slot keeps its generation, stays
    // unavailable to access and to spawns, and waits for put_back.
    T take_out(Handle h) {
        if (auto e = check(h)) pool_detail::invalid_handle(*e);
        return take_at(h.index);
    }
    std::optional<T> try_take_out(Handle h) {
        if (check(h)) return std::nullopt;
        return take_at(h.index);
    }
    void put_back(Handle h, T value) {
        if (h.index >= records_.size()) pool_detail::invalid_handle(error(PoolErrorKind::IndexOutOfBounds, h));
        Record& r = records_[h.index];
        if (!r.reserved) pool_detail::invalid_handle(error(PoolErrorKind::NotTakenOut, h));
        if (r.generation != h.generation) pool_detail::invalid_handle(error(PoolErrorKind::StaleGeneration, h));
        r.reserved = false;
        r.payload.emplace(std::move(value));
    }

    // As take_out, with a ticket that names the held slot by index alone.
    std::pair<PoolTicket, T> take_reserve(Handle h) {
        T value = take_out(h);
        return {PoolTicket{h.index}, std::move(value)};
    }
    Handle put_back(PoolTicket ticket, T value) {
        Handle h = reserved_handle(ticket);
        records_[h.index].reserved = false;
        records_[h.index].payload.emplace(std::move(value));
        return h;
    }
    // Gives up a held slot: it becomes free.
    void forget_ticket(PoolTicket ticket) {
        Handle h = reserved_handle(ticket);
        records_[h.index].reserved = false;
        free_stack_.push_back(h.index);
    }

    // Removes the object; its index goes on the free stack.
    T free(Handle h) {
        if (auto e = check(h)) pool_detail::invalid_handle(*e);
        T value = take_at(h.index);
        records_[h.index].reserved = false;
        free_stack_.push_back(h.index);
        return value;
    }
    std::optional<T> try_free(Handle h) {
        if (check(h)) return std::nullopt;
        return free(h);
    }

    void clear() {
        records_.clear();
        free_stack_.clear();
    }

    // The live object's handle at an index, or none.
    Handle handle_from_index(std::uint32_t index) const {
        if (index < records_.size() && records_[index].payload) return {index, records_[index].generation};
        return Handle::none();
    }

    std::uint32_t record_count() const { return std::uint32_t(records_.size()); }
    std::uint32_t alive_count() const {
        return std::uint32_t(std::count_if(records_.begin(), records_.end(), [](const Record& r) { return r.payload.has_value(); }));
    }
    std::span<const Record> records() const { return records_; }
    std::span<const std::uint32_t> free_stack() const { return free_stack_; }

    // Iteration over live objects in index order; pairs() also gives handles.
    template <bool Const>
    class Iter {
    public:
        using Records = std::conditional_t<Const, const std::vector<Record>, std::vector<Record>>;
        using Ref = std::conditional_t<Const, const T&, T&>;
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = std::pair<Handle, Ref>;

        Iter() = default;
        Iter(Records* records, std::size_t index) : records_(records), index_(index) { skip(); }

        value_type operator*() const {
            auto& r = (*records_)[index_];
            return {Handle{std::uint32_t(index_), r.generation}, *r.payload};
        }
        Iter& operator++() {
            ++index_;
            skip();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iter& o) const { return index_ == o.index_; }

    private:
        void skip() {
            while (index_ < records_->size() && !(*records_)[index_].payload) ++index_;
        }
        Records* records_ = nullptr;
        std::size_t index_ = 0;
    };

    template <bool Const>
    struct PairRange {
        Iter<Const> b, e;
        Iter<Const> begin() const { return b; }
        Iter<Const> end() const { return e; }
    };
    PairRange<false> pairs() { return {{&records_, 0}, {&records_, records_.size()}}; }
    PairRange<true> pairs() const { return {{&records_, 0}, {&records_, records_.size()}}; }

    template <bool Const>
    class ValueIter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = T;
        using reference = std::conditional_t<Const, const T&, T&>;

        ValueIter() = default;
        explicit ValueIter(Iter<Const> it) : it_(it) {}
        reference operator*() const { return (*it_).second; }
        ValueIter& operator++() {
            ++it_;
            return *this;
        }
        ValueIter operator++(int) {
            ValueIter old = *this;
            ++it_;
            return old;
        }
        bool operator==(const ValueIter& o) const { return it_ == o.it_; }

    private:
        Iter<Const> it_;
    };
    ValueIter<false> begin() { return ValueIter<false>(Iter<false>(&records_, 0)); }
    ValueIter<false> end() { return ValueIter<false>(Iter<false>(&records_, records_.size())); }
    ValueIter<true> begin() const { return ValueIter<true>(Iter<true>(&records_, 0)); }
    ValueIter<true> end() const { return ValueIter<true>(Iter<true>(&records_, records_.size())); }

private:
    static std::uint32_t next_generation(std::uint32_t g) { return g == UINT32_MAX ? 1 : g + 1; }

    PoolError error(PoolErrorKind kind, Handle h) const {
        PoolError e{kind, h.index, h.generation, 0, std::uint32_t(records_.size())};
        if (h.index < records_.size()) e.record_generation = records_[h.index].generation;
        return e;
    }

    T take_at(std::uint32_t index) {
        Record& r = records_[index];
        T value = std::move(*r.payload);
        r.payload.reset();
        r.reserved = true;
        return value;
    }

    Handle reserved_handle(PoolTicket ticket) const {
        Handle h{ticket.index, 0};
        if (ticket.index >= records_.size()) pool_detail::invalid_handle(error(PoolErrorKind::IndexOutOfBounds, h));
        h.generation = records_[ticket.index].generation;
        if (!records_[ticket.index].reserved) pool_detail::invalid_handle(error(PoolErrorKind::NotTakenOut, h));
        return h;
    }

    std::vector<Record> records_;
    std::vector<std::uint32_t> free_stack_;
};

}  // namespace quarn
