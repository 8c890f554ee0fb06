#pragma once
// RON text to values. Whitespace, "//" and nested "/* */" comments may stand
// between any two tokens; trailing commas are allowed; a struct or tuple may
// carry its name before "("; duplicate struct fields are rejected. Every
// failure, on any input, is an Error with the line and column.
#include <expected>
#include <string_view>

#include "foundation/ron/value.hpp"

namespace quarn::ron {

inline constexpr int kMaxDepth = 128;

// The "#![enable(...)]" attributes at the head of a document.
struct Extensions {
    bool implicit_some = false;
    bool unwrap_newtypes = false;
    bool unwrap_variant_newtypes = false;
};

struct Document {
    Extensions extensions;
    Value value;
};

std::expected<Document, Error> parse_document(std::string_view text);
std::expected<Value, Error> parse(std::string_view text);

}  // namespace quarn::ron
