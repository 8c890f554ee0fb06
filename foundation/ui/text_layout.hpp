#pragma once
// Placing the characters of a text: UTF-8 to Unicode scalars, lines broken
// at newlines and, when wrapping, at spaces (a word wider than the line at
// characters), each line aligned in the box.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/ui/widget.hpp"

namespace quarn {

class FontAsset;

// Invalid bytes become U+FFFD, one per byte.
std::vector<char32_t> decode_utf8(std::string_view text);

struct PlacedChar {
    char32_t code_point = 0;
    // Index among the text's scalars, for runs.
    std::uint32_t index = 0;
    // Pen on the baseline, from the box's top-left.
    glm::vec2 pen{0.0f};
};

struct TextLine {
    float width = 0.0f;
    float x = 0.0f;
    // Offset of the line's top below the box's top, and its height.
    float y = 0.0f;
    float height = 0.0f;
    // Index among the text's scalars of the line's first character (for an
    // empty line, of where it stands).
    std::uint32_t first_char = 0;
};

struct TextLayout {
    std::vector<PlacedChar> chars;
    std::vector<TextLine> lines;
    // Of the lines themselves: the widest line by the lines' height.
    glm::vec2 text_size{0.0f};
};

struct TextLayoutRequest {
    std::u32string_view text;
    std::uint32_t pixel_size = 0;
    // Lines break here when wrapping.
    std::optional<float> wrap_width{};
    // Alignment inside this width; none aligns in the widest line.
    std::optional<float> box_width{};
    HorizontalAlignment alignment = HorizontalAlignment::Left;
};

// Glyphs missing from the font take no room.
TextLayout layout_text(FontAsset& font, const TextLayoutRequest& request);

// The pixel height of the atlas a font size uses.
std::uint32_t font_pixel_size(float font_size);

}  // namespace quarn
