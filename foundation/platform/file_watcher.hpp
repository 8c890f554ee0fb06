#pragma once
// Watches a folder and every folder below it for changed files (inotify).
// Polling never blocks. The events one poll returns are coalesced: one per
// path, in the order the paths first changed.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

enum class FileEventKind {
    Created,   // a file appeared (also: moved in)
    Modified,  // a file was written and closed
    Removed,   // a file went away (also: moved out)
};

struct FileEvent {
    std::filesystem::path path;  // the watched folder joined with the file's relative path
    FileEventKind kind;

    bool operator==(const FileEvent&) const = default;
};

class FileWatcher {
public:
    // Fails with the system's text, e.g. when the folder does not exist.
    static std::expected<std::unique_ptr<FileWatcher>, std::string> create(const std::filesystem::path& folder);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    const std::filesystem::path& folder() const;

    // Everything that changed since the last poll. Files already inside a
    // folder when it appears are reported as created.
    std::vector<FileEvent> poll();

    struct Impl;

private:
    explicit FileWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn
