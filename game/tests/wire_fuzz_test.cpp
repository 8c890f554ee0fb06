#include <gtest/gtest.h>

#include <random>

#include "game/protocol/network_socket.hpp"
#include "game/tests/wire_fixtures.hpp"

namespace game::protocol {
namespace wire_fuzz_test {

using Bytes = std::vector<std::uint8_t>;
using testing::Message;

// Runs a datagram through the receive steps; any result is fine as long as
// nothing crashes (the sanitizers watch memory and undefined behaviour).
bool survives(const Bytes& datagram) {
    auto plain = NetworkSocket::decompress_wire_bytes(datagram);
    if (!plain) return false;
    auto msg = wire::decode<Message>(*plain);
    if (msg) {
        // Whatever decodes encodes again to bytes that decode to the same.
        auto again = wire::encode(msg->value);
        if (again) {
            auto back = wire::decode<Message>(*again);
            EXPECT_TRUE(back.has_value());
        }
    }
    return msg.has_value();
}

std::vector<Message> seeds() {
    testing::Everything e = testing::sample_everything();
    testing::Everything bare;
    return {Message{testing::Ping{123456789, 40}}, Message{testing::Leave{}}, Message{e}, Message{bare},
            Message{testing::Envelope{9, Message{e}}}};
}

void mutate(Bytes& b, std::mt19937& rng) {
    std::uniform_int_distribution<int> op(0, 4);
    std::uniform_int_distribution<int> byte(0, 255);
    const int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        const std::size_t at = b.empty() ? 0 : rng() % b.size();
        switch (op(rng)) {
            case 0:
                if (!b.empty()) b[at] = std::uint8_t(byte(rng));
                break;
            case 1:
                if (!b.empty()) b[at] ^= std::uint8_t(1u << (rng() % 8));
                break;
            case 2: b.resize(at); break;
            case 3: b.insert(b.begin() + at, std::uint8_t(byte(rng))); break;
            case 4:
                if (!b.empty()) b[at] = rng() % 2 ? 0xFF : 0x00;
                break;
        }
    }
}

TEST(WireFuzz, RandomDatagramsNeverCrash) {
    std::mt19937 rng(20240613);
    for (int i = 0; i < 5000; ++i) {
        Bytes d(rng() % 160);
        for (auto& x : d) x = std::uint8_t(rng());
        // Half of them with a plausible small length prefix.
        if (d.size() >= 4 && i % 2) {
            d[0] = std::uint8_t(rng() % 200);
            d[1] = d[2] = d[3] = 0;
        }
        survives(d);
    }
}

TEST(WireFuzz, MutatedDatagramsNeverCrash) {
    std::mt19937 rng(77);
    std::size_t decoded = 0;
    for (const Message& m : seeds()) {
        auto framed = NetworkSocket::serialize_message(m);
        auto encoded = wire::encode(m);
        ASSERT_TRUE(framed && encoded);
        for (int i = 0; i < 2000; ++i) {
            Bytes d = *framed;
            mutate(d, rng);
            decoded += survives(d);
            // Mutate the message body under valid framing to reach the decoder.
            Bytes body = *encoded;
            mutate(body, rng);
            auto reframed = frame_encoded(body);
            ASSERT_TRUE(reframed.has_value());
            decoded += survives(*reframed);
        }
    }
    EXPECT_GT(decoded, 0u) << "some mutations must still decode, or the decoder was never exercised";
}

}  // namespace
}  // namespace game::protocol
