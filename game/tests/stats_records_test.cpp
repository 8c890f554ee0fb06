/*
 * Fixes the two stored forms of the stats records: the packed binary wire layout and the JSON file
 * text. Sample records go through encode and decode, or through dump_json_pretty,
 * parse_json_strict and get, and must come back equal. Other tests edit single bytes or JSON
 * fields and check that the reader refuses them with a given message. JSON goes wrong in two
 * stages: parse_json_strict returns an error for bad text or repeated keys, while a well-formed
 * document with the wrong shape throws std::invalid_argument from get. Sizes, offsets, key order
 * and number text are written out as literals, so reordering or adding a field breaks these tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "game/protocol/wire.hpp"
#include "game/stats_records.hpp"

namespace game::protocol::messages {
namespace stats_records_test {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Also checks that encoded_size agrees with the bytes produced. It uses EXPECT because gtest's
// ASSERT macros need a function returning void; after a failure the caller gets an empty buffer.
template <class T>
Bytes must_encode(const T& v) {
    auto out = wire::encode(v);
    EXPECT_TRUE(out.has_value());
    EXPECT_EQ(out ? out->size() : 0, wire::encoded_size(v));
    return out ? *out : Bytes{};
}

// The copy allows unaligned offsets, which the packed layout has. It keeps host byte order, so the
// values match on a little-endian machine. The range isn't checked: at + sizeof(T) must lie inside
// b.
template <class T>
T read_le(const Bytes& b, std::size_t at) {
    T v{};
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Nearly all the numbers differ, so two swapped fields break a comparison. The three-letter name
// is part of the offsets used below; a longer one shifts each field after it.
MatchStatLine sample_line() {
    MatchStatLine l;
    l.name = "Ann";
    l.team = Team::Blue;
    l.kills = 21;
    l.deaths = 14;
    l.assists = 5;
    l.adr = 88.25f;
    l.kast = 0.75f;
    l.hs_pct = 0.1f;
    l.rating = 1.13f;
    l.career_rating = 0.98f;
    l.opening_kills = 4;
    l.first_deaths = 2;
    l.clutch_wins = 1;
    l.triple_kills = 3;
    l.had_ace = true;
    l.flash_assists = 6;
    l.enemies_flashed = 9;
    l.team_flashes = 1;
    l.utility_damage = 142.5f;
    return l;
}

// Fields not set here keep their defaults. crosshair_deg and both clutch arrays must stay
// non-zero, because a reader test removes them and expects zeros. The arrays run from 1 to 10 so
// that a swapped array or element shows.
CareerCard sample_card() {
    CareerCard c;
    c.matches = 12;
    c.wins = 7;
    c.hours = 5.5f;
    c.preaim_deg = 3.2f;
    c.crosshair_deg = 4.0f;
    c.accuracy = 0.31f;
    c.opening_deaths = 8;
    c.clutch_won_by = {1, 2, 3, 4, 5};
    c.clutch_att_by = {6, 7, 8, 9, 10};
    c.sniper_share = 0.5f;
    c.bait_share = 0.125f;
    return c;
}

TEST(StatsRecords, WireSizesAndOffsets) {
    MatchStatLine line = sample_line();
    Bytes b = must_encode(line);
    EXPECT_EQ(b.size(), 80u);
    // The name is an 8-byte length followed by its 3 bytes, with no terminator or padding.
    const std::size_t n = 8 + 3;
    EXPECT_EQ(read_le<std::uint64_t>(b, 0), 3u);
    // The team takes four bytes, as an enum index.
    EXPECT_EQ(read_le<std::uint32_t>(b, n), 2u);  // Blue
    EXPECT_EQ(read_le<std::uint32_t>(b, n + 4), 21u);
    EXPECT_EQ(read_le<float>(b, n + 16), 88.25f);
    EXPECT_EQ(read_le<std::uint32_t>(b, n + 48), 3u);
    // The bool takes one byte, so the fields after it sit at odd distances: 52 + 1 = 53, and three
    // u32 values later 65.
    EXPECT_EQ(b[n + 52], 1);
    EXPECT_EQ(read_le<std::uint32_t>(b, n + 53), 6u);
    EXPECT_EQ(read_le<float>(b, n + 65), 142.5f);

    CareerCard card = sample_card();
    b = must_encode(card);
    // 29 single values and two arrays of five make 39 four-byte slots, 39 * 4 = 156. Fixed arrays
    // carry no length, so clutch_won_by fills slots 19 to 23 and clutch_att_by starts at 24 * 4 =
    // 96.
    EXPECT_EQ(b.size(), 156u);
    EXPECT_EQ(read_le<float>(b, 16), 4.0f);
    EXPECT_EQ(read_le<std::uint32_t>(b, 64), 8u);
    EXPECT_EQ(read_le<std::uint32_t>(b, 76), 1u);
    EXPECT_EQ(read_le<std::uint32_t>(b, 92), 5u);
    EXPECT_EQ(read_le<std::uint32_t>(b, 96), 6u);
    EXPECT_EQ(read_le<float>(b, 116), 0.5f);
    EXPECT_EQ(read_le<float>(b, 152), 0.125f);

    WeaponCareer wc{255, 3, 77.5f, 40, 12, 2};
    b = must_encode(wc);
    // One byte for weapon_id and five four-byte fields: 1 + 20 = 21, with no padding after the id.
    EXPECT_EQ(b.size(), 21u);
    EXPECT_EQ(b[0], 255);
    EXPECT_EQ(read_le<float>(b, 5), 77.5f);
    EXPECT_EQ(read_le<std::uint32_t>(b, 17), 2u);

    // A vector starts with an 8-byte count, which is written even when it is empty; the elements
    // follow back to back.
    EXPECT_EQ(must_encode(std::vector<WeaponCareer>{}).size(), 8u);
    EXPECT_EQ(must_encode(std::vector<WeaponCareer>{wc, wc}).size(), 8u + 42u);
    EXPECT_EQ(must_encode(PlayerRanks{{3, 40}, {0, 12}}), (Bytes{3, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}));
    // A default line has an empty name, so it is three bytes shorter than the sample.
    EXPECT_EQ(must_encode(std::vector<MatchStatLine>{line, MatchStatLine{}}).size(), 8u + 80u + 77u);
}

TEST(StatsRecords, WireRoundTripAndRejections) {
    auto line = wire::decode<MatchStatLine>(must_encode(sample_line()));
    ASSERT_TRUE(line.has_value()) << line.error().message;
    EXPECT_EQ(line->value, sample_line());
    auto card = wire::decode<CareerCard>(must_encode(sample_card()));
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->value, sample_card());
    auto wc = wire::decode<WeaponCareer>(must_encode(WeaponCareer{255, 1, 2.0f, 3, 4, 5}));
    ASSERT_TRUE(wc.has_value());
    EXPECT_EQ(wc->value.weapon_id, 255);

    Bytes bad_team = must_encode(sample_line());
    // Byte 11 is the low byte of the team index, right after the name. Blue is 2, and 3 names no
    // team.
    bad_team[11] = 3;
    EXPECT_FALSE(wire::decode<MatchStatLine>(bad_team).has_value());
    Bytes bad_ace = must_encode(sample_line());
    // had_ace sits 52 bytes after the name; a byte of 2 is neither false nor true and must not be
    // read as true.
    bad_ace[11 + 52] = 2;
    auto r = wire::decode<MatchStatLine>(bad_ace);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("invalid bool"), std::string::npos);
}

TEST(StatsRecords, JsonWriteForm) {
    // The ordered JSON type keeps keys in the order they are inserted, so this text also pins the
    // field order. Damage is written as 90.0, which keeps it a float when read back.
    Json j = WeaponCareer{5, 3, 90.0f, 40, 12, 2};
    EXPECT_EQ(dump_json_pretty(j), R"({
  "weapon_id": 5,
  "kills": 3,
  "damage": 90.0,
  "shots": 40,
  "hits": 12,
  "headshots": 2
})");
    Json doc = Json::object();
    doc["ranks"] = PlayerRanks{{1, 7}, {0, 0}};
    doc["weapons"] = Json::array();
    // An empty array stays on one line, unlike filled ones.
    EXPECT_EQ(dump_json_pretty(doc), R"({
  "ranks": {
    "comp": {
      "rank": 1,
      "total": 7
    },
    "casual": {
      "rank": 0,
      "total": 0
    }
  },
  "weapons": []
})");

    // Declaration order, the arrays as five integers, and floats in their
    // shortest text; non-finite values become 0 so the file stays readable.
    CareerCard card = sample_card();
    // JSON has no NaN or infinity; the library would print null, which the reader refuses in a
    // float field.
    card.kd = std::numeric_limits<float>::quiet_NaN();
    card.adr = -std::numeric_limits<float>::infinity();
    Json c = card;
    std::vector<std::string> keys;
    for (auto it = c.begin(); it != c.end(); ++it) keys.push_back(it.key());
    // Each array counts as one key, so there are 31 keys for the 39 values on the wire.
    ASSERT_EQ(keys.size(), 31u);
    EXPECT_EQ(keys[0], "matches");
    EXPECT_EQ(keys[4], "crosshair_deg");
    EXPECT_EQ(keys[19], "clutch_won_by");
    EXPECT_EQ(keys[30], "bait_share");
    const std::string text = dump_json_pretty(c);
    for (const char* part : {"\"accuracy\": 0.31,", "\"kd\": 0.0,", "\"adr\": 0.0,", "\"hours\": 5.5,",
                             "\"clutch_won_by\": [\n    1,\n    2,"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }

    Json line = sample_line();
    EXPECT_EQ(line["team"], "Blue");
    EXPECT_EQ(line["had_ace"], true);
    // Widening 0.1f to double and printing that would give 0.10000000149011612.
    EXPECT_NE(dump_json_pretty(line).find("\"hs_pct\": 0.1,"), std::string::npos);
}

// Every float survives the file form bit for bit, written in its shortest text.
TEST(StatsRecords, FloatsRoundTripThroughTheFileInShortestText) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Values at the edges of the format: 2^24, where whole numbers start to lose exactness,
    // negative zero, and the largest, smallest normal and smallest subnormal floats.
    std::vector<float> values = {0.1f, 1.0f / 3.0f, 16777216.0f, 1e20f, -0.0f, std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min()};
    while (values.size() < 2000) {
        // Taking random bits as a float covers the whole exponent range, which a uniform
        // distribution would hardly do. NaN and infinity are skipped because they are written as 0
        // and can't round-trip.
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(f)) values.push_back(f);
    }
    std::vector<WeaponCareer> careers(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) careers[i].damage = values[i];
    const std::string text = dump_json_pretty(Json(careers));
    auto parsed = parse_json_strict(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const auto back = parsed->get<std::vector<WeaponCareer>>();
    ASSERT_EQ(back.size(), values.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float f = values[i];
        char buf[32];
        std::string shortest(buf, std::to_chars(buf, buf + sizeof buf, f).ptr);
        // to_chars writes 16777216 and -0 without a point, but the file has 16777216.0 and -0.0.
        // Text with an exponent, such as 1e+20, is left as it is.
        if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
        // The search goes on from the previous match, so the i-th hit belongs to the i-th record.
        // The 10 is the length of the searched text, and the value ends at the comma because
        // damage isn't the last field.
        at = text.find("\"damage\": ", at) + 10;
        EXPECT_EQ(text.substr(at, text.find(',', at) - at), shortest);
        // Comparing bits catches a lost sign on -0.0, which == would miss.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i].damage), std::bit_cast<std::uint32_t>(f)) << shortest;
    }
}

TEST(StatsRecords, JsonReaderAcceptsAndRefuses) {
    const Json full_card = sample_card();
    auto card_with = [&](const char* key, Json value) {
        Json j = full_card;
        j[key] = std::move(value);
        return j;
    };
    auto card_without = [&](std::initializer_list<const char*> keys) {
        Json j = full_card;
        for (const char* k : keys) j.erase(k);
        return j;
    };
    Json as_array = Json::array();
    // The array form has no keys and relies on declaration order; the ordered JSON type supplies
    // the values in that order.
    for (auto& [k, v] : full_card.items()) as_array.push_back(v);
    Json short_array = as_array;
    // Dropping the last value leaves 30, one short of the full form.
    short_array.erase(short_array.size() - 1);

    // Files without these three fields still load, and the fields read as zero. Other missing
    // fields, such as bait_share, are errors.
    CareerCard older = sample_card();
    older.crosshair_deg = 0.0f;
    older.clutch_won_by = {};
    older.clutch_att_by = {};
    CareerCard adr90 = sample_card();
    adr90.adr = 90.0f;

    struct Case {
        const char* what;
        Json card;
        // Accepted cases: the card read; refused ones: a part of the error text.
        std::optional<CareerCard> want;
        std::string error;
    };
    // Unknown keys are ignored, and a whole number may stand in a float field. The reverse is
    // refused: 3.0 is a float in JSON even though its value is whole. 4294967296 is 2^32, one more
    // than a u32 can hold.
    const Case cases[] = {
        {"whole card", full_card, sample_card(), ""},
        {"older card", card_without({"crosshair_deg", "clutch_won_by", "clutch_att_by"}), older, ""},
        {"newer card", card_with("future_metric", Json::parse(R"({"a": [1, {"b": null}]})")), sample_card(), ""},
        {"integer in a float field", card_with("adr", 90), adr90, ""},
        {"array form", as_array, sample_card(), ""},
        {"missing bait_share", card_without({"bait_share"}), {}, "missing field `bait_share`"},
        {"missing matches", card_without({"matches"}), {}, "missing field `matches`"},
        {"fraction in a u32", card_with("matches", 3.0), {}, "field `matches`: invalid type: floating point"},
        {"negative u32", card_with("matches", -1), {}, "field `matches`: invalid value: integer `-1`"},
        {"u32 out of range", card_with("wins", 4294967296ull), {}, "invalid value: integer `4294967296`"},
        {"string in a u32", card_with("matches", "3"), {}, "invalid type: string"},
        {"null in a u32", card_with("matches", nullptr), {}, "invalid type: null"},
        {"null in a float", card_with("adr", nullptr), {}, "field `adr`: invalid type: null"},
        {"string in a float", card_with("adr", "1.5"), {}, "invalid type: string"},
        {"four clutch counts", card_with("clutch_won_by", {1, 2, 3, 4}), {}, "invalid length 4"},
        {"fraction among clutch counts", card_with("clutch_att_by", {1, 2, 3.5, 4, 5}), {}, "invalid type"},
        {"clutch counts as a number", card_with("clutch_att_by", 5), {}, "invalid type"},
        {"short array form", short_array, {}, "invalid length 30, expected struct CareerCard with 31 elements"},
        {"a string", Json("card"), {}, "expected struct CareerCard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Through the text, as the file is read.
        auto parsed = parse_json_strict(c.card.dump());
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        // Only std::invalid_argument is caught. The JSON library's own exceptions don't derive
        // from it, so one that escapes the reader fails the test.
        try {
            CareerCard got = parsed->get<CareerCard>();
            // A refused case has no want, so reaching this line means that the reader took bad
            // input. The failure ends the whole test, and later cases don't run.
            ASSERT_TRUE(c.want) << "accepted";
            EXPECT_EQ(got, *c.want);
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.want) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(StatsRecords, JsonReaderOtherRecords) {
    struct Case {
        const char* text;
        std::string error;  // empty: accepted
    };
    // An enum may be written as its name or as an object with the name as key and null as value. A
    // bool must be a JSON bool; 1 isn't accepted for true.
    const Case lines[] = {
        {R"({"name":"A","team":"Red","kills":1,"deaths":2,"assists":3,"adr":4,"kast":0.5,"hs_pct":0,"rating":1.1,
            "career_rating":0,"opening_kills":0,"first_deaths":0,"clutch_wins":0,"triple_kills":0,"had_ace":false,
            "flash_assists":0,"enemies_flashed":0,"team_flashes":0,"utility_damage":0})",
         ""},
        {R"({"name":"A","team":{"Blue":null},"kills":1,"deaths":2,"assists":3,"adr":4,"kast":0.5,"hs_pct":0,
            "rating":1.1,"career_rating":0,"opening_kills":0,"first_deaths":0,"clutch_wins":0,"triple_kills":0,
            "had_ace":true,"flash_assists":0,"enemies_flashed":0,"team_flashes":0,"utility_damage":0})",
         ""},
        {R"({"name":"A","team":"Green","kills":1,"deaths":2,"assists":3,"adr":4,"kast":0.5,"hs_pct":0,"rating":1.1,
            "career_rating":0,"opening_kills":0,"first_deaths":0,"clutch_wins":0,"triple_kills":0,"had_ace":false,
            "flash_assists":0,"enemies_flashed":0,"team_flashes":0,"utility_damage":0})",
         "unknown variant `Green`"},
        {R"({"name":"A","team":"Red","kills":1,"deaths":2,"assists":3,"adr":4,"kast":0.5,"hs_pct":0,"rating":1.1,
            "career_rating":0,"opening_kills":0,"first_deaths":0,"clutch_wins":0,"triple_kills":0,"had_ace":1,
            "flash_assists":0,"enemies_flashed":0,"team_flashes":0,"utility_damage":0})",
         "field `had_ace`: invalid type: integer `1`"},
        {R"({"name":"A","team":"Red","kills":1,"deaths":2,"assists":3,"adr":4,"kast":0.5,"hs_pct":0,"rating":1.1,
            "career_rating":0,"opening_kills":0,"first_deaths":0,"clutch_wins":0,"triple_kills":0,"had_ace":false,
            "flash_assists":0,"enemies_flashed":0,"team_flashes":0})",
         "missing field `utility_damage`"},
    };
    for (const auto& c : lines) {
        auto parsed = parse_json_strict(c.text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        try {
            (void)parsed->get<MatchStatLine>();
            // Reached only when the read didn't throw, so a case that expects an error fails here.
            EXPECT_EQ(c.error, "") << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            // Needed because searching for an empty string always succeeds, so the check above
            // would pass for a case that should have been accepted.
            EXPECT_NE(c.error, "") << e.what();
        }
    }

    // weapon_id is a single byte: 255 fits and 256 doesn't. The array form must have exactly six
    // values; a seventh is an error, unlike an unknown key in the object form.
    const Case weapons[] = {
        {R"({"weapon_id":255,"kills":1,"damage":2,"shots":3,"hits":4,"headshots":5})", ""},
        {R"([7, 1, 2.5, 3, 4, 5])", ""},
        {R"({"weapon_id":256,"kills":1,"damage":2,"shots":3,"hits":4,"headshots":5})", "invalid value: integer `256`"},
        {R"({"weapon_id":1,"kills":1,"damage":2,"shots":3,"hits":4})", "missing field `headshots`"},
        {R"([7, 1, 2.5, 3, 4, 5, 6])", "invalid length 7"},
    };
    for (const auto& c : weapons) {
        auto parsed = parse_json_strict(c.text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        try {
            (void)parsed->get<WeaponCareer>();
            EXPECT_EQ(c.error, "") << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_NE(c.error, "") << e.what();
        }
    }
    // Six different values show that each position lands in its own field.
    EXPECT_EQ(parse_json_strict(R"([7, 1, 2.5, 3, 4, 5])")->get<WeaponCareer>(), (WeaponCareer{7, 1, 2.5f, 3, 4, 5}));
    // Each nested record picks its form on its own, so an object may hold an array-form record.
    EXPECT_EQ(parse_json_strict(R"({"comp":{"rank":2,"total":9},"casual":[0,3]})")->get<PlayerRanks>(),
              (PlayerRanks{{2, 9}, {0, 3}}));
    EXPECT_THROW((void)parse_json_strict(R"({"comp":{"rank":2,"total":9}})")->get<PlayerRanks>(),
                 std::invalid_argument);
}

TEST(StatsRecords, StrictParseRefusesDuplicateKeys) {
    struct Case {
        const char* text;
        std::string error;  // empty: parses
    };
    // Repeats are judged within one object, so siblings and array elements may share a key, while
    // a repeat deeper down is still found. Two equal values are refused as well. Cut-off and empty
    // text report a parse error.
    const Case cases[] = {
        {R"({"rank": 1, "total": 2})", ""},
        {R"({"rank": 1, "total": 2, "rank": 3})", "duplicate field `rank`"},
        {R"({"comp": {"rank": 1, "rank": 1}, "casual": {}})", "duplicate field `rank`"},
        {R"([{"rank": 1}, {"rank": 1}])", ""},
        {R"({"a": {"rank": 1}, "b": {"rank": 1}})", ""},
        {R"({"a": [{"x": 1}, {"x": 2, "x": 3}]})", "duplicate field `x`"},
        {R"({"rank": 1,)", "parse error"},
        {"", "parse error"},
    };
    for (const auto& c : cases) {
        auto r = parse_json_strict(c.text);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the check fails, so error() isn't called on
            // a successful parse.
            EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error();
        } else {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
    }
}

TEST(StatsRecords, JsonRoundTrip) {
    auto through_text = [](const Json& j) { return *parse_json_strict(dump_json_pretty(j)); };
    EXPECT_EQ(through_text(sample_line()).get<MatchStatLine>(), sample_line());
    EXPECT_EQ(through_text(sample_card()).get<CareerCard>(), sample_card());
    // Covers both ends of the weapon_id range and a record of zeros.
    const std::vector<WeaponCareer> weapons = {{0, 1, 0.5f, 3, 2, 1}, {255, 0, 0.0f, 0, 0, 0}};
    EXPECT_EQ(through_text(weapons).get<std::vector<WeaponCareer>>(), weapons);
    EXPECT_EQ(through_text(PlayerRanks{{1, 2}, {3, 4}}).get<PlayerRanks>(), (PlayerRanks{{1, 2}, {3, 4}}));
    using LastMatch = std::optional<MatchStatLine>;
    // An absent record is written as null and null reads back as absent, so a missing last match
    // differs from one with default values.
    EXPECT_EQ(dump_json_pretty(Json(LastMatch{})), "null");
    EXPECT_EQ(through_text(LastMatch{}).get<LastMatch>(), LastMatch{});
    EXPECT_EQ(through_text(LastMatch{sample_line()}).get<LastMatch>(), LastMatch{sample_line()});
    // The optional accepts null or a whole record; other JSON still goes to the record reader and
    // is refused.
    EXPECT_THROW((void)Json(3).get<LastMatch>(), std::invalid_argument);
    MatchStatLine quoted = sample_line();
    // The quote, backslash and newline must be escaped in JSON text, and the accented letter must
    // come back with the same bytes.
    quoted.name = "a\"b\\c\n\u00e9";
    EXPECT_EQ(through_text(quoted).get<MatchStatLine>(), quoted);
}

}  // namespace
}  // namespace game::protocol::messages
