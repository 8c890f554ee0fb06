/*
 * Turns the raw inotify stream into a short list of file changes. create opens a non-blocking
 * descriptor and watches the folder and those below it one by one, since inotify does not look
 * below a watched folder. poll drains the descriptor, handle translates the records, and note
 * merges them per path into a pending list, which poll turns into events and empties. Folder
 * events are not returned; they make handle add or drop watches, so the map from descriptor to
 * path follows the tree.
 */
#include "foundation/platform/file_watcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "foundation/log/log.hpp"

namespace quarn {

namespace {

constexpr std::string_view LOG_FILE_WATCHER = "quarn::platform::file_watcher";

// IN_ONLYDIR makes adding a watch fail on anything but a folder. Writes count when the file is
// closed, so a long write does not report at each step.
constexpr std::uint32_t kFolderMask =
    IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR;

// The kind one poll reports for a path, from the first and the last thing
// that happened to it; nullopt when it came and went within the poll.
std::optional<FileEventKind> coalesce(FileEventKind first, FileEventKind last) {
    if (last == FileEventKind::Removed) {
        if (first == FileEventKind::Created) return std::nullopt;
        return FileEventKind::Removed;
    }
    if (first == FileEventKind::Created) return FileEventKind::Created;
    // Removed then Created also lands here: the path existed before and exists now, so a file
    // deleted and recreated between polls is Modified.
    return FileEventKind::Modified;
}

}  // namespace

struct FileWatcher::Impl {
    int fd = -1;
    std::filesystem::path folder;
    std::unordered_map<int, std::filesystem::path> folders;  // watch descriptor -> folder path

    struct Pending {
        std::filesystem::path path;
        FileEventKind first;
        FileEventKind last;
    };
    std::vector<Pending> pending;
    // Path text to its position in pending. Entries are never removed singly and both containers
    // are cleared together, so the positions stay right.
    std::unordered_map<std::string, std::size_t> pending_index;

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    void note(const std::filesystem::path& path, FileEventKind kind) {
        // pending.size() is the position the push below fills. For a path already noted,
        // try_emplace changes nothing and only the last kind is updated.
        auto [it, fresh] = pending_index.try_emplace(path.string(), pending.size());
        if (fresh) {
            pending.push_back({path, kind, kind});
        } else {
            pending[it->second].last = kind;
        }
    }

    // Watches `dir` and the folders below it. With `report_files`, files
    // found there count as created: they may have appeared before the watch.
    void watch_tree(const std::filesystem::path& dir, bool report_files) {
        // The watch must come before the listing. A file made in between may then be seen twice,
        // which note merges; the other way round it could be missed.
        if (add_watch(dir)) watch_below(dir, report_files);
    }

