// The post-match recap (awards, text, panel, timer and the career file) and
// the round summary panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "client/game_hud/match_recap.hpp"
#include "client/settings/local_stats.hpp"
#include "client/tests/hud_panel_support.hpp"
#include "foundation/log/log.hpp"

namespace hud_match_recap_test {

namespace hud = client::game_hud;
using game::Team;
using game::protocol::messages::MatchStatLine;

// Every ordered comparison with NaN is false, so a rating like this can upset both a search for
// the highest or lowest and a sort.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Fields not passed keep the defaults of MatchStatLine; tests that need more set them afterwards
// or through with().
MatchStatLine line(std::string name, Team team, float rating, std::uint32_t kills = 0) {
    MatchStatLine l;
    l.name = std::move(name);
    l.team = team;
    l.rating = rating;
    l.kills = kills;
    return l;
}

// Takes the row by value and returns the changed copy, so a row with extra fields can be written
// inside a case table.
template <class F>
MatchStatLine with(MatchStatLine l, F set) {
    set(l);
    return l;
}

// `want` holds one title per row in the order received, "" for none. In the last case "clutch"
// takes MVP with 2.0. It also has the ace and the clutch wins, but a holder gets no second title:
// the ace award passes to the other row and the clutch award goes to nobody.
TEST(HudRecapAwards, GreedyInTableOrderOneTitleEach) {
    struct Case {
        const char* name;
        std::vector<MatchStatLine> rows;
        std::vector<std::string_view> want;
    };
    const Case cases[] = {
        {"equal top ratings: the first received is MVP, the other takes a later award",
         {line("a", Team::Red, 1.5f, 3), line("b", Team::Blue, 1.5f, 5)},
         {"MVP", "Top Fragger"}},
        {"4 kills at 100 % is no good shot; 5 kills at 1 % is",
         {line("mvp", Team::Red, 2.0f), with(line("four", Team::Red, 1.0f, 4), [](auto& l) { l.hs_pct = 1.0f; }),
          with(line("five", Team::Red, 1.0f, 5), [](auto& l) { l.hs_pct = 0.01f; }), line("top", Team::Red, 1.0f, 9)},
         {"MVP", "", "The Good Shot", "Top Fragger"}},
        {"every rating above 0.85: no bottom fragger",
         {line("a", Team::Red, 1.2f), line("b", Team::Red, 0.86f)},
         {"MVP", ""}},
        {"0.85 itself is a bottom fragger",
         {line("a", Team::Red, 1.2f), line("b", Team::Red, 0.85f)},
         {"MVP", "Bottom Fragger"}},
        {"a NaN rating is neither MVP nor bottom fragger",
         {line("nan", Team::Red, NaN), line("b", Team::Red, 0.1f), line("c", Team::Red, 0.2f)},
         {"", "Bottom Fragger", "MVP"}},
        {"an award whose qualifiers already hold titles finds no owner",
         {with(line("ace", Team::Red, 1.0f), [](auto& l) { l.had_ace = true; }),
          with(line("clutch", Team::Red, 2.0f), [](auto& l) { l.clutch_wins = 2, l.had_ace = true; })},
         {"The Ace in a Hole", "MVP"}},
    };
    for (const Case& c : cases) EXPECT_EQ(hud::assign_recap_awards(c.rows), c.want) << c.name;
}

// Bob is passed first but Ann is listed above him, 1.37 against 1.00. The last column is the match
// rating minus the career rating: 1.37 - 1.25 = +0.12 and 1.00 - 1.25 = -0.25. Ann has the most
// kills but is already MVP, so Top Fragger falls to Bob with 5.
TEST(HudRecapText, ResultHeaderAndTeamsSortedByRating) {
    MatchStatLine bob = line("Bob", Team::Red, 1.00f, 5);
    bob.deaths = 12, bob.assists = 1, bob.adr = 60.0f, bob.kast = 0.5f, bob.hs_pct = 0.2f, bob.career_rating = 1.25f;
    MatchStatLine ann = line("Ann", Team::Red, 1.37f, 20);
    ann.deaths = 10, ann.assists = 3, ann.adr = 95.4f, ann.kast = 0.75f, ann.hs_pct = 0.5f, ann.career_rating = 1.25f;
    // The name is longer than its column and not ASCII: it has to be cut after 16 characters, not
    // 16 bytes, or the columns after it would shift. Her career rating stays unset, which prints
    // "-" instead of a difference.
    MatchStatLine zoya = line("Зоя-очень-длинное-имя", Team::Blue, 0.4f);
    zoya.deaths = 3;
    // Not listed, but in the award race: the lowest rating.
    const MatchStatLine observer = line("Obs", Team::Spectator, 0.1f);

    const std::string text = hud::compose_match_recap(std::vector{bob, ann, zoya, observer}, Team::Red, 13, 7);
    // Marker 2, name 16, rating 6, K D A 5 each, ADR KAST HS 6 each, career 9.
    const std::string want = std::string("MATCH OVER  -  RED WINS   13 - 7\n\n") +
                             "  PLAYER          " + "   RAT" + "    K" + "    D" + "    A" + "   ADR" + "  KAST" +
                             "    HS" + "  ±CAREER" + "\n" +
                             "\nRED\n" +
                             "★ Ann             " + "  1.37" + "   20" + "   10" + "    3" + "    95" + "   75%" +
                             "   50%" + "    +0.12" + "  MVP\n" +
                             "  Bob             " + "  1.00" + "    5" + "   12" + "    1" + "    60" + "   50%" +
                             "   20%" + "    -0.25" + "  Top Fragger\n" +
                             "\nBLUE\n" +
                             "  Зоя-очень-длинно" + "  0.40" + "    0" + "    3" + "    0" + "     0" + "    0%" +
                             "    0%" + "        -" + "  The Fearless\n";
    EXPECT_EQ(text, want);

    // Without rows the header must still come out. A winner of Spectator stands for a draw.
    EXPECT_TRUE(hud::compose_match_recap({}, Team::Blue, 0, 1).starts_with("MATCH OVER  -  BLUE WINS   0 - 1\n\n"));
    EXPECT_TRUE(hud::compose_match_recap({}, Team::Spectator, 4, 4).starts_with("MATCH OVER  -  DRAW   4 - 4\n\n"));
    // Equal and NaN ratings keep their received order.
    const std::string tied =
        hud::compose_match_recap(std::vector{line("x", Team::Red, 1.0f), line("n", Team::Red, NaN),
                                             line("y", Team::Red, 1.0f)},
                                 Team::Red, 1, 0);
    // The spaces around each letter tie the match to the name column. NaN is neither above nor
    // below 1.0, so sorting on a plain comparison would have no consistent order to work with.
    EXPECT_LT(tied.find(" x "), tied.find(" n "));
    EXPECT_LT(tied.find(" n "), tied.find(" y "));
}

// Sets up a recap that counts for the career: a ranked server, an official address and a row
// bearing the player's name. The tests on the career file take these away one at a time, so a new
// condition for recording has to be met here as well.
struct Recap : hud_panel_support::HudPanels {
    Recap() {
        hud::build_round_summary(game, pass());
        game.config.player_name = "Ana";
        game.config.server_addr = "127.0.0.1:27015";  // loopback counts as official
        game.server_ranked = true;
        // The display name comes from the folder, not the file: "old_yard" is saved as "Old yard".
        game.current_map_path = "data/maps/old_yard/map_baked.glb";
        game.local_team = Team::Blue;
        game.match_stat_rows = {line("Bo", Team::Red, 0.9f),
                                with(line("Ana", Team::Blue, 1.2f, 7), [](auto& l) { l.career_rating = 1.1f; })};
        start();
    }
    // Sets only what belongs to the recap itself. A test calls it again to begin the next match's
    // recap, so anything else that must be reset between matches has to be reset by
    // update_match_recap.
    void start() {
        game.match_recap_active = true;
        game.match_recap_timer = 20.0f;
        game.recap_winner = Team::Blue;
        game.recap_final_red = 3;
        game.recap_final_blue = 13;
    }
    void frame(float dt = 0.016f) {
        hud::update_match_recap(game, pass(dt));
        apply();
    }
};

TEST(HudRecapPanel, ShownWhileActiveHiddenUnderTheScoreboardAndSizedToItsText) {
    Recap f;
    // Counters other than zero, so that their reset at the end of the recap can be seen.
    f.game.round_number = 24, f.game.red_score = 3, f.game.blue_score = 13;
    f.frame();
    EXPECT_TRUE(f.shown(f.game.match_end_panel));
    EXPECT_TRUE(f.shown(f.game.match_end_text));
    EXPECT_TRUE(f.text(f.game.match_end_text).text.starts_with("MATCH OVER  -  BLUE WINS   3 - 13\n\n"));
    // The next frame fits the panel to the laid-out text.
    f.frame();
    const float text_height = f.widget(f.game.match_end_text).bounds.height;
    ASSERT_GT(text_height, 1.0f);
    // The panel's height follows the text height from the layout before, which is why it takes a
    // second frame to fit. The check above rules out a text not yet laid out.
    EXPECT_FLOAT_EQ(f.widget(f.game.match_end_panel).layout.height, text_height + 48.0f * f.S);

    // The scoreboard only covers the recap: it stays active, and the panel returns once the key is
    // released.
    f.game.tab_held = true;
    f.frame();
    EXPECT_FALSE(f.shown(f.game.match_end_panel));
    EXPECT_FALSE(f.shown(f.game.match_end_text));
    f.game.tab_held = false;
    f.frame();
    EXPECT_TRUE(f.shown(f.game.match_end_panel));

    // The timer runs out: the recap ends and the round counters reset.
    f.frame(25.0f);
    EXPECT_FALSE(f.game.match_recap_active);
    EXPECT_EQ(f.game.match_recap_timer, 0.0f);
    EXPECT_EQ(f.game.round_number, 0u);
    EXPECT_EQ(f.game.red_score, 0u);
    EXPECT_EQ(f.game.blue_score, 0u);
    f.frame();
    EXPECT_FALSE(f.shown(f.game.match_end_panel));
}

TEST(HudRecapCareer, StatsFileWrittenOncePerRecapWithTheMapsDisplayName) {
    Recap f;
    // Fills the history to its cap with times 1, 2, 3 and so on, so the front entry tells what was
    // dropped: after one new point it must be 2.
    for (std::uint64_t t = 1; t <= client::RATING_HISTORY_CAP; ++t)
        f.game.local_stats.rating_history.push_back({1.0f, 1.0f, t});
    f.frame();
    ASSERT_TRUE(std::filesystem::exists("stats.json"));
    EXPECT_TRUE(f.game.stats_panel_dirty);
    // Read back from the file, so these checks cover what was saved and not just what is in
    // memory.
    const client::LocalStats saved = client::LocalStats::load();
    ASSERT_EQ(saved.maps.size(), 1u);
    EXPECT_EQ(saved.maps[0].map, "Old yard");
    EXPECT_EQ(saved.maps[0].wins, 1u);
    EXPECT_EQ(saved.player_name, "Ana");
    // The full history loses its oldest point for the new one.
    ASSERT_EQ(saved.rating_history.size(), client::RATING_HISTORY_CAP);
    EXPECT_EQ(saved.rating_history.front().ts_unix, 2u);
    // The rating and career rating come from Ana's row, 1.2 and 1.1. An exact time can be expected
    // only because the fixture does not run on the real clock.
    EXPECT_EQ(saved.rating_history.back(), (client::RatingPoint{1.2f, 1.1f, 1'700'000'000}));
    EXPECT_EQ(saved.updated_unix, 1'700'000'000u);

    // Later frames of the same recap leave the file alone.
    std::filesystem::remove("stats.json");
    f.frame();
    f.frame(5.0f);
    EXPECT_FALSE(std::filesystem::exists("stats.json"));

    // The recap ends; the next match's recap writes again.
    f.frame(20.0f);
    f.frame();
    EXPECT_FALSE(std::filesystem::exists("stats.json"));
    f.start();
    f.frame();
    ASSERT_TRUE(std::filesystem::exists("stats.json"));
    // The file was deleted in between, so a count of 2 means the totals carry on from the stats in
    // memory, not from what is on disk.
    EXPECT_EQ(client::LocalStats::load().maps.at(0).matches, 2u);
}

TEST(HudRecapCareer, MatchesThatDoNotCountWriteNothing) {
    struct Case {
        const char* name;
        void (*set)(client::Game&);
        // Whether the log line about an unranked match is expected. A player without a row is
        // skipped silently.
        bool unranked_line;
    };
    const Case cases[] = {
        {"unranked server", [](client::Game& g) { g.server_ranked = false; }, true},
        {"unranked match", [](client::Game& g) { g.unranked_match = true; }, true},
        {"unofficial server", [](client::Game& g) { g.config.server_addr = "203.0.113.7:27015"; }, true},
        {"no row of the player", [](client::Game& g) { g.config.player_name = "Nobody"; }, false},
    };
    for (const Case& c : cases) {
        Recap f;
        quarn::log::Capture log;
        c.set(f.game);
        // Several frames, so that a line logged on each of them would be counted more than once.
        for (int i = 0; i < 5; ++i) f.frame();
        EXPECT_FALSE(std::filesystem::exists("stats.json")) << c.name;
        EXPECT_FALSE(f.game.stats_panel_dirty) << c.name;
        // The flag is set even though nothing was written: it marks the match as dealt with, which
        // keeps later frames from repeating the decision and its log line.
        EXPECT_TRUE(f.game.stats_written_this_match) << c.name;
        EXPECT_EQ(log.count("Unranked server — match not recorded to stats.json"), c.unranked_line ? 1u : 0u)
            << c.name;
    }
}

TEST(HudRoundSummary, ShownBetweenRoundsUnlessAnotherPanelIsUp) {
    struct Case {
        const char* name;
        void (*set)(client::Game&);
        bool shown;
    };
    const Case cases[] = {
        {"summary", [](client::Game&) {}, true},
        {"not set", [](client::Game& g) { g.round_summary_visible = false; }, false},
        {"scoreboard", [](client::Game& g) { g.tab_held = true; }, false},
        {"recap", [](client::Game& g) { g.match_recap_active = true; }, false},
        {"permanent scoreboard", [](client::Game& g) { g.config.permanent_scoreboard = true; }, false},
        {"map vote", [](client::Game& g) { g.map_vote_active = true; }, false},
        {"buy menu", [](client::Game& g) { g.buy_menu_open = true; }, false},
    };
    for (const Case& c : cases) {
        // The plain panels are used and not Recap, whose active recap would hide the summary in
        // every case.
        hud_panel_support::HudPanels f;
        hud::build_round_summary(f.game, f.pass());
        f.game.round_summary_visible = true;
        f.game.round_summary_message = "RED WINS\nBomb exploded\nMVP: Ann";
        // Runs after the summary is switched on, so that the "not set" case can switch it off
        // again.
        c.set(f.game);
        // The first frame lays out the text and the second fits the panel to it; after one frame
        // the height check below would be too early.
        for (int i = 0; i < 2; ++i) {
            hud::update_round_summary(f.game, f.pass(0.016f));
            f.apply();
        }
        EXPECT_EQ(f.shown(f.game.round_summary_panel), c.shown) << c.name;
        EXPECT_EQ(f.shown(f.game.round_summary_text), c.shown) << c.name;
        // The text and size are checked only for a summary that is shown.
        if (!c.shown) continue;
        EXPECT_EQ(f.text(f.game.round_summary_text).text, "RED WINS\nBomb exploded\nMVP: Ann");
        const float text_height = f.widget(f.game.round_summary_text).bounds.height;
        EXPECT_GT(text_height, 1.0f);
        EXPECT_FLOAT_EQ(f.widget(f.game.round_summary_panel).layout.height, text_height + 48.0f * f.S);
    }
}

}  // namespace hud_match_recap_test
