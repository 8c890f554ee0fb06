/*
 * Drives the wire codec from both sides: values are encoded and compared with hand-written bytes
 * or decoded back, and hand-written bytes are decoded to provoke particular errors. Two helpers
 * feed the tests: must_encode turns a value into bytes and reports a failed encoding, decode_error
 * turns bytes into an error text. The table-driven tests attach a label to each row and print it
 * on a mismatch. The later tests pin down limits: smallest sizes, list counts, nesting depth,
 * checks inside records and the quantizer's range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/game_mode.hpp"
#include "game/protocol/wire.hpp"
#include "game/tests/wire_fixtures.hpp"

namespace game::protocol::wire {
namespace wire_test {

using testing::Envelope;
using testing::Everything;
using testing::Leave;
using testing::Message;
using testing::Ping;
using Bytes = std::vector<std::uint8_t>;

// The decoding error's text, or "" when the bytes decode.
template <class T>
std::string decode_error(const Bytes& bytes) {
    auto r = decode<T>(bytes);
    return r ? std::string() : r.error().message;
}

// A failed encoding is recorded without ending the test, and the caller goes on with empty bytes,
// so a later mismatch may only be a consequence of the first failure.
template <class T>
Bytes must_encode(const T& v) {
    auto out = encode(v);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
    return out ? *out : Bytes{};
}

// Three numbers must agree for one value: the bytes written, the size computed by encoded_size and
// the count the decoder says it used. A field handled differently by one of these passes shows up
// here.
TEST(Wire, EveryKindRoundTripsAndTheSizingPassIsExact) {
    Everything e = testing::sample_everything();
    Bytes bytes = must_encode(e);
    EXPECT_EQ(bytes.size(), encoded_size(e));
    auto back = decode<Everything>(bytes);
    // ASSERT leaves the test at once, so the lines below never read a value that is absent; the
    // streamed error() is evaluated only on failure.
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->used, bytes.size());
    EXPECT_EQ(back->value, e);

    // The other variant alternative and the absent option too.
    e.cause = testing::Unit{};
    e.who.reset();
    e.poses.clear();
    bytes = must_encode(e);
    EXPECT_EQ(bytes.size(), encoded_size(e));
    back = decode<Everything>(bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->value, e);
}

TEST(Wire, FloatsPassThroughBitForBit) {
    for (float f : {std::numeric_limits<float>::infinity(), -0.0f, std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::quiet_NaN()}) {
        auto back = decode<float>(must_encode(f));
        ASSERT_TRUE(back.has_value());
        // Compared as bit patterns because == fails for NaN, which is unequal to itself, and would
        // accept 0.0f in place of -0.0f.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back->value), std::bit_cast<std::uint32_t>(f));
    }
}

// Enumerations and variant indices take four bytes, string and list counts eight. A fixed array
// has no count, since its length is part of its type.
TEST(Wire, LayoutIsLittleEndianWithCountsOnlyForStringsAndLists) {
    struct Case {
        const char* what;
        Bytes got;
        Bytes want;
    };
    std::optional<std::uint16_t> absent;
    std::optional<std::uint16_t> present = 0x0102;
    // Worked layout, 27 bytes: the u32 in 4, the string as count 2 in 8 plus 2 characters, the
    // list as count 1 in 8 plus -2 as FE FF, then the array's 3 bytes bare.
    std::tuple<std::uint32_t, std::string, std::vector<std::int16_t>, std::array<std::uint8_t, 3>> mixed{
        0x0A0B0C0D, "hi", {-2}, {7, 8, 9}};
    // In the envelope row, index 3 and the number 5 are followed directly by the inner message's
    // own index 1, with no length or marker between them.
    Case cases[] = {
        {"empty string is 8 zero bytes", must_encode(std::string()), Bytes(8, 0)},
        {"absent option is one zero byte", must_encode(absent), Bytes{0}},
        {"present option", must_encode(present), Bytes{1, 0x02, 0x01}},
        {"Team Blue is u32 index 2", must_encode(Team::Blue), Bytes{2, 0, 0, 0}},
        {"GameMode Casual is 1", must_encode(GameMode::Casual), Bytes{1, 0, 0, 0}},
        {"GameMode Comp is 0", must_encode(GameMode::Comp), Bytes{0, 0, 0, 0}},
        {"PlayerId is its number", must_encode(PlayerId{0x01020304}), Bytes{4, 3, 2, 1}},
        {"bool", must_encode(true), Bytes{1}},
        {"tuple of u32, string, list, fixed array", must_encode(mixed),
         Bytes{0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0, 0, 0, 0, 0, 0, 'h', 'i', 1, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 7, 8, 9}},
        {"unit variant is its index alone", must_encode(Message{Leave{}}), Bytes{1, 0, 0, 0}},
        {"envelope writes the inner message in place", must_encode(Message{Envelope{5, Message{Leave{}}}}),
         Bytes{3, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}},
        {"ping", must_encode(Message{Ping{1, 2}}),
         Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// decode reads one value from the front and reports in used how far it got, here 14 of 17 bytes. A
// caller that wants the whole input consumed has to compare used with the size.
TEST(Wire, TrailingBytesAreIgnored) {
    Bytes bytes = must_encode(Message{Ping{9, 3}});
    const std::size_t exact = bytes.size();
    bytes.insert(bytes.end(), {0xFF, 0xEE, 0xDD});
    auto back = decode<Message>(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->used, exact);
    EXPECT_EQ(back->value, (Message{Ping{9, 3}}));
}

// The cut case holds Ping's index and three of the eight bytes of its first field. Index 4 is the
// first one past the four alternatives, 0 to 3.
TEST(Wire, MalformedInputIsRejected) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error_part;
    };
    // Decoded as Message unless noted; tag 2 is Everything, 0 is Ping.
    const Case cases[] = {
        {"empty input", {}, "unexpected end of input"},
        {"cut inside a field", {0, 0, 0, 0, 1, 2, 3}, "unexpected end of input"},
        {"variant index at the count", {4, 0, 0, 0}, "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {"variant index far beyond", {0xFF, 0xFF, 0xFF, 0xFF},
         "invalid value: integer `4294967295`, expected variant index 0 <= i < 4"},
    };
    for (const auto& c : cases) {
        auto r = decode<Message>(c.bytes);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << c.what << ": " << r.error().message;
    }

    struct Typed {
        const char* what;
        // A plain function pointer hides the decoded type, so rows for different instantiations of
        // decode_error fit in one table.
        std::string (*error_of)(const Bytes&);
        Bytes bytes;
        std::string error_part;
    };
    // The two huge counts must end in an ordinary error rather than an attempt to allocate that
    // many elements. The largest one times 8 bytes would wrap around in 64 bits, so a plain
    // product is no usable bound.
    const Typed typed[] = {
        {"bool byte 2", &decode_error<bool>, {2}, "invalid bool encoding, expected 0 or 1, found 2"},
        {"option tag 2", &decode_error<std::optional<std::uint8_t>>, {2, 0},
         "invalid tag encoding, expected 0 or 1, found 2"},
        {"Team index 3", &decode_error<Team>, {3, 0, 0, 0}, "expected variant index 0 <= i < 3"},
        {"GameMode index 2", &decode_error<GameMode>, {2, 0, 0, 0}, "expected variant index 0 <= i < 2"},
        {"string longer than the input", &decode_error<std::string>, {5, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'},
         "unexpected end of input"},
        {"string with a lone continuation byte", &decode_error<std::string>, {2, 0, 0, 0, 0, 0, 0, 0, 'a', 0x80},
         "invalid UTF-8"},
        {"string with an overlong slash", &decode_error<std::string>, {2, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xAF},
         "invalid UTF-8"},
        {"string with a surrogate", &decode_error<std::string>, {3, 0, 0, 0, 0, 0, 0, 0, 0xED, 0xA0, 0x80},
         "invalid UTF-8"},
        {"string with a lone continuation byte among ASCII ones", &decode_error<std::string>,
         {10, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 0x80, 'd', 'e', 'f', 'g', 'h', 'i'}, "invalid UTF-8"},
        {"huge list count is not trusted", &decode_error<std::vector<std::string>>,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0}, "unexpected end of input"},
        {"huge number count is not trusted", &decode_error<std::vector<std::uint64_t>>,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, "unexpected end of input"},
    };
    for (const auto& c : typed) {
        std::string error = c.error_of(c.bytes);
        // decode_error gives an empty text for bytes that decode, and no expected part is found in
        // that, so input accepted by mistake fails here too.
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": '" << error << "'";
    }
}

// These minimums are lower bounds for any value of the type: strings and lists count as empty,
// options as absent. For example, the pair needs 4 bytes for the PlayerId and 8 for the string's
// count, together 12.
TEST(Wire, SmallestEncodedSizeOfEveryKind) {
    struct Case {
        const char* what;
        std::size_t got;
        std::size_t want;
    };
    // A Message can hold an Envelope that holds a Message again, so the boxed one adds nothing to
    // the sum; otherwise the size would depend on itself.
    const Case cases[] = {
        {"bool", MinSizer::of<bool>(), 1},
        {"u64", MinSizer::of<std::uint64_t>(), 8},
        {"string", MinSizer::of<std::string>(), 8},
        {"list of records", MinSizer::of<std::vector<testing::Pose>>(), 8},
        {"optional record", MinSizer::of<std::optional<testing::Pose>>(), 1},
        {"fixed array", MinSizer::of<std::array<std::uint16_t, 3>>(), 6},
        {"enumeration", MinSizer::of<testing::Colour>(), 4},
        {"variant: its tag and the smallest alternative", MinSizer::of<testing::Cause>(), 4},
        {"pair", MinSizer::of<std::pair<PlayerId, std::string>>(), 12},
        {"quantized record", MinSizer::of<testing::Pose>(), 24},
        {"envelope: the boxed message counts nothing", MinSizer::of<Envelope>(), 4},
        {"every kind, all empty", MinSizer::of<Everything>(), encoded_size(Everything{})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Wire, AListCountTheBytesLeftCannotHoldFailsBeforeItsFirstElement) {
    // Two poses take at least 48 bytes; with 47 left the count alone fails.
    Bytes two{2, 0, 0, 0, 0, 0, 0, 0};
    // Eight bytes of count plus 47 zero bytes: 2 * 24 = 48 is one more than what is left after
    // offset 8.
    two.resize(8 + 47, 0);
    EXPECT_EQ(decode_error<std::vector<testing::Pose>>(two),
              "unexpected end of input: a list of 2 elements of at least 24 bytes at offset 8, 47 bytes left");
    // With 48 both decode, and the list reserved exactly its count.
    two.resize(8 + 48, 0);
    auto back = decode<std::vector<testing::Pose>>(two);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->value.size(), 2u);
    EXPECT_EQ(back->value.capacity(), 2u);
}

// Covers sequences of one to four bytes, up to U+10FFFF, the last scalar value. The longer text
// mixes runs of ASCII with multi-byte characters, so both kinds are checked within one string.
TEST(Wire, ValidUtf8IsAccepted) {
    for (std::string s : {"", "plain", "\u00e9", "\u20ac\u2603", "\U0001F600", "\U0010FFFF",
                          "a name of ASCII \u00e9 then more ASCII \U0001F600"}) {
        auto back = decode<std::string>(must_encode(s));
        ASSERT_TRUE(back.has_value()) << s;
        EXPECT_EQ(back->value, s);
    }
}

TEST(Wire, EnvelopesNestOnlyToABoundedDepth) {
    // Two levels decode (the receiver decides that a nested envelope is
    // invalid); a deep chain is refused without deep recursion.
    Message twice{Envelope{1, Message{Envelope{2, Message{Ping{3, 4}}}}}};
    auto back = decode<Message>(must_encode(twice));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value, twice);

    // Each round adds one envelope of 8 bytes, index 3 and the number 0, giving 800000 bytes for
    // 100000 levels.
    Bytes deep;
    for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {3, 0, 0, 0, 0, 0, 0, 0});
    // A Leave closes the chain, so the input is complete and the depth is the only ground for
    // refusing it.
    deep.insert(deep.end(), {1, 0, 0, 0});
    auto r = decode<Message>(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("nesting"), std::string::npos) << r.error().message;
}

// A record with a check of its own, like a weapon's type tag.
struct Tagged {
    std::uint8_t kind = 0;
    template <class W>
    void walk(W& w) {
        w(kind);
        // The check exists only for a walker that reads; other walkers need no fail member, and
        // encoding a kind above 11 is not stopped here.
        if constexpr (W::reading) {
            if (kind > 11) w.fail("weapon type tag out of range");
        }
    }
};

TEST(Wire, RecordChecksFailTheDecode) {
    EXPECT_TRUE(decode<Tagged>(Bytes{11}).has_value());
    // Count 2, then kinds 1 and 12: the first element passes and the second fails, which fails the
    // whole list. The record's own message comes out unchanged.
    auto r = decode<std::vector<Tagged>>(Bytes{2, 0, 0, 0, 0, 0, 0, 0, 1, 12});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "weapon type tag out of range");
}

// 400 * 100 = 40000 lies outside the quantized range. The bad pose is the last in its list, yet
// encode returns an error and no partial bytes, and the message names the field.
TEST(Wire, QuantizerErrorFailsTheWholeEncoding) {
    Everything e = testing::sample_everything();
    e.poses.push_back(testing::Pose{});
    e.poses.back().velocity.y = 400.0f;
    auto r = encode(e);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "velocity.y out of quantization range: 400 (\u00d7100 \u2192 40000)");
}

}  // namespace
}  // namespace game::protocol::wire
