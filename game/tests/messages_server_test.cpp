/*
 * Checks the wire form of the server's messages from several sides: samples go through encode and
 * decode and must come back equal, chosen messages are compared with bytes written out by hand,
 * and damaged bytes must be refused with a given error. The small byte builders rebuild the layout
 * without the encoder, so a change made to encoder and decoder together still shows. Most refusals
 * start from a valid encoding with one byte overwritten at a counted offset. The last test feeds
 * NaN and infinity to values_usable, which judges a message's floats apart from decoding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "game/protocol/messages_server.hpp"
#include "game/protocol/wire.hpp"
#include "game/tests/message_samples.hpp"

namespace game::protocol::messages {
namespace messages_server_test {

using Bytes = std::vector<std::uint8_t>;
using S = ServerMessage;

// A failed encode is recorded as a test failure and yields no bytes, which lets the calling test
// run on to its own comparison.
Bytes encode(const ServerMessage& m) {
    auto out = wire::encode(m);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
    return out ? *out : Bytes{};
}

// Gives an empty string when the bytes decode, so a search for the expected error text fails on
// input that was wrongly accepted.
std::string decode_error(const Bytes& bytes) {
    auto r = wire::decode<ServerMessage>(bytes);
    return r ? std::string() : r.error().message;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Low byte first: u32(49) is 31 00 00 00 in hex. u64 builds on it and puts the low half first.
Bytes u32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
Bytes u64(std::uint64_t v) { return cat({u32(std::uint32_t(v)), u32(std::uint32_t(v >> 32))}); }
Bytes f32(float f) { return u32(std::bit_cast<std::uint32_t>(f)); }

using testing::message_samples::sample_died;
using testing::message_samples::sample_match_state;
using testing::message_samples::sample_player;

TEST(ServerMessages, EveryVariantRoundTripsWithItsTagAndExactSize) {
    auto samples = testing::message_samples::every_server_message();
    std::set<std::size_t> tags;
    for (const auto& m : samples) {
        SCOPED_TRACE(name(m));
        Bytes bytes = encode(m);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes.size(), wire::encoded_size(m));
        // The tag is a little-endian u32 and stays below 51, so its first byte alone holds the
        // index.
        EXPECT_EQ(bytes[0], m.index());
        tags.insert(bytes[0]);
        auto back = wire::decode<ServerMessage>(bytes);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(back->used, bytes.size());
        EXPECT_TRUE(back->value == m);
        EXPECT_TRUE(values_usable(m));
    }
    // Repeated tags collapse in the set, so the count matches only if the samples include each
    // alternative of the variant.
    EXPECT_EQ(tags.size(), std::variant_size_v<ServerMessageBase>);
}

TEST(ServerMessages, ByteLayouts) {
    Bytes died = cat({u32(15), u32(4), u64(77), {1}, u32(5), u32(1), {3, 1}, f32(0), f32(0), f32(1), f32(2.5f),
                      u64(1), u32(6), f32(40.0f), {1}, u32(8)});
    EXPECT_EQ(encode(sample_died()), died);
    // The envelope writes its own tag and number, then the inner message whole, inner tag
    // included.
    EXPECT_EQ(encode(S::Reliable{9, sample_died()}), cat({u32(49), u32(9), died}));

    EXPECT_EQ(encode(S::RoundEnded{Tick{1}, Team::Spectator, RoundEndReason::Draw, 3, 4}),
              cat({u32(24), u64(1), u32(0), u32(4), u32(3), u32(4)}));
    EXPECT_EQ(encode(S::VoiceFrame{PlayerId{2}, VoiceChannel::Team{}, 7, {0xAA}}),
              cat({u32(50), u32(2), u32(0), u32(7), u64(1), {0xAA}}));
    // Spatial puts its three floats between the channel tag and the next field, so the 7 moves
    // from byte 12 to byte 24. An empty list still writes its u64 count.
    EXPECT_EQ(encode(S::VoiceFrame{PlayerId{2}, VoiceChannel::Spatial{{1, 2, 3}}, 7, {}}),
              cat({u32(50), u32(2), u32(1), f32(1), f32(2), f32(3), u32(7), u64(0)}));
    EXPECT_EQ(encode(S::BombCarrierUpdate{}), cat({u32(40), {0, 0}}));

    MatchState ms = sample_match_state();
    EXPECT_EQ(encode(ServerMessage{ms}), cat({u32(22), *wire::encode(ms)}));

    // Every list empty: still the tick, the whole MatchState, the BombState,
    // both option bytes, the inventory and the money.
    S::BaselineSnapshot empty;
    const std::size_t knife_only = 13 + 1 + 1 + 8 + 4 + 1;
    // knife_only is 28 and the whole sum 194 bytes.
    EXPECT_EQ(wire::encoded_size(ServerMessage{empty}), 4 + 8 + 56 + 8 + 8 + 28 + 1 + 1 + knife_only + 4 + 8 * 6);
}

TEST(ServerMessages, DecoderRefusals) {
    auto with = [](const ServerMessage& m, std::size_t offset, std::uint8_t byte) {
        Bytes b = encode(m);
        // at() throws on an offset past the encoding, so a miscounted case fails instead of
        // writing out of bounds.
        b.at(offset) = byte;
        return b;
    };
    S::InventoryUpdate inv{PlayerId{1}, Tick{2}, weapon::WeaponInventory{}, {}};
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    // Offsets include the four tag bytes. The hitbox sits at 21, after the tag, two ids, two
    // floats and a bool: 4 + 8 + 8 + 1.
    Case cases[] = {
        {"tag 51", u32(51), "variant index 0 <= i < 51"},
        {"ready byte 2", with(S::PlayerReady{}, 8, 2), "invalid bool"},
        {"option byte 2", with(S::BombCarrierUpdate{}, 4, 2), "invalid tag"},
        {"Team 3", with(S::RoundEnded{}, 12, 3), "variant index 0 <= i < 3"},
        {"sound 13", with(S::PlayerSound{}, 8, 13), "variant index 0 <= i < 13"},
        {"voice channel 2", with(S::VoiceFrame{}, 8, 2), "variant index 0 <= i < 2"},
        {"kill type 10", with(sample_died(), 21, 10), "variant index 0 <= i < 10"},
        {"hitbox 9", with(S::PlayerDamaged{}, 21, 9), "variant index 0 <= i < 9"},
        {"leave reason 3", with(S::PlayerLeft{}, 8, 3), "variant index 0 <= i < 3"},
        {"money reason 10", with(S::MoneyUpdate{}, 16, 10), "variant index 0 <= i < 10"},
        {"ban reason 10", with(S::BanAnnounce{}, 12, 10), "variant index 0 <= i < 10"},
        {"weapon tag 12", with(ServerMessage{inv}, 16, 12), "variant index 0 <= i < 12"},
        {"cut inside a field", Bytes{38, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0}, "unexpected end of input"},
        {"list count beyond the data", cat({u32(46), u64(1u << 30)}), "unexpected end of input"},
    };
    for (const auto& c : cases) {
        std::string e = decode_error(c.bytes);
        EXPECT_NE(e.find(c.error), std::string::npos) << c.what << ": " << e;
    }

    // Bytes that index tables are taken as they come.
    auto fired = wire::decode<ServerMessage>(encode(S::WeaponFired{PlayerId{1}, 250, {}, {}, 0, 0.0f, 9}));
    ASSERT_TRUE(fired.has_value());
    EXPECT_EQ(std::get<S::WeaponFired>(fired->value).weapon_id, 250);

    Bytes extra = encode(S::HalfTime{true});
    extra.insert(extra.end(), {1, 2, 3});
    auto back = wire::decode<ServerMessage>(extra);
    ASSERT_TRUE(back.has_value());
    // Four tag bytes and one bool. The three bytes behind them are no error; used tells the caller
    // where the message ended.
    EXPECT_EQ(back->used, 5u);

    // A nested envelope decodes, so the client can see and discard it.
    ServerMessage inner = S::Reliable{2, ServerMessage{S::HalfTime{}}};
    auto nested = wire::decode<ServerMessage>(encode(S::Reliable{1, inner}));
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(std::holds_alternative<S::Reliable>(*std::get<S::Reliable>(nested->value).inner));
}

TEST(ServerMessages, NonFiniteFloatsMakeAMessageUnusable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    S::GameState snapshot;
    snapshot.players = {sample_player(1)};
    snapshot.players[0].flash_duration_remaining = inf;
    BombState bomb;
    bomb.timer = nan;
    S::BaselineSnapshot baseline;
    baseline.tunables = {{"gravity", nan}};
    struct Case {
        const char* what;
        ServerMessage m;
    };
    // Each message is given a single non-finite float, placed in turn in a plain field, a list
    // element, a nested struct, a variant's payload and an inner message, so a check that does not
    // descend that far misses it.
    Case cases[] = {
        {"damage", S::PlayerDamaged{PlayerId{1}, PlayerId{2}, nan, 10.0f, false, Hitbox::Chest}},
        {"player record", snapshot},
        {"bomb timer", S::BombStateUpdate{Tick{1}, bomb}},
        {"tunable", baseline},
        {"spatial voice", S::VoiceFrame{PlayerId{1}, VoiceChannel::Spatial{{0, inf, 0}}, 0, {}}},
        {"pane hit point", S::GlassBreak{1, {nan, 0}, {}, 0}},
        {"assist share", S::PlayerDied{PlayerId{1}, Tick{}, std::nullopt, KillType{}, {}, 0, {{PlayerId{2}, inf}}, {}}},
        {"inside an envelope", S::Reliable{1, ServerMessage{S::CvarUpdate{"x", nan}}}},
    };
    for (const auto& c : cases) EXPECT_FALSE(values_usable(c.m)) << c.what;
}

}  // namespace
}  // namespace game::protocol::messages
