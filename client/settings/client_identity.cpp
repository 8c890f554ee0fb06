#include "client/settings/client_identity.hpp"

#include <fmt/core.h>
#include <sys/random.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <random>

namespace client {
namespace {

std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void sip_round(std::uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = std::rotl(v[2], 32);
}

template <class T>
void append_le(std::uint8_t* out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = std::uint8_t(std::uint64_t(value) >> (8 * i));
}

}  // namespace

SipHasher::SipHasher(const SipKey& key, int compression_rounds, int finalization_rounds)
    : c_(compression_rounds), d_(finalization_rounds) {
    const std::uint64_t k0 = load_le64(key.data());
    const std::uint64_t k1 = load_le64(key.data() + 8);
    v_[0] = k0 ^ 0x736f6d6570736575ull;
    v_[1] = k1 ^ 0x646f72616e646f6dull;
    v_[2] = k0 ^ 0x6c7967656e657261ull;
    v_[3] = k1 ^ 0x7465646279746573ull;
}

void SipHasher::compress(std::uint64_t block) {
    v_[3] ^= block;
    for (int i = 0; i < c_; ++i) sip_round(v_);
    v_[0] ^= block;
}

void SipHasher::write(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        tail_ |= std::uint64_t(b) << (8 * tail_len_);
        if (++tail_len_ == 8) {
            compress(tail_);
            tail_ = 0;
            tail_len_ = 0;
        }
    }
    length_ += bytes.size();
}

std::uint64_t SipHasher::finish() const {
    SipHasher s = *this;
    s.compress(s.tail_ | (std::uint64_t(length_ & 0xff) << 56));
    s.v_[2] ^= 0xff;
    for (int i = 0; i < s.d_; ++i) sip_round(s.v_);
    return s.v_[0] ^ s.v_[1] ^ s.v_[2] ^ s.v_[3];
}

}  // namespace client

namespace client::settings {
namespace {

// Random key bits; the library's random device only if the system call is
// unavailable.
SipKey random_key() {
    SipKey key{};
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t n = ::getrandom(key.data() + done, key.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::random_device device;
            for (std::size_t i = done; i < key.size(); ++i) key[i] = std::uint8_t(device());
            break;
        }
        done += std::size_t(n);
    }
    return key;
}

}  // namespace

std::int64_t file_time_now() {
    // 1601-01-01 to 1970-01-01 in 100-nanosecond intervals.
    constexpr std::int64_t UNIX_EPOCH_AS_FILE_TIME = 116444736000000000;
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    return UNIX_EPOCH_AS_FILE_TIME + std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count() / 100;
}

std::string generate_client_id(const SipKey& key, std::int64_t file_time, std::uint32_t pid) {
    SipHasher hasher(key, 1, 3);
    std::uint8_t bytes[12];
    append_le(bytes, file_time);
    append_le(bytes + 8, pid);
    hasher.write(bytes);
    const std::uint64_t first = hasher.finish();
    std::uint8_t first_bytes[8];
    append_le(first_bytes, first);
    hasher.write(first_bytes);
    const std::uint64_t second = hasher.finish();
    return fmt::format("{:016x}-{:016x}", first, second);
}

std::string generate_client_id() {
    return generate_client_id(random_key(), file_time_now(), static_cast<std::uint32_t>(::getpid()));
}

}  // namespace client::settings
