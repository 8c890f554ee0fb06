/*
 * Reads whole files up to a byte limit and replaces files atomically, returning failures as
 * FileError values. write_file_atomic() fills a temporary file beside the target, flushes and
 * closes it, then renames it over the path, so whoever opens the path finds the old content or the
 * new, not a mixture. Fd closes descriptors on early returns.
 */
#include "foundation/platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace quarn {
namespace {

FileError os_error(int err, std::string_view what, const std::filesystem::path& path) {
    return FileError{std::error_code(err, std::generic_category()),
                     fmt::format("{} {}: {}", what, path.string(), std::strerror(err))};
}

// Closes on scope exit unless released.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Hands the descriptor to the caller and disarms the destructor, so it is not closed twice.
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

// The process id separates processes and the counter separates calls within one; the random part
// makes a clash with a leftover file unlikely.
std::string temp_suffix() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return fmt::format(".tmp.{}.{}.{:x}", ::getpid(), counter.fetch_add(1), rng() & 0xFFFFFFFF);
}

}  // namespace

bool FileError::not_found() const {
    // A path that goes through a plain file, such as "a.txt/b", fails with ENOTDIR and counts as
    // not found too.
    return code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory;
}

bool FileError::too_large() const { return code == std::errc::file_too_large; }

std::expected<std::string, FileError> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    Fd f;
    do {
        f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (f.fd < 0 && errno == EINTR);
    if (f.fd < 0) return std::unexpected(os_error(errno, "cannot open", path));

    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return std::unexpected(os_error(errno, "cannot stat", path));
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR, "cannot read", path));
    const auto too_large = [&] {
        return FileError{std::make_error_code(std::errc::file_too_large),
                         fmt::format("cannot read {}: larger than {} bytes", path.string(), max_bytes)};
    };
    // Refuses an oversized regular file before reading it. For pipes and devices st_size is no
    // guide, so only the check in the loop bounds them.
    if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > max_bytes) return std::unexpected(too_large());

    // The size may change while reading; the bound holds regardless.
    std::string out;
    if (S_ISREG(st.st_mode)) out.reserve(std::size_t(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno, "cannot read", path));
        }
        if (n == 0) break;
        // With a limit of 100000, holding 65536 bytes and reading 34465 more makes 100001 and
        // fails; exactly 100000 passes.
        if (out.size() + std::size_t(n) > max_bytes) return std::unexpected(too_large());
        out.append(buf, std::size_t(n));
    }
    return out;
}

std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    if (!path.has_filename()) return std::unexpected(os_error(EISDIR, "cannot write", path));
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    mode_t mode = 0666;  // narrowed by the umask
    bool keep_mode = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR, "cannot write", path));
        mode = st.st_mode & 07777;
        keep_mode = true;
    }

    std::filesystem::path temp;
    Fd f;
    for (int attempt = 0; attempt < 16 && f.fd < 0; ++attempt) {
        // Placed in the target's directory because rename() cannot move a file across file
        // systems.
        temp = dir / ("." + path.filename().string() + temp_suffix());
        f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a name already taken or an interrupted call is worth another try, with a new
        // suffix; other errors end the loop with errno intact for the report.
        if (f.fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (f.fd < 0) return std::unexpected(os_error(errno, "cannot create a temporary file for", path));

    // Callers pass errno as an argument, so it is captured before close() and unlink() can change
    // it.
    const auto abandon = [&](int err, std::string_view what) {
        ::close(f.release());
        ::unlink(temp.c_str());
        return std::unexpected(os_error(err, what, path));
    };

    // open() applied the umask to the mode: 0666 under umask 022 would become 0644. This restores
    // the replaced file's exact bits.
    if (keep_mode && ::fchmod(f.fd, mode) != 0) return abandon(errno, "cannot set the mode of");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno, "cannot write");
        }
        // write() may accept fewer bytes than asked, so the next round continues from here.
        done += std::size_t(n);
    }
    // Must come before the rename; otherwise a crash could leave the final name on content that
    // never reached the disk.
    if (::fsync(f.fd) != 0) return abandon(errno, "cannot flush");
    // close() can still report a delayed write error, so its result is checked while the old file
    // is in place.
    if (::close(f.release()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(os_error(err, "cannot write", path));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(os_error(err, "cannot replace", path));
    }
    // Makes the rename itself durable; the new content is in place already,
    // so a failure here is not reported.
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd >= 0) ::fsync(d.fd);
    return {};
}

}  // namespace quarn
