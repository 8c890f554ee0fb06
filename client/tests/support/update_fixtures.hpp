/*
 * Makes the inputs of an updater run and reads back what a run left on disk. Archive bytes come
 * from a real zip written in a temporary folder, and the manifest takes its size and digest from
 * those same bytes before the key signs it. A test that alters the bytes or a manifest field
 * afterwards therefore holds a pair that no longer matches. The key's public half is handed out as
 * hex, and a folder's contents come back as sorted lines that can be compared as a whole.
 */
#pragma once
// Zips, signing keys and manifests for the updater tests.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/util/sha256.hpp"
#include "client/tests/client_test_support.hpp"
#include "client/updater/manifest.hpp"

namespace client_test_support {

struct ZipEntry {
    enum class Kind { File, Folder, Link };
    std::string name;
    std::string content;  // a link's target for Link
    Kind kind = Kind::File;
};

// Writes a zip of the entries, file data stored; a '\x01' in a name becomes
// a NUL byte in the archive (libzip will not write one itself).
inline std::string make_zip(const TempDir& dir, const std::vector<ZipEntry>& entries, const std::string& comment = "") {
    const std::filesystem::path path = dir / "archive.zip";
    std::filesystem::remove(path);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open failed");
    for (const auto& e : entries) {
        zip_int64_t index = -1;
        if (e.kind == ZipEntry::Kind::Folder) {
            index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The last argument 0 leaves the buffer with the caller. libzip reads it only at
            // zip_close, so the entries must outlive that call.
            zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
            index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
            if (index >= 0) zip_set_file_compression(za, index, ZIP_CM_STORE, 0);
            // Unix file modes sit in the upper 16 bits of the attributes: a link with 0777 is
            // 0xA1FF, stored as 0xA1FF0000. Without them the entry would unpack as a plain file
            // holding the target's path.
            if (index >= 0 && e.kind == ZipEntry::Kind::Link)
                zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        }
        if (index < 0) throw std::runtime_error("zip entry refused: " + e.name);
    }
    if (!comment.empty()) zip_set_archive_comment(za, comment.data(), static_cast<zip_uint16_t>(comment.size()));
    if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
    std::string bytes = read_text(path);
    // A name stands both in the entry's local header and in the central directory, so every
    // occurrence is patched. The replacement has the same length, which keeps the archive's
    // offsets and name lengths right.
    for (const auto& e : entries) {
        if (e.name.find('\x01') == std::string::npos) continue;
        std::string nul_name = e.name;
        std::replace(nul_name.begin(), nul_name.end(), '\x01', '\0');
        for (auto at = bytes.find(e.name); at != std::string::npos; at = bytes.find(e.name, at + 1))
            bytes.replace(at, e.name.size(), nul_name);
    }
    return bytes;
}

// An Ed25519 key pair that signs manifests the way the publisher does.
class SigningKey {
public:
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("no Ed25519 key");
    }

    std::string public_hex() const {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &len);
        return hex(raw, len);
    }

    void sign(client::Manifest& m) const {
        std::string text = client::updater::signed_text(m);
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char sig[64];
        size_t len = sizeof sig;
        // Ed25519 hashes internally, so the digest argument stays null and the whole text goes
        // through the one-shot EVP_DigestSign.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        m.signature = hex(sig, len);
    }

private:
    static std::string hex(const unsigned char* p, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", p[i]);
        return out;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// A signed manifest that matches the archive bytes.
inline client::Manifest manifest_for(const std::string& archive, const SigningKey& key) {
    client::Manifest m;
    m.version = "2.0.0";
    m.hash = "0123456789ab";
    m.bytes = archive.size();
    m.sha256 = client::to_hex(client::Sha256::of(archive));
    // Signing comes last because the signature covers text made from the fields as they stand at
    // that moment.
    key.sign(m);
    return m;
}

// The files under a folder with their contents ("<dir>/" for folders), sorted.
inline std::vector<std::string> tree(const std::filesystem::path& root) {
    std::vector<std::string> out;
    // A missing root gives the same empty list as an empty folder. Otherwise a folder "a" holding
    // a file "b" with text "hi" gives "a/" and "a/b=hi".
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        auto rel = std::filesystem::relative(e.path(), root).string();
        out.push_back(e.is_directory() ? rel + "/" : rel + "=" + read_text(e.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace client_test_support
