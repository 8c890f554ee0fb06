/*
 * Formats a file error's code value and its unescaped message as debug text.
 */
#include "engine/resource/file_error_text.hpp"

#include <fmt/format.h>

namespace quarn {

std::string file_error_debug_text(const FileError& error) {
    return fmt::format("FileError {{ code: {}, message: \"{}\" }}", error.code.value(), error.message);
}

}  // namespace quarn
