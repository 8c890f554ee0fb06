/*
 * Formats the error's text for debugging, quoted and escaped.
 */
#include "engine/core/graphics_error.hpp"

#include <fmt/core.h>

namespace quarn {

std::string GraphicsError::debug_text() const { return fmt::format("Custom({:?})", text); }

}  // namespace quarn
