#pragma once
// A mutex guarding one value. Taking it waits at most the lock limit (10 s
// unless changed); a lock not obtained by then is taken as a deadlock and
// stops the program with "lock timeout".
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace quarn {

// The process-wide limit used by every TimedMutex without a limit of its own.
std::chrono::nanoseconds lock_timeout();
// Returns the previous limit.
std::chrono::nanoseconds set_lock_timeout(std::chrono::nanoseconds limit);

namespace detail {
[[noreturn]] void lock_timed_out();
}

template <class T>
class TimedMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

        // Releases early; the guard is empty afterwards.
        void unlock() {
            if (owner_) std::exchange(owner_, nullptr)->mutex_.unlock();
        }

    private:
        friend class TimedMutex;
        explicit Guard(TimedMutex* owner) : owner_(owner) {}
        TimedMutex* owner_;
    };

    TimedMutex() = default;
    explicit TimedMutex(T value) : value_(std::move(value)) {}
    template <class... A>
    explicit TimedMutex(std::in_place_t, A&&... args) : value_(std::forward<A>(args)...) {}
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    Guard lock() {
        // A free mutex is taken without reading the clock for the deadline.
        if (mutex_.try_lock()) return Guard(this);
        const auto limit = limit_ ? *limit_ : lock_timeout();
        if (!mutex_.try_lock_for(limit)) detail::lock_timed_out();
        return Guard(this);
    }

    // A limit for this mutex only; nullopt follows the process-wide one.
    void set_timeout(std::optional<std::chrono::nanoseconds> limit) { limit_ = limit; }

private:
    std::timed_mutex mutex_;
    std::optional<std::chrono::nanoseconds> limit_;
    T value_{};
};

}  // namespace quarn
