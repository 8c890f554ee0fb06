// The non-repeating picker: its fixed sequence from a seed and its promise.
#include <gtest/gtest.h>

#include <vector>

#include "client/util/shuffle_bag.hpp"

namespace client {
namespace {

// Pins the picker's output for a given seed and checks that no pick equals the one before it. The
// sequence depends on seed and call order alone; 5, 0, 5 in it shows that a value may return after
// one other.
TEST(ShuffleBag, LocalFootstepBagPicksItsFixedSequence) {
    auto bag = ShuffleBag<2>::seeded(0xF0075752u);
    std::vector<std::size_t> picks;
    for (int i = 0; i < 12; ++i) picks.push_back(bag.pick(6));
    EXPECT_EQ(picks, (std::vector<std::size_t>{0, 5, 1, 2, 5, 0, 5, 3, 2, 1, 5, 0}));
    EXPECT_EQ(debug_string(ShuffleBag<2>::seeded(7)), "ShuffleBag { last: None, rng: 7 }");
}

TEST(ShuffleBag, NeverRepeatsAndReachesEveryVariation) {
    auto bag = ShuffleBag<2>::seeded(0x4170C055u);
    std::vector<int> seen(5, 0);
    std::size_t previous = bag.pick(5);
    for (int i = 0; i < 1000; ++i) {
        const std::size_t p = bag.pick(5);
        ASSERT_LT(p, 5u);
        ASSERT_NE(p, previous) << "pick " << i;
        ++seen[p];
        previous = p;
    }
    // An even spread would give about 200 each, so 100 leaves ample room.
    for (int count : seen) EXPECT_GT(count, 100);

    auto pair = ShuffleBag<2>::seeded(0xF1A5F1A5u);
    std::size_t last = pair.pick(2);
    for (int i = 0; i < 20; ++i) {
        const std::size_t p = pair.pick(2);
        // With two variations the picks must alternate, although the bag is declared with 2.
        EXPECT_EQ(p, 1 - last);
        last = p;
    }
}

}  // namespace
}  // namespace client
