#pragma once
// Constructors of dynamic types for the field-tree reader, and their error.
#include <string>

namespace quarn {

struct DynTypeConstructorRegistry {};

struct DynTypeError {
    std::string text;
    const std::string& to_string() const { return text; }
};

}  // namespace quarn
