#include "game/protocol/network_socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace game::protocol {

// Datagrams read ahead: one system call takes what waits, up to a batch,
// and a run the kernel handed over at once (equal-size datagrams after each
// other, the last one possibly shorter) is split here.
struct NetworkSocket::Received {
    static constexpr std::size_t BATCH = 16;

    explicit Received(bool runs) : runs(runs) {}

    std::mutex lock;
    const bool runs;
    // Those before `next` are taken; the capacity is kept for the next batch.
    std::vector<Datagram> waiting;
    std::size_t next = 0;
    // BATCH buffers of RECV_BUFFER bytes, made on the first receive.
    std::unique_ptr<std::uint8_t[]> buffers;

    void split(const std::uint8_t* data, std::size_t received, std::size_t segment, bool truncated,
               const SocketAddr& from) {
        if (segment == 0 || received <= segment) {
            waiting.push_back(Datagram{std::vector<std::uint8_t>(data, data + received), from});
            return;
        }
        // A run cut short by the buffer keeps only its whole datagrams.
        if (truncated) received -= received % segment;
        for (std::size_t at = 0; at < received; at += segment) {
            const std::size_t n = std::min(segment, received - at);
            waiting.push_back(Datagram{std::vector<std::uint8_t>(data + at, data + at + n), from});
        }
    }
};

NetError NetError::from_errno(int code) {
    return NetError{Kind::Os, code, fmt::format("{} (os error {})", std::strerror(code), code)};
}

std::expected<NetworkSocket, NetError> NetworkSocket::bind(std::string_view address) {
    auto addrs = SocketAddr::resolve(address);
    if (!addrs) return std::unexpected(addrs.error());
    NetError last = NetError::invalid_input("could not resolve to any addresses");
    for (const auto& a : *addrs) {
        int fd = ::socket(a.native()->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            last = NetError::from_errno(errno);
            continue;
        }
        if (::bind(fd, a.native(), a.native_len()) != 0) {
            last = NetError::from_errno(errno);
            ::close(fd);
            continue;
        }
        int flags = ::fcntl(fd, F_GETFL, 0);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            NetError e = NetError::from_errno(errno);
            ::close(fd);
            return std::unexpected(e);
        }
        // Runs handed over at once; a kernel without it delivers one by one.
        const int on = 1;
        const bool runs = ::setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof on) == 0;
        return NetworkSocket(fd, std::make_unique<Received>(runs));
    }
    return std::unexpected(last);
}

NetworkSocket::NetworkSocket(int fd, std::unique_ptr<Received> received) : fd_(fd), received_(std::move(received)) {}

NetworkSocket::NetworkSocket(NetworkSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), received_(std::move(other.received_)) {}

NetworkSocket& NetworkSocket::operator=(NetworkSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        received_ = std::move(other.received_);
    }
    return *this;
}

NetworkSocket::~NetworkSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<Datagram>, NetError> NetworkSocket::recv_bytes() const {
    // A moved-from socket has nothing to read.
    if (!received_) return std::unexpected(NetError::from_errno(EBADF));
    Received& r = *received_;
    // Held over the receive too, so that datagrams leave in order whoever
    // reads.
    std::lock_guard held(r.lock);
    auto next = [&]() -> std::optional<Datagram> {
        if (r.next >= r.waiting.size()) return std::nullopt;
        return std::move(r.waiting[r.next++]);
    };
    if (r.next < r.waiting.size()) return next();
    r.waiting.clear();
    r.next = 0;
    constexpr std::size_t BATCH = Received::BATCH;
    if (!r.buffers) r.buffers = std::make_unique_for_overwrite<std::uint8_t[]>(BATCH * RECV_BUFFER);
    struct Control {
        alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(int))> bytes;
    };
    std::array<sockaddr_storage, BATCH> from;
    std::array<Control, BATCH> controls;
    std::array<iovec, BATCH> parts;
    std::array<mmsghdr, BATCH> headers;
    for (std::size_t i = 0; i < BATCH; ++i) {
        parts[i] = iovec{r.buffers.get() + i * RECV_BUFFER, RECV_BUFFER};
        headers[i] = mmsghdr{};
        msghdr& h = headers[i].msg_hdr;
        h.msg_name = &from[i];
        h.msg_namelen = sizeof from[i];
        h.msg_iov = &parts[i];
        h.msg_iovlen = 1;
        h.msg_control = r.runs ? controls[i].bytes.data() : nullptr;
        h.msg_controllen = r.runs ? controls[i].bytes.size() : 0;
    }
    int n;
    do {
        n = ::recvmmsg(fd_, headers.data(), static_cast<unsigned>(BATCH), MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Datagram>{};
        return std::unexpected(NetError::from_errno(errno));
    }
    for (int i = 0; i < n; ++i) {
        msghdr& h = headers[std::size_t(i)].msg_hdr;
        auto addr = SocketAddr::from_native(reinterpret_cast<const sockaddr*>(&from[std::size_t(i)]), h.msg_namelen);
        // Dropped alone: the others of the batch came from elsewhere.
        if (!addr) continue;
        std::size_t segment = 0;
        if (r.runs && h.msg_controllen > 0) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
                if (c->cmsg_level != SOL_UDP || c->cmsg_type != UDP_GRO || c->cmsg_len < CMSG_LEN(sizeof(int)))
                    continue;
                int size = 0;
                std::memcpy(&size, CMSG_DATA(c), sizeof size);
                if (size > 0) segment = static_cast<std::size_t>(size);
            }
        }
        const auto received = std::min<std::size_t>(headers[std::size_t(i)].msg_len, RECV_BUFFER);
        r.split(r.buffers.get() + std::size_t(i) * RECV_BUFFER, received, segment, (h.msg_flags & MSG_TRUNC) != 0,
                *addr);
    }
    if (r.waiting.empty() && n > 0)
        return std::unexpected(NetError::invalid_data("datagram from an address of unknown family"));
    return next();
}

