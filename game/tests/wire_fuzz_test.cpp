#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

#include "game/protocol/messages.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/tests/hostile_datagrams.hpp"
#include "game/tests/message_samples.hpp"
#include "game/tests/wire_fixtures.hpp"

#if defined(TARVEX_ASAN)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace game::protocol::wire_fuzz_test {

using Bytes = std::vector<std::uint8_t>;
using messages::ClientMessage;
using messages::ServerMessage;

// What one datagram may make its receiver hold at once, the 64 KiB of plain
// bytes included.
constexpr std::int64_t HEAP_BUDGET = std::int64_t{1} << 20;

// Heap bytes this thread holds while `run` runs, at their peak. Counted
// through the sanitizer's allocation hooks, so only in the sanitize build
// (which CI runs); elsewhere nullopt.
#if defined(TARVEX_ASAN)
thread_local bool metering = false;
thread_local std::int64_t live = 0;
thread_local std::int64_t peak = 0;

void on_malloc(const volatile void*, std::size_t n) {
    if (!metering) return;
    live += std::int64_t(n);
    peak = std::max(peak, live);
}
void on_free(const volatile void* p) {
    if (metering && p) live -= std::int64_t(__sanitizer_get_allocated_size(p));
}

std::optional<std::int64_t> heap_peak(const std::function<void()>& run) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
    if (!installed) return std::nullopt;
    live = peak = 0;
    metering = true;
    run();
    metering = false;
    return peak;
}
#else
std::optional<std::int64_t> heap_peak(const std::function<void()>& run) {
    run();
    return std::nullopt;
}
#endif

// One datagram through the receive steps, within the heap budget. Whatever
// decodes encodes again to bytes that decode.
template <class Message>
bool receive(const Bytes& datagram) {
    std::optional<Message> got;
    const auto peak = heap_peak([&] {
        auto plain = NetworkSocket::decompress_wire_bytes(datagram);
        if (!plain) return;
        auto message = wire::decode<Message>(*plain);
        if (message) got = std::move(message->value);
    });
    if (peak) {
        EXPECT_LE(*peak, HEAP_BUDGET) << "a datagram of " << datagram.size() << " bytes";
    }
    if (!got) return false;
    if (auto again = wire::encode(*got)) {
        EXPECT_TRUE(wire::decode<Message>(*again).has_value());
    }
    return true;
}

void mutate(Bytes& b, std::mt19937& rng) {
    std::uniform_int_distribution<int> op(0, 5);
    const int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        const std::size_t at = b.empty() ? 0 : rng() % b.size();
        switch (op(rng)) {
            case 0:
                if (!b.empty()) b[at] = std::uint8_t(rng());
                break;
            case 1:
                if (!b.empty()) b[at] ^= std::uint8_t(1u << (rng() % 8));
                break;
            case 2: b.resize(at); break;
            case 3: b.insert(b.begin() + std::ptrdiff_t(at), std::uint8_t(rng())); break;
            case 4:
                if (!b.empty()) b[at] = rng() % 2 ? 0xFF : 0x00;
                break;
            case 5:  // a count or length word of any size
                for (std::size_t i = at; i < std::min(b.size(), at + 8); ++i) b[i] = std::uint8_t(rng() >> (i - at));
                break;
        }
    }
}

// Mutates each seed's datagram, and its body under valid framing so that the
// decoder sees it; returns how many still decoded.
template <class Message>
std::size_t fuzz(const std::vector<Message>& seeds, int rounds, std::mt19937& rng) {
    std::size_t decoded = 0;
    for (const Message& m : seeds) {
        const Bytes encoded = wire::encode(m).value();
        const Bytes framed = frame_encoded(encoded).value();
        for (int i = 0; i < rounds; ++i) {
            Bytes d = framed;
            mutate(d, rng);
            decoded += receive<Message>(d);
            Bytes body = encoded;
            mutate(body, rng);
            decoded += receive<Message>(frame_encoded(body).value());
        }
    }
    return decoded;
}

std::vector<ClientMessage> client_seeds() {
    auto seeds = testing::message_samples::every_client_message();
    ClientMessage::InputBatch batch;
    batch.frames.assign(64, testing::message_samples::sample_frame());
    seeds.push_back(ClientMessage::Reliable{1, ClientMessage{batch}});
    return seeds;
}

std::vector<ServerMessage> server_seeds() {
    auto seeds = testing::message_samples::every_server_message();
    const testing::message_samples::FullServer full{10};
    seeds.insert(seeds.end(), {full.game_state(), full.baseline(), full.match_stats()});
    return seeds;
}

TEST(WireFuzz, RandomDatagramsNeverCrash) {
    std::mt19937 rng(20240613);
    for (int i = 0; i < 3000; ++i) {
        Bytes d(rng() % 160);
        for (auto& x : d) x = std::uint8_t(rng());
        // Half of them with a plausible small length prefix.
        if (d.size() >= 4 && i % 2) {
            d[0] = std::uint8_t(rng() % 200);
            d[1] = d[2] = d[3] = 0;
        }
        receive<testing::Message>(d);
        receive<ClientMessage>(d);
        receive<ServerMessage>(d);
    }
}

TEST(WireFuzz, MutatedDatagramsOfBothMessageSetsAndEveryKindStayWithinBounds) {
    std::mt19937 rng(77);
    testing::Everything e = testing::sample_everything();
    const std::vector<testing::Message> kinds{testing::Message{testing::Ping{123456789, 40}},
                                              testing::Message{e}, testing::Message{testing::Everything{}},
                                              testing::Message{testing::Envelope{9, testing::Message{e}}}};
    // Some mutations must still decode, or the decoders were never reached.
    EXPECT_GT(fuzz(kinds, 1000, rng), 0u);
    EXPECT_GT(fuzz(client_seeds(), 300, rng), 0u);
    EXPECT_GT(fuzz(server_seeds(), 150, rng), 0u);
}

// Huge counts of the largest elements under the maximal LZ4 expansion: the
// count is refused before any element when the bytes left cannot hold it,
// and a list that does fit decodes within the heap budget.
TEST(WireFuzz, HostileShapesAreRefusedAtTheCountOrDecodeWithinBounds) {
    auto check = [](const testing::hostile::Shape& s, auto decoded_as) {
        using Message = decltype(decoded_as);
        SCOPED_TRACE(s.name);
        auto plain = NetworkSocket::decompress_wire_bytes(s.datagram);
        ASSERT_TRUE(plain.has_value()) << plain.error().message;
        EXPECT_EQ(plain->size(), MAX_DECLARED_LENGTH);
        auto message = wire::decode<Message>(*plain);
        ASSERT_EQ(message.has_value(), s.decodes) << (message ? "" : message.error().message);
        if (!s.decodes) {
            EXPECT_NE(message.error().message.find("elements of at least"), std::string::npos);
        }
        EXPECT_EQ(receive<Message>(s.datagram), s.decodes);
    };
    for (const auto& s : testing::hostile::client_shapes()) check(s, ClientMessage{});
    for (const auto& s : testing::hostile::server_shapes()) check(s, ServerMessage{});
}

}  // namespace game::protocol::wire_fuzz_test
