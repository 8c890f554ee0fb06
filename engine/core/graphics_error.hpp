#pragma once
// The graphics back end's error. The back end will give it its kinds; the
// engine core needs only its text.
#include <string>

namespace quarn {

struct GraphicsError {
    std::string text;

    const std::string& to_string() const { return text; }
    std::string debug_text() const;
};

}  // namespace quarn