    void watch_below(const std::filesystem::path& dir, bool report_files) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            dir, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code type_ec;
            // is_directory follows links, so without this test a linked folder would get a watch,
            // even one outside the tree.
            if (it->is_symlink(type_ec)) continue;
            if (it->is_directory(type_ec)) {
                // Runs before the iterator steps into the folder, so subfolders too are watched
                // first and listed second. A folder that cannot be watched is not entered.
                if (!add_watch(it->path())) it.disable_recursion_pending();
            } else if (report_files && it->is_regular_file(type_ec)) {
                note(it->path(), FileEventKind::Created);
            }
        }
        if (ec) log::warn(LOG_FILE_WATCHER, "cannot list folder {}: {}", dir.string(), ec.message());
    }

    bool add_watch(const std::filesystem::path& dir) {
        const int wd = inotify_add_watch(fd, dir.c_str(), kFolderMask);
        if (wd < 0) {
            log::warn(LOG_FILE_WATCHER, "cannot watch folder {}: {}", dir.string(), std::strerror(errno));
            return false;
        }
        // inotify gives back the same descriptor for a folder it already watches, so adding it
        // again under a new path replaces the old path here.
        folders[wd] = dir;
        return true;
    }

    // A folder moved away keeps its watches, which would report under the
    // old path: drop them.
    void unwatch_tree(const std::filesystem::path& dir) {
        // The slash keeps siblings apart: dropping /a/b must leave /a/bc watched.
        const std::string prefix = dir.string() + "/";
        for (auto it = folders.begin(); it != folders.end();) {
            const std::string p = it->second.string();
            if (p == dir.string() || p.starts_with(prefix)) {
                inotify_rm_watch(fd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void handle(const inotify_event& e) {
        if (e.mask & IN_Q_OVERFLOW) {
            log::warn(LOG_FILE_WATCHER, "too many changes at once under {}; some were not seen", folder.string());
            return;
        }
        // The kernel ended this watch, because the folder is gone or unwatch_tree removed it. In
        // the second case the entry is already erased and this does nothing.
        if (e.mask & IN_IGNORED) {
            folders.erase(e.wd);
            return;
        }
        const auto dir = folders.find(e.wd);
        // Events about the watched folder itself carry no name, and events still queued for a
        // dropped watch find no entry.
        if (dir == folders.end() || e.len == 0) return;
        const std::string_view name(e.name, ::strnlen(e.name, e.len));
        if (name.empty()) return;
        const std::filesystem::path path = dir->second / std::string(name);

        if (e.mask & IN_ISDIR) {
            if (e.mask & (IN_CREATE | IN_MOVED_TO)) watch_tree(path, true);
            else if (e.mask & IN_MOVED_FROM) unwatch_tree(path);
            return;
        }
        if (e.mask & (IN_CREATE | IN_MOVED_TO)) note(path, FileEventKind::Created);
        else if (e.mask & IN_CLOSE_WRITE) note(path, FileEventKind::Modified);
        else if (e.mask & (IN_DELETE | IN_MOVED_FROM)) note(path, FileEventKind::Removed);
    }
};

FileWatcher::FileWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileWatcher::~FileWatcher() = default;

std::expected<std::unique_ptr<FileWatcher>, std::string> FileWatcher::create(const std::filesystem::path& folder) {
    auto impl = std::make_unique<Impl>();
    impl->folder = folder;
    impl->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl->fd < 0) return std::unexpected(fmt::format("inotify: {}", std::strerror(errno)));
    // Not add_watch, which only logs: failing on the top folder must fail create. On return, the
    // destructor of Impl closes the descriptor.
    const int wd = inotify_add_watch(impl->fd, folder.c_str(), kFolderMask);
    if (wd < 0) return std::unexpected(fmt::format("{}: {}", folder.string(), std::strerror(errno)));
    impl->folders[wd] = folder;
    // Files present now are not news.
    impl->watch_below(folder, false);
    return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(impl)));
}

const std::filesystem::path& FileWatcher::folder() const { return impl_->folder; }

std::vector<FileEvent> FileWatcher::poll() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(impl_->fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read, so try again. EAGAIN is the normal way out: the queue
            // is empty.
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                log::warn(LOG_FILE_WATCHER, "cannot read changes under {}: {}", impl_->folder.string(), std::strerror(errno));
            break;
        }
        if (n == 0) break;
        std::size_t offset = 0;
        while (offset + sizeof(inotify_event) <= std::size_t(n)) {
            inotify_event header;
            std::memcpy(&header, buf + offset, sizeof header);
            const std::size_t size = sizeof(inotify_event) + header.len;
            if (offset + size > std::size_t(n)) break;
            impl_->handle(*reinterpret_cast<const inotify_event*>(buf + offset));
            offset += size;
        }
    }

    std::vector<FileEvent> out;
    out.reserve(impl_->pending.size());
    for (const auto& p : impl_->pending)
        if (auto kind = coalesce(p.first, p.last)) out.push_back({p.path, *kind});
    impl_->pending.clear();
    impl_->pending_index.clear();
    return out;
}

}  // namespace quarn
