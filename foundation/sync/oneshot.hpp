/*
 * Both halves hold a shared pointer to one OneshotState and read or change its slot and flags only
 * under its mutex. send() moves the value into the slot and wakes the waiter, and take_locked()
 * moves it out again. The three receive calls differ only in how long they wait and in which error
 * they give while the value is still pending. A half whose state pointer is null is spent, or was
 * never connected, and answers with an error at once.
 */
#pragma once
// A single-value reply slot: one side fills it once, the other waits for it.
// A sender destroyed without sending wakes the receiver with Disconnected.
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/sync/channel.hpp"

namespace quarn {

namespace detail {

template <class T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class OneshotSender {
public:
    OneshotSender() = default;
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotSender(const OneshotSender&) = delete;
    OneshotSender& operator=(const OneshotSender&) = delete;
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            // The old state must be released before it is replaced, or a receiver waiting on it
            // would never hear that its sender is gone.
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { release(); }

    // Fills the slot; the sender is spent afterwards. Fails when the receiver
    // is gone or the sender was already spent.
    std::expected<void, SendError<T>> send(T value) {
        // Moving the pointer out spends the sender on every path, so the destructor's release()
        // then finds nothing to do. The local copy also keeps the state alive for the notify
        // below, even if the receiver takes the value and lets go in between.
        auto state = std::move(state_);
        if (!state) return std::unexpected(SendError<T>{std::move(value)});
        {
            std::lock_guard lock(state->mutex);
            state->sender_alive = false;
            if (!state->receiver_alive) return std::unexpected(SendError<T>{std::move(value)});
            state->value.emplace(std::move(value));
        }
        state->ready.notify_all();
        return {};
    }

private:
    void release() {
        if (!state_) return;
        {
            // The flag changes under the mutex so that a receiver cannot test it, miss the change
            // and then go to sleep past the notify.
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
public:
    OneshotReceiver() = default;
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotReceiver(const OneshotReceiver&) = delete;
    OneshotReceiver& operator=(const OneshotReceiver&) = delete;
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { release(); }

    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        return take_locked(lock, RecvError::Empty);
    }

    // Blocks until the value arrives or the sender is gone.
    std::expected<T, RecvError> recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return state_->value.has_value() || !state_->sender_alive; });
        return take_locked(lock, RecvError::Disconnected);
    }

    template <class Rep, class Period>
    std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        // The result of the wait is not needed: take_locked() looks at the slot again, so a value
        // that arrives right at the deadline is still returned. After a Timeout the receiver keeps
        // its state and can wait again.
        state_->ready.wait_for(lock, timeout, [&] { return state_->value.has_value() || !state_->sender_alive; });
        return take_locked(lock, RecvError::Timeout);
    }

private:
    // The value is taken once; the receiver is spent afterwards.
    std::expected<T, RecvError> take_locked(std::unique_lock<std::mutex>& lock, RecvError pending) {
        // The value is tested before the flag because send() clears sender_alive too; the other
        // order would report Disconnected for a delivered value.
        if (state_->value) {
            T value = std::move(*state_->value);
            state_->value.reset();
            state_->receiver_alive = false;
            // The mutex lives inside the state, so it must be unlocked before the reset, which may
            // destroy the state.
            lock.unlock();
            state_.reset();
            return value;
        }
        if (!state_->sender_alive) return std::unexpected(RecvError::Disconnected);
        return std::unexpected(pending);
    }

    void release() {
        if (!state_) return;
        // Declared outside the locked block, so an unread value is destroyed only after the mutex
        // is free.
        std::optional<T> leftover;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            leftover.swap(state_->value);
        }
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace quarn
