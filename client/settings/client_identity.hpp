#pragma once
// The client id: the identity a client keeps across sessions, two 16-digit
// lowercase hex hashes joined by a hyphen. The hashes are keyed with random
// bits, so an id cannot be rebuilt from the time and process id it came from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace client {

using SipKey = std::array<std::uint8_t, 16>;

// SipHash with C compression and D finalisation rounds, fed incrementally;
// `finish` leaves the state as it is, so feeding may go on afterwards.
class SipHasher {
public:
    SipHasher(const SipKey& key, int compression_rounds, int finalization_rounds);
    void write(std::span<const std::uint8_t> bytes);
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t block);

    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;
    std::size_t tail_len_ = 0;
    std::size_t length_ = 0;
    int c_;
    int d_;
};

}  // namespace client

namespace client::settings {

// Time as 100-nanosecond intervals since 1601-01-01 UTC.
std::int64_t file_time_now();

// The id for this key, time and process id; the same three give the same id.
std::string generate_client_id(const SipKey& key, std::int64_t file_time, std::uint32_t pid);
// A new id from 128 random bits of the system, the clock and this process.
std::string generate_client_id();

}  // namespace client::settings
