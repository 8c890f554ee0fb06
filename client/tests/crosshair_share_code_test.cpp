// Share codes: the exact text of two presets, what the decoder refuses, and
// that no input, however mangled, takes it down.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "client/core/game_new.hpp"
#include "client/ui/crosshair_presets.hpp"
#include "client/ui/crosshair_share_code.hpp"
#include "foundation/util/base64.hpp"

namespace crosshair_share_code_test {

using client::crosshair::decode_share_code;
using client::crosshair::encode_share_code;

// Pins share codes to exact text and then probes the decoder with altered records, altered text
// and random bytes. A code is the prefix "TX1-" followed by a 67-byte record in URL-safe base64
// without padding. Some cases edit the record and encode it again, so they pass the base64 stage
// and reach the checks on fields and length; others damage the text itself. Codes already shared
// depend on this layout, so a change that breaks the two constants also breaks those.
constexpr std::string_view CLASSIC =
    "TX1-APD__wEAAIA_AQABAAAAAKBAAAAAQAAAQEAAAABAAACAQQAAwD8AAAAAAAAgQQAAgD4B_____wAAAEAAAAAAAAAAAA";
// Its body contains a "-", which the other code's body lacks, so the plus-for-minus case starts
// from this one.
constexpr std::string_view YELLOW =
    "TX1-_-YA5gEAAIA_AQABAAAAAOBAAAAAQAAAgEAAAABAAACAQQAAwD8DAAAAAABAQZqZmT4B_____wAAAEAAAAAAAAAAAA";

// Decodes the body of CLASSIC, lets edit change its bytes or length, and encodes the result.
// Offsets used by callers count from the start of the record, without the prefix.
std::string with_record(void (*edit)(std::string&)) {
    std::string record = *quarn::base64_decode(
        CLASSIC.substr(4), {quarn::BASE64_URL_SAFE_ALPHABET, quarn::Base64Padding::None, true});
    edit(record);
    // Taken after the edit, because a change of length may move the string's buffer.
    const auto* p = reinterpret_cast<const std::uint8_t*>(record.data());
    return "TX1-" + quarn::base64_encode({p, record.size()},
                                        {quarn::BASE64_URL_SAFE_ALPHABET, quarn::Base64Padding::None, true});
}

TEST(CrosshairShareCode, GoldenCodesAndRoundTrips) {
    EXPECT_EQ(encode_share_code(client::crosshair::preset_classic_green()), CLASSIC);
    EXPECT_EQ(encode_share_code(client::crosshair::preset_dynamic_yellow()), YELLOW);
    EXPECT_EQ(decode_share_code(CLASSIC), client::crosshair::preset_classic_green());
    EXPECT_EQ(decode_share_code(YELLOW), client::crosshair::preset_dynamic_yellow());
    for (const auto& p : client::game_new::crosshair_presets()) {
        const std::string code = encode_share_code(p.make());
        // 67 bytes are 22 groups of three and one byte over: 22 * 4 + 2 = 90 symbols, plus 4 for
        // the prefix.
        EXPECT_EQ(code.size(), 94u) << p.display_name;
        const auto back = decode_share_code(code);
        ASSERT_TRUE(back) << p.display_name;
        EXPECT_EQ(encode_share_code(*back), code) << p.display_name;
        EXPECT_EQ(*back, p.make()) << p.display_name;
    }
    // Taken as stored: no clamping.
    const auto big = decode_share_code(with_record([](std::string& r) {
        // arm_length occupies the four bytes from offset 14. The editor would pull such a value
        // back to 30; the decoder keeps it.
        const float v = 1000.0f;
        std::memcpy(r.data() + 14, &v, 4);
    }));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->arm_length, 1000.0f);
}

TEST(CrosshairShareCode, WhatDecodesAndWhatDoesNot) {
    const std::string classic(CLASSIC);
    std::string yellow_plus(YELLOW);
    // The search starts at 4 to pass over the hyphen of the prefix, which would otherwise be the
    // one replaced.
    yellow_plus[yellow_plus.find('-', 4)] = '+';
    std::string slash = classic;
    slash[slash.find('_')] = '/';
    std::string spaced = classic;
    spaced.insert(40, " ");
    struct Case {
        const char* what;
        std::string text;
        bool decodes;
    };
    // At least 67 bytes are needed and further ones are ignored, so 66 fail and 70 pass. An added
    // "A" completes a 68th byte; "B" in its place sets a bit that belongs to no byte and is
    // refused. Modes run up to 3, and an outline byte of 2 is refused.
    const Case cases[] = {
        {"one more symbol: a 68th byte, ignored", classic + "A", true},
        {"a lone final symbol", classic + "AAA", false},
        {"non-zero unused bits", classic + "B", false},
        {"plus for minus", yellow_plus, false},
        {"lower-case prefix", "tx1-" + classic.substr(4), false},
        {"padding", classic + "==", false},
        {"slash for underscore", slash, false},
        {"space inside", spaced, false},
        {"space around", " " + classic + "\n", false},
        {"standard alphabet",
         "TX1-" + quarn::base64_encode(std::span<const std::uint8_t>(
                      reinterpret_cast<const std::uint8_t*>(
                          quarn::base64_decode(classic.substr(4),
                                               {quarn::BASE64_URL_SAFE_ALPHABET, quarn::Base64Padding::None, true})
                              ->data()),
                      67)),
         false},
        {"prefix only", "TX1-", false},
        {"too short to hold a prefix", "TX1", false},
        {"outline byte 2", with_record([](std::string& r) { r[4] = 2; }), false},
        {"mode 4", with_record([](std::string& r) { r[38] = 4; }), false},
        {"mode 3", with_record([](std::string& r) { r[38] = 3; }), true},
        {"66 bytes", with_record([](std::string& r) { r.pop_back(); }), false},
        {"70 bytes", with_record([](std::string& r) { r += "xyz"; }), true},
        {"NaN gap", with_record([](std::string& r) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             std::memcpy(r.data() + 22, &nan, 4);
         }),
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_share_code(c.text).has_value(), c.decodes) << c.what;
    // The extra byte must also leave the decoded style unchanged, not merely be accepted.
    EXPECT_EQ(decode_share_code(classic + "A"), client::crosshair::preset_classic_green());
}

TEST(CrosshairShareCode, RandomAndMutatedTextNeverCrashes) {
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+/= \n";
    for (int i = 0; i < 4000; ++i) {
        std::string text(CLASSIC);
        const int edits = 1 + int(rng() % 6);
        for (int k = 0; k < edits; ++k) {
            switch (rng() % 4) {
                case 0: text[rng() % text.size()] = alphabet[rng() % alphabet.size()]; break;
                case 1: text.insert(text.begin() + long(rng() % text.size()), char(rng())); break;
                case 2:
                    // Never shrinks the text below 5 characters, which keeps the modulus size - 4
                    // in the last case at 1 or more.
                    if (text.size() > 5) text.erase(rng() % text.size(), 1);
                    break;
                case 3: text[4 + rng() % (text.size() - 4)] = char(rng()); break;
            }
        }
        // Whatever still decodes after the edits must come through encoding and decoding
        // unchanged.
        if (auto c = decode_share_code(text)) {
            EXPECT_EQ(decode_share_code(encode_share_code(*c)), c);
        }
        std::string noise(rng() % 120, '\0');
        for (char& ch : noise) ch = char(rng());
        // Gives about half of the noise a valid prefix, so that it gets as far as the base64
        // decoding.
        if (rng() % 2) noise.insert(0, "TX1-");
        (void)decode_share_code(noise);
    }
}

}  // namespace crosshair_share_code_test
