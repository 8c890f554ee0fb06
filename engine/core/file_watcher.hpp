#pragma once
// Watches a folder for changed files (inotify). The resource hub holds one
// while hot reload is on.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace quarn {

class FileWatcher {
public:
    // Fails with the system's text, e.g. when the folder does not exist.
    static std::expected<std::unique_ptr<FileWatcher>, std::string> create(const std::filesystem::path& folder);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

private:
    explicit FileWatcher(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace quarn
