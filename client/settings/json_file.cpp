/*
 * Reads and writes small text files so that damaged content is never taken as good and an
 * interrupted write never leaves a half-written target. Reading goes through a hand-written UTF-8
 * check, while the byte-order mark is a separate step that callers run on the returned text.
 * Writing goes to a temporary file that is flushed, closed and then renamed, in that order.
 * Failures come back as values holding the system's message.
 */
#include "client/settings/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "foundation/platform/file.hpp"

namespace client::json_file {
namespace {

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end is
        // refused instead of read past.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF.
        static constexpr std::uint32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the two-byte minimum 0x80, and ED A0 80 decodes to the
        // surrogate 0xD800; both are refused.
        if (cp < MIN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string errno_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Closes the descriptor on every return path; -1 means nothing to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::expected<std::string, ReadError> read_utf8(const std::filesystem::path& path) {
    auto text = quarn::read_file(path);
    if (!text) {
        const auto kind = text.error().not_found() ? ReadFailure::Missing : ReadFailure::Unreadable;
        return std::unexpected(ReadError{kind, text.error().code.message()});
    }
    if (!valid_utf8(*text)) return std::unexpected(ReadError{ReadFailure::Unreadable, "stream did not contain valid UTF-8"});
    return std::move(*text);
}

std::expected<void, std::string> refuse_byte_order_mark(std::string_view text) {
    // These three bytes are valid UTF-8 for U+FEFF, so read_utf8 lets them through.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("expected value at line 1 column 1"));
    return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // One temporary name per process: the host and its bot clients share the
    // folder, and a shared name let one writer rename another's half-written
    // file into place.
    std::filesystem::path temp = path;
    temp += "." + std::to_string(::getpid()) + ".tmp";
    // The error number arrives by value, so unlink cannot overwrite it before its text is made.
    const auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return std::unexpected(errno_text(err));
    };
    Fd f;
    f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (f.fd < 0) return std::unexpected(errno_text(errno));
    // A leftover temporary keeps its old mode through open.
    if (::fchmod(f.fd, mode) != 0) return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // A write may take fewer bytes than asked; the loop goes on from there.
        done += std::size_t(n);
    }
    if (::fsync(f.fd) != 0) return fail(errno);
    const int fd = f.fd;
    // Cleared first so that the destructor does not close the same number again. Closing by hand
    // lets a close error stop the rename.
    f.fd = -1;
    if (::close(fd) != 0) return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    // Makes the rename durable; the new content is in place already.
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd >= 0) ::fsync(d.fd);
    return {};
}

std::expected<void, std::string> back_up(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path copy = path;
    copy += ".bak";
    std::error_code ec;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(ec.message());
    // Sets the mode whatever the copy inherited; if this fails, the copy still exists.
    if (::chmod(copy.c_str(), mode) != 0) return std::unexpected(errno_text(errno));
    return {};
}

}  // namespace client::json_file
