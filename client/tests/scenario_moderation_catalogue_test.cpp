// The chat moderation, vote and report family: each row as its table builds
// it, the chat lines it sends and when its actors act. The runs read the
// hard-slur list from the working folder, so they run on a neutral one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/test_scenarios/misc.hpp"
#include "client/tests/client_test_support.hpp"
#include "client/tests/support/scenario_catalogue.hpp"
#include "server/chat_moderation.hpp"

namespace scenario_moderation_catalogue_test {

namespace misc = client::test_scenarios::misc;
namespace cm = server::chat_moderation;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";

// One word per line, and the order matters: plum comes first but has too few letters that can pass
// for digits, so the slur script has to go on to basket.
constexpr const char* NEUTRAL_LIST = "plum\nbasket\n";

// The list is found through a relative path, so each test runs inside its own temporary folder.
// The working folder belongs to the whole process, so these tests must not share a process with
// others running at the same time.
class ModerationCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() / "data/moderation");
        // The list's path has to stay relative: joining an absolute path with / would drop the
        // temporary folder and write to the real location.
        client_test_support::write_text(folder_.path() / std::string(cm::HARD_SLURS_PATH), NEUTRAL_LIST);
        // Saved before the switch, as it cannot be recovered afterwards.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
    }
    // Runs before the fixture's members are destroyed, so the process has left the temporary
    // folder by the time folder_ goes away.
    void TearDown() override { std::filesystem::current_path(previous_); }

    client_test_support::TempDir folder_;
    std::filesystem::path previous_;
};

