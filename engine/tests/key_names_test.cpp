/*
 * Checks the mapping between key codes and names in both directions, first over the whole code
 * range and then with chosen names that must or must not match.
 */
#include "engine/core/key_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quarn {
namespace {

TEST(KeyNames, EveryKeyHasOneDistinctNameThatReadsBack) {
    std::set<std::string_view> seen;
    // The cast relies on codes running from 0 to `KEY_CODE_COUNT` - 1 without gaps.
    for (std::size_t i = 0; i < KEY_CODE_COUNT; ++i) {
        const auto code = static_cast<KeyCode>(i);
        const std::string_view name = key_code_name(code);
        ASSERT_FALSE(name.empty()) << i;
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_EQ(key_code_from_name(name), code) << name;
    }
    // Adding or removing a key means changing this number too.
    EXPECT_EQ(KEY_CODE_COUNT, 194u);
}

TEST(KeyNames, NamesAreExact) {
    struct Case {
        const char* name;
        // Empty means the name must be rejected, as with the wrong case in "keyw".
        std::optional<KeyCode> code;
    };
    const Case cases[] = {
        {"KeyW", KeyCode::KeyW},   {"Backquote", KeyCode::Backquote}, {"F35", KeyCode::F35},
        {"Digit0", KeyCode::Digit0}, {"keyw", std::nullopt},            {"W", std::nullopt},
        {"MouseLeft", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(key_code_from_name(c.name), c.code) << c.name;
    EXPECT_EQ(key_code_name(KeyCode::Backquote), "Backquote");
    EXPECT_EQ(key_code_name(KeyCode::F35), "F35");
}

}  // namespace
}  // namespace quarn
