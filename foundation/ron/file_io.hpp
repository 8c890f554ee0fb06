#pragma once
// RON files on disk: bounded reads, atomic writes.
#include <expected>
#include <filesystem>
#include <string>

#include "foundation/platform/file.hpp"
#include "foundation/ron/codec.hpp"

namespace quarn::ron {

// Values take far more memory than their text; RON files here are small.
inline constexpr std::size_t kMaxRonFileBytes = std::size_t{4} << 20;

struct LoadError {
    enum class Kind { NotFound, Unreadable, Malformed };
    Kind kind;
    std::string message;  // Malformed: carries the line and column
};

std::expected<Value, LoadError> load_file(const std::filesystem::path& path,
                                          std::size_t max_bytes = kMaxRonFileBytes);

// Writes the value in the writer's layout; the old file stays intact on failure.
std::expected<void, std::string> save_file(const std::filesystem::path& path, const Value& value);

template <class T>
std::expected<T, LoadError> load_file_as(const std::filesystem::path& path,
                                         std::size_t max_bytes = kMaxRonFileBytes) {
    auto v = load_file(path, max_bytes);
    if (!v) return std::unexpected(std::move(v.error()));
    auto x = from_value<T>(*v);
    if (!x) return std::unexpected(LoadError{LoadError::Kind::Malformed, x.error().to_string()});
    return std::move(*x);
}

template <class T>
std::expected<void, std::string> save_file_as(const std::filesystem::path& path, const T& x) {
    auto v = to_value(x);
    if (!v) return std::unexpected(v.error().to_string());
    return save_file(path, *v);
}

}  // namespace quarn::ron
