/*
 * Runs one table of strings through trimming and splitting and compares both results with the
 * expected ones. Inner white space survives trimming but separates words when splitting, so each
 * row states the two results apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/util/white_space.hpp"

namespace white_space_test {

TEST(WhiteSpace, TrimAndSplitKnowEveryWhiteSpaceCharacter) {
    // The field what only labels a failure; text is the input given to both functions.
    struct Case {
        std::string what;
        std::string text;
        std::string trimmed;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"empty", "", "", {}},
        {"only white space", " \t\r\n\v\f", "", {}},
        {"ascii", "  say  hi \n", "say  hi", {"say", "hi"}},
        {"next line and no-break space", "\u0085a\u00A0b\u00A0", "a\u00A0b", {"a", "b"}},
        {"ogham, en quad, hair space", "\u1680a\u2000b\u200Ac", "a\u2000b\u200Ac", {"a", "b", "c"}},
        {"line and paragraph separators", "a\u2028b\u2029c", "a\u2028b\u2029c", {"a", "b", "c"}},
        {"narrow, medium, ideographic", "\u202Fa\u205Fb\u3000", "a\u205Fb", {"a", "b"}},
        // Zero width space and the byte-order mark are not white space.
        {"not white space", "\u200Ba\uFEFF", "\u200Ba\uFEFF", {"\u200Ba\uFEFF"}},
        {"letters that contain a space byte", "\u00E9 \u4E2D", "\u00E9 \u4E2D", {"\u00E9", "\u4E2D"}},
        // A stray byte is a character of its own, never white space.
        {"broken utf-8", "\xC2 a\xE2\x80", "\xC2 a\xE2\x80", {"\xC2", "a\xE2\x80"}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share the same two expectations.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quarn::text::trim_white_space(c.text), c.trimmed);
        std::vector<std::string> words;
        // Each piece is copied into a string so that the whole list can be compared at once, which
        // also catches a missing or additional empty word.
        for (auto w : quarn::text::split_white_space(c.text)) words.emplace_back(w);
        EXPECT_EQ(words, c.words);
    }
}

}  // namespace white_space_test
