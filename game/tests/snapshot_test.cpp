/*
 * Pins down the byte format of the snapshot records and enumerations: sizes, offsets, index
 * numbers and what the codec refuses. The helpers wrap wire::encode and wire::decode; encode and
 * round_trip record a test failure when the codec reports an error, while encode_error hands the
 * message back for tests that expect one. Tests compare raw bytes or the value after a round trip.
 * The expected bytes are little-endian, with four-byte enumeration indices, one-byte option flags
 * and eight-byte lengths, and the fixed offsets follow from that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "game/protocol/snapshot.hpp"
#include "game/protocol/wire.hpp"

namespace game::protocol::messages {
namespace snapshot_test {

using Bytes = std::vector<std::uint8_t>;
const glm::quat IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);

// On failure the caller gets empty Bytes and carries on, so a test that indexes the result has to
// know first that encoding works.
template <class T>
Bytes encode(const T& v) {
    auto out = wire::encode(v);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
    return out ? *out : Bytes{};
}

// An empty string means success, which lets refusals be tested without recording a failure.
template <class T>
std::string encode_error(const T& v) {
    auto out = wire::encode(v);
    return out ? std::string() : out.error().message;
}

template <class T>
T round_trip(const T& v) {
    auto back = wire::decode<T>(encode(v));
    EXPECT_TRUE(back.has_value()) << (back ? "" : back.error().message);
    return back ? back->value : T{};
}

// The quantized values are exact steps, such as 1.25 in hundredths and 12.5 in tenths, so a round
// trip can be compared for equality. money and died_this_round keep their defaults because they
// are not sent.
NetworkPlayer sample_player() {
    NetworkPlayer p;
    p.id = PlayerId{7};
    p.name = "Ann";
    p.team = Team::Blue;
    p.position = {1.25f, -2.5f, 100.0f};
    p.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    p.velocity = {3.0f, 0.0f, -1.5f};
    p.intent_x = -1;
    p.intent_z = 1;
    p.health = 73.5f;
    p.is_alive = true;
    p.is_crouching = true;
    p.is_grounded = true;
    p.current_weapon = 5;
    p.ammo = 29;
    p.reserve = 90;
    p.offhand_weapon = 255;
    p.offhand_drawn = true;
    p.offhand_ammo = 7;
    p.offhand_reserve = 14;
    p.kills = 12;
    p.deaths = 3;
    p.assists = 4;
    p.flash_assists = 2;
    p.team_flashes = 1;
    p.enemies_flashed = 9;
    p.score = 12.5f;
    p.acked_client_tick = Tick{123456};
    p.ping_ms = 48;
    p.ranks.comp.rank = 3;
    p.ranks.casual.total = 100;
    p.last_killer_id = PlayerId{2};
    p.last_kill_type = KillType::Weapon{6, true};
    p.reload_end_tick = Tick{1};
    p.throw_end_tick = Tick{2};
    p.knife_attack_end_tick = Tick{3};
    p.hit_react_end_tick = Tick{4};
    p.flash_peak = 0.75f;
    p.flash_duration_remaining = 1.5f;
    p.tinnitus_level = 0.25f;
    return p;
}

TEST(Snapshot, NetworkPlayerLeavesTheInMemoryFieldsOffTheWire) {
    NetworkPlayer p = sample_player();
    // Values the quantizers represent exactly survive unchanged.
    EXPECT_EQ(round_trip(p), p);

    p.money = 900;
    p.died_this_round = true;
    NetworkPlayer back = round_trip(p);
    EXPECT_EQ(back.money, 0u);
    EXPECT_FALSE(back.died_this_round);
    // With the two unsent fields put back, one comparison covers the rest of the struct.
    back.money = 900;
    back.died_this_round = true;
    EXPECT_EQ(back, p);

    // 38 fields: a 3-letter name, no last killer and an Unknown kill type.
    NetworkPlayer plain;
    plain.name = "Bob";
    plain.money = 900;
    plain.died_this_round = true;
    EXPECT_EQ(encode(plain).size(), 150u);
    EXPECT_EQ(wire::encoded_size(plain), 150u);

    // Score is rounded to tenths, position and velocity to hundredths: 12.34 becomes 12.3, 0.016
    // becomes 0.02 and -0.005 becomes -0.01. The rotation is packed into 4 bytes, hence a
    // tolerance instead of equality.
    p.score = 12.34f;
    p.position = {1.234f, -0.005f, 0.0f};
    p.velocity = {0.016f, 0.0f, 0.0f};
    p.rotation = glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f));
    back = round_trip(p);
    EXPECT_EQ(back.score, 12.3f);
    EXPECT_EQ(back.position, WorldPos(1.23f, -0.01f, 0.0f));
    EXPECT_EQ(back.velocity.x, 0.02f);
    EXPECT_NEAR(back.rotation.w, p.rotation.w, 2e-3f);
    EXPECT_NEAR(back.rotation.y, p.rotation.y, 2e-3f);
}

TEST(Snapshot, QuantizerRangesFailTheEncoding) {
    struct Case {
        const char* what;
        float score;
        float vel;
        std::string error;  // "" when it encodes
        std::int16_t score_wire;
    };
    // Score travels as tenths in a signed 16-bit integer, so 3276.7 is 32767 and 3276.8 would need
    // 32768. Velocity travels in hundredths and its range ends at 327.66, or 32766, so 327.67 is
    // refused.
    Case cases[] = {
        {"lowest score", -3276.7f, 0.0f, "", -32767},
        {"highest score", 3276.7f, 0.0f, "", 32767},
        {"score too large", 3276.8f, 0.0f, "score out of quantization range: ", 0},
        {"score NaN", NAN, 0.0f, "score out of quantization range: ", 0},
        {"fastest velocity", 0.0f, 327.66f, "", 0},
        {"velocity 327.67", 0.0f, 327.67f, "velocity.x out of quantization range: ", 0},
        {"velocity 400", 0.0f, 400.0f, "velocity.x out of quantization range: ", 0},
    };
    // With an empty name the score (field 26) sits at offset 70, velocity.x at 32.
    constexpr std::size_t SCORE_AT = 4 + 8 + 4 + 12 + 4 + 6 + 2 + 4 + 3 + 1 + 2 + 2 + 1 + 1 + 2 + 2 + 4 + 4 + 4;
    for (const auto& c : cases) {
        NetworkPlayer p;
        p.score = c.score;
        p.velocity = {c.vel, 0.0f, 0.0f};
        // Asking for the error first keeps the refused rows away from encode, which would count
        // them as failures.
        std::string e = encode_error(p);
        if (c.error.empty()) {
            ASSERT_EQ(e, "") << c.what;
            Bytes b = encode(p);
            std::int16_t s;
            std::memcpy(&s, b.data() + SCORE_AT, 2);
            EXPECT_EQ(s, c.score_wire) << c.what;
            if (c.vel != 0.0f) {
                // Low byte first. velocity.x follows id, name length, team, position and rotation:
                // 4 + 8 + 4 + 12 + 4 = 32.
                EXPECT_EQ(b[32] | b[33] << 8, 32766) << c.what;
            }
        } else {
            EXPECT_EQ(e.substr(0, c.error.size()), c.error) << c.what << ": " << e;
        }
    }
}

TEST(Snapshot, RecordLayouts) {
    MatchState m;
    m.round_state = RoundState::Playing;
    m.mode = GameMode::Casual;
    Bytes ms = encode(m);
    // Adds up to 56, the length of the MatchState buffers in DecoderRefusals.
    EXPECT_EQ(ms.size(), 4u * 8 + 1 + 1 + 1 + 4 * 2 + 4 + 4 + 1 + 4);
    EXPECT_EQ(ms[0], 2);
    EXPECT_EQ(ms[33], 0);  // no attacker: option byte 0 and nothing else
    m.round_attacker_team = Team::Blue;
    // A present option keeps its one byte and adds the four-byte team index.
    EXPECT_EQ(encode(m).size(), ms.size() + 4);
    EXPECT_EQ(round_trip(m), m);

    BombState nothing;
    Bytes bomb = encode(nothing);
    EXPECT_EQ(bomb, Bytes(28, 0));  // planted, 3 floats, option, 3 floats, 2 options

    FireZoneBaseline fire{PlayerId{5}, {}, 2.0f};
    // The id takes 4 bytes, the empty tile list an 8-byte count of zero, and 2.0f ends in 0x40
    // because its low bytes come first.
    EXPECT_EQ(encode(fire), (Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}));
    fire.tiles = {{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(round_trip(fire), fire);

    PosFrame empty{Tick{9}, {}};
    EXPECT_EQ(encode(empty), (Bytes{9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    PosFrame frame{Tick{9}, {PoseEntry{PlayerId{1}, {0.5f, 1.0f, -2.0f}, IDENTITY, {1.0f, 0.0f, 0.0f}, -1, 1}}};
    // The 16 bytes are the tick and the entry count, as in the empty frame. An entry takes 28: id
    // 4, position 12, rotation 4, velocity 6 and two one-byte intents.
    EXPECT_EQ(encode(frame).size(), 16u + 28u);
    EXPECT_EQ(round_trip(frame), frame);

    NetworkGrenade grenade{3, 9, {1, 2, 3}, IDENTITY, {0.5f, 0, 0}, 2};
    EXPECT_EQ(encode(grenade).size(), 28u);
    EXPECT_EQ(round_trip(grenade), grenade);
    NetworkDroppedWeapon dropped{4, 5, {1, 2, 3}, IDENTITY, 30, 90, 1};
    EXPECT_EQ(encode(dropped).size(), 26u);
    EXPECT_EQ(round_trip(dropped), dropped);
    SpectatorEconomyEntry econ{PlayerId{1}, 4750, 4.8f, 0.924f, 1, 2, 0, 1};
    EXPECT_EQ(encode(econ).size(), 20u);
    EXPECT_EQ(round_trip(econ), econ);
    GlassPaneBaseline pane{300, true};
    // 300 is 0x012C, sent as 0x2C then 1; the last byte is the bool.
    EXPECT_EQ(encode(pane), (Bytes{0x2C, 1, 1}));
}

TEST(Snapshot, DecoderRefusals) {
    struct Case {
        const char* what;
        std::string error;
    };
    // type_tag is passed for its type alone. A decode that succeeds returns an empty string, which
    // cannot contain the wanted text, so accepting bad bytes fails the test.
    auto err = [](auto type_tag, Bytes bytes) {
        using T = decltype(type_tag);
        auto r = wire::decode<T>(bytes);
        return r ? std::string() : r.error().message;
    };
    Bytes pane{1, 0, 2};
    Bytes bomb(28, 0);
    // Offset 13 follows the planted byte and three floats, 1 + 12.
    bomb[13] = 2;  // planted_by_team option byte
    Bytes bomb_team(28, 0);
    bomb_team[13] = 1;
    // The flag now says that a team follows, so its four index bytes are inserted, holding 3 where
    // the last valid index is 2.
    bomb_team.insert(bomb_team.begin() + 14, {3, 0, 0, 0});
    Bytes kill_type{10, 0, 0, 0};
    Bytes match(56, 0);
    match[0] = 5;  // RoundState
    Bytes mode(56, 0);
    // 43 is 32 + 1 + 1 + 1 + 8, the bytes before the mode in the sum of RecordLayouts.
    mode[43] = 2;  // GameMode
    Case cases[] = {
        {"shattered byte 2", err(GlassPaneBaseline{}, pane)},
        {"option byte 2", err(BombState{}, bomb)},
        {"Team 3", err(BombState{}, bomb_team)},
        {"KillType 10", err(KillType{}, kill_type)},
        {"RoundState 5", err(MatchState{}, match)},
        {"GameMode 2", err(MatchState{}, mode)},
    };
    // Matched to cases by position, so both lists must change together.
    const char* want[] = {"invalid bool", "invalid tag", "variant index 0 <= i < 3", "variant index 0 <= i < 10",
                          "variant index 0 <= i < 5", "variant index 0 <= i < 2"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NE(cases[i].error.find(want[i]), std::string::npos) << cases[i].what << ": " << cases[i].error;
    }
}

// Every value of a plain enumeration in wire order: its name, and the index
// it encodes to and decodes from.
template <class E>
void expect_wire_order(std::initializer_list<std::string_view> names) {
    SCOPED_TRACE(names.begin()[0]);
    // With the count checked here and the first index past the end refused below, a value added to
    // the enumeration fails the test until its name is listed.
    ASSERT_EQ(wire_variant_count(E{}), names.size());
    std::uint8_t index = 0;
    for (std::string_view want : names) {
        const Bytes wire{index, 0, 0, 0};
        auto back = wire::decode<E>(wire);
        ASSERT_TRUE(back.has_value()) << want;
        EXPECT_EQ(name(back->value), want);
        EXPECT_EQ(encode(back->value), wire) << want;
        ++index;
    }
    EXPECT_FALSE(wire::decode<E>(Bytes{index, 0, 0, 0}).has_value());
}

// The same for an enumeration with data: alternative i is named names[i] and
// travels as index i.
template <class V, std::size_t... I>
void expect_variant_order(std::initializer_list<std::string_view> names, std::index_sequence<I...>) {
    ASSERT_EQ(sizeof...(I), names.size());
    // Builds each alternative with default data. On the wire the data follows the index, so the
    // check below reads just the first byte.
    const V values[] = {V(std::in_place_index<I>)...};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(name(values[i]), names.begin()[i]);
        EXPECT_EQ(encode(values[i]).at(0), i) << names.begin()[i];
    }
}

// The position in each list is the wire index, so moving or inserting a name changes what existing
// bytes mean.
TEST(Snapshot, EnumerationsAndTheirNames) {
    expect_wire_order<Hitbox>(
        {"Head", "Chest", "Stomach", "LeftArm", "RightArm", "LeftLeg", "RightLeg", "UpperLeg", "LowerLeg"});
    expect_wire_order<RoundState>({"Warmup", "BuyPhase", "Playing", "RoundEnd", "MatchEnd"});
    expect_wire_order<RoundEndReason>({"Elimination", "BombExploded", "BombDefused", "Timeout", "Draw"});
    expect_wire_order<MoneyReason>(
        {"KillReward", "RoundWin", "RoundLoss", "BombPlant", "BombDefuse", "OvertimeStart", "Admin", "Backfill",
         "Purchase", "Refund"});
    expect_wire_order<LeaveReason>({"Disconnected", "TimedOut", "Kicked"});
    expect_wire_order<BanAnnounceReason>({"CheatAimbot", "CheatStatistical", "ToxicChat", "ChatSpam",
                                          "CommunityToxic", "ReportAbuse", "CoordinatedKick", "RepeatAbandon",
                                          "VoteKick", "Admin"});
    expect_wire_order<ReportReason>({"Cheating", "Toxic"});
    expect_wire_order<PlayerSoundType>({"Footstep", "FootstepWalk", "Jump", "Land", "Reload", "WeaponSwitch",
                                        "PinPull", "Zoom", "DryFire", "KnifeSwing", "GrenadeThrow", "Impact",
                                        "WeaponPickup"});
    expect_variant_order<KillType>({"Unknown", "Weapon", "PlayerCollision", "Bomb", "Grenade", "FallDamage",
                                    "WallCollision", "KillZone", "TeamSwitch", "Disconnect"},
                                   std::make_index_sequence<10>{});
    expect_variant_order<VoiceChannel>({"Team", "Spatial"}, std::make_index_sequence<2>{});
    EXPECT_EQ(name(KillType{}), "Unknown");

    // The data comes straight after the four index bytes: weapon 3 and true add two bytes, a
    // grenade one and a bomb none.
    EXPECT_EQ(encode(KillType{KillType::Weapon{3, true}}), (Bytes{1, 0, 0, 0, 3, 1}));
    EXPECT_EQ(encode(KillType{KillType::Grenade{10}}), (Bytes{4, 0, 0, 0, 10}));
    EXPECT_EQ(encode(KillType{KillType::Bomb{}}), (Bytes{3, 0, 0, 0}));
}

}  // namespace
}  // namespace game::protocol::messages
