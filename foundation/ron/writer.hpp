#pragma once
// Values to RON text in the one layout the system writes: CR LF line ends,
// four spaces per level, each struct field, list item and map entry on its
// own line with a trailing comma, no line end after the last bracket.
// Tuples, options and variant payloads stay on one line.
#include <expected>
#include <string>
#include <string_view>

#include "foundation/ron/value.hpp"

namespace quarn::ron {

// Fails on text that could not be read back: strings that are not UTF-8,
// names that are not identifiers (or are keywords), duplicate field names,
// chars that are not
// Unicode scalars, nesting deeper than kMaxDepth.
std::expected<std::string, Error> write(const Value& value);

// The quoted form of a string with the writer's escapes.
std::string quote(std::string_view utf8_text);

}  // namespace quarn::ron
