/*
 * Computes SHA-256 through one OpenSSL context owned by impl_. Construction leaves the context
 * ready, update feeds it and finish re-arms it, so one object can hash several messages in turn.
 */
#include "client/util/sha256.hpp"

#include <fmt/core.h>
#include <openssl/evp.h>

#include "foundation/log/fatal.hpp"

namespace client {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;

    Impl() : ctx(EVP_MD_CTX_new()) {
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
            quarn::invariant_failed("SHA-256 context must initialise (OpenSSL refused)");
    }
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
// The moved-from hasher is left without a context; assign to it before calling update or finish
// again.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest out{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(impl_->ctx, out.data(), &len);
    // EVP_DigestFinal_ex ends the run, so the context needs a fresh init before it can take more
    // data.
    EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
    return out;
}

Sha256Digest Sha256::of(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

std::string to_hex(const Sha256Digest& digest) {
    std::string out;
    // Two digits for each of the 32 bytes; the value 10 becomes "0a".
    out.reserve(64);
    for (auto b : digest) fmt::format_to(std::back_inserter(out), "{:02x}", b);
    return out;
}

}  // namespace client
