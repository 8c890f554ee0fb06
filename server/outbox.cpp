/*
 * Packs outgoing datagrams into flat byte buffers with a list of offsets, and moves whole buffers
 * between the loop's thread and a sending thread. Sends append to gathered_ without a lock;
 * flush() moves that into queued_ under the mutex and wakes run(), which swaps it into sending_
 * and calls the socket with the mutex released. Two flush counters let wait_sent() tell when the
 * thread has caught up. Before start_thread() the queues stay unused and sends reach the socket at
 * once.
 */
#include "server/outbox.hpp"

#include <utility>

#include "engine/core/clock.hpp"

namespace server {

using game::protocol::OutgoingDatagram;
using game::protocol::SocketAddr;

void Outbox::Queue::add(std::span<const std::uint8_t> data, const SocketAddr& to) {
    // The entry goes in first, while bytes.size() is still the offset at which this datagram will
    // start.
    entries.push_back({bytes.size(), data.size(), to});
    bytes.insert(bytes.end(), data.begin(), data.end());
}

void Outbox::Queue::append(Queue& other) {
    const std::size_t base = bytes.size();
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    // Offsets are moved past the bytes already here: with a base of 100, an entry at 40 becomes
    // 140.
    for (const Entry& e : other.entries) entries.push_back({base + e.offset, e.size, e.to});
    other.clear();
}

void Outbox::Queue::clear() {
    bytes.clear();
    entries.clear();
}

Outbox::Outbox(const game::protocol::NetworkSocket& socket) : socket_(socket) {}

Outbox::~Outbox() {
    if (!thread_.joinable()) return;
    // Must come before stopping_ is set: run() returns only on an empty queue, so these last
    // datagrams still go out before the join.
    flush();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Outbox::start_thread() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
}

void Outbox::send(std::span<const std::uint8_t> bytes, const SocketAddr& to) {
    if (!thread_.joinable()) {
        (void)socket_.send_bytes_to(bytes, to);
        return;
    }
    gathered_.add(bytes, to);
}

void Outbox::send_batch(std::span<const OutgoingDatagram> batch) {
    if (!thread_.joinable()) {
        (void)socket_.send_batch(batch);
        return;
    }
    // A broadcast hands the same bytes for every addressee: they are copied
    // once. Only within one batch, whose spans are all alive.
    const std::uint8_t* previous = nullptr;
    for (const OutgoingDatagram& d : batch) {
        auto& entries = gathered_.entries;
        // The same pointer and size as the datagram before means the same bytes, so the new entry
        // reuses that offset.
        if (d.bytes.data() == previous && !entries.empty() && d.bytes.size() == entries.back().size) {
            entries.push_back({entries.back().offset, d.bytes.size(), *d.to});
            continue;
        }
        gathered_.add(d.bytes, *d.to);
        previous = d.bytes.data();
    }
}

void Outbox::flush() {
    if (!thread_.joinable() || gathered_.entries.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // Swapping keeps every buffer's capacity in the cycle.
        if (queued_.entries.empty()) {
            std::swap(queued_, gathered_);
        } else {
            queued_.append(gathered_);
        }
        ++flushes_;
    }
    wake_.notify_one();
}

void Outbox::wait_sent() {
    std::unique_lock lock(mutex_);
    sent_.wait(lock, [&] { return flushes_sent_ == flushes_; });
}

std::chrono::nanoseconds Outbox::thread_cpu_time() const {
    std::lock_guard lock(mutex_);
    return cpu_time_;
}

void Outbox::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queued_.entries.empty(); });
        if (queued_.entries.empty()) return;
        std::swap(queued_, sending_);
        // Read under the lock with the swap, so a flush arriving during the send is not counted as
        // sent.
        const std::uint64_t taken = flushes_;
        lock.unlock();
        const std::chrono::nanoseconds started = quarn::thread_cpu_time();
        send_all(sending_);
        sending_.clear();
        const std::chrono::nanoseconds spent = quarn::thread_cpu_time() - started;
        lock.lock();
        cpu_time_ += spent;
        flushes_sent_ = taken;
        sent_.notify_all();
    }
}

void Outbox::send_all(const Queue& queue) {
    batch_.clear();
    for (const Entry& e : queue.entries)
        batch_.push_back({std::span(queue.bytes).subspan(e.offset, e.size), &e.to});
    (void)socket_.send_batch(batch_);
}

}  // namespace server
