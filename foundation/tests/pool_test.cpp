/*
 * Exercises ObjectPool through handles made of an index and a generation. A slot that is freed and
 * filled again gets a new generation, so handles kept from before stop matching; the tests follow
 * this through spawning, placing at a chosen handle, taking objects out and rebuilding from
 * records. Misuse that ends in a fatal stop is turned into text by one helper, while the try_
 * calls, placing and rebuilding report failure in their result. Expected handles are written as
 * plain numbers, so the order of calls within a test decides whether they hold.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log/fatal.hpp"
#include "foundation/pool/object_pool.hpp"

namespace quarn {
namespace pool_test {

using Pool = ObjectPool<std::string>;
using H = PoolHandle<std::string>;

// Runs fn and returns the message of the fatal stop it causes. The guard has to be alive while fn
// runs, because the stop is caught here as a FatalError. When fn returns normally the result is
// "<no stop>", which fails the starts_with checks instead of passing unnoticed.
std::string stop_text(auto&& fn) {
    ScopedFatalThrow guard;
    try {
        fn();
    } catch (const FatalError& e) {
        return e.what();
    }
    return "<no stop>";
}

TEST(PoolHandle, NoneAndPrinting) {
    EXPECT_TRUE(H().is_none());
    EXPECT_TRUE(H(0, 1).is_some());  // index 0 is a real slot
    EXPECT_TRUE(H(3, 0).is_some());
    EXPECT_EQ(to_string(H(7, 1)), "7:1");
    EXPECT_EQ(fmt::format("{} {}", H(7, 1), H(7, 1).erased()), "7:1 7:1");
    EXPECT_EQ(H(7, 1).erased().typed<int>(), PoolHandle<int>(7, 1));
}

TEST(ObjectPool, FreedSlotIsReusedLastFirstWithNextGeneration) {
    Pool pool;
    H a = pool.spawn("a"), b = pool.spawn("b"), c = pool.spawn("c");
    EXPECT_EQ(a, H(0, 1));
    EXPECT_EQ(c, H(2, 1));
    EXPECT_EQ(pool.free(a), "a");
    EXPECT_EQ(pool.free(c), "c");
    // Slots 0 and 2 were freed in that order, so 2 is on top of the stack. After "c2" and "a2" the
    // stack is empty, and "d" is appended at index 3 with generation 1.
    EXPECT_EQ(pool.next_free_handle(), H(2, 2));
    EXPECT_EQ(pool.spawn("c2"), H(2, 2));
    EXPECT_EQ(pool.spawn("a2"), H(0, 2));
    EXPECT_EQ(pool.spawn("d"), H(3, 1));

    // The old handles are stale.
    EXPECT_EQ(pool.try_borrow(a), nullptr);
    EXPECT_EQ(pool[H(0, 2)], "a2");
    EXPECT_EQ(pool.borrow(b), "b");
    std::string text = stop_text([&] { (void)pool.borrow(c); });
    EXPECT_TRUE(text.starts_with("The handle must be valid!")) << text;
    EXPECT_NE(text.find("stale"), std::string::npos) << text;
    EXPECT_TRUE(stop_text([&] { (void)pool.borrow(H(9, 1)); }).starts_with("The handle must be valid!"));
    EXPECT_TRUE(stop_text([&] { pool.free(a); }).starts_with("The handle must be valid!"));
    EXPECT_FALSE(pool.try_free(a));
}

TEST(ObjectPool, PlaceAtHandle) {
    Pool pool;
    // Past the end: the gap becomes free slots, generation 0 becomes 1.
    ASSERT_EQ(pool.spawn_at_handle(H(3, 0), "x"), H(3, 1));
    EXPECT_EQ(pool.record_count(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(pool.free_stack().begin(), pool.free_stack().end()),
              (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(pool.spawn_at_handle(H(5, 7), "y"), H(5, 7));
    // Going from 4 records to index 5 leaves slot 4 as a gap, pushed on top of 0, 1 and 2.
    EXPECT_EQ(pool.next_free_handle(), H(4, 1));

    // Inside: a vacant slot leaves the free list.
    ASSERT_EQ(pool.spawn_at_handle(H(1, 4), "z"), H(1, 4));
    EXPECT_EQ(std::vector<std::uint32_t>(pool.free_stack().begin(), pool.free_stack().end()),
              (std::vector<std::uint32_t>{0, 2, 4}));
    pool.free(H(1, 4));
    ASSERT_EQ(pool.spawn_at_handle(H(1, 0), "w"), H(1, 5));  // generation 0: old + 1

    // Slot 3 is live, so even its own current handle is refused, by an error value and not a stop.
    auto taken = pool.spawn_at_handle(H(3, 1), "again");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, PoolErrorKind::Occupied);
    EXPECT_EQ(pool[H(3, 1)], "x");
}

TEST(ObjectPool, TakeOutKeepsTheSlot) {
    Pool pool;
    H a = pool.spawn("a");
    H b = pool.spawn("b");
    std::string out = pool.take_out(a);
    EXPECT_EQ(out, "a");
    EXPECT_EQ(pool.try_borrow(a), nullptr);
    EXPECT_FALSE(pool.spawn_at_handle(a, "intruder"));
    EXPECT_EQ(pool.spawn("c"), H(2, 1));  // not reused while out
    EXPECT_EQ(pool.alive_count(), 2u);
    pool.put_back(a, out + "!");
    EXPECT_EQ(pool[a], "a!");

    // With a ticket: the slot keeps index and generation until put back.
    pool.free(a);
    H a2 = pool.spawn("a2");
    auto [ticket, value] = pool.take_reserve(a2);
    EXPECT_EQ(ticket.index, 0u);
    // Slot 0 is reserved by the ticket and slots 1 and 2 are live, so the next object would be
    // appended at index 3.
    EXPECT_EQ(pool.next_free_handle(), H(3, 1));
    EXPECT_EQ(pool.put_back(ticket, value + "?"), a2);
    EXPECT_EQ(pool[a2], "a2?");

    // A forgotten ticket frees the slot.
    auto [t2, v2] = pool.take_reserve(b);
    pool.forget_ticket(t2);
    EXPECT_EQ(pool.next_free_handle(), H(1, 2));
    EXPECT_TRUE(stop_text([&] { pool.put_back(t2, "late"); }).starts_with("The handle must be valid!"));
    EXPECT_TRUE(stop_text([&] { pool.put_back(a2, "not out"); }).starts_with("The handle must be valid!"));
}

TEST(ObjectPool, IteratesLiveObjectsInIndexOrder) {
    Pool pool;
    for (auto s : {"a", "b", "c", "d", "e"}) pool.spawn(s);
    pool.free(H(1, 1));
    pool.free(H(3, 1));
    (void)pool.take_out(H(4, 1));
    pool.spawn_at_handle(H(7, 2), "h");

    std::vector<std::pair<H, std::string>> seen;
    for (auto [h, s] : pool.pairs()) seen.emplace_back(h, s);
    // Indexes 1 and 3 were freed, 4 is taken out, and 5 and 6 are gaps made by placing at 7;
    // iteration skips all of these.
    EXPECT_EQ(seen, (std::vector<std::pair<H, std::string>>{{H(0, 1), "a"}, {H(2, 1), "c"}, {H(7, 2), "h"}}));

    std::string joined;
    for (std::string& s : pool) joined += s;
    EXPECT_EQ(joined, "ach");
    EXPECT_EQ(pool.handle_from_index(2), H(2, 1));
    EXPECT_TRUE(pool.handle_from_index(3).is_none());
}

TEST(ObjectPool, RebuildFromRecordsChecksTheFreeStack) {
    auto records = [] {
        std::vector<PoolRecord<std::string>> r(3);
        r[0] = {.payload = "a", .generation = 1};
        r[1] = {.payload = std::nullopt, .generation = 2};
        r[2] = {.payload = "c", .generation = 1};
        return r;
    };
    auto pool = Pool::from_records(records(), {1});
    ASSERT_TRUE(pool);
    // A vacant record keeps the generation it last used, so 2 becomes 3 on the next spawn.
    EXPECT_EQ(pool->next_free_handle(), H(1, 3));
    EXPECT_EQ((*pool)[H(2, 1)], "c");

    struct Case {
        std::vector<std::uint32_t> free;
        const char* why;
    };
    // There are three records, so 5 is past the end; record 0 has a payload; record 1 is vacant
    // but may be listed just once.
    for (const Case& c : {Case{{5}, "out of range"}, Case{{0}, "occupied"}, Case{{1, 1}, "repeated"}}) {
        auto bad = Pool::from_records(records(), c.free);
        ASSERT_FALSE(bad) << c.why;
        EXPECT_NE(bad.error().find(c.why), std::string::npos) << bad.error();
    }
    auto zero_generation = records();
    zero_generation[0].generation = 0;
    EXPECT_FALSE(Pool::from_records(zero_generation, {}));
}

}  // namespace
}  // namespace quarn
