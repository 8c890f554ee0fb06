#pragma once
// The client's two JSON files on disk: text reads that refuse what the JSON
// parser would quietly accept, atomic replacing writes, and a copy of a file
// that could not be used before it is replaced.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace client::json_file {

enum class ReadFailure { Missing, Unreadable };

struct ReadError {
    ReadFailure kind;
    std::string message;
};

// The whole file, refused when it is not valid UTF-8.
std::expected<std::string, ReadError> read_utf8(const std::filesystem::path& path);

// A byte-order mark is refused (the parser would skip it); the error text
// is the parser's kind of text.
std::expected<void, std::string> refuse_byte_order_mark(std::string_view text);

// Writes "<name>.<pid>.tmp" beside the file, flushes it to disk and renames it
// over the file, so a crash leaves either the old or the new content. The
// file gets exactly `mode`. The system's error text on failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// Copies the file to "<name>.bak" with exactly `mode`, replacing an older
// copy. The error text on failure.
std::expected<void, std::string> back_up(const std::filesystem::path& path, mode_t mode);

}  // namespace client::json_file
