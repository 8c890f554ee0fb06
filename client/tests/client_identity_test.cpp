/*
 * Checks the client id from the hash upwards: the keyed hasher against known answers, the rule for
 * a valid id, then the generator and the default settings that rely on both. A fixed counting key
 * makes the hashes and generated ids repeatable. The generator's layout is pinned by rebuilding an
 * id by hand with the same hasher, so a change to byte order or round counts shows up here.
 */
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <numeric>
#include <regex>

#include "client/settings/client_identity.hpp"
#include "client/settings/game_settings.hpp"
#include "game/client_id.hpp"

namespace client_identity_test {

client::SipKey counting_key() {
    client::SipKey key{};
    std::iota(key.begin(), key.end(), std::uint8_t{0});
    return key;
}

// The published SipHash-2-4 vectors: key 00..0f, message 00..(n-1).
TEST(ClientIdentity, SipHash24PublishedVectors) {
    struct Case {
        std::size_t length;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {0, 0x726fdb47dd0e0e31ull},  {1, 0x74f839c593dc67fdull},  {2, 0x0d6c8009d9a94f5aull},
        {3, 0x85676696d7fb7e2dull},  {15, 0xa129ca6149be45e5ull}, {63, 0x958a324ceb064572ull},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> message(c.length);
        std::iota(message.begin(), message.end(), std::uint8_t{0});
        client::SipHasher whole(counting_key(), 2, 4);
        whole.write(message);
        EXPECT_EQ(whole.finish(), c.hash) << "length " << c.length;
        // Fed in two pieces, with a look at the hash in between.
        client::SipHasher split(counting_key(), 2, 4);
        // Length 15 splits into 5 and 10 bytes, so the hasher must carry an incomplete 8-byte word
        // across writes. The finish() between them must leave the state untouched.
        split.write(std::span(message).first(c.length / 3));
        (void)split.finish();
        split.write(std::span(message).subspan(c.length / 3));
        EXPECT_EQ(split.finish(), c.hash) << "length " << c.length << " in two pieces";
    }
}

TEST(ClientIdentity, ValidityRule) {
    struct Case {
        std::string id;
        bool valid;
    };
    // An id has 16 to 64 characters, hex digits of either case or dashes. Dashes may stand
    // anywhere, but dashes alone are refused. Both functions below must agree on each case.
    const Case cases[] = {
        {"", false},
        {std::string(15, 'a'), false},
        {std::string(16, 'a'), true},
        {std::string(64, 'F'), true},
        {std::string(65, '0'), false},
        {"0123456789abcdef-0123456789ABCDEF", true},
        {"-0123-4567-89ab-cdef-", true},
        {"----------------", false},
        {"0123456789abcdeg", false},
        {"0123456789abcde ", false},
        {"0123456789abcde\xc3\xa9", false},
        {"Player", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game::is_valid_client_id(c.id), c.valid) << '"' << c.id << '"';
        EXPECT_EQ(client::GameSettings::is_valid_client_id(c.id), c.valid) << '"' << c.id << '"';
    }
}

TEST(ClientIdentity, SameKeyTimeAndPidGiveTheSameId) {
    const client::SipKey key = counting_key();
    const std::string id = client::settings::generate_client_id(key, 134000000000000000, 4242);
    EXPECT_EQ(client::settings::generate_client_id(key, 134000000000000000, 4242), id);
    EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{16}-[0-9a-f]{16}$"))) << id;
    EXPECT_TRUE(game::is_valid_client_id(id));
    // Each input matters.
    EXPECT_NE(client::settings::generate_client_id(key, 134000000000000001, 4242), id);
    EXPECT_NE(client::settings::generate_client_id(key, 134000000000000000, 4243), id);
    client::SipKey other = key;
    // Flips a single bit in the last key byte, so a generator that ignored the key's end would
    // fail.
    other[15] ^= 1;
    EXPECT_NE(client::settings::generate_client_id(other, 134000000000000000, 4242), id);
}

// The second half hashes the first half after the 12 input bytes.
TEST(ClientIdentity, SecondHalfContinuesTheFirstHash) {
    const client::SipKey key = counting_key();
    const std::string id = client::settings::generate_client_id(key, 0x0102030405060708, 0x0a0b0c0d);
    client::SipHasher h(key, 1, 3);
    // The time's eight bytes and then the pid's four, each lowest byte first: 0x0a0b0c0d becomes
    // 0d 0c 0b 0a.
    const std::uint8_t input[12] = {8, 7, 6, 5, 4, 3, 2, 1, 0x0d, 0x0c, 0x0b, 0x0a};
    h.write(input);
    const std::uint64_t first = h.finish();
    std::uint8_t first_le[8];
    for (int i = 0; i < 8; ++i) first_le[i] = std::uint8_t(first >> (8 * i));
    // The same hasher goes on after finish(), so the second half covers 20 bytes: the 12 of input
    // and the 8 of the first hash.
    h.write(first_le);
    EXPECT_EQ(id, fmt::format("{:016x}-{:016x}", first, h.finish()));
}

TEST(ClientIdentity, DefaultsDifferOnlyInTheId) {
    client::GameSettings a = client::GameSettings::make_default();
    client::GameSettings b = client::GameSettings::make_default();
    EXPECT_NE(a.client_id, b.client_id);
    EXPECT_TRUE(client::GameSettings::is_valid_client_id(a.client_id));
    // With the ids made equal, full equality proves that no other default varies between calls.
    b.client_id = a.client_id;
    EXPECT_EQ(a, b);
}

}  // namespace client_identity_test
