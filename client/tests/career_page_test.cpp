// The career texts (home summary, dashboard overview and tables), the
// clutch bars and the progression chart's geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "client/core/game_struct.hpp"
#include "client/ui/main_menu/career_dashboard.hpp"
#include "client/ui/main_menu/career_summary.hpp"
#include "client/ui/main_menu/progression_chart.hpp"
#include "engine/core/user_interfaces.hpp"

namespace career_page_test {

using client::HomeRankMode;
using client::LocalStats;
namespace mm = client::ui::main_menu;

LocalStats populated() {
    LocalStats s;
    auto& c = s.career;
    c.matches = 3;
    c.wins = 2;
    c.kd = 1.254f;
    c.adr = 85.26f;
    c.kast = 0.7f;
    c.hs_pct = 0.456f;
    c.head_acc = 0.2f;
    c.accuracy = 0.333f;
    c.crosshair_deg = 3.26f;
    c.preaim_deg = 4.0f;
    c.reaction_ms = 250.4f;
    c.ttd_ms = 612.6f;
    c.flick_deg = 12.76f;
    c.opening_kills = 5;
    c.opening_deaths = 3;
    s.ranks.casual = {12, 300};
    // RATING comes from the last entry: 1.234 prints as 1.23.
    s.rating_history = {{1.5f, 1.1f, 1}, {1.234f, 0.0f, 2}};
    return s;
}

// An empty record prints dashes for ratios and averages but zeros for the counts OPENING and
// MATCHES. WIN RATE is derived: 2 wins in 3 matches print as 67%.
TEST(CareerOverview, EmptyAndPopulatedRecords) {
    EXPECT_EQ(mm::career_overview_text(LocalStats{}, HomeRankMode::Auto),
              "OVERVIEW\n--------\nWORLD RANK unranked (need 5)\n"
              "RATING     -\nWIN RATE   -\nK/D        -\nADR        -\nKAST       -\nHS%        -\nHEAD ACC   -\n"
              "ACCURACY   -\nCROSSHAIR  -\nPREAIM     -\nREACTION   -\nTTD        -\nFLICK      -\n"
              "OPENING    0 / 0\nMATCHES    0\n");
    EXPECT_EQ(mm::career_overview_text(populated(), HomeRankMode::Auto),
              "OVERVIEW\n--------\nWORLD RANK #12 of 300 (casual)\n"
              "RATING     1.23\nWIN RATE   67%\nK/D        1.25\nADR        85.3\nKAST       70.0%\nHS%        45.6%\n"
              "HEAD ACC   20.0%\nACCURACY   33.3%\nCROSSHAIR  3.3 deg\nPREAIM     4.0 deg\nREACTION   250ms\n"
              "TTD        613ms\nFLICK      12.8 deg\nOPENING    5 / 3\nMATCHES    3\n");
    // Competitive asked for but unranked there: no casual fallback.
    const std::string competitive = mm::career_overview_text(populated(), HomeRankMode::Competitive);
    EXPECT_NE(competitive.find("WORLD RANK unranked (need 5)\n"), std::string::npos);
    // A NaN must reach the page as a dash, like a missing figure.
    LocalStats nan = populated();
    nan.career.kd = std::nanf("");
    EXPECT_NE(mm::career_overview_text(nan, HomeRankMode::Auto).find("K/D        -\n"), std::string::npos);
}

TEST(CareerTables, WeaponUsageTopNineAndMapPerformance) {
    using W = game::protocol::messages::WeaponCareer;
    // Read here are the weapon's number, its kills, its damage and, last, its headshots. The kills
    // add up to 150, so 40 of them are 26.7, printed as 27%, and 20 headshots in 40 kills are 50%.
    // Number 3 has the fewest kills of the ten and is dropped; number 14 has no name and prints as
    // a question mark.
    const std::vector<W> weapons{{0, 5, 500, 0, 0, 5},    {1, 30, 2500, 0, 0, 10}, {2, 30, 3100, 0, 0, 15},
                                 {3, 1, 99, 0, 0, 0},     {4, 12, 1300, 0, 0, 3},  {5, 40, 4000.4f, 0, 0, 20},
                                 {14, 20, 1999.6f, 0, 0, 0}, {7, 2, 20, 0, 0, 0},  {8, 3, 30, 0, 0, 0},
                                 {9, 7, 700, 0, 0, 0}};
    EXPECT_EQ(client::Game::format_weapon_table(weapons),
              "WEAPON USAGE\n------------\nWEAPON     USE%  KILLS     DMG   HS%\n"
              "Rifle       27%     40    4000   50%\nPistol      20%     30    2500   33%\n"
              "BigPistol   20%     30    3100   50%\n?           13%     20    2000    0%\n"
              "Shotgun      8%     12    1300   25%\nMolotov      5%      7     700    0%\n"
              "Knife        3%      5     500  100%\nSmoke        2%      3      30    0%\n"
              "Flashbang    1%      2      20    0%\n");
    EXPECT_EQ(client::Game::format_weapon_table({}), "WEAPON USAGE\n------------\nNo weapon data yet.");
    // Kill counts whose 32-bit sum would wrap still give shares.
    const std::string big = client::Game::format_weapon_table({{5, 4'000'000'000u, 0, 0, 0, 0}, {1, 4'000'000'000u, 0, 0, 0, 0}});
    // The sum is 8'000'000'000; wrapped to 32 bits it would be 3'705'032'704 and the share would
    // print as 108%.
    EXPECT_NE(big.find("Rifle       50%"), std::string::npos);

    using M = client::MapStat;
    // The two floats are totals over the matches: 2.0 / 4 gives 50% and 320 / 4 gives 80.0. The
    // name is cut to twelve characters. With no deaths, yard's 3 kills are divided by 1 for a K/D
    // of 3.00, and its rates without matches print as 0. More matches come first, whatever the
    // order given.
    EXPECT_EQ(client::Game::format_map_cards({M{"yard", 0, 0, 3, 0, 0, 0, 0}, M{"harbor_two_baked_extra", 4, 3, 40, 20, 2.0f, 320.0f, 9}}),
              "MAP PERFORMANCE\n---------------\nMAP           N    WR   K/D   HS%    ADR\n"
              "harbor_two_b  4   75%  2.00   50%   80.0\nyard          0    0%  3.00    0%    0.0\n");
    std::vector<M> nine;
    for (std::uint32_t i = 1; i <= 9; ++i) nine.push_back(M{"m" + std::to_string(i), i, 0, 0, 0, 0, 0, 0});
    const std::string cards = client::Game::format_map_cards(nine);
    // Three heading lines and at most eight cards, so the least played map, m1, falls out. The
    // leading newline ties each search to the start of a row.
    EXPECT_EQ(std::count(cards.begin(), cards.end(), '\n'), 3 + 8);
    EXPECT_NE(cards.find("\nm9 "), std::string::npos);
    EXPECT_EQ(cards.find("\nm1 "), std::string::npos);
    EXPECT_EQ(client::Game::format_map_cards({}), "MAP PERFORMANCE\n---------------\nNo map data yet.");
}

TEST(CareerSummary, HomeSummaryRankToggleAndSeries) {
    EXPECT_EQ(mm::career_summary_text(LocalStats{}, HomeRankMode::Auto),
              "YOUR STATS\n----------\nPlay a match to start\ntracking your stats.");
    LocalStats s;
    s.career.matches = 3;
    s.career.wins = 2;
    const std::string text = mm::career_summary_text(s, HomeRankMode::Auto);
    // The newlines at both ends make each search match a complete line. Unlike the overview, the
    // summary shows a dash for OPENING when both counts are zero.
    for (const char* line : {"\nWORLD RANK  unranked (need 5)\n", "\nRATING    -\n", "\nWIN RATE  67%\n", "\nOPENING   -\n",
                             "\nCLUTCH    -\n", "\nMATCHES   3\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    s.ranks.casual = {12, 300};
    EXPECT_NE(mm::career_summary_text(s, HomeRankMode::Auto).find("\nWORLD RANK  #12 of 300 (casual)\n"),
              std::string::npos);
    // The label offers the board that is not on show. Auto shows casual while that is the only
    // rank and prefers competitive once it exists, so setting ranks.comp flips the label.
    EXPECT_EQ(mm::rank_toggle_label(s, HomeRankMode::Auto), "[ Switch to Competitive ]");
    s.ranks.comp = {3, 50};
    EXPECT_EQ(mm::rank_toggle_label(s, HomeRankMode::Auto), "[ Switch to Casual ]");
    EXPECT_EQ(mm::rank_toggle_label(s, HomeRankMode::Casual), "[ Switch to Competitive ]");

    // Entries 0 to 59 exceed the series' limit of 50: the oldest ten go, so number 10 is the first
    // one kept.
    for (std::uint64_t i = 0; i < 60; ++i) s.rating_history.push_back({float(i), 0.0f, i});
    const auto series = mm::rating_series(s);
    ASSERT_EQ(series.size(), 50u);
    EXPECT_EQ(series.front().second, 10u);
    EXPECT_EQ(series.back().first, 59.0f);
}

TEST(CareerDashboard, ClutchBarsClampAndKeepAOnePixelFill) {
    client::Game game;
    // The second row has 3 won of 2 attempts, a ratio of 1.5 held at a full bar. The third has 0
    // of 4 and still gets one pixel. Rows without attempts get a background but no fill, hence
    // five backgrounds and two fills.
    game.local_stats.career.clutch_won_by = {0, 3, 0, 0, 0};
    game.local_stats.career.clutch_att_by = {0, 2, 4, 0, 0};
    quarn::UiContext ui(glm::vec2(1280, 720));
    game.build_career_dashboard(ui, 1280.0f, 720.0f, 1.0f);
    std::vector<const quarn::Widget*> fills, backs;
    std::vector<std::string> counts;
    for (auto h : game.menu_dashboard) {
        const quarn::Widget* w = ui.tree().get(h);
        // Colour alone tells a fill from a background, so another border added to the dashboard
        // would break the count of five.
        if (const auto* b = std::get_if<quarn::BorderWidget>(&w->kind))
            (b->fill == quarn::Color{80, 210, 130, 255} ? fills : backs).push_back(w);
        if (const auto* t = std::get_if<quarn::TextWidget>(&w->kind); t && t->text.find('/') != std::string::npos &&
                                                                     t->text.size() < 5)
            counts.push_back(t->text);
    }
    ASSERT_EQ(backs.size(), 5u);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_FLOAT_EQ(fills[0]->layout.width, 0.16f * 1280.0f);
    EXPECT_FLOAT_EQ(fills[1]->layout.width, 1.0f);
    // Rows start at 367.2 and are 25.92 apart, so index 2 lies at 419.04: the one-pixel fill
    // belongs to the 0/4 row.
    EXPECT_FLOAT_EQ(fills[1]->layout.position.y, 0.51f * 720.0f + 2.0f * 0.036f * 720.0f);
    EXPECT_EQ(counts, (std::vector<std::string>{"0/0", "3/2", "0/4", "0/0", "0/0"}));
    // No history: the chart adds nothing between its title and the clutches.
    const auto& title = std::get<quarn::TextWidget>(ui.tree().get(game.menu_dashboard[4])->kind);
    EXPECT_EQ(title.text, "CLUTCHES");
}

// Box (100, 50) 300 x 120, scale 1.
const mm::ChartBox BOX{100.0f, 50.0f, 300.0f, 120.0f, 1280.0f, 720.0f, 1.0f};

std::vector<std::pair<float, std::uint64_t>> series(std::initializer_list<float> values) {
    std::vector<std::pair<float, std::uint64_t>> out;
    for (float v : values) out.emplace_back(v, 0);
    return out;
}
// Keeps the plan's order, since the tests pick labels by index, and copies them, so the result
// outlives a plan passed as a temporary.
std::vector<mm::ChartLabel> labels(const std::vector<mm::ChartWidget>& plan) {
    std::vector<mm::ChartLabel> out;
    for (const auto& w : plan)
        if (auto* l = std::get_if<mm::ChartLabel>(&w)) out.push_back(*l);
    return out;
}
// The order is grid, the 1.0 reference when drawn, trend, curve. The trend's index therefore
// shifts, while the curve stays last.
std::vector<mm::ChartGroup> groups(const std::vector<mm::ChartWidget>& plan) {
    std::vector<mm::ChartGroup> out;
    for (const auto& w : plan)
        if (auto* g = std::get_if<mm::ChartGroup>(&w)) out.push_back(*g);
    return out;
}

TEST(ProgressionChart, OneValueSitsInTheMiddleWithAFlatTrend) {
    const auto plan = mm::plan_progression_chart(series({1.5f}), BOX);
    const auto l = labels(plan);
    ASSERT_EQ(l.size(), 7u);
    // A single value has no spread of its own, so the scale opens around it: 1.53 down to 1.47,
    // with 1.50 halfway.
    const std::vector<std::string> texts{"1.53", "1.51", "1.49", "1.47", "start", "now",
                                         "now 1.50   high 1.50   low 1.50   1 games"};
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(l[i].text, texts[i]);
    // The box spans x 100 to 400 and y 50 to 170. Grid labels start 44 to its left and 7 above
    // their line; the end labels sit 4 below the bottom.
    EXPECT_EQ(l[0].position, glm::vec2(56.0f, 43.0f));
    EXPECT_EQ(l[4].position, glm::vec2(100.0f, 174.0f));
    EXPECT_EQ(l[5].position, glm::vec2(370.0f, 174.0f));
    EXPECT_EQ(l[6].position, glm::vec2(56.0f, 190.0f));
    const auto g = groups(plan);
    ASSERT_EQ(g.size(), 3u) << "grid, trend, curve: 1.5 is far above the 1.0 reference";
    for (const auto& dash : g[1].lines) {
        EXPECT_NEAR(dash.begin.y, 110.0f, 1e-3f);
        EXPECT_NEAR(dash.end.y, 110.0f, 1e-3f);
    }
    // One point has no neighbour to join, leaving just its marker: a 6 pixel square with its
    // corner at (247, 107) is centred on (250, 110), the middle of the box.
    EXPECT_TRUE(g[2].lines.empty());
    ASSERT_EQ(g[2].rects.size(), 1u);
    EXPECT_NEAR(g[2].rects[0].position.x, 247.0f, 1e-3f);
    EXPECT_NEAR(g[2].rects[0].position.y, 107.0f, 1e-3f);
    EXPECT_EQ(g[2].rects[0].size, glm::vec2(6.0f));
}

TEST(ProgressionChart, ReferenceLineCurveAndSkippedValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, std::uint64_t>> values;
        bool reference;
        // Twelve short lines join two neighbouring values, so three values need 24.
        std::size_t curve_lines;
        std::string left;
    };
    // The NaN is left out before points are counted, so the last case must give the same line
    // count and left label as the first.
    const Case cases[] = {
        {"0.9 and 1.1", series({0.9f, 1.1f}), true, 12, "1 ago"},
        {"all above 1.2", series({1.3f, 1.4f, 1.35f}), false, 24, "2 ago"},
        {"a NaN among them", series({0.9f, std::nanf(""), 1.1f}), true, 12, "1 ago"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto plan = mm::plan_progression_chart(k.values, BOX);
        const auto g = groups(plan);
        ASSERT_EQ(g.size(), k.reference ? 4u : 3u);
        const auto& curve = g.back();
        EXPECT_EQ(curve.lines.size(), k.curve_lines);
        EXPECT_NEAR(curve.rects[0].position.x, 397.0f, 1e-3f);
        for (const auto& line : curve.lines) {
            EXPECT_GE(line.end.y, 50.0f - 1e-3f);
            EXPECT_LE(line.end.y, 170.0f + 1e-3f);
        }
        // The reference line's own label takes index 4, after the four grid labels, and pushes the
        // left label to 5.
        EXPECT_EQ(labels(plan)[k.reference ? 5 : 4].text, k.left);
        if (k.reference) {
            EXPECT_NEAR(g[1].lines[0].begin.y, 110.0f, 1e-3f) << "1.0 halfway down";
            EXPECT_EQ(labels(plan)[4].text, "1.0");
        }
    }
    // Equal values draw a level curve through the middle; none draw nothing.
    const auto level = groups(mm::plan_progression_chart(series({1.2f, 1.2f, 1.2f, 1.2f}), BOX));
    EXPECT_EQ(level.back().lines.size(), 36u);
    for (const auto& line : level.back().lines) EXPECT_NEAR(line.end.y, 110.0f, 1e-3f);
    EXPECT_TRUE(mm::plan_progression_chart({}, BOX).empty());
    EXPECT_TRUE(mm::plan_progression_chart(series({std::nanf("")}), BOX).empty());
}

}  // namespace career_page_test
