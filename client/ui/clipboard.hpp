#pragma once
// The system clipboard as the menus use it: put text, get text. Failures
// come back as the platform's error text.
#include <expected>
#include <string>
#include <string_view>

namespace client {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::expected<void, std::string> set_text(std::string_view text) = 0;
    virtual std::expected<std::string, std::string> get_text() = 0;
};

// SDL's clipboard (needs the video subsystem, as the window has it).
Clipboard& sdl_clipboard();

}  // namespace client
