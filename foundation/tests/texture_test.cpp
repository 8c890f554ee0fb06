/*
 * Checks texture storage, image decoding, mip building, field-tree saving and the file loader
 * against values worked out by hand. Inputs are made in memory: a pattern function supplies
 * texels, the stb and WebP encoders or a hand-built PNG turn them into files, and the decoder
 * under test has to give them back. Refusal cases change one property of a good input and, where a
 * target object exists, check that it stayed as it was. The allocation tracker at the top is
 * shared global state, switched on around a single load and read after it is switched off.
 */
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/texture/texture.hpp"
#include "foundation/texture/texture_decode.hpp"
#include "foundation/texture/texture_loader.hpp"
#include "foundation/tests/material_test_support.hpp"
#include "foundation/visit/field_visitor.hpp"
#include "foundation/visit/visit_field.hpp"

#if defined(TARVEX_ASAN)
// Declared by hand with the sanitizer runtime's own signature. The runtime calls these hooks for
// heap traffic in the whole process, which is why recording is gated by a flag.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define QUARN_TEXTURE_TRACK_ALLOCATIONS 1
#endif

namespace quarn {
namespace texture_test {

// Largest single allocation while tracking is on (sanitizer builds only).
bool g_tracking = false;
// Holds the peak of a single request, not a running total, because the test looks for one buffer
// sized from a false header.
std::size_t g_largest = 0;
// Runs inside the allocator, so it must not allocate; anything beyond comparing and storing plain
// integers risks re-entering the hook.
[[maybe_unused]] void on_alloc(const volatile void*, std::size_t n) {
    if (g_tracking && n > g_largest) g_largest = n;
}
// Does nothing, since a peak request size is not lowered by freeing; it fills the second hook
// slot.
[[maybe_unused]] void on_free(const volatile void*) {}
void track(bool on) {
#ifdef QUARN_TEXTURE_TRACK_ALLOCATIONS
    // The static initialiser installs the hooks on the first call and not again. They then stay in
    // place, so g_tracking is what starts and stops recording.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(on_alloc, on_free);
    (void)installed;
#endif
    // Reset on start but not on stop, so the caller can read the peak after track(false). In
    // builds without the hooks it stays 0 and a check against an upper bound holds trivially.
    if (on) g_largest = 0;
    g_tracking = on;
}

using Bytes = std::vector<std::uint8_t>;

// Matches stb's write callback. stb may deliver one file in several pieces, so the bytes are added
// at the end; assigning them would keep just the last piece.
void append(void* ctx, void* data, int size) {
    auto* out = static_cast<Bytes*>(ctx);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

Bytes png(int w, int h, int channels, const Bytes& px) {
    Bytes out;
    // The last argument is the row stride in bytes. Rows are tightly packed, so 3 RGB pixels give
    // 3 * 3 = 9.
    stbi_write_png_to_func(append, &out, w, h, channels, px.data(), w * channels);
    return out;
}

// A w x h picture whose texel (x, y) channel c is 10 * (y * w + x) + c.
Bytes pattern(int w, int h, int channels) {
    Bytes px;
    // Row-major order. Values stay distinct per texel while they fit a byte: texel 15 of a 4 x 4
    // RGBA picture ends at 10 * 15 + 3 = 153.
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < channels; ++c) px.push_back(std::uint8_t(10 * i + c));
    return px;
}

// A one-row 16-bit greyscale PNG with a stored (uncompressed) deflate block.
Bytes png_16bit_grey(const std::vector<std::uint16_t>& row) {
    // PNG integers are big-endian, so the highest byte goes first whatever the host order.
    const auto be32 = [](Bytes& b, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
    };
    // Writes length, type, body and checksum. The length counts the body alone, while the CRC
    // covers type and body, hence the joined copy in typed.
    const auto chunk = [&](Bytes& out, const char* type, const Bytes& body) {
        be32(out, std::uint32_t(body.size()));
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::uint8_t x : typed) {
            crc ^= x;
            // Bitwise CRC-32. Subtracting the low bit from 0 gives all ones or all zeros, so the
            // polynomial is mixed in just when the bit shifted out was 1.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        out.insert(out.end(), typed.begin(), typed.end());
        be32(out, ~crc);
    };
    // PNG puts one filter byte before each row, and there is a single row here.
    Bytes raw{0};  // filter type none
    // Samples are stored high byte first. The row 0x1234, 0xFEDC becomes 00 12 34 FE DC, five
    // bytes with the filter byte.
    for (std::uint16_t v : row) raw.push_back(std::uint8_t(v >> 8)), raw.push_back(std::uint8_t(v));
    // Adler-32 over the uncompressed bytes, starting from 1. For 00 12 34 FE DC, a ends at 545 and
    // b at 961.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t x : raw) a = (a + x) % 65521, b = (b + a) % 65521;
    // A stored block has a 16-bit length, so raw may hold at most 65535 bytes, which is a row of
    // 32767 samples.
    const auto n = std::uint16_t(raw.size());
    // The block length is little-endian and followed by its complement, which the decompressor
    // checks. A length of 5 gives 05 00 FA FF.
    Bytes z{0x78, 0x01, 0x01, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    // The zlib checksum is big-endian, unlike the block length just before it. It goes after the
    // data.
    be32(z, (b << 16) | a);
    Bytes ihdr;
    be32(ihdr, std::uint32_t(row.size()));
    be32(ihdr, 1);
    // 16 is the bit depth and the following 0 the greyscale colour type; the remaining fields stay
    // at their zero defaults.
    ihdr.insert(ihdr.end(), {16, 0, 0, 0, 0});
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// ---- data size rules

TEST(TextureData, SizeOfEveryLevelFollowsKindAndPixelKind) {
    // The expected byte count is written out as texels or blocks times unit size, so the table
    // does not lean on the function it tests.
    struct Case {
        const char* what;
        TextureKind kind;
        TexturePixelKind pixel;
        std::uint32_t mips;
        std::uint64_t bytes;
    };
    // Each axis halves, rounds down and stops at 1. For 5 x 3 the levels are 5 x 3, 2 x 1 and 1 x
    // 1, so 15 + 2 + 1 texels at 3 bytes give 54. Compressed kinds count 4 x 4 blocks rounded up:
    // 8 x 8 DXT5 takes 4, 1, 1 and 1 blocks, or 112 bytes.
    const Case cases[] = {
        {"rectangle one level", TextureKind::rectangle(4, 2), TexturePixelKind::RGBA8, 1, 32},
        {"rectangle full chain, odd sizes round down", TextureKind::rectangle(5, 3), TexturePixelKind::RGB8, 3,
         (15 + 2 + 1) * 3},
        {"line", TextureKind::line(8), TexturePixelKind::R16, 4, (8 + 4 + 2 + 1) * 2},
        {"cube holds six faces per level", TextureKind::cube(4), TexturePixelKind::R8, 3, 6 * (16 + 4 + 1)},
        {"volume shrinks on all three axes", TextureKind::volume(4, 4, 2), TexturePixelKind::RGBA32F, 3,
         (32 + 4 + 1) * 16},
        {"DXT1 in 8-byte blocks, partial blocks count whole", TextureKind::rectangle(6, 4),
         TexturePixelKind::DXT1RGB, 1, 2 * 8},
        {"DXT5 small levels still take one block", TextureKind::rectangle(8, 8), TexturePixelKind::DXT5RGBA, 4,
         (4 + 1 + 1 + 1) * 16},
        {"RGTC2", TextureKind::rectangle(4, 4), TexturePixelKind::RG8RGTC, 1, 16},
        {"half floats", TextureKind::rectangle(2, 2), TexturePixelKind::RGB16F, 1, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(texture_data_bytes(c.kind, c.pixel, c.mips), c.bytes);
        // Building from exactly the computed number of bytes ties the size formula to the check
        // inside from_bytes.
        auto t = TextureAsset::from_bytes(c.kind, c.pixel, Bytes(c.bytes), c.mips);
        ASSERT_TRUE(t);
        // Construction does not count as a modification; a fresh texture starts at 0.
        EXPECT_EQ(t->modifications_counter(), 0u);
        // Level offsets add up: the last level ends at the end of the data.
        const auto last = t->mip_level_data(c.mips - 1);
        EXPECT_EQ(last.data() + last.size(), t->data().data() + t->data().size());
        // c.mips is one past the last valid level index, and such a request gives an empty span.
        EXPECT_TRUE(t->mip_level_data(c.mips).empty());
    }
}

TEST(TextureData, RefusesDataThatDoesNotMatch) {
    const auto rect = TextureKind::rectangle(4, 4);
    struct Case {
        const char* what;
        TextureKind kind;
        std::size_t bytes;
        std::uint32_t mips;
    };
    // The base case needs 4 * 4 * 4 = 64 bytes. In the zero-mip, zero-width and over-limit rows
    // the byte count agrees with the declared shape, so the refusal has to come from the shape
    // itself. A 4 x 4 chain ends after three levels, so a fourth is refused even with a byte
    // supplied for it.
    const Case cases[] = {
        {"one byte short", rect, 63, 1},
        {"one byte over", rect, 65, 1},
        {"zero mips", rect, 0, 0},
        {"more mips than the chain has", rect, 64 + 16 + 4 + 1, 4},
        {"zero width", TextureKind::rectangle(0, 4), 0, 1},
        {"beyond the size limit", TextureKind::rectangle(kMaxTextureDimension + 1, 1),
         std::size_t(kMaxTextureDimension + 1) * 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(TextureAsset::from_bytes(c.kind, TexturePixelKind::RGBA8, Bytes(c.bytes), c.mips));
    }
    // Sizes whose byte count does not fit 64 bits are refused, not wrapped.
    EXPECT_FALSE(mip_level_bytes(TextureKind::volume(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), TexturePixelKind::RGBA32F, 0));
}

// Two counters are kept so that a sampling change can be told from a texel change. Each test step
// moves one of them and leaves the other alone.
TEST(TextureData, ChangesCountSeparatelyForTexelsAndSampling) {
    auto t = TextureAsset::from_bytes(TextureKind::rectangle(2, 2), TexturePixelKind::R8, Bytes(4)).value();
    const auto data0 = t.modifications_counter();
    const auto sampler0 = t.sampler_properties_modifications();

    t.set_s_wrap_mode(TextureWrapMode::ClampToEdge);
    t.set_t_wrap_mode(TextureWrapMode::ClampToEdge);
    // Each setter call adds one, so two wrap modes give two steps.
    EXPECT_EQ(t.sampler_properties_modifications(), sampler0 + 2);
    EXPECT_EQ(t.modifications_counter(), data0);

    // A 2 x 2 R8 picture needs 4 bytes. The refused call must neither count as a change nor
    // replace the old data.
    EXPECT_FALSE(t.set_data(TextureKind::rectangle(2, 2), TexturePixelKind::R8, Bytes(3)));
    EXPECT_EQ(t.modifications_counter(), data0);
    EXPECT_EQ(t.data().size(), 4u);

    // A one-texel cube has 6 faces of 3 bytes, hence 18. Accepted data may change kind and pixel
    // kind together, and that counts as one change.
    ASSERT_TRUE(t.set_data(TextureKind::cube(1), TexturePixelKind::RGB8, Bytes(18)));
    EXPECT_EQ(t.modifications_counter(), data0 + 1);
    // Writing through data_mut adds to the counter with no separate call to report the change.
    t.data_mut()[0] = 7;
    EXPECT_EQ(t.modifications_counter(), data0 + 2);
    EXPECT_EQ(t.kind(), TextureKind::cube(1));
}

TEST(TextureData, CopiesStartWithoutACacheSlot) {
    auto t = TextureAsset::from_bytes(TextureKind::rectangle(1, 1), TexturePixelKind::R8, Bytes(1)).value();
    t.cache_index().set(3);
    // The slot belongs to the one texture it was given to. A copy that kept slot 3 would share the
    // original's cache entry, so it starts unassigned while the original keeps its own.
    TextureAsset copy = t;
    EXPECT_EQ(t.cache_index().get(), 3u);
    EXPECT_FALSE(copy.cache_index().is_assigned());
}

TEST(TextureData, KindsPrintWithTheirSizes) {
    EXPECT_EQ(TextureKind::rectangle(512, 256).to_string(), "Rectangle { width: 512, height: 256 }");
    EXPECT_EQ(TextureKind::cube(64).to_string(), "Cube { size: 64 }");
    EXPECT_EQ(pixel_kind_name(TexturePixelKind::SRGB8), "SRGB8");
    EXPECT_EQ(pixel_kind_name(TexturePixelKind::DXT3RGBA), "DXT3RGBA");
}

// ---- field tree

TextureAsset read_back(TextureAsset& original) {
    // The same visit method writes or reads depending on the visitor. The copy is loaded from the
    // saved bytes, so nothing but the binary form links it to the original.
    FieldVisitor w;
    EXPECT_TRUE(original.visit("Texture", w));
    auto loaded = FieldVisitor::load_from_memory(w.save_binary_to_memory().value()).value();
    TextureAsset back;
    auto r = back.visit("Texture", loaded);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(r) << r.error().message();
    return back;
}

TEST(TextureFieldTree, RoundTripsDataAndSampling) {
    // Two levels of a 2 x 2 x 2 volume hold 8 + 1 = 9 texels of 4 bytes. That is the 36 bytes
    // pattern(9, 1, 4) makes.
    auto t = TextureAsset::from_bytes(TextureKind::volume(2, 2, 2), TexturePixelKind::RG16, pattern(9, 1, 4), 2)
                 .value();
    t.set_minification_filter(TextureMinificationFilter::NearestMipMapLinear);
    t.set_r_wrap_mode(TextureWrapMode::MirrorClampToEdge);
    t.set_lod_bias(0.25f);
    TextureAsset back = read_back(t);
    EXPECT_EQ(back.kind(), t.kind());
    EXPECT_EQ(back.pixel_kind(), TexturePixelKind::RG16);
    EXPECT_EQ(back.mip_count(), 2u);
    EXPECT_TRUE(std::ranges::equal(back.data(), t.data()));
    EXPECT_EQ(back.sampler_properties(), t.sampler_properties());

    auto rt = TextureAsset::new_cube_render_target(512);
    TextureAsset rt_back = read_back(rt);
    EXPECT_TRUE(rt_back.is_render_target());
    EXPECT_EQ(rt_back.kind(), TextureKind::cube(512));
}

TEST(TextureFieldTree, RefusesBytesThatDoNotMatchTheKind) {
    auto t = TextureAsset::from_bytes(TextureKind::rectangle(2, 2), TexturePixelKind::RGBA8, Bytes(16)).value();
    FieldVisitor w;
    ASSERT_TRUE(t.visit("Texture", w));
    // The text form lets a case swap one field by plain string replacement, leaving the rest of
    // the record valid.
    const std::string text = w.save_text_to_string().value();
    struct Case {
        const char* what;
        std::string_view from, to;
    };
    // The record holds 16 bytes. Width 3 would need 3 * 2 * 4 = 24, and a second level would need
    // 16 + 4 = 20, so both disagree with the stored data.
    const Case cases[] = {
        {"width no longer matches the bytes", "Width: u32 = 2", "Width: u32 = 3"},
        {"unknown kind", "Type: u32 = 1", "Type: u32 = 9"},
        {"over the size limit", "Height: u32 = 2", "Height: u32 = 100000"},
        {"more mips than the data holds", "MipCount: u32 = 1", "MipCount: u32 = 2"},
        {"pixel kind beyond the table", "Id: u32 = 2", "Id: u32 = 27"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = text;
        const auto at = bad.find(c.from);
        // Stops when the field's text is not found, for example after a change to the text format.
        // Without it, replace would throw on the missing position.
        ASSERT_NE(at, std::string::npos) << text;
        bad.replace(at, c.from.size(), c.to);
        auto reread = FieldVisitor::load_text_from_memory(bad).value();
        // The target starts with a different shape and a marker byte, so a read that failed
        // halfway would show in the two checks after it.
        TextureAsset back = TextureAsset::from_bytes(TextureKind::rectangle(1, 1), TexturePixelKind::R8, Bytes{9}).value();
        EXPECT_FALSE(back.visit("Texture", reread));
        // A refused read leaves the texture as it was.
        EXPECT_EQ(back.kind(), TextureKind::rectangle(1, 1));
        EXPECT_EQ(back.data()[0], 9);
    }
}

// ---- decoding

TEST(TextureDecode, DecodesEachFormatToItsPixelKind) {
    const Bytes rgb = pattern(3, 2, 3), rgba = pattern(3, 2, 4), grey = pattern(3, 2, 1);
    struct Case {
        const char* what;
        // Encoding is deferred to the loop, so it runs under the case's trace. The closures refer
        // to the patterns above, which outlive the table.
        std::function<Bytes()> encode;
        TexturePixelKind kind;
        std::optional<Bytes> exact;  // lossless formats give the texels back
    };
    const Case cases[] = {
        {"PNG RGB", [&] { return png(3, 2, 3, rgb); }, TexturePixelKind::RGB8, rgb},
        {"PNG RGBA", [&] { return png(3, 2, 4, rgba); }, TexturePixelKind::RGBA8, rgba},
        {"PNG grey", [&] { return png(3, 2, 1, grey); }, TexturePixelKind::Luminance8, grey},
        {"BMP", [&] {
             // BMP stores rows bottom-up in blue-green-red order and pads them to 4 bytes, here
             // from 9 to 12. An exact match shows that the decoder undoes all three.
             Bytes out;
             stbi_write_bmp_to_func(append, &out, 3, 2, 3, rgb.data());
             return out;
         }, TexturePixelKind::RGB8, rgb},
        {"JPEG", [&] {
             Bytes out;
             stbi_write_jpg_to_func(append, &out, 3, 2, 3, rgb.data(), 90);
             return out;
         }, TexturePixelKind::RGB8, std::nullopt},
        {"WebP lossless keeps alpha", [&] {
             std::uint8_t* out = nullptr;
             // 12 is the row stride, 3 pixels of 4 bytes. The library allocates the output, so it
             // is copied before WebPFree releases it.
             const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), 3, 2, 12, &out);
             Bytes b(out, out + n);
             WebPFree(out);
             return b;
         }, TexturePixelKind::RGBA8, rgba},
        {"WebP lossy opaque", [&] {
             std::uint8_t* out = nullptr;
             // The input has no alpha and a stride of 9, yet the expected kind is RGBA8: WebP
             // pictures decode to four channels, 24 bytes for this size.
             const std::size_t n = WebPEncodeRGB(rgb.data(), 3, 2, 9, 90.0f, &out);
             Bytes b(out, out + n);
             WebPFree(out);
             return b;
         }, TexturePixelKind::RGBA8, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = c.encode();
        // A failed encode gives no bytes; stopping here keeps it from looking like a decoder
        // error.
        ASSERT_FALSE(file.empty());
        auto img = decode_image(file);
        ASSERT_TRUE(img) << img.error().message;
        EXPECT_EQ(img->width, 3u);
        EXPECT_EQ(img->height, 2u);
        EXPECT_EQ(img->pixel_kind, c.kind);
        if (c.exact) EXPECT_EQ(img->bytes, *c.exact);
        else EXPECT_EQ(img->bytes.size(), 3u * 2u * pixel_kind_unit_bytes(c.kind));
    }
}

TEST(TextureDecode, RadianceHdrAndSixteenBitPngKeepTheirPrecision) {
    const float hdr_px[] = {0.5f, 1.0f, 2.0f, 4.0f, 0.25f, 8.0f};
    Bytes file;
    stbi_write_hdr_to_func(append, &file, 2, 1, 3, hdr_px);
    auto img = decode_image(file);
    ASSERT_TRUE(img) << img.error().message;
    EXPECT_EQ(img->pixel_kind, TexturePixelKind::RGB32F);
    ASSERT_EQ(img->bytes.size(), sizeof(hdr_px));
    float back[6];
    std::memcpy(back, img->bytes.data(), sizeof(back));
    // Radiance pixels keep three 8-bit mantissas under one exponent set by the largest channel,
    // hence a relative tolerance. In the second pixel 8.0 sets a step of 1/16, so 0.25 is stored
    // as 4 steps.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], hdr_px[i], hdr_px[i] / 64) << i;

    // stb writes 8-bit PNGs only: 2 x 1 grey at 16 bits, made by hand.
    const Bytes png16 = png_16bit_grey({0x1234, 0xFEDC});
    auto grey16 = decode_image(png16);
    ASSERT_TRUE(grey16) << grey16.error().message;
    EXPECT_EQ(grey16->pixel_kind, TexturePixelKind::Luminance16);
    std::uint16_t grey_back[2];
    ASSERT_EQ(grey16->bytes.size(), sizeof(grey_back));
    // Copying into real 16-bit values compares them in host order, so the decoder must have
    // swapped the file's big-endian samples.
    std::memcpy(grey_back, grey16->bytes.data(), sizeof(grey_back));
    EXPECT_EQ(grey_back[0], 0x1234);
    EXPECT_EQ(grey_back[1], 0xFEDC);
}

TEST(TextureDecode, RefusesBrokenAndOversizedImagesBeforeSizingBuffers) {
    // Starts from a valid file so that the width is the one field changed: 0x000186A0 is 100000.
    // The header's checksum is not recomputed, and the expected error is still TooLarge.
    Bytes huge_png = png(2, 2, 4, pattern(2, 2, 4));
    // IHDR width at offset 16, big-endian: declare 100000 x 2.
    huge_png[16] = 0x00, huge_png[17] = 0x01, huge_png[18] = 0x86, huge_png[19] = 0xA0;

    Bytes truncated_webp;
    {
        const Bytes px = pattern(4, 4, 4);
        std::uint8_t* out = nullptr;
        const std::size_t n = WebPEncodeLosslessRGBA(px.data(), 4, 4, 16, &out);
        // Half the file still starts with the WebP signature, so it is recognised first and then
        // fails as Corrupt. The copy must be made before the buffer is freed.
        truncated_webp.assign(out, out + n / 2);
        WebPFree(out);
    }
    struct Case {
        const char* what;
        Bytes bytes;
        TextureError::Kind kind;
    };
    // UnsupportedFormat means that no known signature was found, which includes empty input.
    // Corrupt means that the format was recognised but its contents could not be read.
    const Case cases[] = {
        {"PNG declaring 100000 columns", huge_png, TextureError::Kind::TooLarge},
        {"not an image", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
         TextureError::Kind::UnsupportedFormat},
        {"empty", Bytes{}, TextureError::Kind::UnsupportedFormat},
        {"WebP cut in half", truncated_webp, TextureError::Kind::Corrupt},
        {"WebP header only", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, TextureError::Kind::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tracking covers the load alone and ends before the assertions, whose messages allocate
        // too.
        track(true);
        auto r = load_texture_from_memory(c.bytes);
        track(false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
        // The limit is 1 MiB for any single request; the inputs themselves are far smaller.
        EXPECT_LT(g_largest, std::size_t(1) << 20);
    }
}

TEST(TextureDecode, LoadedTextureCarriesMipsOptionsAndGreenFlip) {
    TextureImportOptions options;
    options.minification_filter = TextureMinificationFilter::Nearest;
    options.magnification_filter = TextureMagnificationFilter::Nearest;
    options.s_wrap_mode = TextureWrapMode::ClampToEdge;
    options.flip_green_channel = true;
    // A Nearest minification filter does not suppress the mip chain: three levels are still
    // expected. Options left unset, such as the T wrap mode, keep their defaults.
    auto t = load_texture_from_memory(png(4, 2, 3, pattern(4, 2, 3)), options);
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->kind(), TextureKind::rectangle(4, 2));
    EXPECT_EQ(t->mip_count(), 3u);  // 4x2, 2x1, 1x1
    EXPECT_EQ(t->data().size(), (8u + 2u + 1u) * 3u);
    EXPECT_EQ(t->minification_filter(), TextureMinificationFilter::Nearest);
    EXPECT_EQ(t->s_wrap_mode(), TextureWrapMode::ClampToEdge);
    EXPECT_EQ(t->t_wrap_mode(), TextureWrapMode::Repeat);
    // Texel 0 is (0, 1, 2): green becomes 254, red and blue stay.
    EXPECT_EQ(t->data()[0], 0);
    // The flip is 255 minus the value, here 255 - 1.
    EXPECT_EQ(t->data()[1], 254);
    EXPECT_EQ(t->data()[2], 2);
}

TEST(TextureDecode, MipLevelsAverageOrPickWithClampedEdges) {
    // 3 x 1 single channel 10, 20, 90: level 1 is 1 x 1. The bilinear
    // average takes texels 0 and 1 (rows clamp onto themselves).
    DecodedImage img{3, 1, TexturePixelKind::Luminance8, {10, 20, 90}};
    // Two samples across and the row repeated give (10 + 20 + 10 + 20) / 4 = 15. The third texel
    // adds nothing to level 1.
    auto box = build_mip_chain(img, MipFilter::Bilinear);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, (Bytes{10, 20, 90, 15}));
    // Nearest copies texel 0 in place of averaging, so level 1 is 10.
    auto nearest = build_mip_chain(img, MipFilter::Nearest);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(*nearest, (Bytes{10, 20, 90, 10}));

    // Float texels average without rounding.
    const float f[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 12.0f};
    DecodedImage hdr{2, 2, TexturePixelKind::RGB32F, Bytes(sizeof(f))};
    std::memcpy(hdr.bytes.data(), f, sizeof(f));
    auto chain = build_mip_chain(hdr, MipFilter::Bilinear);
    ASSERT_TRUE(chain);
    float level1[3];
    // Levels are packed without gaps, so level 1 starts right after the 48 bytes of level 0. Red
    // is (1 + 4 + 7 + 10) / 4 = 5.5 and blue (3 + 6 + 9 + 12) / 4 = 7.5.
    std::memcpy(level1, chain->data() + sizeof(f), sizeof(level1));
    EXPECT_FLOAT_EQ(level1[0], 5.5f);
    EXPECT_FLOAT_EQ(level1[2], 7.5f);

    // Eight bytes is the right size for one DXT1 block, so the refusal is due to the pixel kind:
    // compressed blocks hold no separate texels to filter.
    EXPECT_FALSE(build_mip_chain(DecodedImage{4, 4, TexturePixelKind::DXT1RGB, Bytes(8)}, MipFilter::Bilinear));
}

// ---- loader

TEST(TextureLoader, LoadsImagesWithTheirSideFileOptions) {
    material_test::LoaderHub hub("texture_loader");
    hub.hub().add_loader(std::make_shared<TextureLoader>());
    const Bytes file = png(2, 2, 4, pattern(2, 2, 4));
    hub.write("plain.png", std::string(file.begin(), file.end()));
    // The upper-case extension must find the same loader as the lower-case one.
    hub.write("tuned.PNG", std::string(file.begin(), file.end()));
    // The side file's name is the full image name, extension included, plus .options. Fields it
    // omits keep their defaults, as the Linear magnification check shows.
    hub.write("tuned.PNG.options", "(minification_filter: Nearest, s_wrap_mode: ClampToEdge, mip_filter: Nearest)");
    hub.write("broken.png", "not an image at all");

    auto plain = hub.hub().request<TextureAsset>(hub.path("plain.png"));
    // Loading finishes elsewhere, so data() is read after wait() reports Ok; ASSERT ends the test
    // otherwise.
    ASSERT_EQ(plain.wait(), LoadStateKind::Ok);
    EXPECT_EQ(plain.data()->kind(), TextureKind::rectangle(2, 2));
    EXPECT_EQ(plain.data()->mip_count(), 2u);
    EXPECT_EQ(plain.data()->sampler_properties(), SamplerProperties{});

    auto tuned = hub.hub().request<TextureAsset>(hub.path("tuned.PNG"));
    ASSERT_EQ(tuned.wait(), LoadStateKind::Ok);
    EXPECT_EQ(tuned.data()->minification_filter(), TextureMinificationFilter::Nearest);
    EXPECT_EQ(tuned.data()->s_wrap_mode(), TextureWrapMode::ClampToEdge);
    EXPECT_EQ(tuned.data()->magnification_filter(), TextureMagnificationFilter::Linear);

    auto broken = hub.hub().request<TextureAsset>(hub.path("broken.png"));
    ASSERT_EQ(broken.wait(), LoadStateKind::LoadError);
    // The extension selects the loader, so bad contents surface as a load error with readable
    // text.
    EXPECT_NE(broken.load_error()->text().find("Unable to load texture"), std::string::npos);
}

TEST(TextureLoader, ImportOptionsReadAndWriteAsRon) {
    TextureImportOptions o;
    o.t_wrap_mode = TextureWrapMode::MirroredRepeat;
    o.anisotropy = 4.0f;
    o.flip_green_channel = true;
    const std::string text = ron::encode(o).value();
    auto back = ron::decode<TextureImportOptions>(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->t_wrap_mode, TextureWrapMode::MirroredRepeat);
    EXPECT_EQ(back->anisotropy, 4.0f);
    EXPECT_TRUE(back->flip_green_channel);
    // An unknown enumerator name fails the whole decode and does not fall back to the default wrap
    // mode.
    EXPECT_FALSE(ron::decode<TextureImportOptions>("(s_wrap_mode: Sideways)"));
}

}  // namespace
}  // namespace quarn
