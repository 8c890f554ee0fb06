#pragma once
// Streaming SHA-256 over OpenSSL: feed pieces as they arrive, so a digest of
// a large download or file needs no more memory than one piece.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace client {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    // The digest of everything fed; the hasher starts over afterwards.
    Sha256Digest finish();

    static Sha256Digest of(std::string_view bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// 64 lower-case hexadecimal digits.
std::string to_hex(const Sha256Digest& digest);

}  // namespace client
