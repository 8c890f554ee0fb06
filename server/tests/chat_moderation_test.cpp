/*
 * Checks the chat filter as plain functions, without a server: folding text to bare letters,
 * finding listed words, recognising links and loading the word list. Word matching is tested with
 * harmless words passed in as a list, so no listed word has to appear here. The loader tests write
 * small files into a temporary folder and turn fatal errors into exceptions to read their text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "foundation/log/fatal.hpp"
#include "server/chat_moderation.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace chat_moderation_test {

namespace cm = server::chat_moderation;

// Neutral stand-ins with the list's word lengths.
cm::HardSlurList fruit_list() { return cm::HardSlurList{{"plum", "melon", "banana", "apricot"}}; }

// Look-alikes become letters, as in 3 to e and $ to s, and whatever is no ASCII letter after that
// is dropped, including spaces. A run of three or more shrinks to one letter while a pair stays,
// so hello keeps its double l. Dropping comes before shrinking: "AAA aa" becomes five letters a in
// a row and then one.
TEST(ChatModeration, NormalizeFoldsCaseLookAlikesAndLongRuns) {
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"H3LL0", "hello"},
        {"heeeey", "hey"},
        {"!!!", "i"},
        {"$5@4 7 8 0 1 3", "ssaatboie"},
        {"2 6 9 ?", ""},
        {"\u00C4Bc\u4E2D", "bc"},
        {"AAA aa", "a"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cm::normalize(c.text), c.want) << c.text;
}

// A word must match whole, so "plums" passes, and so does "PLUM!", whose mark folds to an i and
// gives "plumi". Single letters set apart by any blank, Unicode ones included, are joined, but the
// whole run has to spell the word: "x p l u m" gives "xplum". Longer pieces such as "ban ana" are
// not joined.
TEST(ChatModeration, HardSlursAreFoundAsWordsSpelledLettersAndStretchedLetters) {
    struct Case {
        std::string line;
        bool want;
    };
    const Case cases[] = {
        {"plum", true},
        {"you PLUM.", true},
        {"PLUM!", false},
        {"i like plums", false},
        {"p l u m", true},
        {"8 a n a n a", true},
        {"x p l u m", false},
        {"p\u3000l\u2003u\tm", true},
        {"ban ana", false},
        {"pl u m", false},
        {"p l u", false},
        {"baaanana", true},
        {"bannnana", true},
        {"apr1c0t", true},
        {"plum in the middle of a long line", true},
        {"...", false},
        {"", false},
    };
    const cm::HardSlurList list = fruit_list();
    for (const Case& c : cases) EXPECT_EQ(cm::contains_hard_slur(c.line, list), c.want) << c.line;
}

TEST(ChatModeration, LinksNeedSchemeWwwOrALabelAndAListedEnding) {
    struct Case {
        std::string line;
        bool want;
    };
    const Case cases[] = {
        {"see x://y", true},
        {"www.a", true},
        {"example.com", true},
        {"EXAMPLE.COM", true},
        {"go to my-site.gg!", true},
        {"(team.io)", true},
        {"a.b.cd.stream/path?x=1", true},
        {"ab.com:8080", true},
        {"a.com", false},
        {"my_site.com", false},
        {"1.5", false},
        {"example.zz", false},
        {"www.", false},
        {"no links here", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cm::contains_link(c.line), c.want) << c.line;
}

TEST(ChatModeration, TheListLoaderSkipsCommentsAndStopsOnABadWord) {
    stats_test_support::TempFolder folder;
    const auto write = [&](const std::string& text) {
        const auto path = folder / "list.txt";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the loader opens the path. Each call overwrites the same file.
        std::ofstream(path) << text;
        return path;
    };
    EXPECT_EQ(cm::load_hard_slurs(write("# fruit\n\nplum\r\nmelon\n")).words, (std::vector<std::string>{"plum", "melon"}));

    // From here to the end of the test a fatal error throws FatalError instead of ending the
    // process.
    quarn::ScopedFatalThrow throws;
    struct Case {
        std::string text;
        std::string want;
    };
    // One case for each rule: capitals, too short with three letters, too long with eight, and a
    // blank inside the word. Line numbers start at 1.
    const Case cases[] = {
        {"plum\nPlum\n", "line 2: 'Plum'"},
        {"fig\n", "line 1: 'fig'"},
        {"plumplum\n", "line 1: 'plumplum'"},
        {"plu m\n", "line 1: 'plu m'"},
    };
    for (const Case& c : cases) {
        try {
            cm::load_hard_slurs(write(c.text));
            ADD_FAILURE() << c.text;
        } catch (const quarn::FatalError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("FATAL: ")) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.want), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(cm::load_hard_slurs(folder / "missing.txt"), quarn::FatalError);
}

TEST(ChatModeration, TheShippedListHoldsThirteenWordsOfTheRightLengths) {
    const cm::HardSlurList list = cm::load_hard_slurs(std::string(cm::HARD_SLURS_PATH));
    std::map<std::size_t, int> by_length;
    // Counting by length, 5 + 2 + 4 + 2 = 13, checks the list without putting a word into the test
    // or its output.
    for (const auto& w : list.words) ++by_length[w.size()];
    EXPECT_EQ(by_length, (std::map<std::size_t, int>{{4, 5}, {5, 2}, {6, 4}, {7, 2}}));
}

}  // namespace chat_moderation_test
