/*
 * Checks base64 decoding against a table of accepted and refused texts, and encoding by decoding
 * its output again for inputs of 0 to 69 bytes. Both tests share two option sets, one padded with
 * the standard alphabet and one unpadded with the URL-safe alphabet, so a text that one form
 * accepts can be shown to fail in the other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/util/base64.hpp"

namespace base64_test {

using quarn::Base64Options;
using quarn::Base64Padding;

const Base64Options STANDARD{};
const Base64Options URL_UNPADDED{quarn::BASE64_URL_SAFE_ALPHABET, Base64Padding::None, true};

TEST(Base64, DecodeIsStrictForEachForm) {
    struct Case {
        const char* form;
        const Base64Options* options;
        std::string_view text;
        // Empty when the text must be refused, which is not the same as "", an accepted text of no
        // bytes.
        std::optional<std::string_view> decoded;
    };
    const Case cases[] = {
        {"std", &STANDARD, "QUJD", "ABC"},
        {"std", &STANDARD, "QUI=", "AB"},
        {"std", &STANDARD, "QQ==", "A"},
        {"std", &STANDARD, "", ""},
        {"std", &STANDARD, "+/+/", "\xfb\xff\xbf"},
        {"std", &STANDARD, "QUJ", {}},
        {"std", &STANDARD, "QU=D", {}},
        {"std", &STANDARD, "Q===", {}},
        {"std", &STANDARD, "QUJD\n", {}},
        {"std", &STANDARD, "-_-_", {}},
        {"std", &STANDARD, "QR==", {}},
        {"url", &URL_UNPADDED, "-_-_", "\xfb\xff\xbf"},
        {"url", &URL_UNPADDED, "QUI", "AB"},
        {"url", &URL_UNPADDED, "QQ", "A"},
        {"url", &URL_UNPADDED, "", ""},
        {"url", &URL_UNPADDED, "QUI=", {}},
        {"url", &URL_UNPADDED, "+/+/", {}},
        {"url", &URL_UNPADDED, "QUJDQ", {}},
        {"url", &URL_UNPADDED, "QR", {}},
        {"url", &URL_UNPADDED, "QUJ", {}},
        {"url", &URL_UNPADDED, " QQ", {}},
    };
    for (const Case& c : cases) {
        auto got = quarn::base64_decode(c.text, *c.options);
        if (c.decoded) {
            EXPECT_EQ(*c.decoded, got.value_or("<error>")) << c.form << " " << c.text;
        } else {
            EXPECT_FALSE(got) << c.form << " " << c.text;
        }
    }
    // With the last flag false the unused low bits of the final character are ignored: Q is 16 and
    // R is 17, so 010000 010001 gives 01000001, 'A', and leaves 0001, which the strict forms above
    // refuse.
    const Base64Options lenient{quarn::BASE64_URL_SAFE_ALPHABET, Base64Padding::None, false};
    EXPECT_EQ("A", quarn::base64_decode("QR", lenient).value_or("<error>"));
}

TEST(Base64, EncodeRoundTripsEveryTailLength) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 70; ++n) {
        for (const Base64Options* o : {&STANDARD, &URL_UNPADDED}) {
            const std::string text = quarn::base64_encode(bytes, *o);
            // One byte takes (1 + 2) / 3 * 4 = 4 characters padded and (1 * 4 + 2) / 3 = 2
            // unpadded.
            const std::size_t expected_len =
                o->padding == Base64Padding::Required ? (bytes.size() + 2) / 3 * 4 : (bytes.size() * 4 + 2) / 3;
            EXPECT_EQ(text.size(), expected_len) << n;
            auto back = quarn::base64_decode(text, *o);
            ASSERT_TRUE(back) << n << " " << text;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *back) << n;
        }
        // Grown after both forms are checked, so the first round covers empty input; the cast
        // wraps modulo 256, giving 251, then 32.
        bytes.push_back(std::uint8_t(n * 37 + 251));
    }
    const std::uint8_t abc[] = {'A', 'B'};
    EXPECT_EQ("QUI=", quarn::base64_encode(abc));
    EXPECT_EQ("QUI", quarn::base64_encode(abc, URL_UNPADDED));
}

}  // namespace base64_test
