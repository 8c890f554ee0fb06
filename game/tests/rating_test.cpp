/*
 * Checks the match rating and the assignment of player roles from career figures. The rating tests
 * feed hand-set counters to one function in both game modes. The role tests follow the stages of
 * the calculation: a career card becomes a row of metrics, a metric is turned into z-scores across
 * the eligible players, and assign_roles picks a role per player from a whole list. Because scores
 * are relative to the other players in the list, the same card can receive different roles in
 * different calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/match_stats.hpp"
#include "game/roles.hpp"

namespace game {
namespace rating_test {

using protocol::messages::CareerCard;
using roles::Role;
using stats::PlayerMatchStats;
using stats::skill_rating;

TEST(SkillRating, ModesWeighTheCountersDifferently) {
    auto ten_rounds = [](auto change) {
        PlayerMatchStats s;
        s.rounds_played = 10;
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        PlayerMatchStats stats;
        float casual;
        float comp;
    };
    const Case cases[] = {
        {"nothing but rounds", ten_rounds([](PlayerMatchStats&) {}), 0.16f, 0.16f},
        {"trading deaths for kills", ten_rounds([](PlayerMatchStats& s) {
             // One death and one weighted kill per round add up to 0.26 in casual and -0.02 in
             // comp, so a rating can be negative.
             s.deaths = 10;
             s.weighted_kills = 10.0f;
         }),
         -0.35f + 0.45f + 0.16f, -0.53f + 0.35f + 0.16f},
        {"two plants", ten_rounds([](PlayerMatchStats& s) { s.plants = 2; }), 0.16f, 0.16f + 0.09f},
        {"one defuse", ten_rounds([](PlayerMatchStats& s) { s.defuses = 1; }), 0.16f, 0.16f + 0.07f},
        // Impact: an ace 2.0, a double 0.5, an opening kill 0.5, a clutch 1.0.
        {"impact", ten_rounds([](PlayerMatchStats& s) {
             // The four parts sum to 4.0, which is 0.4 per round; the weight is 0.15 in casual and
             // 0.24 in comp, giving 0.22 and 0.256.
             s.multi_5k = 1;
             s.multi_2k = 1;
             s.opening_kills = 1;
             s.clutch_wins = 1;
         }),
         0.16f + 0.4f * 0.15f, 0.16f + 0.4f * 0.24f},
        {"every round a KAST round", ten_rounds([](PlayerMatchStats& s) { s.kast_rounds = 10; }), 0.16f + 0.5f,
         0.16f + 0.73f},
        {"damage, flashes and trades", ten_rounds([](PlayerMatchStats& s) {
             s.damage_dealt = 1000.0f;
             s.flash_assists = 5;
             s.trade_kills = 5;
         }),
         0.16f + 0.4f + 0.1f + 0.05f, 0.16f + 0.32f + 0.15f + 0.075f},
        // Not part of the rating.
        {"kills, assists, headshots", ten_rounds([](PlayerMatchStats& s) {
             s.kills = 30;
             s.assists = 9;
             s.headshots = 20;
             s.weapon_kills[5] = 30;
         }),
         0.16f, 0.16f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(skill_rating(c.stats, GameMode::Casual), c.casual, 1e-5f) << c.what;
        EXPECT_NEAR(skill_rating(c.stats, GameMode::Comp), c.comp, 1e-5f) << c.what;
    }
}

// The counters are filled so that zero can only come from the missing rounds; neither the constant
// 0.16 nor a division by zero may show through.
TEST(SkillRating, NoRoundsPlayedIsZero) {
    PlayerMatchStats s;
    s.deaths = 4;
    s.weighted_kills = 7.0f;
    s.plants = 2;
    s.kast_rounds = 3;
    EXPECT_EQ(skill_rating(s, GameMode::Casual), 0.0f);
    EXPECT_EQ(skill_rating(s, GameMode::Comp), 0.0f);
}

// Only the match count is set, so cards made here agree in every other field until a test changes
// one, and equal metrics give a z-score of zero.
CareerCard career(std::uint32_t matches) {
    CareerCard c;
    c.matches = matches;
    return c;
}

TEST(Roles, NamesAndDescriptions) {
    EXPECT_EQ(roles::display_name(Role::AllRound), "All-round");
    EXPECT_EQ(roles::display_name(Role::Entry), "Entry");
    EXPECT_EQ(roles::description(Role::Lurker), "Frags solo, far from the nearest teammate");
    EXPECT_EQ(roles::description(Role::Anchor), "Holds with the team; when they die, a teammate avenges them");
}

TEST(Roles, MetricsFromACareerCard) {
    CareerCard c = career(0);
    c.opening_kills = 4;
    // Added to 4 in 32 bits this would wrap to 3. The true sum 4294967299 and the literal expected
    // below both round to 4294967296 as floats, so the exact comparison holds.
    c.opening_deaths = 0xFFFFFFFFu;
    c.preaim_deg = 2.5f;
    c.clutch_wins = 1;
    c.clutch_attempts = 4;
    auto m = roles::role_metrics(c);
    EXPECT_FALSE(m.eligible);
    // No matches counts as one.
    EXPECT_EQ(m.values[0], 4.0f);
    // The opening-duel sum does not wrap.
    EXPECT_EQ(m.values[1], 4294967300.0f);
    // Pre-aim is stored negated, so that a smaller angle ranks higher.
    EXPECT_EQ(m.values[4], -2.5f);
    EXPECT_EQ(m.values[13], 0.25f);
    EXPECT_EQ(m.values[14], 4.0f);
    c.clutch_attempts = 0;
    c.matches = 5;
    m = roles::role_metrics(c);
    EXPECT_TRUE(m.eligible);
    EXPECT_EQ(m.values[13], 0.0f);
    EXPECT_EQ(m.values[0], 0.8f);
}

TEST(Roles, ZScoresUsePopulationDeviationOverEligiblePlayers) {
    std::vector<roles::RoleMetrics> m(4);
    const float values[] = {1.0f, 3.0f, 100.0f, 5.0f};
    for (std::size_t i = 0; i < m.size(); ++i) m[i].values[2] = values[i];
    // These are indexes into m, not player ids. Counting the 100 at index 2 would move the mean
    // from 3 to 27.25.
    const std::size_t eligible[] = {0, 1, 3};
    // Mean 3, population deviation sqrt(8/3); the ineligible player stays 0.
    auto z = roles::z_scores(m, eligible, 2);
    const float dev = std::sqrt(8.0f / 3.0f);
    EXPECT_NEAR(z[0], -2.0f / dev, 1e-6f);
    EXPECT_EQ(z[1], 0.0f);
    EXPECT_EQ(z[2], 0.0f);
    EXPECT_NEAR(z[3], 2.0f / dev, 1e-6f);
    const std::size_t one[] = {2};
    // A single player, or a metric equal for everyone, has zero deviation; the result must then be
    // zeros, as dividing 0 by 0 would give NaN.
    EXPECT_EQ(roles::z_scores(m, one, 2), std::vector<float>(4, 0.0f));
    EXPECT_EQ(roles::z_scores(m, eligible, 3), std::vector<float>(4, 0.0f));
}

TEST(Roles, Assignment) {
    using List = std::vector<std::pair<PlayerId, CareerCard>>;
    const PlayerId a{1}, b{2}, c{3};

    // Two eligible players who differ in sniper share and pre-aim.
    CareerCard sniper = career(10), other = career(10);
    sniper.sniper_share = 0.6f;
    sniper.preaim_deg = 2.0f;
    other.sniper_share = 0.1f;
    other.preaim_deg = 4.0f;
    // With two eligible players a differing metric gives z-scores of +1 and -1: shares 0.6 and 0.1
    // have mean 0.35 and deviation 0.25. The third player has too few matches to count but still
    // gets an entry. The variable may share the namespace's name because lookup before :: ignores
    // variables.
    auto roles = roles::assign_roles(List{{a, sniper}, {b, other}, {c, career(4)}});
    ASSERT_EQ(roles.size(), 3u);
    EXPECT_EQ(roles[a], Role::Sniper);
    EXPECT_EQ(roles[b], Role::AllRound);
    EXPECT_EQ(roles[c], Role::AllRound);

    // Only one eligible player: nobody stands out.
    roles = roles::assign_roles(List{{a, sniper}, {b, career(4)}});
    EXPECT_EQ(roles[a], Role::AllRound);

    // Identical cards: every deviation is zero.
    roles = roles::assign_roles(List{{a, sniper}, {b, sniper}});
    EXPECT_EQ(roles[a], Role::AllRound);
    EXPECT_EQ(roles[b], Role::AllRound);

    // A tie keeps the earlier role: trade kills and isolation both at z = +1.
    CareerCard both = career(10);
    both.trade_kills_pr = 1.0f;
    both.kill_isolation = 1.0f;
    roles = roles::assign_roles(List{{a, both}, {b, career(10)}});
    EXPECT_EQ(roles[a], Role::Trader);

    // Entry: opening kills per match and damage per round.
    CareerCard entry = career(10);
    entry.opening_kills = 30;
    entry.adr = 95.0f;
    // One value above two equal ones gets z = 2/sqrt(2), about 1.41, and the other two get about
    // -0.71, so only b stands out.
    roles = roles::assign_roles(List{{a, career(10)}, {b, entry}, {c, career(10)}});
    EXPECT_EQ(roles[b], Role::Entry);
    EXPECT_EQ(roles[a], Role::AllRound);

    // Sniper and Marksman tie at 1.0 and the earlier role wins, unless the
    // sniper share is NaN: a NaN score never wins.
    CareerCard aim = career(10);
    aim.sniper_share = 0.6f;
    aim.preaim_deg = 1.0f;
    aim.hs_pct = aim.head_acc = aim.accuracy = 0.5f;
    CareerCard poor = career(10);
    poor.sniper_share = 0.1f;
    poor.preaim_deg = 4.0f;
    roles = roles::assign_roles(List{{a, aim}, {b, poor}});
    EXPECT_EQ(roles[a], Role::Sniper);
    aim.sniper_share = std::numeric_limits<float>::quiet_NaN();
    roles = roles::assign_roles(List{{a, aim}, {b, poor}});
    EXPECT_EQ(roles[a], Role::Marksman);

    // A player listed twice keeps the role of its last occurrence.
    roles = roles::assign_roles(List{{a, sniper}, {b, other}, {a, other}});
    EXPECT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles[a], Role::AllRound);
}

// Only the clutch scores come from counts alone, so with every other metric
// NaN they decide.
TEST(Roles, NaNMetricsLeaveTheCountedScores) {
    CareerCard nan = career(10);
    const float q = std::numeric_limits<float>::quiet_NaN();
    nan.adr = nan.kast = nan.preaim_deg = nan.hs_pct = nan.head_acc = nan.accuracy = nan.sniper_share = q;
    nan.utility_damage_pr = nan.flash_assists_pr = nan.trade_kills_pr = nan.trade_deaths_pr = q;
    nan.kill_isolation = q;
    nan.clutch_attempts = 1;
    nan.clutch_wins = 1;
    CareerCard plain = career(10);
    plain.clutch_attempts = 1;
    // Clutch rates of 1 and 0 give z-scores of +1 and -1, while the equal attempt counts give 0 to
    // both.
    auto roles = roles::assign_roles(std::vector<std::pair<PlayerId, CareerCard>>{{PlayerId{1}, nan}, {PlayerId{2}, plain}});
    EXPECT_EQ(roles[PlayerId{1}], Role::Clutcher);
    nan.clutch_wins = 0;
    nan.clutch_attempts = 0;
    nan.matches = 10;
    plain.clutch_attempts = 0;
    // Without attempts the clutch metrics of both players are equal, so no score rises above zero
    // and the default role remains.
    roles = roles::assign_roles(std::vector<std::pair<PlayerId, CareerCard>>{{PlayerId{1}, nan}, {PlayerId{2}, plain}});
    EXPECT_EQ(roles[PlayerId{1}], Role::AllRound);
}

}  // namespace
}  // namespace game
