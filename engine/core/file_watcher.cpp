/*
 * Opens an inotify descriptor watching one folder and hands it to a FileWatcher, which closes it
 * on destruction.
 */
#include "engine/core/file_watcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/core.h>

namespace quarn {

std::expected<std::unique_ptr<FileWatcher>, std::string> FileWatcher::create(const std::filesystem::path& folder) {
    // Reads return at once when no event waits, and programs started by this process do not
    // inherit the descriptor.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return std::unexpected(fmt::format("inotify: {}", std::strerror(errno)));
    constexpr std::uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY;
    if (inotify_add_watch(fd, folder.c_str(), mask) < 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return std::unexpected(fmt::format("{}: {}", folder.string(), std::strerror(err)));
    }
    return std::unique_ptr<FileWatcher>(new FileWatcher(fd));
}

FileWatcher::~FileWatcher() { ::close(fd_); }

}  // namespace quarn
