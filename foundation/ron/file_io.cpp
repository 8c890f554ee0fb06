/*
 * Loading reads a file up to a byte limit and parses its text, sorting failures into three kinds;
 * saving turns a value into text and hands that to an atomic write.
 */
#include "foundation/ron/file_io.hpp"

#include "foundation/ron/reader.hpp"
#include "foundation/ron/writer.hpp"

namespace quarn::ron {

std::expected<Value, LoadError> load_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto bytes = read_file(path, max_bytes);
    if (!bytes) {
        const auto kind = bytes.error().not_found() ? LoadError::Kind::NotFound : LoadError::Kind::Unreadable;
        return std::unexpected(LoadError{kind, std::move(bytes.error().message)});
    }
    auto v = parse(*bytes);
    if (!v) return std::unexpected(LoadError{LoadError::Kind::Malformed, v.error().to_string()});
    return std::move(*v);
}

// The text is complete before the file is touched, so a value that cannot be written leaves it
// alone.
std::expected<void, std::string> save_file(const std::filesystem::path& path, const Value& value) {
    auto text = write(value);
    if (!text) return std::unexpected(text.error().to_string());
    if (auto r = write_file_atomic(path, *text); !r) return std::unexpected(std::move(r.error().message));
    return {};
}

}  // namespace quarn::ron
