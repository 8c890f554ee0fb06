#pragma once
// Whole-file reads with a size bound, and writes that replace a file
// atomically: the bytes go to a temporary file in the same folder, which is
// flushed to disk and then renamed over the target. A failed write leaves
// the old file as it was and removes the temporary.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quarn {

struct FileError {
    std::error_code code;
    std::string message;  // names the path and the cause

    // The file or a folder on its path does not exist.
    bool not_found() const;
    // The file holds more than the read allowed.
    bool too_large() const;
};

inline constexpr std::size_t kDefaultMaxFileBytes = std::size_t{64} << 20;

std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                std::size_t max_bytes = kDefaultMaxFileBytes);

// A file that already exists keeps its permission bits.
std::expected<void, FileError> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quarn
