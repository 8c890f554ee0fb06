/*
 * Exercises loading, saving and updating the player's local statistics through real files in a
 * temporary folder. Loading and saving are judged by the resulting object, the files left on disk
 * and the log lines of one target, which a capture started beforehand collects. A file that cannot
 * be used gives empty statistics, one warning and a backup copy, while the original stays as it
 * was. The second half needs no files: it feeds match results and a connect snapshot into an
 * object in memory and checks what is added up, what is replaced and what is left alone.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/settings/local_stats.hpp"
#include "client/tests/client_test_support.hpp"
#include "foundation/log/log.hpp"

namespace local_stats_test {

namespace msg = game::protocol::messages;
using client_test_support::read_text;
using client_test_support::TempDir;
using client_test_support::write_text;

// Keeps only the messages logged under the statistics target, in order. Tests can then compare the
// whole list without being disturbed by lines from other parts of the program.
std::vector<std::string> stats_lines(const quarn::log::Capture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
        if (r.target == "client::local_stats") out.push_back(r.message);
    }
    return out;
}

// A career object with every key, as the writer puts it.
std::string career_json(const std::string& leave_out = "") {
    // The ordered variant keeps the keys in the order they were written.
    nlohmann::ordered_json j;
    // Every key is written first and one is erased afterwards, so the missing key is the only
    // difference from a complete object. The values 3 and 1.5 let a test see that the remaining
    // keys were still read.
    to_json(j, msg::CareerCard{.matches = 3, .kd = 1.5f});
    if (!leave_out.empty()) j.erase(leave_out);
    return j.dump();
}

TEST(LocalStats, LoadCases) {
    struct Case {
        std::string what;
        std::optional<std::string> content;  // none: no file
        bool warned;
        // Left out, the loaded object must equal a default one. That is how a refused file is
        // shown to leave no half-read values behind.
        std::function<bool(const client::LocalStats&)> check = nullptr;
    };
    // Not every missing key is treated alike. Without crosshair_deg, clutch_won_by or ts_unix the
    // file loads and the value is zero; without kd, match_rating or a map's wins the whole file is
    // refused. Times must be whole and not negative, so both -1 and 1.0 fail. Duplicate keys are
    // refused at any depth tested, although a JSON parser would commonly keep one of them. The
    // 100000 nested brackets must end in the ordinary warning and not exhaust the stack.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty object", "{}", false},
        {"only a name", R"({"player_name": "Ana"})", false, [](auto& s) { return s.player_name == "Ana"; }},
        {"unknown key", R"({"player_name": "Ana", "theme": 1})", false, [](auto& s) { return s.player_name == "Ana"; }},
        {"empty file", "", true},
        {"white space", " \n\t ", true},
        {"byte-order mark", "\xEF\xBB\xBF{}", true},
        {"not UTF-8", "{\"player_name\": \"\xff\"}", true},
        {"duplicate key", R"({"player_name": "Ana", "player_name": "Bo"})", true},
        {"duplicate nested key", R"({"ranks": {"comp": {"rank": 1, "rank": 2, "total": 3}, "casual": {"rank": 0, "total": 0}}})", true},
        {"career without kd", "{\"career\": " + career_json("kd") + "}", true},
        {"career without crosshair_deg", "{\"career\": " + career_json("crosshair_deg") + "}", false,
         [](auto& s) { return s.career.matches == 3 && s.career.crosshair_deg == 0.0f; }},
        {"career without clutch counters",
         "{\"career\": " + career_json("clutch_won_by") + "}", false,
         [](auto& s) { return s.career.kd == 1.5f && s.career.clutch_won_by == std::array<std::uint32_t, 5>{}; }},
        {"rating point without ts_unix", R"({"rating_history": [{"match_rating": 1.25, "career_rating": 1.0}]})", false,
         [](auto& s) { return s.rating_history == std::vector<client::RatingPoint>{{1.25f, 1.0f, 0}}; }},
        {"rating point without match_rating", R"({"rating_history": [{"career_rating": 1.0, "ts_unix": 5}]})", true},
        {"map row without wins", R"({"maps": [{"map": "quarry", "matches": 1, "kills": 0, "deaths": 0, "hs_sum": 0, "adr_sum": 0, "rating_sum": 0}]})", true},
        {"last match null", R"({"last_match": null, "updated_unix": 17})", false,
         [](auto& s) { return !s.last_match && s.updated_unix == 17; }},
        {"negative time", R"({"updated_unix": -1})", true},
        {"time as a fraction", R"({"updated_unix": 1.0})", true},
        {"root a number", "3", true},
        {"deep nesting", "{\"maps\": " + std::string(100000, '[') + std::string(100000, ']') + "}", true},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so a backup written by one cannot satisfy or spoil the
        // check of the next.
        TempDir dir;
        const auto path = dir / "stats.json";
        // The case without content writes nothing. A missing file is a normal first start and must
        // not be warned about.
        if (c.content) write_text(path, *c.content);
        quarn::log::Capture capture;
        const client::LocalStats s = client::LocalStats::load(path);
        const auto lines = stats_lines(capture);
        if (c.warned) {
            // Fatal, because the next two lines index into the list and would read past its end if
            // nothing had been logged.
            ASSERT_EQ(lines.size(), 1u) << c.what;
            // Only the beginning and the end of the message are fixed. The reason in the brackets
            // differs from case to case and is left unchecked.
            EXPECT_TRUE(lines[0].starts_with("stats.json at " + path.string() + " is unreadable (")) << lines[0];
            EXPECT_TRUE(lines[0].ends_with("); starting an empty stats panel")) << lines[0];
        } else {
            // The streamed text is evaluated only when the check fails, and then the list is not
            // empty. On success front() is never called.
            EXPECT_TRUE(lines.empty()) << c.what << ": " << lines.front();
        }
        if (c.check) {
            EXPECT_TRUE(c.check(s)) << c.what;
        } else if (c.what != "unknown key") {
            EXPECT_EQ(s, client::LocalStats{}) << c.what;
        }
        // A file that could not be used is kept aside, untouched.
        if (c.content) {
            // Loading must not alter the original even when it is refused. The backup has to
            // appear exactly for the warned cases, so a good file leaves no stray copy.
            EXPECT_EQ(read_text(path), *c.content) << c.what;
            EXPECT_EQ(std::filesystem::exists(dir / "stats.json.bak"), c.warned) << c.what;
        }
    }
}

// The file as the writer lays it out, byte for byte.
const std::string FIXTURE = R"({
  "player_name": "Ana",
  "ranks": {
    "comp": {
      "rank": 4,
      "total": 120
    },
    "casual": {
      "rank": 0,
      "total": 0
    }
  },
  "career": {
    "matches": 12,
    "wins": 7,
    "hours": 3.5,
    "preaim_deg": 2.25,
    "crosshair_deg": 0.0,
    "reaction_ms": 231.0,
    "ttd_ms": 410.5,
    "flick_deg": 0.1,
    "accuracy": 0.3,
    "spray_acc": 0.2,
    "head_acc": 0.15,
    "hs_pct": 0.45,
    "adr": 81.25,
    "kast": 0.7,
    "kd": 1.1,
    "opening_kills": 9,
    "opening_deaths": 4,
    "clutch_wins": 2,
    "clutch_attempts": 5,
    "clutch_won_by": [
      1,
      1,
      0,
      0,
      0
    ],
    "clutch_att_by": [
      2,
      2,
      1,
      0,
      0
    ],
    "sniper_share": 0.0,
    "utility_damage_pr": 6.5,
    "flash_assists_pr": 0.05,
    "trade_kills_pr": 0.1,
    "trade_deaths_pr": 0.12,
    "kill_isolation": 0.4,
    "big_pistol_share": 0.0,
    "smg_share": 0.25,
    "shotgun_share": 0.0,
    "bait_share": 0.01
  },
  "last_match": {
    "name": "Ana",
    "team": "Blue",
    "kills": 21,
    "deaths": 14,
    "assists": 3,
    "adr": 92.5,
    "kast": 0.75,
    "hs_pct": 0.5,
    "rating": 1.31,
    "career_rating": 1.12,
    "opening_kills": 2,
    "first_deaths": 1,
    "clutch_wins": 0,
    "triple_kills": 1,
    "had_ace": false,
    "flash_assists": 2,
    "enemies_flashed": 6,
    "team_flashes": 1,
    "utility_damage": 48.0
  },
  "weapons": [
    {
      "weapon_id": 5,
      "kills": 140,
      "damage": 15210.5,
      "shots": 2300,
      "hits": 700,
      "headshots": 60
    }
  ],
  "maps": [
    {
      "map": "example_map",
      "matches": 2,
      "wins": 1,
      "kills": 40,
      "deaths": 30,
      "hs_sum": 0.9,
      "adr_sum": 170.5,
      "rating_sum": 2.4
    }
  ],
  "rating_history": [
    {
      "match_rating": 1.09,
      "career_rating": 1.1,
      "ts_unix": 1796000000
    },
    {
      "match_rating": 1.31,
      "career_rating": 1.12,
      "ts_unix": 1796003600
    }
  ],
  "updated_unix": 1796003600
})";

TEST(LocalStats, FileRoundTripsByteForByte) {
    TempDir dir;
    const auto path = dir / "stats.json";
    // The text is what the writer itself would produce: two-space indents, fixed key order, no
    // newline at the end. Any change to that layout or to the set of keys has to be made in the
    // fixture too.
    write_text(path, FIXTURE);
    quarn::log::Capture capture;
    const client::LocalStats s = client::LocalStats::load(path);
    EXPECT_TRUE(stats_lines(capture).empty());
    ASSERT_TRUE(s.last_match);
    EXPECT_EQ(s.last_match->team, game::Team::Blue);
    EXPECT_EQ(s.rating_history.size(), 2u);
    const auto copy = dir / "copy.json";
    s.save(copy);
    // This also pins down how numbers are printed. A float read from 0.1 must come back as 0.1 and
    // not as the longer digits of its double value, and whole floats keep their ".0".
    EXPECT_EQ(read_text(copy), FIXTURE);
    // The capture has been running since before the load, so the exact list proves both that
    // loading was silent and that saving logs a single line.
    EXPECT_EQ(stats_lines(capture), std::vector<std::string>{"Saved stats to " + copy.string()});
    EXPECT_TRUE(client::debug_string(s).starts_with("LocalStats { player_name: \"Ana\", ranks: ")) << client::debug_string(s);
}

TEST(LocalStats, NonFiniteFloatsStillReadBack) {
    TempDir dir;
    const auto path = dir / "stats.json";
    client::LocalStats s;
    // JSON has no literal for infinity or NaN, so these values cannot survive as they are. They
    // must come back as 0.0 without the file being refused, which would cost the player every
    // other statistic as well.
    s.maps.push_back({.map = "m", .hs_sum = std::numeric_limits<float>::infinity()});
    s.rating_history.push_back({.match_rating = std::numeric_limits<float>::quiet_NaN()});
    s.save(path);
    const client::LocalStats back = client::LocalStats::load(path);
    // The row itself has to survive, not just the file. The assertion is fatal because the next
    // line indexes into the list.
    ASSERT_EQ(back.maps.size(), 1u);
    EXPECT_EQ(back.maps[0].hs_sum, 0.0f);
    EXPECT_EQ(back.rating_history.at(0).match_rating, 0.0f);
}

TEST(LocalStats, SaveFailureIsOneErrorLine) {
    TempDir dir;
    // The folder "gone" is never created. Saving does not create it either; it reports the
    // system's error in one line and returns normally.
    const auto path = dir / "gone" / "stats.json";
    quarn::log::Capture capture;
    client::LocalStats{}.save(path);
    EXPECT_EQ(stats_lines(capture),
              std::vector<std::string>{"Failed to save stats.json to " + path.string() + ": No such file or directory"});
}

// The data of one finished match as seen by Ana. The tests build their MatchEnd values from it and
// vary only the map, the winner and the time.
struct Recording {
    msg::PlayerRanks ranks{{3, 50}, {1, 9}};
    msg::CareerCard career{.matches = 40};
    std::vector<msg::WeaponCareer> weapons{{.weapon_id = 5, .kills = 9}};
    // Ana's row is deliberately second and Bo's comes first, so a lookup that took the first row
    // instead of matching the name would record the wrong numbers.
    std::vector<msg::MatchStatLine> rows{{.name = "Bo", .team = game::Team::Red, .kills = 1},
                                         {.name = "Ana", .team = game::Team::Blue, .kills = 20, .deaths = 10,
                                          .adr = 90.0f, .hs_pct = 0.5f, .rating = 1.25f, .career_rating = 1.1f}};

    // The local team is fixed to Blue, so a Blue winner counts as a win. Red is a loss, and
    // Spectator stands for a match that neither side won.
    client::MatchEnd match_end(std::optional<std::filesystem::path> map, game::Team winner, std::uint64_t now) const {
        return client::MatchEnd{.player_name = "Ana",
                                .ranks = ranks,
                                .career = career,
                                .weapons = weapons,
                                .scoreboard = rows,
                                .map_file = std::move(map),
                                .local_team = game::Team::Blue,
                                .winner = winner,
                                .now_unix = now};
    }
};

TEST(LocalStats, MatchEndRecording) {
    const Recording r;
    client::LocalStats s;
    const std::filesystem::path quarry = "data/maps/old_quarry/map_baked.glb";
    // The first three calls name the same map and differ only in the winner. The next three have
    // no usable map name: no path at all, a file without a folder, and a folder whose name is not
    // valid UTF-8.
    ASSERT_TRUE(client::record_match_end(s, r.match_end(quarry, game::Team::Blue, 100)));
    ASSERT_TRUE(client::record_match_end(s, r.match_end(quarry, game::Team::Red, 200)));
    ASSERT_TRUE(client::record_match_end(s, r.match_end(quarry, game::Team::Spectator, 300)));
    ASSERT_TRUE(client::record_match_end(s, r.match_end(std::nullopt, game::Team::Blue, 400)));
    ASSERT_TRUE(client::record_match_end(s, r.match_end("map.glb", game::Team::Blue, 500)));
    // The underscore ends the hexadecimal escape, so the folder name begins with the single byte
    // 0xFF.
    ASSERT_TRUE(client::record_match_end(s, r.match_end("maps/\xff_x/map.glb", game::Team::Blue, 500)));

    // Rows are kept by the folder's display name; a folder whose name is not
    // text, like no folder at all, counts the match but no map.
    ASSERT_EQ(s.maps.size(), 1u);
    // Three matches with one win add up to 3 * 20 kills, 3 * 10 deaths, 3 * 0.5, 3 * 90 and 3 *
    // 1.25. Percentages and ratings are stored as sums, so an average has to be divided by the
    // number of matches. The name comes from the folder old_quarry, with a space for the
    // underscore and a capital first letter.
    EXPECT_EQ(s.maps[0], (client::MapStat{"Old quarry", 3, 1, 60, 30, 1.5f, 270.0f, 3.75f}));
    // All six matches enter the history, including the three that have no map row.
    ASSERT_EQ(s.rating_history.size(), 6u);
    EXPECT_EQ(s.rating_history.back(), (client::RatingPoint{1.25f, 1.1f, 500}));
    // The whole scoreboard row is kept, not a selection of its fields.
    EXPECT_EQ(s.last_match, r.rows[1]);
    EXPECT_EQ(s.updated_unix, 500u);
    EXPECT_EQ(s.player_name, "Ana");
    EXPECT_EQ(s.ranks, r.ranks);
    EXPECT_EQ(s.weapons, r.weapons);

    // An empty weapon list from the server keeps the last one.
    client::MatchEnd no_weapons = r.match_end(quarry, game::Team::Blue, 600);
    // Everything else in this match is normal, so the call still succeeds. Only the weapon list is
    // left as it was, since an empty one would otherwise wipe the stored table.
    no_weapons.weapons = {};
    ASSERT_TRUE(client::record_match_end(s, no_weapons));
    EXPECT_EQ(s.weapons, r.weapons);

    // No row carries the name: nothing at all changes.
    const client::LocalStats before = s;
    client::MatchEnd stranger = r.match_end(quarry, game::Team::Blue, 700);
    stranger.player_name = "Cy";
    EXPECT_FALSE(client::record_match_end(s, stranger));
    EXPECT_EQ(s, before);
}

TEST(LocalStats, RatingHistoryKeepsTheLatest200) {
    const Recording r;
    client::LocalStats s;
    // One match more than the history can hold. The match at time 1 is dropped from the front,
    // which leaves times 2 to 201, oldest first.
    for (std::uint64_t t = 1; t <= 201; ++t) ASSERT_TRUE(client::record_match_end(s, r.match_end(std::nullopt, game::Team::Red, t)));
    ASSERT_EQ(s.rating_history.size(), 200u);
    EXPECT_EQ(s.rating_history.front().ts_unix, 2u);
    EXPECT_EQ(s.rating_history.back().ts_unix, 201u);
}

TEST(LocalStats, ConnectSnapshotKeepsTheRest) {
    const Recording r;
    client::LocalStats s;
    ASSERT_TRUE(client::record_match_end(s, r.match_end("maps/a/map.glb", game::Team::Blue, 10)));
    // A connect replaces name, ranks, career and time with the server's values. What only this
    // client has recorded, such as the map rows and the last match, must outlive it.
    client::record_connect_snapshot(s, "Ana2", msg::PlayerRanks{{1, 2}, {3, 4}}, msg::CareerCard{.wins = 8}, 99);
    EXPECT_EQ(s.player_name, "Ana2");
    EXPECT_EQ(s.ranks, (msg::PlayerRanks{{1, 2}, {3, 4}}));
    EXPECT_EQ(s.career.wins, 8u);
    EXPECT_EQ(s.updated_unix, 99u);
    EXPECT_EQ(s.maps.size(), 1u);
    EXPECT_TRUE(s.last_match);
}

}  // namespace local_stats_test
