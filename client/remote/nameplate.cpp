/*
 * Turns short text lines into a square RGBA8 picture and wraps that picture as a texture. Text
 * flows one way: each line is trimmed and decoded, its glyphs are rasterized and measured, the
 * smallest fitting square is chosen, a box is filled, and the glyphs are composited on top. The
 * box colour also picks the text colour, through a lightness estimate against a grey backdrop.
 * Font loading is separate and comes first, since rasterizing needs a parsed face and its metrics;
 * nothing is cached between calls.
 */
#include "client/remote/nameplate.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>

#include "foundation/log/fatal.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/text_layout.hpp"

namespace client::nameplate {
namespace {

// Converting a double outside the int32 range is undefined behaviour, so the limits are tested
// first. A very long line then ends up with a huge width instead of a garbage one.
std::int32_t saturating(double v) {
    if (v >= double(INT32_MAX)) return INT32_MAX;
    if (v <= double(INT32_MIN)) return INT32_MIN;
    return std::int32_t(v);
}

// A blank or empty line becomes a single space, not an empty string, so there is still one
// character to lay out. Inner whitespace is kept.
std::string trimmed(std::string_view line) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = line.find_first_not_of(space);
    if (first == std::string_view::npos) return " ";
    const auto last = line.find_last_not_of(space);
    return std::string(line.substr(first, last - first + 1));
}

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

struct Rgba {
    float r, g, b;
};

// One glyph composited over the picture with its coverage as alpha.
void composite(Picture& picture, const quarn::RasterGlyph& glyph, int x0, int y0, Rgba colour) {
    const int side = int(picture.side);
    for (std::uint32_t row = 0; row < glyph.height; ++row) {
        const int y = y0 + int(row);
        // Clipping is done per pixel, so a glyph may start at negative coordinates or run past the
        // far edge and only its visible part is drawn.
        if (y < 0 || y >= side) continue;
        for (std::uint32_t col = 0; col < glyph.width; ++col) {
            const int x = x0 + int(col);
            if (x < 0 || x >= side) continue;
            const std::uint8_t c = glyph.pixels[std::size_t(row) * glyph.width + col];
            if (c == 0) continue;
            std::uint8_t* px = picture.pixels.data() + (std::size_t(y) * side + x) * 4;
            const float s = float(c) / 255.0f;
            const float da = float(px[3]) / 255.0f;
            // Source-over blending with straight (not premultiplied) alpha, which is why the
            // colour is divided by out_a below. On an empty pixel da is 0, so the result is the
            // pure glyph colour with the coverage as alpha. White at s = 0.5 over black at da =
            // 0.5 gives out_a = 0.75 and a colour of 0.5 / 0.75 = 0.67.
            const float out_a = s + (1.0f - s) * da;
            const auto store = [](float v) { return std::uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
            if (out_a > 0.0f) {
                const float src[3] = {colour.r, colour.g, colour.b};
                for (int k = 0; k < 3; ++k) {
                    const float dc = float(px[k]) / 255.0f;
                    px[k] = store((s * src[k] + (1.0f - s) * da * dc) / out_a);
                }
            }
            px[3] = store(out_a);
        }
    }
}

}  // namespace

std::expected<RasterFont, std::string> try_load_font(std::string_view path) {
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) return std::unexpected(fmt::format("nameplate font {} unreadable: cannot open the file", path));
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Reaching the end of the file sets eofbit, not badbit, so only a real I/O error is reported
    // here.
    if (file.bad()) return std::unexpected(fmt::format("nameplate font {} unreadable: read failed", path));
    auto face = quarn::FontFace::from_bytes(std::move(bytes));
    if (!face) return std::unexpected(fmt::format("nameplate font {} unparseable: {}", path, face.error()));
    const auto metrics = (*face)->design_metrics();
    if (!metrics) return std::unexpected(std::string("DejaVuSansMono.ttf is horizontal — line metrics must exist"));
    return RasterFont{std::move(*face), *metrics};
}

RasterFont load_font() {
    auto font = try_load_font();
    if (!font) quarn::stop(font.error());
    // Dereferencing without another check relies on quarn::stop not returning.
    return std::move(*font);
}

float box_lightness(std::uint32_t box_colour) {
    const float a = float(box_colour >> 24) / 255.0f;
    float linear[3];
    for (int k = 0; k < 3; ++k) {
        const float c = srgb_to_linear(float((box_colour >> (8 * k)) & 0xFF) / 255.0f);
        // The box is blended with the backdrop in linear light, where 0.214 is the linear value of
        // sRGB 0.5. A fully transparent box therefore scores about 53, not 0, and gets white text.
        linear[k] = a * c + (1.0f - a) * 0.214f;
    }
    const float y = 0.2126f * linear[0] + 0.7152f * linear[1] + 0.0722f * linear[2];
    // The CIE formula has a linear branch near black. Opaque white gives y = 1 and so 116 - 16 =
    // 100.
    return y > 0.008856f ? 116.0f * std::cbrt(y) - 16.0f : 903.3f * y;
}

