/*
 * Unpacks a zip archive below a target folder, vetting each entry just before it is written. One
 * descriptor serves two readers: raw_entry_names parses the central directory by hand, then libzip
 * takes the descriptor over for attributes and data. The two views are paired by index, so their
 * counts must agree. Stored names go through enclosed_name, and write_entry streams file contents
 * to disk. The first failure ends the run and leaves files already written in place.
 */
#include "client/updater/zip_extract.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace client::updater {
namespace {

std::string errno_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// Reads n bytes as a little-endian number, last byte first: 50 4b 05 06 gives 0x06054b50. The
// result holds at most 8 bytes.
std::uint64_t le(const unsigned char* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The entry names exactly as the central directory stores them. libzip
// turns a NUL inside a name into a space, which would hide it.
std::expected<std::vector<std::string>, std::string> raw_entry_names(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    auto read_at = [&](std::uint64_t offset, std::size_t n) -> std::optional<std::vector<unsigned char>> {
        // Offsets come from the file itself, so offset + n could wrap; the first test keeps the
        // subtraction from going below zero.
        if (offset > size || n > size - offset) return std::nullopt;
        std::vector<unsigned char> buf(n);
        std::size_t done = 0;
        while (done < n) {
            // One pread may return fewer bytes than asked, hence the loop. It leaves the file
            // position alone for libzip, which uses the descriptor next.
            ssize_t r = pread(fd, buf.data() + done, n - done, static_cast<off_t>(offset + done));
            if (r <= 0) return std::nullopt;
            done += static_cast<std::size_t>(r);
        }
        return buf;
    };
    const std::string bad = "central directory cannot be read";
    // The end record is 22 bytes plus a comment of at most 65535, so it must start within this
    // tail; a smaller file is read whole.
    const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, 22 + 65535));
    auto tail = read_at(size - tail_len, tail_len);
    if (!tail || tail_len < 22) return std::unexpected(bad);
    std::size_t eocd = std::string::npos;
    // Searches backwards, so the signature nearest the end wins. For a 100-byte tail, i runs from
    // 78 down to 0; the length check above keeps the start from wrapping.
    for (std::size_t i = tail_len - 22 + 1; i-- > 0;) {
        if (le(tail->data() + i, 4) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos) return std::unexpected(bad);
    const unsigned char* e = tail->data() + eocd;
    std::uint64_t count = le(e + 10, 2), cd_size = le(e + 12, 4), cd_offset = le(e + 16, 4);
    // A field of all ones defers to the zip64 record. Its 20-byte locator sits directly before the
    // end record and holds that record's offset at byte 8.
    if ((count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) && eocd >= 20 &&
        le(e - 20, 4) == 0x07064b50) {
        auto z64 = read_at(le(e - 20 + 8, 8), 56);
        if (!z64 || le(z64->data(), 4) != 0x06064b50) return std::unexpected(bad);
        count = le(z64->data() + 32, 8);
        cd_size = le(z64->data() + 40, 8);
        cd_offset = le(z64->data() + 48, 8);
    }
    auto cd = read_at(cd_offset, static_cast<std::size_t>(std::min<std::uint64_t>(cd_size, size)));
    if (!cd) return std::unexpected(bad);
    std::vector<std::string> names;
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (pos + 46 > cd->size() || le(cd->data() + pos, 4) != 0x02014b50) return std::unexpected(bad);
        std::size_t name_len = le(cd->data() + pos + 28, 2);
        std::size_t extra_len = le(cd->data() + pos + 30, 2);
        std::size_t comment_len = le(cd->data() + pos + 32, 2);
        if (pos + 46 + name_len > cd->size()) return std::unexpected(bad);
        names.emplace_back(reinterpret_cast<const char*>(cd->data() + pos + 46), name_len);
        // The fixed part is 46 bytes, so a 5-byte name with no extra data or comment moves pos by
        // 51. This may step past the buffer, which the check at the top of the next round catches.
        pos += 46 + name_len + extra_len + comment_len;
    }
    return names;
}

bool is_symlink_entry(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    // Unix entries keep the file mode in the upper 16 bits: 0xA1FF0000 shifts to 0xA1FF, whose
    // type bits 0xA000 are S_IFLNK.
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

std::expected<void, std::string> write_entry(zip_t* za, zip_uint64_t index, const std::filesystem::path& out_path) {
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(za, index, 0), zip_fclose);
    if (!in) return std::unexpected(std::string(zip_strerror(za)));
    std::error_code ec;
    // An archive need not list a folder before the files in it, so the parents are made here.
    std::filesystem::create_directories(out_path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("{} (os error {})", ec.message(), ec.value()));
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("cannot create {}: {}", out_path.string(), errno_text(errno)));
    std::vector<char> buf(65536);
    for (;;) {
        zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
        if (n < 0) return std::unexpected(std::string(zip_file_strerror(in.get())));
        if (n == 0) break;
        out.write(buf.data(), n);
        if (!out) return std::unexpected(fmt::format("writing {}: {}", out_path.string(), errno_text(errno)));
    }
    return {};
}

}  // namespace

// Resolves the name on text alone, without touching the disk. "a/./b//../c" becomes "a/c", while
// "a/../../b" has no part left to drop and is refused. "./" yields an empty string, which is
// distinct from a refusal.
std::optional<std::string> enclosed_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        auto slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

std::expected<void, std::string> extract_archive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& target) {
    int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(fmt::format("opening payload: {}", errno_text(errno)));
    // Must precede zip_fdopen, which takes the descriptor over on success. The result is examined
    // only after libzip has opened the archive, so an error from libzip is reported first.
    auto raw_names = raw_entry_names(fd);
    int zip_error = 0;
    zip_t* za = zip_fdopen(fd, 0, &zip_error);
    // On failure the descriptor still belongs to this function, so it is closed here.
    if (!za) {
        ::close(fd);
        zip_error_t err;
        zip_error_init_with_code(&err, zip_error);
        std::string text = zip_error_strerror(&err);
        zip_error_fini(&err);
        return std::unexpected(fmt::format("reading payload: {}", text));
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> owner(za, zip_discard);
    const auto count = static_cast<zip_uint64_t>(zip_get_num_entries(za, 0));
    // With unequal counts, raw name i could belong to a different entry than libzip's index i, and
    // the checks would vet the wrong name.
    if (!raw_names || raw_names->size() != count) {
        return std::unexpected(
            fmt::format("reading payload: {}", raw_names ? "central directory cannot be read" : raw_names.error()));
    }

    auto fail = [](std::string text) { return std::unexpected(fmt::format("extracting payload: {}", text)); };
    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (ec) return fail(fmt::format("{} (os error {})", ec.message(), ec.value()));
    for (zip_uint64_t i = 0; i < count; ++i) {
        const std::string& raw = (*raw_names)[i];
        auto name = enclosed_name(raw);
        if (!name) return fail(fmt::format("invalid file path '{}'", raw));
        if (is_symlink_entry(za, i)) return fail(fmt::format("symbolic link entry '{}' refused", raw));
        // A name such as "./" reduces to the target itself, which already exists.
        if (name->empty()) continue;
        std::filesystem::path out_path = target / *name;
        // enclosed_name drops the trailing slash that marks a folder, so the stored name is
        // tested. It cannot be empty here, as enclosed_name refuses that.
        if (raw.back() == '/') {
            std::filesystem::create_directories(out_path, ec);
            if (ec) return fail(fmt::format("{} (os error {})", ec.message(), ec.value()));
            continue;
        }
        if (auto written = write_entry(za, i, out_path); !written) return fail(written.error());
    }
    return {};
}

}  // namespace client::updater
