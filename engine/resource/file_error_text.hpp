#pragma once
// The debug form of a file error, as load errors print it.
#include <string>

#include "foundation/platform/file.hpp"

namespace quarn {

// "FileError { code: 2, message: \"...\" }".
std::string file_error_debug_text(const FileError& error);

}  // namespace quarn