Picture rasterize_picture(const RasterFont& font, std::span<const std::string> lines, std::uint32_t box_colour) {
    const double scale = double(PIXEL_SIZE) / double(font.metrics.units_per_em);
    const std::int32_t ascent = saturating(std::ceil(double(font.metrics.ascender) * scale));
    // The descender is negative below the baseline, so floor rounds it away from the baseline just
    // as ceil does for the ascender, and subtracting it adds its depth. With 2048 units per em,
    // ascender 1901 and descender -483, this gives 30, -8 and a line height of 38.
    const std::int32_t descent = saturating(std::floor(double(font.metrics.descender) * scale));
    const std::int32_t line_height = ascent - descent;

    struct Line {
        std::vector<quarn::RasterGlyph> glyphs;
        std::int32_t width = 0;
    };
    std::vector<Line> laid;
    laid.reserve(lines.size());
    for (const std::string& text : lines) {
        Line line;
        double advance = 0.0;
        for (const char32_t c : quarn::decode_utf8(trimmed(text))) {
            // A character that can't be rasterized falls back to a default glyph, so one bad
            // character does not fail the whole picture.
            quarn::RasterGlyph glyph = font.face->rasterize(c, PIXEL_SIZE).value_or(quarn::RasterGlyph{});
            advance += glyph.advance;
            line.glyphs.push_back(std::move(glyph));
        }
        // The two extra pixels leave room for the shadow, which is drawn one pixel to the right;
        // block_height gets the same allowance.
        line.width = saturating(std::ceil(advance)) + 2;
        laid.push_back(std::move(line));
    }

    const std::int32_t block_height = line_height * std::int32_t(laid.size()) + 2;
    std::int32_t block_width = 0;
    for (const Line& l : laid) block_width = std::max(block_width, l.width);
    const std::int32_t need = std::max({std::int32_t(MIN_SIDE), block_width, block_height});
    // The side doubles from 64 until the text fits or 512 is reached: a need of 100 gives 128, a
    // need of 600 stops at 512.
    std::uint32_t side = MIN_SIDE;
    while (std::int32_t(side) < need && side < MAX_SIDE) side *= 2;

    Picture picture{side, std::vector<std::uint8_t>(std::size_t(side) * side * 4, 0)};
    const std::int32_t s = std::int32_t(side);
    // Too many lines start at the top and lose the last ones, whereas left may go negative, so an
    // overlong line is cut equally at both ends.
    const std::int32_t top = std::max(0, (s - block_height) / 2);
    const std::int32_t left = (s - block_width) / 2;
    const std::uint8_t box[4] = {std::uint8_t(box_colour), std::uint8_t(box_colour >> 8),
                                 std::uint8_t(box_colour >> 16), std::uint8_t(box_colour >> 24)};
    // The box extends four pixels beyond the text on each side, clipped to the picture. Writing
    // max(top, 4) - 4 keeps the start from falling below zero.
    for (std::int32_t y = std::max(top, 4) - 4; y < std::min(s, top + block_height + 4); ++y)
        for (std::int32_t x = std::max(left, 4) - 4; x < std::min(s, left + block_width + 4); ++x)
            std::copy_n(box, 4, picture.pixels.data() + (std::size_t(y) * side + x) * 4);

    const bool dark_text = box_lightness(box_colour) > 60.0f;
    const Rgba text = dark_text ? Rgba{0, 0, 0} : Rgba{1, 1, 1};
    const Rgba shadow = dark_text ? Rgba{1, 1, 1} : Rgba{0, 0, 0};
    // The whole shadow pass runs before the text pass, so no shadow can darken a neighbouring
    // glyph that is already drawn.
    for (const int offset : {1, 0}) {
        const Rgba colour = offset == 1 ? shadow : text;
        for (std::size_t i = 0; i < laid.size(); ++i) {
            // For one line of height 38 and ascent 30 in a 64-pixel picture, top is (64 - 40) / 2
            // = 12 and the baseline is 42. Each line is then centred by its own width, not the
            // block's.
            const std::int32_t baseline = top + std::int32_t(i) * line_height + ascent;
            std::int32_t pen = (s - laid[i].width) / 2;
            for (const quarn::RasterGlyph& glyph : laid[i].glyphs) {
                composite(picture, glyph, pen + int(glyph.left) + offset, baseline + int(glyph.top) + offset, colour);
                pen += std::int32_t(std::lround(glyph.advance));
            }
        }
    }
    return picture;
}

quarn::ResourceHandle<quarn::TextureAsset> rasterize_lines(const RasterFont& font, std::span<const std::string> lines,
                                                           std::uint32_t box_colour) {
    Picture picture = rasterize_picture(font, lines, box_colour);
    auto texture = quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(picture.side, picture.side),
                                                   quarn::TexturePixelKind::RGBA8, std::move(picture.pixels));
    if (!texture) quarn::invariant_failed("a square RGBA8 picture matches its texture layout");
    texture->set_minification_filter(quarn::TextureMinificationFilter::Linear);
    texture->set_magnification_filter(quarn::TextureMagnificationFilter::Linear);
    // Clamping stops linear filtering at the border from mixing in texels from the opposite edge.
    texture->set_s_wrap_mode(quarn::TextureWrapMode::ClampToEdge);
    texture->set_t_wrap_mode(quarn::TextureWrapMode::ClampToEdge);
    return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(std::move(*texture));
}

}  // namespace client::nameplate
