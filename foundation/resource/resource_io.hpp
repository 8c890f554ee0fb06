#pragma once
// File access of the resource hub. Loaders read through it, so tests can
// hand the hub a fake.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/platform/file.hpp"

namespace quarn {

class ResourceIo {
public:
    virtual ~ResourceIo() = default;

    // Resource files are read whole; this bounds what one file may cost.
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

    // The whole file, as bytes; a file larger than `max_bytes` fails.
    virtual std::expected<std::string, FileError> load_file(const std::filesystem::path& path,
                                                            std::size_t max_bytes) = 0;
    std::expected<std::string, FileError> load_file(const std::filesystem::path& path) {
        return load_file(path, kMaxFileBytes);
    }
    // A readable, seekable stream over the file.
    virtual std::expected<std::unique_ptr<std::istream>, FileError> open_file(const std::filesystem::path& path) = 0;
    // Replaces the file atomically.
    virtual std::expected<void, FileError> write_file(const std::filesystem::path& path, std::string_view bytes) = 0;
    virtual bool exists(const std::filesystem::path& path) = 0;
    virtual bool is_directory(const std::filesystem::path& path) = 0;
    // The files below `root` (not folders), at most `max_files` of them;
    // symbolic links to folders are not followed.
    virtual std::vector<std::filesystem::path> walk_directory(const std::filesystem::path& root,
                                                              std::size_t max_files) = 0;
};

// The real file system.
class FsResourceIo final : public ResourceIo {
public:
    using ResourceIo::load_file;
    std::expected<std::string, FileError> load_file(const std::filesystem::path& path, std::size_t max_bytes) override;
    std::expected<std::unique_ptr<std::istream>, FileError> open_file(const std::filesystem::path& path) override;
    std::expected<void, FileError> write_file(const std::filesystem::path& path, std::string_view bytes) override;
    bool exists(const std::filesystem::path& path) override;
    bool is_directory(const std::filesystem::path& path) override;
    std::vector<std::filesystem::path> walk_directory(const std::filesystem::path& root,
                                                      std::size_t max_files) override;
};

}  // namespace quarn
