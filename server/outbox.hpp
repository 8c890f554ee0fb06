#pragma once
// Where the server's datagrams leave. Until a thread of its own is started
// every send goes straight to the socket; after that a loop pass gathers its
// datagrams and hands them, in order, to that thread when the pass ends.
// The kernel's work for one datagram is a few microseconds (on loopback it
// does the receiving end too), and a buy-phase burst is hundreds of them:
// that work then stays off the tick's thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "game/protocol/network_socket.hpp"
#include "game/protocol/socket_addr.hpp"

namespace server {

class Outbox {
public:
    // The socket outlives the outbox.
    explicit Outbox(const game::protocol::NetworkSocket& socket);
    // Sends what is still gathered or queued, then stops the thread.
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // From now on sends are gathered until flush(). Called once, before the
    // first pass that should use it.
    void start_thread();
    bool threaded() const { return thread_.joinable(); }

    void send(std::span<const std::uint8_t> bytes, const game::protocol::SocketAddr& to);
    void send_batch(std::span<const game::protocol::OutgoingDatagram> batch);
    // Nothing goes out when encoding fails.
    template <class Message>
    void send_message(const Message& message, const game::protocol::SocketAddr& to) {
        if (auto bytes = game::protocol::NetworkSocket::serialize_message(message)) send(*bytes, to);
    }

    // Hands the gathered datagrams to the thread; without one, nothing to do.
    void flush();
    // Returns once every flushed datagram has been given to the kernel.
    void wait_sent();
    // CPU time the thread has spent sending.
    std::chrono::nanoseconds thread_cpu_time() const;

private:
    struct Entry {
        std::size_t offset = 0;
        std::size_t size = 0;
        game::protocol::SocketAddr to;
    };
    struct Queue {
        std::vector<std::uint8_t> bytes;
        std::vector<Entry> entries;
        void add(std::span<const std::uint8_t> bytes, const game::protocol::SocketAddr& to);
        void append(Queue& other);
        void clear();
    };

    void run();
    void send_all(const Queue& queue);

    const game::protocol::NetworkSocket& socket_;
    // Filled by the pass's thread alone.
    Queue gathered_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable sent_;
    // Under the mutex: flushed and not yet taken by the thread.
    Queue queued_;
    std::uint64_t flushes_ = 0;
    std::uint64_t flushes_sent_ = 0;
    std::chrono::nanoseconds cpu_time_{0};
    bool stopping_ = false;
    // The thread's own.
    Queue sending_;
    std::vector<game::protocol::OutgoingDatagram> batch_;
    std::thread thread_;
};

}  // namespace server
