/*
 * Keeps a queue as a start position and a count over a vector whose whole length is the capacity.
 * Indexing, iteration and both ends go through the same wrap-around mapping, so callers see
 * positions counted from the front wherever the values lie. Pushing grows the vector when it is
 * full; popping and clearing leave its length alone. Reading an element or popping needs a
 * non-empty queue, as nothing here checks for one.
 */
#pragma once
// A double-ended queue in one ring buffer: room reserved up front stays, so
// queues that are filled and drained every frame never allocate in steady
// play (std::deque frees and takes blocks as it moves).
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace client {

// T must be default-constructible and movable: spare slots hold default values, and growing moves
// the live ones.
template <class T>
class VecDeque {
public:
    // Holds a queue pointer and a position from the front, not an address. It therefore survives a
    // regrow and still means the same position, but after a push or pop at the front that position
    // names a different element. Comparisons look at the position alone, so both iterators must
    // come from the same queue.
    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;
        using Owner = std::conditional_t<Const, const VecDeque, VecDeque>;

        Iter() = default;
        Iter(Owner* q, std::size_t i) : q_(q), i_(i) {}
        reference operator*() const { return (*q_)[i_]; }
        pointer operator->() const { return &(*q_)[i_]; }
        // Goes through the signed type so that a negative offset works on an unsigned position.
        reference operator[](difference_type n) const { return (*q_)[std::size_t(difference_type(i_) + n)]; }
        Iter& operator++() { return ++i_, *this; }
        Iter operator++(int) { return Iter(q_, i_++); }
        Iter& operator--() { return --i_, *this; }
        Iter operator--(int) { return Iter(q_, i_--); }
        Iter& operator+=(difference_type n) { return i_ = std::size_t(difference_type(i_) + n), *this; }
        Iter& operator-=(difference_type n) { return *this += -n; }
        friend Iter operator+(Iter a, difference_type n) { return a += n; }
        friend Iter operator+(difference_type n, Iter a) { return a += n; }
        friend Iter operator-(Iter a, difference_type n) { return a -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) { return difference_type(a.i_) - difference_type(b.i_); }
        friend bool operator==(const Iter& a, const Iter& b) { return a.i_ == b.i_; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.i_ <=> b.i_; }

    private:
        Owner* q_ = nullptr;
        std::size_t i_ = 0;
    };
    using value_type = T;
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    VecDeque() = default;
    VecDeque(std::initializer_list<T> items) {
        reserve(items.size());
        for (const T& x : items) push_back(x);
    }
    // Copies keep their room.
    VecDeque(const VecDeque& o) {
        reserve(o.capacity());
        for (const T& x : o) push_back(x);
    }
    // The copy is finished before anything here changes, so an exception while copying leaves this
    // queue as it was.
    VecDeque& operator=(const VecDeque& o) {
        if (this != &o) {
            VecDeque copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    // The start and count are zeroed along with the vector's loss of its slots, so the source is
    // left as an empty queue with no room, which a later push can grow again.
    VecDeque(VecDeque&& o) noexcept
        : slots_(std::move(o.slots_)), head_(std::exchange(o.head_, 0)), size_(std::exchange(o.size_, 0)) {}
    VecDeque& operator=(VecDeque&& o) noexcept {
        slots_ = std::move(o.slots_);
        head_ = std::exchange(o.head_, 0);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return slots_.size(); }
    void reserve(std::size_t n) {
        if (n > slots_.size()) regrow(n);
    }

    T& operator[](std::size_t i) { return slots_[slot(i)]; }
    const T& operator[](std::size_t i) const { return slots_[slot(i)]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    // Taking the value by copy lets a caller push an element of this same queue, even when growing
    // replaces the slots.
    void push_back(T value) {
        grow_for_one();
        slots_[slot(size_)] = std::move(value);
        ++size_;
    }
    void push_front(T value) {
        grow_for_one();
        // Adding the length before subtracting one avoids going below zero: with 4 slots and the
        // start at 0, the new start is 3.
        head_ = (head_ + slots_.size() - 1) % slots_.size();
        slots_[head_] = std::move(value);
        ++size_;
    }
    void pop_front() {
        // Overwriting with a default value releases what the element held now, not when the slot
        // is next reused.
        slots_[head_] = T{};
        head_ = (head_ + 1) % slots_.size();
        --size_;
    }
    void pop_back() {
        slots_[slot(size_ - 1)] = T{};
        --size_;
    }
    // Pops one by one so that each slot returns to its default; the capacity stays.
    void clear() {
        while (!empty()) pop_back();
        head_ = 0;
    }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    friend bool operator==(const VecDeque& a, const VecDeque& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

private:
    // With 4 slots and the start at 3, position 2 is slot (3 + 2) % 4 = 1. There must be at least
    // one slot, or the remainder divides by zero.
    std::size_t slot(std::size_t i) const { return (head_ + i) % slots_.size(); }
    // From empty the capacity goes 4, 8, 16. It must run before a push computes its slot, since
    // growing moves the start.
    void grow_for_one() {
        if (size_ == slots_.size()) regrow(std::max<std::size_t>(4, slots_.size() * 2));
    }
    // Unwraps the live elements to the beginning of the new vector, in queue order, which is why
    // the start returns to 0. n must be at least the current count.
    void regrow(std::size_t n) {
        std::vector<T> slots(n);
        for (std::size_t i = 0; i < size_; ++i) slots[i] = std::move((*this)[i]);
        slots_ = std::move(slots);
        head_ = 0;
    }

    // Every slot holds a value; those outside the live range are defaults.
    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace client
