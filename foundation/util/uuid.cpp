#include "foundation/util/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <uuid/uuid.h>

#include "foundation/log/fatal.hpp"

namespace quarn {

bool Uuid::is_nil() const {
    for (auto b : bytes)
        if (b != 0) return false;
    return true;
}

namespace {

// Random bytes drawn from the system a block at a time, so that making many
// identifiers at once (the keyframes of a model) costs no system call each.
struct RandomPool {
    static constexpr std::size_t SIZE = 4096;
    std::array<std::uint8_t, SIZE> bytes;
    std::size_t next = SIZE;

    void refill() {
        // getrandom reports failure, which libuuid's generator would hide.
        std::size_t got = 0;
        while (got < SIZE) {
            const ssize_t n = getrandom(bytes.data() + got, SIZE - got, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                stop(std::string("could not retrieve random bytes for uuid: ") + std::strerror(errno));
            }
            got += std::size_t(n);
        }
        next = 0;
    }
};

thread_local RandomPool random_pool;

// A forked child must not hand out the bytes its parent will use too; only
// the forking thread lives on in the child.
void forget_pool_in_child() { random_pool.next = RandomPool::SIZE; }

const bool fork_handler_installed = [] {
    pthread_atfork(nullptr, nullptr, forget_pool_in_child);
    return true;
}();

}  // namespace

// From the system's random bytes, which each thread draws a block at a time.
Uuid Uuid::new_v4() {
    (void)fork_handler_installed;
    Uuid u;
    if (random_pool.next + u.bytes.size() > RandomPool::SIZE) random_pool.refill();
    std::memcpy(u.bytes.data(), random_pool.bytes.data() + random_pool.next, u.bytes.size());
    random_pool.next += u.bytes.size();
    u.bytes[6] = std::uint8_t((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = std::uint8_t((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    char buf[37];
    std::memcpy(buf, text.data(), 36);
    buf[36] = 0;
    uuid_t raw;
    if (uuid_parse(buf, raw) != 0) return std::nullopt;
    Uuid u;
    std::memcpy(u.bytes.data(), raw, 16);
    return u;
}

Uuid Uuid::from_literal(std::string_view text) {
    auto u = parse(text);
    if (!u) invariant_failed("Uuid::from_literal: malformed uuid literal, got {}", text);
    return *u;
}

std::string Uuid::to_string() const {
    uuid_t raw;
    std::memcpy(raw, bytes.data(), 16);
    char buf[37];
    uuid_unparse_lower(raw, buf);
    return std::string(buf, 36);
}

}  // namespace quarn

size_t std::hash<quarn::Uuid>::operator()(const quarn::Uuid& u) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, u.bytes.data(), 8);
    std::memcpy(&b, u.bytes.data() + 8, 8);
    return size_t(a ^ (b * 0x9E3779B97F4A7C15ull));
}
