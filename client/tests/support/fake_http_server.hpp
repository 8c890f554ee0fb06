/*
 * Serves canned HTTP answers over real sockets. One acceptor thread takes connections and starts a
 * handler thread for each; the handler reads one request, looks its path up in the route table,
 * counts it, and answers, stalls or waits as the route says. Routes, counts, open sockets and the
 * stop and gate flags are shared under one mutex, and one condition variable announces new
 * requests, the gate and the stop. The destructor wakes the waiting threads and joins them before
 * closing the listening socket.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (a port of the system's choosing) for
// the updater and server-list tests. Each route answers with a status and a
// body, or stalls until the server goes, or waits at a gate the test opens.
// Tests wait for requests through `wait_for_requests`, never on the clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace client_test_support {

class FakeHttpServer {
public:
    enum class Mode {
        Answer,             // status line, headers and the whole body
        Stall,              // reads the request, never answers
        StallAfterHeaders,  // headers announcing the body, then nothing
        Gated,              // answers once `open_gate` was called
    };
    struct Route {
        int status = 200;
        std::string body;
        Mode mode = Mode::Answer;
    };

    FakeHttpServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd_, 16) != 0)
            throw std::runtime_error("fake HTTP server: cannot listen on 127.0.0.1");
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("fake HTTP server: no pipe");
        // Started last, since the thread uses the listening socket and the pipe at once. `port_`
        // is not written after this, so base_url reads it without the lock.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~FakeHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // Shutdown makes a handler blocked in recv or send return; the handler itself still
            // closes the descriptor.
            for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        }
        changed_.notify_all();
        (void)!::write(wake_[1], "x", 1);
        // The acceptor goes first: it alone appends to `handlers_`, so after this join the vector
        // can be walked without the lock.
        acceptor_.join();
        for (auto& t : handlers_) t.join();
        ::close(listen_fd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

    void route(const std::string& path, Route r) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(r);
    }

    void open_gate() {
        {
            std::lock_guard lock(mutex_);
            // Stays open from here on, for all gated routes at once.
            gate_open_ = true;
        }
        changed_.notify_all();
    }

    int requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(path);
        return it == counts_.end() ? 0 : it->second;
    }

    void wait_for_requests(const std::string& path, int n) {
        std::unique_lock lock(mutex_);
        // There is no time limit. The count rises before the answer is sent, so returning means
        // the request was read, not that the client has its reply.
        changed_.wait(lock, [&] { return counts_[path] >= n; });
    }

private:
    void accept_loop() {
        for (;;) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            // The destructor may already have gone through `open_fds_`; a connection added now
            // would miss its shutdown, and its handler could block the join.
            if (stopping_) {
                ::close(fd);
                return;
            }
            open_fds_.push_back(fd);
            handlers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string path;
        if (auto sp = request.find(' '); sp != std::string::npos) {
            // For "GET /list HTTP/1.1" the spaces are at 3 and 9, so 9 - 3 - 1 = 5 characters from
            // position 4 give "/list". A query string stays part of the path.
            path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
        }
        Route r;
        {
            std::lock_guard lock(mutex_);
            auto it = routes_.find(path);
            // Copied under the lock, so a later route call does not alter an answer under way.
            // Unknown paths get a 404 and are counted too.
            r = it == routes_.end() ? Route{404, "not found"} : it->second;
            ++counts_[path];
        }
        changed_.notify_all();
        auto head = fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", r.status,
                                r.body.size());
        if (r.mode == Mode::Stall || r.mode == Mode::StallAfterHeaders) {
            if (r.mode == Mode::StallAfterHeaders) send_all(fd, head);
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_; });
        } else {
            if (r.mode == Mode::Gated) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || gate_open_; });
            }
            send_all(fd, head + r.body);
        }
        std::lock_guard lock(mutex_);
        // Removed before the close, under the same lock: a closed number can be reused, and the
        // destructor must not shut down an unrelated socket.
        std::erase(open_fds_, fd);
        ::close(fd);
    }

    static void send_all(int fd, const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a departed
            // client into an error instead of a SIGPIPE.
            ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> counts_;
    std::vector<int> open_fds_;
    std::vector<std::thread> handlers_;
    bool stopping_ = false;
    bool gate_open_ = false;
    std::thread acceptor_;
};

}  // namespace client_test_support
