#include <gtest/gtest.h>

#include <set>

#include "foundation/util/uuid.hpp"

namespace quarn {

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
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_TRUE(Uuid::nil().is_nil());
}

}  // namespace quarn
