#include "client/updater/manifest.hpp"

#include <fmt/core.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "client/util/decimal_integer.hpp"
#include "foundation/util/white_space.hpp"

namespace client {

std::string debug_string(const Manifest& m) {
    return fmt::format("Manifest {{ version: \"{}\", hash: \"{}\", bytes: {}, sha256: \"{}\", signature: {} }}", m.version,
                       m.hash, m.bytes, m.sha256, m.signature ? fmt::format("Some(\"{}\")", *m.signature) : "None");
}

namespace updater {
namespace {

// The value of the first line defining `key`, if any.
std::optional<std::string_view> find_key(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = quarn::text::trim_white_space(line);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (line.substr(0, eq) == key) return line.substr(eq + 1);
    }
    return std::nullopt;
}

std::string missing(std::string_view key) { return fmt::format("manifest is missing `{}`", key); }

std::optional<std::vector<unsigned char>> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

}  // namespace

std::expected<Manifest, std::string> read_manifest(std::string_view text) {
    Manifest m;
    auto bytes_text = find_key(text, BYTES_KEY);
    if (!bytes_text) return std::unexpected(missing(BYTES_KEY));
    auto bytes = parse_decimal_as<std::uint64_t>(*bytes_text);
    if (!bytes) return std::unexpected(fmt::format("manifest `{}` is not a number: {}", BYTES_KEY, bytes.error()));
    if (*bytes == 0) return std::unexpected(fmt::format("manifest `{}` is zero", BYTES_KEY));
    m.bytes = *bytes;
    auto version = find_key(text, "version");
    if (!version) return std::unexpected(missing("version"));
    m.version = *version;
    auto hash = find_key(text, "hash");
    if (!hash) return std::unexpected(missing("hash"));
    m.hash = *hash;
    auto sha = find_key(text, SHA256_KEY);
    if (!sha) return std::unexpected(missing(SHA256_KEY));
    m.sha256 = *sha;
    if (auto sig = find_key(text, SIGNATURE_KEY)) m.signature = std::string(*sig);
    return m;
}

std::string signed_text(const Manifest& m) {
    return fmt::format("version={}\nhash={}\n{}={}\n{}={}\n", m.version, m.hash, BYTES_KEY, m.bytes, SHA256_KEY,
                       m.sha256);
}

std::expected<void, std::string> verify_signature(const Manifest& m, std::string_view public_key_hex) {
    if (public_key_hex.empty()) return std::unexpected(std::string("no update signing key configured"));
    auto key_bytes = from_hex(public_key_hex);
    if (!key_bytes || key_bytes->size() != 32)
        return std::unexpected(std::string("update signing key is not 64 hexadecimal digits"));
    if (!m.signature) return std::unexpected(missing(SIGNATURE_KEY));
    const std::string refused = "manifest signature does not verify";
    auto sig = from_hex(*m.signature);
    if (!sig || sig->size() != 64) return std::unexpected(refused);

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key_bytes->data(), key_bytes->size()), EVP_PKEY_free);
    if (!key) return std::unexpected(std::string("update signing key is not an Ed25519 public key"));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string message = signed_text(m);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) != 1) {
        return std::unexpected(refused);
    }
    return {};
}

}  // namespace updater
}  // namespace client
