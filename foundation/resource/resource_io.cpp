/*
 * Reads, writes, tests and lists files on the real file system and reports failures as return
 * values: a FileError for file contents, false or a shorter list for the queries.
 */
#include "foundation/resource/resource_io.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "foundation/log/log.hpp"

namespace quarn {

std::expected<std::string, FileError> FsResourceIo::load_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes) {
    return read_file(path, max_bytes);
}

std::expected<std::unique_ptr<std::istream>, FileError> FsResourceIo::open_file(const std::filesystem::path& path) {
    std::error_code ec;
    // On Linux a folder can be opened for reading and fails only at the first read, so it is
    // turned away here with a clear error.
    if (std::filesystem::is_directory(path, ec))
        return std::unexpected(FileError{std::make_error_code(std::errc::is_a_directory),
                                         fmt::format("cannot open {}: is a folder", path.string())});
    auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!stream->is_open()) {
        // A code of 0 would count as success in std::error_code, so ENOENT stands in when errno is
        // 0.
        const int err = errno != 0 ? errno : ENOENT;
        return std::unexpected(FileError{std::error_code(err, std::generic_category()),
                                         fmt::format("cannot open {}: {}", path.string(), std::strerror(err))});
    }
    return std::unique_ptr<std::istream>(std::move(stream));
}

std::expected<void, FileError> FsResourceIo::write_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_file_atomic(path, bytes);
}

bool FsResourceIo::exists(const std::filesystem::path& path) {
    std::error_code ec;
    // This overload does not throw; a path that cannot be examined gives false.
    return std::filesystem::exists(path, ec);
}

bool FsResourceIo::is_directory(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::vector<std::filesystem::path> FsResourceIo::walk_directory(const std::filesystem::path& root,
                                                                std::size_t max_files) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                    ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
        // walk.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        // With a limit of 2, two files pass silently and a third one ends the walk with the
        // warning.
        if (out.size() >= max_files) {
            log::warn("quarn::resource", "more than {} files below {}; the rest are not listed", max_files,
                      root.string());
            break;
        }
        out.push_back(it->path());
    }
    // A missing root is an ordinary case and gives an empty list without a warning.
    if (ec && ec != std::errc::no_such_file_or_directory)
        log::warn("quarn::resource", "cannot list folder {}: {}", root.string(), ec.message());
    return out;
}

}  // namespace quarn
