/*
 * Checks the client half of the protocol: what bytes a message becomes, which bytes the decoder
 * turns down and which values it lets through for a later check. Samples go through wire::encode
 * and back through wire::decode, and are compared as whole values. Two stages are kept apart
 * throughout: decoding rejects malformed bytes, while values_usable judges a decoded message for
 * NaN and infinity. Many expectations use fixed byte offsets, so a change to field order or width
 * shows up here as a failure. The last test covers the build id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "game/protocol/build_id.hpp"
#include "game/protocol/messages_client.hpp"
#include "game/protocol/wire.hpp"
#include "game/tests/message_samples.hpp"

namespace game::protocol::messages {
namespace messages_client_test {

using Bytes = std::vector<std::uint8_t>;
using M = ClientMessage;

// A failed encode marks the test as failed and gives empty bytes, so the caller goes on without
// reading a missing result.
Bytes encode(const ClientMessage& m) {
    auto out = wire::encode(m);
    EXPECT_TRUE(out.has_value());
    return out ? *out : Bytes{};
}

// An empty string means the bytes decoded, so comparing with "" asks whether there was any error
// at all.
std::string decode_error(const Bytes& bytes) {
    auto r = wire::decode<ClientMessage>(bytes);
    return r ? std::string() : r.error().message;
}

using testing::message_samples::sample_frame;
using testing::message_samples::sample_shot;

TEST(ClientMessages, EveryVariantRoundTripsWithItsTagAndExactSize) {
    auto samples = testing::message_samples::every_client_message();
    std::set<std::size_t> tags;
    for (const auto& m : samples) {
        SCOPED_TRACE(name(m));
        Bytes bytes = encode(m);
        // Must stop the test when it fails, because the tag below is read from the first four
        // bytes.
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes.size(), wire::encoded_size(m));
        // The tag is the variant index with its lowest byte first: a Ping starts 0x13, 0, 0, 0,
        // which is 19.
        std::uint32_t tag = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
        EXPECT_EQ(tag, m.index());
        tags.insert(tag);
        auto back = wire::decode<ClientMessage>(bytes);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(back->used, bytes.size());
        EXPECT_TRUE(back->value == m);
        EXPECT_TRUE(values_usable(m));
    }
    // The set drops repeats, so this holds only if the samples reach all alternatives; two samples
    // of one kind cannot make up for a missing one.
    EXPECT_EQ(tags.size(), std::variant_size_v<ClientMessageBase>);
}

TEST(ClientMessages, ByteLayouts) {
    InputFrame plain;
    InputFrame both = sample_frame();
    struct Case {
        const char* what;
        Bytes got;
        Bytes want;
    };
    // Strings and lists carry an 8-byte count and an optional one presence byte, so an empty batch
    // is 4 + 8 + 1 = 13 bytes. Player 258 is 0x102 and is written 2, 1, 0, 0.
    Case cases[] = {
        {"Disconnect", encode(M::Disconnect{}), {1, 0, 0, 0}},
        {"Ping", encode(M::Ping{1, 2}), {0x13, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0}},
        {"Reliable Disconnect", encode(M::Reliable{5, ClientMessage{M::Disconnect{}}}),
         {0x1C, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}},
        {"empty InputBatch", encode(M::InputBatch{}), {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"FollowPlayer", *wire::encode(SpectateTarget{SpectateTarget::FollowPlayer{PlayerId{258}}}),
         {0, 0, 0, 0, 2, 1, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // The plain frame has one absence byte for each shot. Filling both adds 38 bytes twice: 36 +
    // 76 = 112.
    EXPECT_EQ(wire::encoded_size(plain), 36u);
    EXPECT_EQ(wire::encoded_size(both), 112u);
    EXPECT_EQ(wire::encoded_size(*both.shot), 38u);
    // The eight inputs lead in declaration order, one byte each.
    Bytes frame = *wire::encode(both);
    // The ones belong to forward, crouch, walk and fire, the four flags the sample frame sets.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), (Bytes{1, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(frame[32], 1);  // shot present
}

// A frame may say fire without a shot, or carry a shot without fire; the codec must give back both
// as sent and not derive one from the other.
TEST(ClientMessages, FireAndShotAreNotTiedTogether) {
    InputFrame fire_only;
    fire_only.fire = true;
    InputFrame shot_only;
    shot_only.shot = sample_shot(0);
    for (const auto& f : {fire_only, shot_only}) {
        ClientMessage m = M::InputBatch{{f}, std::nullopt};
        auto back = wire::decode<ClientMessage>(encode(m));
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(back->value == m);
    }
}

TEST(ClientMessages, DecoderRefusesOutOfRangeValues) {
    // Starts from a valid encoding and changes one byte, so the error can come from that byte
    // alone. at() throws if the offset lies outside the message.
    auto with = [](ClientMessage m, std::size_t offset, std::uint8_t byte) {
        Bytes b = encode(m);
        b.at(offset) = byte;
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;  // a piece of the error text
    };
    // Offsets are sums of what comes before the field. For the team in Connect it is 4 for the
    // tag, 8 for the name's length and 1 for "a", so 13. In a batch the first frame starts at 12,
    // after tag and count, and its shot marker is 32 bytes further on. Chat text also starts at
    // 12, and changing its length from 2 to 200 at offset 4 makes it run past the end.
    Case cases[] = {
        {"tag 29", {29, 0, 0, 0}, "variant index 0 <= i < 29"},
        {"tag cut short", {1, 0, 0}, "unexpected end of input"},
        {"preferred_team 3", with(M::Connect{"a", Team::Red, "", "", "", false}, 4 + 9, 3),
         "variant index 0 <= i < 3"},
        {"ChangeTeam 3", with(M::ChangeTeam{}, 4, 3), "variant index 0 <= i < 3"},
        {"report reason 2", with(M::ReportPlayer{}, 8, 2), "variant index 0 <= i < 2"},
        {"sound 13", with(M::PlaySound{}, 4, 13), "variant index 0 <= i < 13"},
        {"spectate target 2", with(M::InputBatch{{}, SpectateTarget{}}, 13, 2), "variant index 0 <= i < 2"},
        {"observer byte 2", with(M::Connect{}, 4 + 8 + 4 + 8 + 8 + 8, 2), "invalid bool"},
        {"input bool 2", with(M::InputBatch{{InputFrame{}}, std::nullopt}, 12 + 3, 2), "invalid bool"},
        {"shot tag 2", with(M::InputBatch{{InputFrame{}}, std::nullopt}, 12 + 32, 2), "invalid tag"},
        {"spectate tag 2", with(M::InputBatch{}, 12, 2), "invalid tag"},
        {"chat not UTF-8", with(M::Chat{"ab", false}, 12, 0xFF), "UTF-8"},
        {"string past the end", with(M::Chat{"ab", false}, 4, 200), "unexpected end of input"},
        {"Ping cut short", Bytes{0x13, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}, "unexpected end of input"},
    };
    for (const auto& c : cases) {
        std::string e = decode_error(c.bytes);
        EXPECT_NE(e.find(c.error), std::string::npos) << c.what << ": " << e;
    }

    // Bytes that index a table are taken as they come; the handler checks them.
    auto grenade = wire::decode<ClientMessage>(encode(M::ThrowGrenade{200, 0.5f, 1, 9}));
    // Must hold before std::get below reads the value.
    ASSERT_TRUE(grenade.has_value());
    EXPECT_EQ(std::get<M::ThrowGrenade>(grenade->value).grenade_type, 200);
}

TEST(ClientMessages, NestedReliableDecodesSoTheServerCanRefuseIt) {
    ClientMessage nested = M::Reliable{1, ClientMessage{M::Reliable{2, ClientMessage{M::Ping{3, 4}}}}};
    Bytes bytes = encode(nested);
    bytes.push_back(0xEE);  // trailing bytes are ignored
    auto back = wire::decode<ClientMessage>(bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // The count of bytes used leaves out the extra one, which is how a caller can tell where the
    // message ended.
    EXPECT_EQ(back->used, bytes.size() - 1);
    const auto& outer = std::get<M::Reliable>(back->value);
    ASSERT_TRUE(std::holds_alternative<M::Reliable>(*outer.inner));
    EXPECT_EQ(std::get<M::Reliable>(*outer.inner).seq, 2u);

    // A hostile chain of envelopes ends in an error, not a stack overflow.
    Bytes chain;
    // Each round adds the envelope's tag, 28, and a sequence number of 0, so each envelope opens
    // another one inside it, 100000 deep. Any error text will do; what matters is that decoding
    // returns.
    for (int i = 0; i < 100000; ++i) chain.insert(chain.end(), {0x1C, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_NE(decode_error(chain), "");
}

TEST(ClientMessages, NonFiniteFloatsMakeAMessageUnusable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The edited frame comes second, after a default one, so a check that looked at the first
    // frame alone would miss it. The sample has both shots, which the edits below reach into.
    auto batch_with = [](auto edit) {
        InputFrame f = sample_frame();
        edit(f);
        return ClientMessage{M::InputBatch{{InputFrame{}, f}, std::nullopt}};
    };
    struct Case {
        const char* what;
        ClientMessage m;
    };
    Case cases[] = {
        {"yaw", batch_with([&](InputFrame& f) { f.yaw = nan; })},
        {"pitch", batch_with([&](InputFrame& f) { f.pitch = -inf; })},
        {"mouse", batch_with([&](InputFrame& f) { f.mouse_dy = inf; })},
        {"shot origin", batch_with([&](InputFrame& f) { f.shot->origin.y = nan; })},
        {"offhand direction", batch_with([&](InputFrame& f) { f.offhand_shot->direction.z = inf; })},
        {"rewind tick", batch_with([&](InputFrame& f) { f.shot->rewind_to_server_tick = std::nan(""); })},
        {"free-roam camera",
         M::InputBatch{{}, SpectateTarget{SpectateTarget::FreeRoam{{0.0f, nan, 0.0f}}}}},
        {"throw strength", M::ThrowGrenade{7, nan, 1, 0}},
        {"cvar value", M::SetCvar{"gravity", inf}},
        {"inside an envelope", M::Reliable{1, ClientMessage{M::SetCvar{"gravity", nan}}}},
    };
    // The judgement has to be the same before and after the trip, since the receiver makes it on
    // the decoded message.
    for (const auto& c : cases) {
        EXPECT_FALSE(values_usable(c.m)) << c.what;
        // The wire carries them unchanged; refusing is the receiver's step.
        auto back = wire::decode<ClientMessage>(encode(c.m));
        ASSERT_TRUE(back.has_value()) << c.what;
        EXPECT_FALSE(values_usable(back->value)) << c.what;
    }
}

TEST(BuildId, IsTwelveLowerCaseHexCharactersAndNamesBothSidesOnMismatch) {
    std::string_view id = build_id();
    ASSERT_EQ(id.size(), 12u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    // The server's id comes first and the client's second; swapping the arguments would tell
    // players they have the server's version.
    EXPECT_EQ(version_mismatch_reason("4bfe9b582766", "000000000000"),
              "Version mismatch: server 4bfe9b582766, you have 000000000000. Please download the new version.");
}

}  // namespace
}  // namespace game::protocol::messages
