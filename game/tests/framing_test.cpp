/*
 * Checks the way a message takes into a datagram and back: encoding, a four-byte length prefix in
 * front of a compressed block, then decompression and decoding. Round trips cover small,
 * compressible, repeated and very large inputs, while hand-built datagrams reach the decoder's
 * error paths. The prefix holds the length before compression and acts as an upper bound on the
 * output. Sender and receiver are both held to MAX_DECLARED_LENGTH, which is itself still allowed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "game/protocol/network_socket.hpp"
#include "game/tests/message_samples.hpp"
#include "game/tests/wire_fixtures.hpp"

namespace game::protocol {
namespace framing_test {

using Bytes = std::vector<std::uint8_t>;
using testing::Message;

// Puts the declared length, lowest byte first, in front of a block: 300 becomes 2C 01 00 00. The
// length is not compared with the block, so a case can declare too much or too little on purpose.
// The block is taken by value, which leaves the caller's bytes unchanged.
Bytes with_prefix(std::uint32_t declared, Bytes block) {
    // Prefixed in place: appended to a four-byte vector, g++ 12 takes the
    // copy of the block for a read past the vector's end.
    block.insert(block.begin(), {std::uint8_t(declared), std::uint8_t(declared >> 8), std::uint8_t(declared >> 16),
                                 std::uint8_t(declared >> 24)});
    return block;
}

TEST(Framing, MessagesSurviveFramingAndTheLengthPrefixIsTheEncodedLength) {
    Message leave{testing::Leave{}};
    Message big{testing::sample_everything()};
    // The long run of one letter is what lets the size check at the end of the test hold: well
    // over 3000 encoded bytes have to shrink below 1000.
    std::get<testing::Everything>(big.v).text = std::string(3000, 'z');  // compressible
    for (const Message& m : {leave, big}) {
        auto encoded = wire::encode(m);
        ASSERT_TRUE(encoded.has_value());
        auto framed = NetworkSocket::serialize_message(m);
        ASSERT_TRUE(framed.has_value());
        std::uint32_t prefix;
        // Copied out with memcpy because the byte buffer need not be aligned for a 32-bit read.
        // The value is read in host byte order, so the comparison presumes a little-endian
        // machine.
        std::memcpy(&prefix, framed->data(), 4);
        EXPECT_EQ(prefix, encoded->size());
        EXPECT_EQ(*NetworkSocket::serialize_message(m), *framed) << "framing is deterministic";

        auto plain = NetworkSocket::decompress_wire_bytes(*framed);
        // The error is streamed only when the assertion fails, so error() is not called on a
        // result that holds a value.
        ASSERT_TRUE(plain.has_value()) << plain.error().message;
        EXPECT_EQ(*plain, *encoded);
        auto back = wire::decode<Message>(*plain);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->value, m);
    }
    // A unit variant is its 4-byte tag.
    auto framed = NetworkSocket::serialize_message(leave);
    // This is the low byte of the length prefix, not the tag itself: an encoded length of 4 makes
    // the first framed byte 4.
    EXPECT_EQ((*framed)[0], 4);
    auto big_framed = NetworkSocket::serialize_message(big);
    EXPECT_LT(big_framed->size(), 1000u) << "the body is compressed";
}

// Frames made one after another on a thread each decode on their own: a
// block that repeats the one before it still carries all its bytes.
TEST(Framing, EachFrameDecodesWithoutTheOnesBeforeIt) {
    Bytes text(2000, 0);
    // Since 7919 is odd, the pattern repeats only after 2048 steps, so these 2000 bytes do not
    // complete a cycle. For i = 1 the product shifts down to 989, whose low byte is 221.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = std::uint8_t((i * 7919u) >> 3);
    // The second case equals the first, the third is a tail of it, and the last returns after a
    // tiny block. An encoder that kept its history between calls could refer back to an earlier
    // frame, which the receiver does not have when it decodes one alone.
    const Bytes cases[] = {text, text, Bytes(text.begin() + 100, text.end()), Bytes(3, 'a'), text};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto framed = frame_encoded(cases[i]);
        ASSERT_TRUE(framed.has_value()) << i;
        EXPECT_EQ(*frame_encoded(cases[i]), *framed) << i << ": framing is deterministic";
        auto back = NetworkSocket::decompress_wire_bytes(*framed);
        ASSERT_TRUE(back.has_value()) << i << ": " << back.error().message;
        EXPECT_EQ(*back, cases[i]) << i;
    }
}

TEST(Framing, EncodingErrorsAreInvalidData) {
    testing::Everything e;
    e.poses.push_back(testing::Pose{});
    // Positions are multiplied by 100 on encoding, and infinity stays infinity, so the value fits
    // no integer range. The failure has to come back through serialize_message as an error that
    // names the field.
    e.poses[0].position.z = std::numeric_limits<float>::infinity();
    auto framed = NetworkSocket::serialize_message(Message{e});
    ASSERT_FALSE(framed.has_value());
    EXPECT_EQ(framed.error().kind, NetError::Kind::InvalidData);
    EXPECT_EQ(framed.error().message, "position.z out of quantization range: inf (\u00d7100 \u2192 inf)");
}

TEST(Framing, MalformedDatagramsAreRejectedWithAReason) {
    // A literal-only block "abcd" (token 0x40) decodes to 4 bytes.
    const Bytes abcd{0x40, 'a', 'b', 'c', 'd'};
    // The reason is matched as a part of the message, so wording around it may change without
    // breaking a case.
    struct Case {
        const char* what;
        Bytes datagram;
        std::string reason_part;
    };
    // The high half of a block's first byte counts its literals. So 0x50 announces five where two
    // follow, and 0x14 announces one, 'a', followed by a two-byte offset, low byte first. Offset 0
    // refers to no earlier byte, and offset 5 reaches back before the single byte written so far.
    const Case cases[] = {
        {"no bytes", {}, "expected another byte"},
        {"one byte", {1}, "expected another byte"},
        {"three bytes", {1, 0, 0}, "expected another byte"},
        {"length only", {4, 0, 0, 0}, "expected another byte"},
        {"declared length above the cap", {0xFF, 0xFF, 0xFF, 0xFF, 0x00}, "exceeds the limit"},
        {"one byte above the cap", with_prefix(MAX_DECLARED_LENGTH + 1, abcd), "exceeds the limit"},
        {"declared fewer bytes than the block holds", with_prefix(3, abcd), "output too small"},
        {"literal runs past the input", with_prefix(16, {0x50, 'a', 'b'}), "literal out of bounds"},
        {"match offset zero", with_prefix(64, {0x14, 'a', 0x00, 0x00, 0x00, 'x', 'y', 'z', 'w', 'v'}),
         "offset out of bounds"},
        {"match offset before the start", with_prefix(64, {0x14, 'a', 0x05, 0x00, 0x50, 'x', 'y', 'z', 'w', 'v'}),
         "offset out of bounds"},
        {"input ends in a length extension", with_prefix(300, {0xF0, 0xFF}), "expected another byte"},
        {"input ends in a match offset", with_prefix(64, {0x14, 'a', 0x01}), "expected another byte"},
    };
    for (const auto& c : cases) {
        auto r = NetworkSocket::decompress_wire_bytes(c.datagram);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error().kind, NetError::Kind::InvalidData) << c.what;
        EXPECT_NE(r.error().message.find(c.reason_part), std::string::npos) << c.what << ": " << r.error().message;
    }
}

TEST(Framing, ALongerDeclaredLengthGivesTheShorterOutput) {
    auto r = NetworkSocket::decompress_wire_bytes(with_prefix(100, {0x40, 'a', 'b', 'c', 'd'}));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // Four bytes come out although 100 were declared. Together with the rejected case that
    // declares 3 for the same block, this makes the prefix a limit on the output and not an exact
    // size.
    EXPECT_EQ(*r, (Bytes{'a', 'b', 'c', 'd'}));
    // The exact cap is still accepted.
    r = NetworkSocket::decompress_wire_bytes(with_prefix(MAX_DECLARED_LENGTH, {0x40, 'a', 'b', 'c', 'd'}));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->size(), 4u);
}

TEST(Framing, TheLargestMessagesOfAFullServerFitTheDeclaredLength) {
    // 32 a side, every field at its longest; a default 5v5 takes a fifth.
    const testing::message_samples::FullServer full{64};
    for (const auto& m : {full.game_state(), full.baseline(), full.match_stats()}) {
        auto framed = NetworkSocket::serialize_message(m);
        ASSERT_TRUE(framed.has_value()) << messages::name(m) << ": " << framed.error().message;
        auto plain = NetworkSocket::decompress_wire_bytes(*framed);
        ASSERT_TRUE(plain.has_value()) << messages::name(m) << ": " << plain.error().message;
        auto back = wire::decode<messages::ServerMessage>(*plain);
        ASSERT_TRUE(back.has_value()) << messages::name(m) << ": " << back.error().message;
        // The comparison is exact, so a sample field that lost precision in encoding would fail
        // here as well.
        EXPECT_EQ(back->value, m) << messages::name(m);
    }
}

TEST(Framing, NoMessageLongerThanTheReceiversAcceptIsFramed) {
    // The limit counts bytes before compression. A run of one letter is therefore refused at one
    // byte over, however small its block would be.
    auto longest = frame_encoded(Bytes(MAX_DECLARED_LENGTH, 'x'));
    ASSERT_TRUE(longest.has_value()) << longest.error().message;
    auto back = NetworkSocket::decompress_wire_bytes(*longest);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->size(), MAX_DECLARED_LENGTH);

    auto over = frame_encoded(Bytes(MAX_DECLARED_LENGTH + 1, 'x'));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, NetError::Kind::InvalidData);
    EXPECT_NE(over.error().message.find("exceeds the limit"), std::string::npos) << over.error().message;
}

}  // namespace
}  // namespace game::protocol

