#pragma once
// The one wrapper over FreeType: a TrueType or OpenType face read from bytes,
// giving line metrics and coverage bitmaps of glyphs at a pixel size.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

struct FontLineMetrics {
    float ascender = 0.0f;     // above the baseline, positive
    float descender = 0.0f;    // below the baseline, positive
    float line_height = 0.0f;  // baseline to baseline
};

// The face's own units, before any scaling; none without horizontal
// (hhea) metrics.
struct FontDesignMetrics {
    std::int32_t units_per_em = 0;
    std::int32_t ascender = 0;   // above the baseline, positive
    std::int32_t descender = 0;  // below the baseline, negative

    bool operator==(const FontDesignMetrics&) const = default;
};

struct RasterGlyph {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // One coverage byte per pixel, row 0 at the top.
    std::vector<std::uint8_t> pixels;
    // From the pen on the baseline to the bitmap's top-left corner; y down.
    float left = 0.0f;
    float top = 0.0f;
    float advance = 0.0f;
};

class FontFace {
public:
    static std::expected<std::shared_ptr<FontFace>, std::string> from_bytes(std::vector<std::uint8_t> bytes);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    FontLineMetrics line_metrics(std::uint32_t pixel_size) const;
    std::optional<FontDesignMetrics> design_metrics() const;
    // The face's missing-glyph box for a code point it lacks; none when
    // FreeType cannot render the glyph at all.
    std::optional<RasterGlyph> rasterize(char32_t code_point, std::uint32_t pixel_size) const;

private:
    struct State;
    explicit FontFace(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quarn
