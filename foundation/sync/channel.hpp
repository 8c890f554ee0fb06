#pragma once
// Multi-producer, single-consumer channels. Senders are copied to hand them
// to more producers; the channel disconnects for the receiver once every
// sender is gone and the queue is empty, and for the senders once the
// receiver is gone.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/log/fatal.hpp"

namespace quarn {

enum class RecvError {
    Empty,         // try_recv: nothing queued yet
    Timeout,       // recv_timeout: nothing arrived in time
    Disconnected,  // nothing queued and nothing can arrive any more
};

std::string_view to_string(RecvError error);

// The receiver is gone; the value comes back to the caller.
template <class T>
struct SendError {
    T value;
};

enum class TrySendErrorKind { Full, Disconnected };

template <class T>
struct TrySendError {
    TrySendErrorKind kind;
    T value;
};

namespace detail {

// First in, first out over one buffer that grows to the traffic's peak and
// is then reused: sends and receives allocate nothing from there on (a deque
// takes a new block every few values).
template <class T>
class RingQueue {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    // Places wrap by a comparison: a division per value cost more than the
    // rest of a send.
    void push_back(T value) {
        if (count_ == slots_.size()) grow();
        std::size_t at = head_ + count_;
        if (at >= slots_.size()) at -= slots_.size();
        slots_[at].emplace(std::move(value));
        ++count_;
    }
    T& front() { return *slots_[head_]; }
    void pop_front() {
        slots_[head_].reset();
        if (++head_ == slots_.size()) head_ = 0;
        --count_;
    }
    void swap(RingQueue& other) noexcept {
        slots_.swap(other.slots_);
        std::swap(head_, other.head_);
        std::swap(count_, other.count_);
    }

private:
    void grow() {
        std::vector<std::optional<T>> bigger(std::max<std::size_t>(16, slots_.size() * 2));
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<std::optional<T>> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity) : capacity(capacity) {}

    std::mutex mutex;
    std::condition_variable ready;
    RingQueue<T> queue;
    std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::uint64_t dropped = 0;
};

// Shared sender bookkeeping: copies count as producers, the last one to go
// wakes a receiver blocked in recv.
template <class T>
class SenderBase {
public:
    SenderBase() = default;
    explicit SenderBase(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    SenderBase(const SenderBase& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    SenderBase(SenderBase&&) noexcept = default;
    SenderBase& operator=(const SenderBase& other) {
        if (this != &other) {
            SenderBase copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    SenderBase& operator=(SenderBase&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~SenderBase() { release(); }

    // Values refused because a bounded channel was full.
    std::uint64_t dropped_count() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->dropped;
    }

protected:
    std::shared_ptr<ChannelState<T>> state_;

private:
    void release() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }
};

}  // namespace detail

template <class T>
class Sender : public detail::SenderBase<T> {
public:
    using detail::SenderBase<T>::SenderBase;

    Sender clone() const { return *this; }

    // Never blocks. Fails only when the receiver is gone (or this sender was
    // moved from).
    std::expected<void, SendError<T>> send(T value) {
        auto& state = this->state_;
        if (!state) return std::unexpected(SendError<T>{std::move(value)});
        {
            std::lock_guard lock(state->mutex);
            if (!state->receiver_alive) return std::unexpected(SendError<T>{std::move(value)});
            state->queue.push_back(std::move(value));
        }
        state->ready.notify_one();
        return {};
    }

    // Sends every value, in order, under one lock; the vector is emptied
    // (its storage kept). Fails, leaving the values, only when send would.
    bool send_all(std::vector<T>& values) {
        if (values.empty()) return true;
        auto& state = this->state_;
        if (!state) return false;
        {
            std::lock_guard lock(state->mutex);
            if (!state->receiver_alive) return false;
            for (T& value : values) state->queue.push_back(std::move(value));
        }
        values.clear();
        state->ready.notify_one();
        return true;
    }

    // Both send into the same channel.
    bool same_channel(const Sender& other) const { return this->state_ == other.state_; }
};

template <class T>
class BoundedSender : public detail::SenderBase<T> {
public:
    using detail::SenderBase<T>::SenderBase;

    BoundedSender clone() const { return *this; }

    // Never blocks: a full channel refuses the value and counts it dropped.
    std::expected<void, TrySendError<T>> try_send(T value) {
        auto& state = this->state_;
        if (!state) return std::unexpected(TrySendError<T>{TrySendErrorKind::Disconnected, std::move(value)});
        {
            std::lock_guard lock(state->mutex);
            if (!state->receiver_alive)
                return std::unexpected(TrySendError<T>{TrySendErrorKind::Disconnected, std::move(value)});
            if (state->queue.size() >= state->capacity) {
                ++state->dropped;
                return std::unexpected(TrySendError<T>{TrySendErrorKind::Full, std::move(value)});
            }
            state->queue.push_back(std::move(value));
        }
        state->ready.notify_one();
        return {};
    }
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::lock_guard lock(state_->mutex);
        return pop_locked(RecvError::Empty);
    }

    // Blocks until a value arrives or every sender is gone.
    std::expected<T, RecvError> recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked(RecvError::Disconnected);
    }

    template <class Rep, class Period>
    std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty() && state_->senders != 0) return std::unexpected(RecvError::Timeout);
        return pop_locked(RecvError::Disconnected);
    }

    // Everything queued at this moment, oldest first; never blocks.
    std::vector<T> drain() {
        std::vector<T> out;
        if (!state_) return out;
        // Moved out under the lock so that the queue keeps its grown buffer.
        std::lock_guard lock(state_->mutex);
        out.reserve(state_->queue.size());
        for (auto& q = state_->queue; !q.empty(); q.pop_front()) out.push_back(std::move(q.front()));
        return out;
    }

    // The same appended to `out`, whose storage is kept from call to call.
    void drain_into(std::vector<T>& out) {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        for (auto& q = state_->queue; !q.empty(); q.pop_front()) out.push_back(std::move(q.front()));
    }

    // True once every sender is gone; queued values may still be received.
    bool senders_gone() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

    std::uint64_t dropped_count() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->dropped;
    }

private:
    std::expected<T, RecvError> pop_locked(RecvError when_empty) {
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : when_empty);
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    void release() {
        if (!state_) return;
        // Queued values are destroyed here, outside the lock, so that
        // whatever they own is freed now and not when the last sender goes.
        detail::RingQueue<T> leftover;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            leftover.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>(std::numeric_limits<std::size_t>::max());
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<BoundedSender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    if (capacity == 0) invariant_failed("a bounded channel needs a capacity of at least 1, got {}", capacity);
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {BoundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace quarn
