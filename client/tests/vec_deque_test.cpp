// The ring-buffer queue of the client record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/core/vec_deque.hpp"

namespace vec_deque_test {

using client::VecDeque;

TEST(VecDeque, FifoAcrossTheWrapKeepsItsRoom) {
    VecDeque<int> q;
    q.reserve(4);
    // The fourth push fills the reserved four slots before a pop takes the size back to 3, so ten
    // rounds run past the end of the ring without needing a fifth slot. The values 7, 8 and 9
    // remain.
    for (int round = 0; round < 10; ++round) {
        q.push_back(round);
        if (q.size() > 3) q.pop_front();
    }
    EXPECT_EQ(4u, q.capacity());
    ASSERT_EQ(3u, q.size());
    EXPECT_EQ(7, q.front());
    EXPECT_EQ(9, q.back());
    EXPECT_TRUE(std::equal(q.begin(), q.end(), std::begin({7, 8, 9})));
    EXPECT_EQ(8, q.begin()[1]);
}

TEST(VecDeque, GrowsBothEndsInOrder) {
    VecDeque<std::string> q;
    for (int i = 0; i < 5; ++i) q.push_back(std::to_string(i));
    q.push_front("a");
    q.push_front("b");
    EXPECT_EQ((VecDeque<std::string>{"b", "a", "0", "1", "2", "3", "4"}), q);
    q.pop_back();
    q.pop_front();
    EXPECT_EQ((VecDeque<std::string>{"a", "0", "1", "2", "3"}), q);
    const VecDeque<std::string> copy = q;
    EXPECT_EQ(q, copy);
    EXPECT_EQ(q.capacity(), copy.capacity());
    // The source is emptied after the copy is made, so the copy's five elements must be storage of
    // its own.
    q.clear();
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(5u, copy.size());
}

}  // namespace vec_deque_test