std::expected<void, NetError> NetworkSocket::send_bytes_to(std::span<const std::uint8_t> bytes,
                                                           const SocketAddr& to) const {
    ssize_t n;
    do {
        n = ::sendto(fd_, bytes.data(), bytes.size(), 0, to.native(), to.native_len());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(NetError::from_errno(errno));
    return {};
}

namespace {

// Datagrams that follow each other to one address with one size go out as
// one segmented send, which costs the kernel about what one datagram does;
// the receiver still gets them one by one, in order. The last of a run may
// be shorter. Only small datagrams are joined, as a segment must fit the
// path's MTU. Kernels that refuse segmentation get single datagrams.
constexpr std::size_t MAX_SEGMENTS = 64;
constexpr std::size_t MAX_SEGMENT = 1200;
constexpr std::size_t MAX_SEGMENTED_BYTES = 65000;
std::atomic<bool> g_segmenting_refused{false};

bool same_address(const SocketAddr* a, const SocketAddr* b) { return a == b || *a == *b; }

// How many datagrams from `first` one segmented send may carry.
std::size_t run_length(std::span<const OutgoingDatagram> batch, std::size_t first) {
    const OutgoingDatagram& head = batch[first];
    const std::size_t size = head.bytes.size();
    if (size == 0 || size > MAX_SEGMENT || g_segmenting_refused.load(std::memory_order_relaxed)) return 1;
    std::size_t n = 1;
    std::size_t bytes = size;
    while (first + n < batch.size() && n < MAX_SEGMENTS) {
        const OutgoingDatagram& next = batch[first + n];
        const std::size_t next_size = next.bytes.size();
        if (next_size == 0 || next_size > size || bytes + next_size > MAX_SEGMENTED_BYTES ||
            !same_address(next.to, head.to))
            break;
        bytes += next_size;
        ++n;
        if (next_size < size) break;
    }
    return n;
}

bool refuses_segmenting(int error) { return error == EIO || error == ENOPROTOOPT || error == EOPNOTSUPP; }

}  // namespace

std::size_t NetworkSocket::send_batch(std::span<const OutgoingDatagram> batch) const {
    // Headers, parts and control blocks for one call on the stack; a longer
    // batch takes more calls.
    constexpr std::size_t CHUNK = 64;
    constexpr std::size_t PARTS = 256;
    struct Control {
        alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(std::uint16_t))> bytes;
    };
    std::array<mmsghdr, CHUNK> headers;
    std::array<std::size_t, CHUNK> runs;
    std::array<iovec, PARTS> parts;
    std::array<Control, CHUNK> controls;
    std::size_t sent = 0;
    std::size_t next = 0;
    // Datagrams before this one go singly: their run was refused.
    std::size_t single_until = 0;
    while (next < batch.size()) {
        std::size_t count = 0;
        std::size_t used_parts = 0;
        for (std::size_t at = next; at < batch.size() && count < CHUNK;) {
            const std::size_t run = at < single_until ? 1 : run_length(batch, at);
            if (used_parts + run > PARTS) break;
            for (std::size_t i = 0; i < run; ++i) {
                const OutgoingDatagram& d = batch[at + i];
                parts[used_parts + i] = iovec{const_cast<std::uint8_t*>(d.bytes.data()), d.bytes.size()};
            }
            mmsghdr& h = headers[count];
            h = mmsghdr{};
            h.msg_hdr.msg_name = const_cast<sockaddr*>(batch[at].to->native());
            h.msg_hdr.msg_namelen = batch[at].to->native_len();
            h.msg_hdr.msg_iov = &parts[used_parts];
            h.msg_hdr.msg_iovlen = run;
            if (run > 1) {
                h.msg_hdr.msg_control = controls[count].bytes.data();
                h.msg_hdr.msg_controllen = controls[count].bytes.size();
                cmsghdr* c = CMSG_FIRSTHDR(&h.msg_hdr);
                c->cmsg_level = SOL_UDP;
                c->cmsg_type = UDP_SEGMENT;
                c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
                const auto segment = static_cast<std::uint16_t>(batch[at].bytes.size());
                std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
            }
            runs[count++] = run;
            used_parts += run;
            at += run;
        }
        const int n = ::sendmmsg(fd_, headers.data(), static_cast<unsigned>(count), 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // The first message of the call was refused. A refused run
            // goes again as single datagrams (and no more runs go to a
            // kernel that cannot segment); anything else is dropped and the
            // rest are tried again.
            if (n < 0 && runs[0] > 1) {
                if (refuses_segmenting(errno)) g_segmenting_refused.store(true, std::memory_order_relaxed);
                single_until = next + runs[0];
                continue;
            }
            next += runs[0];
            continue;
        }
        // A call that stops early has met an error on the message after the
        // last one sent; the next call meets it again.
        for (int i = 0; i < n; ++i) {
            sent += runs[static_cast<std::size_t>(i)];
            next += runs[static_cast<std::size_t>(i)];
        }
    }
    return sent;
}

std::expected<SocketAddr, NetError> NetworkSocket::local_addr() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        return std::unexpected(NetError::from_errno(errno));
    }
    auto a = SocketAddr::from_native(reinterpret_cast<const sockaddr*>(&ss), len);
    if (!a) return std::unexpected(NetError::invalid_data("local address of unknown family"));
    return *a;
}

}  // namespace game::protocol
