/*
 * Implements the clipboard interface on SDL, copying text across the boundary in both directions
 * and turning SDL failures into error strings.
 */
#include "client/ui/clipboard.hpp"

#include <SDL2/SDL.h>

namespace client {

namespace {

class SdlClipboard final : public Clipboard {
public:
    std::expected<void, std::string> set_text(std::string_view text) override {
        // A string_view need not end in a null character, which SDL's C interface requires.
        const std::string copy(text);
        if (SDL_SetClipboardText(copy.c_str()) != 0) return std::unexpected(std::string(SDL_GetError()));
        return {};
    }
    std::expected<std::string, std::string> get_text() override {
        char* text = SDL_GetClipboardText();
        if (!text) return std::unexpected(std::string(SDL_GetError()));
        // The text is copied out first because SDL's buffer must be released with SDL_free.
        std::string out(text);
        SDL_free(text);
        return out;
    }
};

}  // namespace

Clipboard& sdl_clipboard() {
    static SdlClipboard clipboard;
    return clipboard;
}

}  // namespace client
