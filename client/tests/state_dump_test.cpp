// Two plays' state dumps: where they part is named by second, tick and field.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/test_input/state_dump.hpp"
#include "client/test_input/test_input_player.hpp"

namespace state_dump_test {

using client::test_input::first_dump_difference;
using client::test_input::StateDumpLines;

TEST(StateDump, TheFirstDifferingLineNamesItsSecondTickAndField) {
    const std::string base = "0 0 position [0.0,0.0,0.0]\n1 192 position [1.5,0.0,0.0]\n1 192 health 100.0,true\n";
    struct Case {
        const char* name;
        std::string other;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"same", base, std::nullopt},
        {"one field",
         "0 0 position [0.0,0.0,0.0]\n1 192 position [1.5,0.0,0.0]\n1 192 health 73.0,true\n",
         "second 1 tick 192 field health: '1 192 health 100.0,true' vs '1 192 health 73.0,true'"},
        {"a later tick", "0 0 position [0.0,0.0,0.0]\n1 193 position [1.5,0.0,0.0]\n1 192 health 100.0,true\n",
         "second 1 tick 192 field position: '1 192 position [1.5,0.0,0.0]' vs '1 193 position [1.5,0.0,0.0]'"},
        {"ended early", "0 0 position [0.0,0.0,0.0]\n",
         "second 1 tick 192 field position: '1 192 position [1.5,0.0,0.0]' vs '<end>'"},
        {"empty", "", "second 0 tick 0 field position: '0 0 position [0.0,0.0,0.0]' vs '<end>'"},
    };
    for (const Case& c : cases) EXPECT_EQ(first_dump_difference(base, c.other), c.want) << c.name;
    EXPECT_EQ(first_dump_difference("", ""), std::nullopt);
}

// The events a client saw reach the dump through the harness record: one
// changed record shows as its own field.
TEST(StateDump, AHarnessRecordThatDiffersIsNamed) {
    client::TestInputPlayer a;
    client::TestInputPlayer b;
    b.kills = 1;
    StateDumpLines first(3, 576), second(3, 576), again(3, 576);
    first.add_harness(a);
    second.add_harness(b);
    again.add_harness(a);
    EXPECT_EQ(first_dump_difference(first.text(), again.text()), std::nullopt);
    const auto where = first_dump_difference(first.text(), second.text());
    ASSERT_TRUE(where);
    EXPECT_EQ(where->rfind("second 3 tick 576 field kills:", 0), 0u) << *where;
    // The script itself is left out: it never changes within a run.
    EXPECT_EQ(first.text().find(" scenario "), std::string::npos);
}

}  // namespace state_dump_test
