/*
 * Keeps counts of live borrows beside the value. A guard checks and raises its count when
 * constructed and lowers it when destroyed, so a borrow lasts exactly as long as its guard's
 * scope. The guards hold a plain pointer, so the cell must outlive them.
 */
#pragma once
// A single-thread cell that lends its value to one writer or to several
// readers at a time. A conflicting borrow is a broken invariant and stops.
#include <cstdint>
#include <utility>

#include "foundation/log/fatal.hpp"

namespace quarn_gl {

template <class T>
class BorrowCell {
public:
    template <class... A>
    explicit BorrowCell(A&&... args) : value_(std::forward<A>(args)...) {}

    class Ref {
    public:
        explicit Ref(const BorrowCell& cell) : cell_(&cell) {
            if (cell.writers_) quarn::stop("already mutably borrowed");
            ++cell.readers_;
        }
        // A copied guard would lower readers_ twice for one raise. borrow() can still return one
        // by value, as it is constructed in place.
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --cell_->readers_; }
        const T& operator*() const { return cell_->value_; }
        const T* operator->() const { return &cell_->value_; }

    private:
        const BorrowCell* cell_;
    };

    class RefMut {
    public:
        explicit RefMut(BorrowCell& cell) : cell_(&cell) {
            if (cell.writers_ || cell.readers_) quarn::stop("already borrowed");
            cell.writers_ = 1;
        }
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        ~RefMut() { cell_->writers_ = 0; }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        BorrowCell* cell_;
    };

    Ref borrow() const { return Ref(*this); }
    RefMut borrow_mut() { return RefMut(*this); }

private:
    T value_;
    // Mutable because borrow() is const yet has to count its reader.
    mutable std::uint32_t readers_ = 0;
    std::uint32_t writers_ = 0;
};

}  // namespace quarn_gl