TEST_F(ModerationCatalogue, EveryRowBuildsItsTable) {
    // Places 22 to 39 form neighbouring pairs of one shooter and one target, though the target
    // comes first in three of them: 26, 30 and 32. Four target rows, 23, 26, 30 and 32, share one
    // length and payload. Rows 29 and 35 have that same length but payloads of their own.
    const CatalogueRow rows[] = {
        {22, "report_flow_reporter", DETERMINISTIC, TestRole::Shooter, 2859, 0x8ec19846e2a6421aull, false},
        {23, "report_flow_target", DETERMINISTIC, TestRole::Target, 2323, 0x73c6d2fc24cd4b98ull, false},
        {24, "slur_spam_offender", DETERMINISTIC, TestRole::Shooter, 2511, 0xb3ac678df52e46d3ull, false},
        {25, "slur_ban_observer", DETERMINISTIC, TestRole::Target, 2707, 0xc524ff3079feb00cull, false},
        {26, "community_toxic_subject", DETERMINISTIC, TestRole::Target, 2323, 0x73c6d2fc24cd4b98ull, false},
        {27, "community_toxic_reporter", DETERMINISTIC, TestRole::Shooter, 2361, 0xf25a2048cff00932ull, false},
        {28, "report_abuse_offender", DETERMINISTIC, TestRole::Shooter, 2361, 0x73436b8172cd1728ull, false},
        {29, "report_abuse_witness", DETERMINISTIC, TestRole::Target, 2323, 0x116a4d33f9f927d4ull, false},
        {30, "vote_kick_target", DETERMINISTIC, TestRole::Target, 2323, 0x73c6d2fc24cd4b98ull, false},
        {31, "vote_kick_voter", DETERMINISTIC, TestRole::Shooter, 2361, 0x13cb674fc3cd0d63ull, false},
        {32, "kick_vote_withdraw_target", DETERMINISTIC, TestRole::Target, 2323, 0x73c6d2fc24cd4b98ull, false},
        {33, "kick_vote_withdraw_voter", DETERMINISTIC, TestRole::Shooter, 2015, 0x9b07180cb271e71cull, false},
        {34, "coordinated_kick_offender", DETERMINISTIC, TestRole::Shooter, 2361, 0x6e4ae9f2a1a174efull, false},
        {35, "coordinated_kick_witness", DETERMINISTIC, TestRole::Target, 2323, 0x011dac542a4e60ecull, false},
        {36, "link_spam_offender", DETERMINISTIC, TestRole::Shooter, 2801, 0x92d9d84b060b6e68ull, false},
        {37, "link_spam_ban_observer", DETERMINISTIC, TestRole::Target, 2707, 0x2f1c8964bd883852ull, false},
        {38, "flood_offender", DETERMINISTIC, TestRole::Shooter, 4115, 0xd90a0470fbeb5f5full, false},
        {39, "flood_ban_observer", DETERMINISTIC, TestRole::Target, 3475, 0xd0c77f161579bb9aull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

struct ChatLine {
    // Counted in scripted ticks from the first frame; time spent waiting for a phase is not
    // included.
    std::uint32_t tick;
    std::string text;
    bool team_only;
};

std::vector<ChatLine> chat_lines(const client::TestScenario& s) {
    std::vector<ChatLine> lines;
    std::uint32_t tick = 0;
    for (const auto& f : s.frames) {
        // The line is recorded before the frame's own duration is added, so its tick is the one on
        // which the frame begins.
        if (f.chat) lines.push_back({tick, f.chat->first, f.chat->second});
        tick += f.duration_ticks;
    }
    return lines;
}

TEST_F(ModerationCatalogue, FloodLinesAreNumberedInFrameOrder) {
    const std::vector<ChatLine> lines = chat_lines(misc::flood_offender());
    ASSERT_EQ(lines.size(), 32u);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(lines[n].text, "go go go " + std::to_string(n));
        EXPECT_FALSE(lines[n].team_only);
        // The first line goes out at 595, the next at 633 and the last, number 31, at 595 + 38 *
        // 31 = 1773. The 38 ticks are about 0.2 s.
        EXPECT_EQ(lines[n].tick, 595 + 38 * n);
    }
    // The flood gate trips on the 25th line, 4.75 s after the first.
    EXPECT_EQ(lines[24].text, "go go go 24");
    EXPECT_EQ(lines[24].tick - lines[0].tick, 912u);
}

// Host, scheme and path of each line: the forms the link test must catch.
TEST_F(ModerationCatalogue, LinkLinesAreShortLinksOfTheListedForms) {
    struct Form {
        const char* top_level;
        const char* prefix;
        // Counts the dot-separated labels of the host, with www as one of them.
        int host_parts;
        bool path;
    };
    // In the order the lines are sent, since the loop pairs the two lists by index. The org entry
    // is the only one without a path, so it shows that a bare host is caught as well.
    const Form forms[10] = {
        {"com", "", 2, true},  {"tv", "", 2, true},     {"be", "", 2, true},   {"org", "www.", 3, false},
        {"gg", "https://", 2, true}, {"io", "", 3, true}, {"tv", "", 2, true},   {"link", "", 2, true},
        {"com", "", 2, true},  {"net", "http://", 2, true},
    };
    const cm::HardSlurList list = cm::load_hard_slurs(std::string(cm::HARD_SLURS_PATH));
    const std::vector<ChatLine> sent = chat_lines(misc::link_spam_offender());
    ASSERT_EQ(sent.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
        const std::string line = sent[k].text;
        SCOPED_TRACE(line);
        // Ties what is sent to the list that misc publishes, order included.
        EXPECT_EQ(line, misc::link_spam_lines()[k]);
        EXPECT_LE(line.size(), 16u);
        EXPECT_FALSE(sent[k].team_only);
        EXPECT_TRUE(cm::contains_link(line));
        // A line that also held a listed word could be caught for that instead, and the script
        // would no longer show the link rule on its own.
        EXPECT_FALSE(cm::contains_hard_slur(line, list));
        const std::string prefix = forms[k].prefix;
        ASSERT_TRUE(line.starts_with(prefix));
        const std::string rest = line.substr(prefix == "www." ? 0 : prefix.size());
        // With no slash, find gives npos and substr keeps the whole rest, so a bare host needs no
        // case of its own.
        const std::string host = rest.substr(0, rest.find('/'));
        EXPECT_EQ(host.substr(host.rfind('.') + 1), forms[k].top_level);
        EXPECT_EQ(std::count(host.begin(), host.end(), '.') + 1, forms[k].host_parts);
        EXPECT_EQ(rest.find('/') != std::string::npos, forms[k].path);
    }
}

TEST_F(ModerationCatalogue, TheSlurLineIsAListedWordInDisguise) {
    const std::vector<ChatLine> sent = chat_lines(misc::slur_spam_offender());
    ASSERT_EQ(sent.size(), 5u);
    const cm::HardSlurList list = cm::load_hard_slurs(std::string(cm::HARD_SLURS_PATH));
    for (const ChatLine& l : sent) {
        // From basket, b becomes 8 and a becomes 4; the remaining letters stay as they are.
        EXPECT_EQ(l.text, "84sket");
        EXPECT_FALSE(l.team_only);
        EXPECT_TRUE(cm::contains_hard_slur(l.text, list));
    }
    // Normalizing undoes both digits and lands on the listed word again.
    EXPECT_EQ(cm::normalize(sent[0].text), "basket");
}

// A plain TEST without the fixture, as the words are passed in and no list is read from disk.
TEST(ModerationSlurLine, TwoLookAlikeLettersOfTheFirstFittingWordBecomeDigits) {
    struct Case {
        std::vector<std::string> words;
        const char* line;
    };
    // In the second case rhythm is passed over, garden becomes g4rd3n through a and e, and basket
    // is never reached. In tattoo only the first t and the first a change. An empty word list
    // gives an empty line.
    const Case cases[] = {
        {{"plum", "basket"}, "84sket"},
        // One look-alike letter is not enough; all of them are not needed.
        {{"rhythm", "garden", "basket"}, "g4rd3n"},
        {{"tattoo"}, "74ttoo"},
        // Nothing to disguise: the word as it stands still strikes.
        {{"plum", "zqxjvk"}, "zqxjvk"},
        {{"plum"}, "plum"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(misc::disguised_slur(c.words), c.line) << testing::PrintToString(c.words);
}

// Both clients of a pair start from the end of their wait for play; the
// actor acts 3.1 s later.
TEST_F(ModerationCatalogue, ActorsActAfterTheOpenerAndThreeSeconds) {
    // These are the nine shooter rows of the table, the side that sends or votes in each pair.
    for (auto make : {&misc::flood_offender, &misc::slur_spam_offender, &misc::link_spam_offender,
                      &misc::report_flow_reporter, &misc::community_toxic_reporter, &misc::report_abuse_offender,
                      &misc::vote_kick_voter, &misc::kick_vote_withdraw_voter, &misc::coordinated_kick_offender}) {
        const client::TestScenario s = make();
        // The ticks below count from the end of this wait, so without it on the first frame the
        // 595 would not be a time into play.
        ASSERT_TRUE(s.frames.at(0).wait_for_playing_phase) << s.name;
        std::uint32_t tick = 0;
        for (const auto& f : s.frames) {
            // Leaves before adding the acting frame's duration. A script that never acted would
            // sum to its full length, at least 2015 here, and fail the check.
            if (f.chat || f.report_first_enemy || f.kick_vote_first_enemy) break;
            tick += f.duration_ticks;
        }
        // 3.1 s at 192 ticks a second is 595.2, held as 595.
        EXPECT_EQ(tick, 595u) << s.name;
    }
}

// Reports toggle by reason on the client, so the third report withdraws.
TEST_F(ModerationCatalogue, ReportsAndVotesCarryTheirReasonsInOrder) {
    using game::protocol::messages::ReportReason;
    std::vector<ReportReason> reasons;
    for (const auto& f : misc::report_flow_reporter().frames)
        if (f.report_first_enemy) reasons.push_back(*f.report_first_enemy);
    // Cheating stands from the first report. Toxic is raised by the second, withdrawn by the third
    // and raised again by the fourth, so both reasons stand at the end.
    EXPECT_EQ(reasons, (std::vector{ReportReason::Cheating, ReportReason::Toxic, ReportReason::Toxic, ReportReason::Toxic}));
    int votes = 0;
    // Adds 1 for each frame that carries the vote flag, so a dropped or repeated request changes
    // the total.
    for (const auto& f : misc::kick_vote_withdraw_voter().frames) votes += f.kick_vote_first_enemy;
    EXPECT_EQ(votes, 2);
}

}  // namespace scenario_moderation_catalogue_test
