#pragma once
// The update manifest: which build the update service publishes, and the
// size, digest and signature of its archive for this platform.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace client {

struct Manifest {
    // Shown and logged, never compared.
    std::string version;
    // Compared with the running build's id.
    std::string hash;
    // Exact size of the archive; never 0.
    std::uint64_t bytes = 0;
    // 64 lower-case hexadecimal digits.
    std::string sha256;
    // Ed25519 signature (hex) of `signed_text`; checked before an install
    // fetches the archive.
    std::optional<std::string> signature;

    bool operator==(const Manifest&) const = default;
};

std::string debug_string(const Manifest& m);

namespace updater {

// The build's platform word: manifest keys, archive name, payload folder.
inline constexpr std::string_view PLATFORM = "linux";
inline constexpr std::string_view BYTES_KEY = "linux_bytes";
inline constexpr std::string_view SHA256_KEY = "linux_sha256";
inline constexpr std::string_view SIGNATURE_KEY = "signature";

// Reads the keys in their fixed order; the first failing check is the error.
std::expected<Manifest, std::string> read_manifest(std::string_view text);

// "version=V\nhash=H\nlinux_bytes=N\nlinux_sha256=D\n": what the signature covers.
std::string signed_text(const Manifest& m);

// Checks the signature against a raw Ed25519 public key given as 64 hex digits.
std::expected<void, std::string> verify_signature(const Manifest& m, std::string_view public_key_hex);

}  // namespace updater
}  // namespace client
