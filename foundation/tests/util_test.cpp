/*
 * Pins down the exact output of the Fx hasher and the seed mixers, then the sharing rules of
 * interned strings and the ownership rules of type-erased user data. The hash tests compare
 * against fixed numbers, so a change in word width, byte order or mixing step shows up at once.
 * fx_of runs one byte sequence through a fresh hasher and is also the yardstick for the string
 * hashes further down. Score and Names carry fixed identifiers, by which the user data and its
 * registry tell types apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "foundation/log/fatal.hpp"
#include "foundation/util/dynamic_user_data.hpp"
#include "foundation/util/fx_hash.hpp"
#include "foundation/util/interned_string.hpp"
#include "foundation/util/seed_mix.hpp"

namespace quarn {
namespace util_test {

// A new hasher starts from state 0, and finish() hands that state back as it is, so an empty run
// gives 0.
std::uint64_t fx_of(std::string_view bytes) {
    FxHasher h;
    h.write_bytes(bytes);
    return h.finish();
}

// ---------------------------------------------------------------- Fx hash

TEST(FxHash, KnownAnswersForByteRuns) {
    // Worked out from h = (rotl(h, 5) ^ word) * 0x517CC1B727220A95 over
    // little-endian words: 8 bytes, then 4, then single bytes.
    struct Case {
        std::string_view bytes;
        std::uint64_t expected;
    };
    // While h is 0 the rotation changes nothing, so the first word is simply multiplied. Later
    // words depend on the state before them, so "abcd" as one 4-byte word and the same letters fed
    // as single bytes are different inputs to the mixer.
    const Case cases[] = {
        {"", 0x0},
        {"\x01", 0x517cc1b727220a95},           // one byte word: the multiplier itself
        {"abc", 0x62fd7437241e1adf},            // three single bytes
        {"abcd", 0x178af1ad27920c75},           // one 4-byte word
        {"abcdefg", 0xa664499bfa76b0ca},        // 4 + 1 + 1 + 1
        {"abcdefgh", 0xe2237c7627920c75},       // one 8-byte word
        {"abcdefghijkl", 0xbe117a6f933181f9},   // 8 + 4
        {"abcdefghijklm", 0xbc2ee5787c826362},  // 8 + 4 + 1
    };
    for (const auto& c : cases) EXPECT_EQ(fx_of(c.bytes), c.expected) << '"' << c.bytes << '"';
}

// All three widths must give 0xff * 0x517CC1B727220A95 modulo 2^64, which is 0x2B44F56FFAE88A6B.
// Only the numeric value of a word enters the state, not the number of bytes it came from.
TEST(FxHash, NarrowWordsAreZeroExtendedAndStateCarriesOn) {
    FxHasher a, b, c;
    a.write_u8(0xff);
    b.write_u32(0xff);
    c.write_u64(0xff);
    EXPECT_EQ(a.finish(), 0x2b44f56ffae88a6bu);
    EXPECT_EQ(a.finish(), b.finish());
    EXPECT_EQ(a.finish(), c.finish());

    // A count word followed by three 32-bit indices given as 12 bytes.
    FxHasher t;
    // The 12 bytes are taken as 8 + 4, so the hasher sees the words 3, 0x0000000200000001 and 3.
    // Three write_u32 calls would feed 1, 2 and 3 one by one, which is another sequence.
    t.write_usize(3);
    const std::uint8_t tri[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    t.write_bytes(tri, sizeof tri);
    EXPECT_EQ(t.finish(), 0x17a075086413e85eu);

    // Two words fed one after another equal a hasher resumed from the state.
    FxHasher first;
    first.write_u64(1);
    // The 64-bit state is all that a hasher remembers, so the value of finish() is enough to carry
    // on from.
    FxHasher resumed(first.finish());
    resumed.write_u64(2);
    EXPECT_EQ(resumed.finish(), 0x6a4be67ff98fabc8u);
}

TEST(FxHash, StdHasherServesMapsOfTextsNumbersAndUuids) {
    // Both string types must agree with the plain byte run: no length or terminator is mixed in,
    // so a text hashes the same whichever type holds it.
    EXPECT_EQ(FxHash{}(std::string("abcd")), fx_of("abcd"));
    EXPECT_EQ(FxHash{}(std::string_view("abcd")), fx_of("abcd"));
    EXPECT_EQ(FxHash{}(std::uint32_t(1)), 0x517cc1b727220a95u);

    FxHashMap<std::string, int> by_name{{"a", 1}, {"b", 2}};
    EXPECT_EQ(by_name.at("b"), 2);
    const Uuid u = Uuid::from_literal("8a23a414-e66d-4e12-9628-92c6ab49c2f0");
    FxHashSet<Uuid> uuids{u};
    EXPECT_TRUE(uuids.contains(u));
    EXPECT_FALSE(uuids.contains(Uuid::nil()));
}

// ---------------------------------------------------------------- seed mixers

TEST(SeedMix, PublishedAnswersOfTheMurmurFinalizerAndSplitMix64) {
    // Zero stays zero, because shifts, xors and multiplications all map 0 to 0.
    EXPECT_EQ(fmix32(0), 0u);
    EXPECT_EQ(fmix32(1), 0x514E28B7u);
    static_assert(fmix32(1) == 0x514E28B7u, "usable in constant expressions");
    // The reference generator's first outputs from seeds 0 and 1234567.
    const struct {
        std::uint64_t seed;
        std::uint64_t first[3];
    } cases[] = {
        {0, {0xE220A8397B1DCDAFull, 0x6E789E6AA1B965F4ull, 0x06C45D188009454Full}},
        {1234567, {6457827717110365317ull, 3203168211198807973ull, 9817491932198370423ull}},
    };
    for (const auto& c : cases) {
        std::uint64_t state = c.seed;
        for (std::uint64_t want : c.first) EXPECT_EQ(splitmix64(state), want) << c.seed;
        // Each call moves the state by one fixed step, modulo 2^64, and the output does not feed
        // back into it. Three calls therefore move it by exactly three steps.
        EXPECT_EQ(state, c.seed + 3 * 0x9E3779B97F4A7C15ull);
    }
}

// -------------------------------------------------------- InternedString

TEST(InternedString, EqualTextsShareOneEntry) {
    InternedString a("GBuffer");
    // Built at run time, so its characters start out at another address than the literal above.
    // Equal c_str() pointers can then only come from a shared entry.
    InternedString b(std::string("GBuf") + "fer");
    InternedString c("Forward");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.c_str(), b.c_str());  // identity, not just equal text
    EXPECT_NE(a, c);
    EXPECT_EQ(a.view(), "GBuffer");
    EXPECT_EQ(a.hash(), fx_of("GBuffer"));
    EXPECT_EQ(std::hash<InternedString>{}(a), a.hash());
    EXPECT_TRUE(a == std::string_view("GBuffer"));
    EXPECT_LT(c, a);  // ordered by text

    // A default-made string must be interchangeable with an interned "", and its c_str() must
    // point at an empty text, not be null.
    InternedString empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty, InternedString(""));
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.hash(), fx_of(""));
}

TEST(InternedString, EntryIsReleasedWithItsLastCopy) {
    // The count covers the whole process, so the test compares with a starting value instead of
    // with 0.
    const auto before = InternedString::live_count();
    {
        InternedString a("interned-release-check");
        InternedString copy = a;
        EXPECT_EQ(InternedString::live_count(), before + 1);
        // Drops one of two references. The empty string assigned here must not raise the count
        // either.
        a = InternedString();
        EXPECT_EQ(InternedString::live_count(), before + 1);  // the copy keeps it
    }
    EXPECT_EQ(InternedString::live_count(), before);
    // Interning the text again after release gives a working entry.
    InternedString again("interned-release-check");
    EXPECT_EQ(again.view(), "interned-release-check");
}

TEST(InternedString, ConcurrentInterningAndReleaseAgree) {
    // Threads intern and drop the same few texts so that releases race with
    // new interning of the same text; the sanitizers watch the entries.
    const std::vector<std::string> texts = {"alpha", "beta", "gamma", "delta"};
    // Because of this reference the "alpha" entry is never released, so every thread must get this
    // very entry. The other texts can lose their last reference at the end of an iteration.
    InternedString kept("alpha");  // one text stays alive throughout
    std::atomic<bool> mismatch{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The offset t makes the threads start on different texts: at i = 0 they take
                // alpha, beta, gamma and delta.
                const std::string& text = texts[std::size_t(i + t) % texts.size()];
                InternedString s(text);
                InternedString again(text);  // must find the live entry of s
                if (s.view() != text || again != s) mismatch = true;
                if (text == "alpha" && s != kept) mismatch = true;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(mismatch);
}

// -------------------------------------------------------- DynamicUserData

struct Score {
    // The non-zero default lets the registry test see that the value was really
    // default-constructed.
    int value = 7;
    static Uuid type_uuid() { return Uuid::from_literal("11111111-2222-4333-8444-555555555555"); }
};
struct Names {
    // A member with storage of its own, so that a shallow copy would show when one side is
    // changed.
    std::vector<std::string> names;
    static Uuid type_uuid() { return Uuid::from_literal("66666666-7777-4888-8999-aaaaaaaaaaaa"); }
};

TEST(DynamicUserData, HoldsDowncastsAndClonesDeeply) {
    DynamicUserData empty;
    EXPECT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.type_uuid().is_nil());
    EXPECT_EQ(empty.downcast<Score>(), nullptr);
    EXPECT_FALSE(empty.clone().has_value());

    auto d = DynamicUserData::make(Names{{"a", "b"}});
    EXPECT_EQ(d.type_uuid(), Names::type_uuid());
    EXPECT_EQ(d.downcast<Score>(), nullptr);
    ASSERT_NE(d.downcast<Names>(), nullptr);
    EXPECT_TRUE(d.is<Names>());

    // A clone owns its value: adding "c" to the copy gives it 3 names while d keeps 2.
    DynamicUserData copy = d.clone();
    copy.downcast<Names>()->names.push_back("c");
    EXPECT_EQ(d.downcast<Names>()->names.size(), 2u);
    EXPECT_EQ(copy.downcast<Names>()->names.size(), 3u);
    EXPECT_EQ(copy.type_uuid(), Names::type_uuid());

    DynamicUserData moved = std::move(copy);
    EXPECT_EQ(moved.downcast<Names>()->names.size(), 3u);
    // d held 2 names and now has its own 3, which must survive the clear() on the source.
    d = moved;  // copy-assignment clones as well
    moved.downcast<Names>()->names.clear();
    EXPECT_EQ(d.downcast<Names>()->names.size(), 3u);
}

TEST(DynamicUserData, RegistryMakesDefaultsByTypeUuid) {
    DynTypeConstructorRegistry registry;
    registry.add<Score>("Score", "game");
    registry.add<Names>("Names", "plugin");

    // Creation goes by identifier alone. The caller gets an erased value and has to downcast it.
    auto made = registry.try_create(Score::type_uuid());
    ASSERT_TRUE(made.has_value());
    ASSERT_NE(made->downcast<Score>(), nullptr);
    EXPECT_EQ(made->downcast<Score>()->value, 7);
    EXPECT_EQ(registry.find(Names::type_uuid())->assembly_name, "plugin");

    const Uuid unknown = Uuid::from_literal("00000000-0000-4000-8000-000000000001");
    auto missing = registry.try_create(unknown);
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().text.find(unknown.to_string()), std::string::npos);

    // A constructor that makes a value of another type is refused.
    registry.add(DynTypeConstructor{unknown, "Liar", "game", [] { return DynamicUserData::make(Score{}); }});
    // Adding the constructor went through; the mismatch is noticed on creation, when a Score turns
    // up under the identifier `unknown`.
    EXPECT_FALSE(registry.try_create(unknown).has_value());

    EXPECT_TRUE(registry.remove(Names::type_uuid()));
    EXPECT_FALSE(registry.remove(Names::type_uuid()));
    EXPECT_FALSE(registry.try_create(Names::type_uuid()).has_value());
}

TEST(DynamicUserData, DuplicateRegistrationStops) {
    DynTypeConstructorRegistry registry;
    registry.add<Score>("Score", "game");
    // While this object lives, a fatal stop is thrown as FatalError instead of ending the process,
    // so the test can catch it.
    ScopedFatalThrow throws;
    try {
        registry.add<Score>("Score", "other");
        FAIL() << "expected a stop";
    } catch (const FatalError& e) {
        EXPECT_NE(std::string(e.what()).find(Score::type_uuid().to_string()), std::string::npos) << e.what();
    }
    // The refused second registration must leave the first one in place, so the assembly is still
    // "game" and not "other".
    EXPECT_EQ(registry.find(Score::type_uuid())->assembly_name, "game");
}

}  // namespace
}  // namespace quarn
