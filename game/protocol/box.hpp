#pragma once
// An owned value behind a pointer, copied deeply: lets a message hold another
// message of its own type (a reliable envelope). On the wire the inner value
// is written in place.
#include <memory>
#include <utility>

namespace game::protocol::wire {

template <class T>
class Box {
public:
    Box() : p_(std::make_unique<T>()) {}
    Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : p_(std::make_unique<T>(*other.p_)) {}
    Box(Box&& other) noexcept : p_(std::move(other.p_)) {}
    Box& operator=(const Box& other) {
        if (this != &other) p_ = std::make_unique<T>(*other.p_);
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        p_ = std::move(other.p_);
        return *this;
    }
    ~Box() = default;

    // A moved-from box is empty; using it is a bug, as with unique_ptr.
    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }

    friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

private:
    std::unique_ptr<T> p_;
};

}  // namespace game::protocol::wire
