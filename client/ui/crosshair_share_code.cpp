/*
 * Turns a style into a share code and back by handing a writer or a reader to the style's own
 * describe, which calls field for each value. Both sides thus follow one field order, and their
 * byte widths must stay equal type by type. The reader notes a fault in ok and reads on, and
 * decode_share_code checks it once at the end.
 */
#include "client/ui/crosshair_share_code.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/util/base64.hpp"

namespace client::crosshair {

namespace {

const quarn::Base64Options CODE_BASE64{quarn::BASE64_URL_SAFE_ALPHABET, quarn::Base64Padding::None, true};

// Walks the style's one field description; bools are one byte, the mode a
// u32 variant index, floats their little-endian bits.
struct RecordWriter {
    std::vector<std::uint8_t> bytes;

    void u32(std::uint32_t v) {
        // Lowest byte first: 513 becomes 1, 2, 0, 0.
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
    }
    void field(std::string_view, Rgba8& v, Field = Field::Required) { bytes.insert(bytes.end(), v.begin(), v.end()); }
    void field(std::string_view, bool& v, Field = Field::Required) { bytes.push_back(v ? 1 : 0); }
    void field(std::string_view, float& v, Field = Field::Required) { u32(std::bit_cast<std::uint32_t>(v)); }
    void field(std::string_view, DynamicMode& v, Field = Field::Required) { u32(std::uint32_t(v)); }
};

struct RecordReader {
    // A view only, so the decoded bytes must outlive the reader.
    std::string_view bytes;
    std::size_t at = 0;
    bool ok = true;

    std::uint8_t byte() {
        // Past the end it yields zeros and clears ok, so no read leaves the buffer.
        if (at >= bytes.size()) {
            ok = false;
            return 0;
        }
        return std::uint8_t(bytes[at++]);
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
        return v;
    }
    void field(std::string_view, Rgba8& v, Field = Field::Required) {
        for (auto& b : v) b = byte();
    }
    void field(std::string_view, bool& v, Field = Field::Required) {
        const std::uint8_t b = byte();
        ok = ok && b <= 1;
        v = b == 1;
    }
    void field(std::string_view, float& v, Field = Field::Required) {
        v = std::bit_cast<float>(u32());
        // ok is only ever narrowed, so a later good field cannot hide an earlier fault.
        ok = ok && std::isfinite(v);
    }
    void field(std::string_view, DynamicMode& v, Field = Field::Required) {
        const std::uint32_t w = u32();
        ok = ok && w <= 3;
        // A bad index becomes 0, so the enum never holds a value above 3 even in a failed read.
        v = DynamicMode(w <= 3 ? w : 0);
    }
};

}  // namespace

std::string encode_share_code(const CrosshairConfig& config) {
    RecordWriter w;
    w.bytes.reserve(SHARE_RECORD_SIZE);
    // describe hands out mutable references, which a const configuration cannot give.
    CrosshairConfig copy = config;
    copy.describe(w);
    return std::string(SHARE_CODE_PREFIX) + quarn::base64_encode(w.bytes, CODE_BASE64);
}

std::optional<CrosshairConfig> decode_share_code(std::string_view text) {
    if (!text.starts_with(SHARE_CODE_PREFIX)) return std::nullopt;
    const auto bytes = quarn::base64_decode(text.substr(SHARE_CODE_PREFIX.size()), CODE_BASE64);
    if (!bytes || bytes->size() < SHARE_RECORD_SIZE) return std::nullopt;
    RecordReader r{*bytes};
    CrosshairConfig config;
    config.describe(r);
    // A partly filled configuration is dropped here, never returned.
    if (!r.ok) return std::nullopt;
    return config;
}

}  // namespace client::crosshair
