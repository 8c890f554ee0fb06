/*
 * Checks that identifiers parse strictly, print in one form and stay distinct between calls,
 * threads and processes. Distinctness is tested by collecting values in ordered sets and by
 * sending one value from a forked child through a pipe.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "foundation/util/uuid.hpp"

namespace quarn {

// Upper-case digits are accepted but printed in lower case. The hyphens are required, and even one
// trailing space is refused.
TEST(Uuid, TextRoundTripAndRejects) {
    auto u = Uuid::parse("8A23A414-E66D-4E12-9628-92C6AB49C2F0");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->to_string(), "8a23a414-e66d-4e12-9628-92c6ab49c2f0");
    EXPECT_EQ(u->bytes[0], 0x8a);
    for (auto bad : {"", "8a23a414e66d4e12962892c6ab49c2f0", "8a23a414-e66d-4e12-9628-92c6ab49c2fz",
                     "8a23a414-e66d-4e12-9628-92c6ab49c2f0 "})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

TEST(Uuid, V4HasVersionAndVariantAndDiffers) {
    std::set<Uuid> seen;
    for (int i = 0; i < 100; ++i) {
        Uuid u = Uuid::new_v4();
        // The version sits in the upper half of byte 6 and the variant in the top two bits of byte
        // 8, which must be 10.
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_TRUE(Uuid::nil().is_nil());
}

// Identifiers come from bytes each thread draws ahead: two threads, and a
// forked child and its parent, must not hand out the same ones.
TEST(Uuid, V4DiffersAcrossThreadsAndFork) {
    std::vector<Uuid> a, b;
    std::thread ta([&] {
        for (int i = 0; i < 300; ++i) a.push_back(Uuid::new_v4());
    });
    std::thread tb([&] {
        for (int i = 0; i < 300; ++i) b.push_back(Uuid::new_v4());
    });
    ta.join();
    tb.join();
    std::set<Uuid> seen(a.begin(), a.end());
    seen.insert(b.begin(), b.end());
    EXPECT_EQ(seen.size(), 600u);

    (void)Uuid::new_v4();  // the parent's block is drawn and partly used
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Uuid u = Uuid::new_v4();
        const bool written = write(fds[1], u.bytes.data(), u.bytes.size()) == ssize_t(u.bytes.size());
        // _exit skips the exit handlers and stream buffers inherited from the parent.
        _exit(written ? 0 : 1);
    }
    // With the parent's write end closed, read() returns 0 if the child ends without writing,
    // instead of waiting forever.
    close(fds[1]);
    Uuid from_child;
    const ssize_t got = read(fds[0], from_child.bytes.data(), from_child.bytes.size());
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, ssize_t(from_child.bytes.size()));
    EXPECT_NE(from_child, Uuid::new_v4());
}

}  // namespace quarn
