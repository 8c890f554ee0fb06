/*
 * Decodes UTF-8 and places text in three passes: gather the advance of each character, cut the
 * text into line spans, then walk the spans to give characters their pen positions. The first pass
 * calls FontAsset::glyph, so laying text out also rasterizes its glyphs into the atlas. Spans
 * index the request's text, so indices in the result still match it where spaces are dropped at
 * breaks.
 */
#include "foundation/ui/text_layout.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/ui/font_atlas.hpp"

namespace quarn {

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        std::size_t len = 0;
        char32_t cp = 0;
        // Smallest scalar that needs this many bytes; a lower value is an overlong form and is
        // refused.
        char32_t min = 0;
        if (b < 0x80) len = 1, cp = b;
        else if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F, min = 0x80;
        else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F, min = 0x800;
        else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07, min = 0x10000;
        bool ok = len > 0 && i + len <= n;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        // Moving on a single byte lets decoding resume at the next valid lead: C0 80 gives two
        // U+FFFD.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

std::uint32_t font_pixel_size(float font_size) {
    // Written negated so that NaN also lands on 1.
    if (!(font_size >= 1.0f)) return 1;
    return std::uint32_t(std::min(std::lround(font_size), 4096L));
}

namespace {

struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;  // excluded; trailing spaces of a wrapped line lie outside
    float width = 0.0f;
};

}  // namespace

TextLayout layout_text(FontAsset& font, const TextLayoutRequest& request) {
    const std::u32string_view text = request.text;
    const std::uint32_t px = request.pixel_size;
    std::vector<float> advance(text.size(), 0.0f);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Control characters take no room and draw nothing.
        if (text[i] < U' ') continue;
        if (const FontGlyph* g = font.glyph(text[i], px)) advance[i] = g->advance;
    }

    std::vector<LineSpan> spans;
    const bool wrap = request.wrap_width.has_value();
    const float limit = request.wrap_width.value_or(0.0f);
    std::size_t line_begin = 0;
    // The <= gives a final newline its own empty line after it, and an empty text one line.
    while (line_begin <= text.size()) {
        std::size_t newline = text.find(U'\n', line_begin);
        if (newline == std::u32string_view::npos) newline = text.size();
        // Break [line_begin, newline) into lines.
        std::size_t begin = line_begin;
        do {
            float width = 0.0f;
            std::size_t i = begin;
            std::size_t last_space = std::u32string_view::npos;
            for (; i < newline; ++i) {
                if (text[i] == U' ') last_space = i;
                // Spaces may hang past the limit. i > begin keeps at least one character on a
                // line, so a limit narrower than a character still makes progress.
                if (wrap && text[i] != U' ' && width + advance[i] > limit && i > begin) break;
                width += advance[i];
            }
            if (i == newline) {
                spans.push_back({begin, newline, width});
                begin = newline;
                break;
            }
            // Wrapped at i: back to the last space when the line has one.
            std::size_t end = i;
            std::size_t next = i;
            // With advances of 10 and a limit of 30, "ab cd" stops at c: the line ends before the
            // space with width 20 and the next begins at c. A space that only opens the line does
            // not count, as breaking there would leave an empty line.
            if (last_space != std::u32string_view::npos && last_space > begin) {
                end = last_space;
                next = last_space;
            }
            while (end > begin && text[end - 1] == U' ') --end;
            while (next < newline && text[next] == U' ') ++next;
            float w = 0.0f;
            for (std::size_t k = begin; k < end; ++k) w += advance[k];
            spans.push_back({begin, end, w});
            begin = next;
        } while (begin < newline);
        line_begin = newline + 1;
    }

    // atlas() makes the entry if needed, so text without glyphs still gets the font's line height.
    const FontAtlas& atlas = font.atlas(px);
    TextLayout out;
    float widest = 0.0f;
    for (const LineSpan& s : spans) widest = std::max(widest, s.width);
    const float box = request.box_width.value_or(widest);
    out.lines.reserve(spans.size());
    for (std::size_t l = 0; l < spans.size(); ++l) {
        const LineSpan& s = spans[l];
        float x = 0.0f;
        // In a box 100 wide a line of 40 starts at 30 centred and at 60 right-aligned; a line
        // wider than the box gets a negative x.
        if (request.alignment == HorizontalAlignment::Center) x = (box - s.width) * 0.5f;
        else if (request.alignment == HorizontalAlignment::Right) x = box - s.width;
        out.lines.push_back({s.width, x, float(l) * atlas.line_height, atlas.line_height, std::uint32_t(s.begin)});
        const float baseline = float(l) * atlas.line_height + atlas.ascender;
        float pen = x;
        for (std::size_t i = s.begin; i < s.end; ++i) {
            if (text[i] < U' ') continue;
            out.chars.push_back({text[i], std::uint32_t(i), {pen, baseline}});
            pen += advance[i];
        }
    }
    out.text_size = {widest, float(spans.size()) * atlas.line_height};
    return out;
}

}  // namespace quarn
