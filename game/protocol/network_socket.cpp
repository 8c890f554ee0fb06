#include "game/protocol/network_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace game::protocol {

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
        return NetworkSocket(fd);
    }
    return std::unexpected(last);
}

NetworkSocket::NetworkSocket(NetworkSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

NetworkSocket& NetworkSocket::operator=(NetworkSocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

NetworkSocket::~NetworkSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<Datagram>, NetError> NetworkSocket::recv_bytes() const {
    std::array<std::uint8_t, RECV_BUFFER> buf;
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    ssize_t n;
    do {
        n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Datagram>{};
        return std::unexpected(NetError::from_errno(errno));
    }
    auto addr = SocketAddr::from_native(reinterpret_cast<const sockaddr*>(&from), from_len);
    if (!addr) return std::unexpected(NetError::invalid_data("datagram from an address of unknown family"));
    return std::optional<Datagram>(Datagram{std::vector<std::uint8_t>(buf.begin(), buf.begin() + n), *addr});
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

std::size_t NetworkSocket::send_batch(std::span<const OutgoingDatagram> batch) const {
    // Headers for one call on the stack; a longer batch takes more calls.
    constexpr std::size_t CHUNK = 64;
    std::array<mmsghdr, CHUNK> headers;
    std::array<iovec, CHUNK> parts;
    std::size_t sent = 0;
    std::size_t next = 0;
    while (next < batch.size()) {
        const std::size_t count = std::min(CHUNK, batch.size() - next);
        for (std::size_t i = 0; i < count; ++i) {
            const OutgoingDatagram& d = batch[next + i];
            parts[i] = iovec{const_cast<std::uint8_t*>(d.bytes.data()), d.bytes.size()};
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_name = const_cast<sockaddr*>(d.to->native());
            headers[i].msg_hdr.msg_namelen = d.to->native_len();
            headers[i].msg_hdr.msg_iov = &parts[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::sendmmsg(fd_, headers.data(), static_cast<unsigned>(count), 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // The first datagram of the call was refused: it is dropped, the
            // rest are tried again.
            ++next;
            continue;
        }
        // A call that stops early has met an error on the datagram after the
        // last one sent; the next call meets it again and drops it.
        sent += static_cast<std::size_t>(n);
        next += static_cast<std::size_t>(n);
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
