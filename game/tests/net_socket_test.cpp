/*
 * Sends real UDP datagrams between loopback sockets and checks that they arrive whole, from the
 * right sender and in order, whether sent singly or in batches. Framed messages are followed the
 * whole way: serialized and compressed, sent, received, decompressed and decoded. The last test
 * runs the receive loop over broken datagrams, directly and through the simulator, and checks both
 * the message that survives and the warnings logged. Sockets never block, so the helpers poll a
 * bounded number of times, and a lost datagram shows up as a failed test rather than a hang.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/protocol/receive.hpp"
#include "game/tests/wire_fixtures.hpp"

namespace game::protocol {
namespace net_socket_test {

using Bytes = std::vector<std::uint8_t>;
using testing::Message;

// Port 0 lets the system pick a free port, so tests running side by side do not collide. The
// chosen port has to be read back through local_addr before anyone can send here.
NetworkSocket bind_loopback() {
    auto s = NetworkSocket::bind("127.0.0.1:0");
    if (!s) ADD_FAILURE() << s.error().message;
    return std::move(*s);
}

// Loopback delivery is immediate but not synchronous with sendto's return on
// every kernel; a few non-blocking polls settle it without sleeping.
std::optional<Datagram> recv_soon(const NetworkSocket& s) {
    for (int i = 0; i < 100000; ++i) {
        auto r = s.recv_bytes();
        // There are three outcomes: an error, success with nothing waiting, and success with a
        // datagram. Only the middle one is worth another try.
        if (!r) {
            ADD_FAILURE() << r.error().message;
            return std::nullopt;
        }
        if (*r) return std::move(**r);
    }
    // Out of tries. Callers get the same empty result as after an error, but an error has already
    // been recorded as a failure.
    return std::nullopt;
}

// The socket receives these payloads from the sender, in this order, and
// nothing else.
void expect_only(const NetworkSocket& s, const std::vector<const Bytes*>& payloads, const SocketAddr& sender) {
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        auto got = recv_soon(s);
        // A failed ASSERT leaves only this helper, which is also why it returns void; the calling
        // test carries on with its next step.
        ASSERT_TRUE(got.has_value()) << i;
        EXPECT_EQ(got->bytes, *payloads[i]) << i;
        EXPECT_EQ(got->from, sender) << i;
    }
    // One plain read instead of recv_soon, because here an empty queue is the expected answer and
    // polling would use up every try.
    auto rest = s.recv_bytes();
    ASSERT_TRUE(rest.has_value());
    EXPECT_FALSE(rest->has_value());
}

TEST(NetSocket, TwoLoopbackSocketsExchangeFramedMessages) {
    NetworkSocket a = bind_loopback();
    NetworkSocket b = bind_loopback();
    auto a_addr = a.local_addr();
    auto b_addr = b.local_addr();
    // Both addresses are dereferenced below, so a failure has to end the test here.
    ASSERT_TRUE(a_addr && b_addr);
    EXPECT_TRUE(b_addr->is_ipv4());
    EXPECT_NE(b_addr->port(), 0);

    Message hello{testing::sample_everything()};
    ASSERT_TRUE(a.send_to(hello, *b_addr).has_value());
    auto got = recv_soon(b);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->from, *a_addr);
    // Receiving hands out the bytes as they were on the wire. Undoing the compression and decoding
    // are separate steps, and each can fail by itself.
    auto plain = NetworkSocket::decompress_wire_bytes(got->bytes);
    ASSERT_TRUE(plain.has_value());
    auto msg = wire::decode<Message>(*plain);
    ASSERT_TRUE(msg.has_value());
    EXPECT_EQ(msg->value, hello);

    // One framing, sent again as raw bytes: the reply goes back to the sender.
    auto framed = NetworkSocket::serialize_message(Message{testing::Ping{1, 2}});
    // The reply address comes from the received datagram, not from a_addr, so this also proves
    // that the reported sender can be answered.
    ASSERT_TRUE(b.send_bytes_to(*framed, got->from).has_value());
    auto back = recv_soon(a);
    ASSERT_TRUE(back.has_value());
    // Raw sending must not frame a second time: the bytes arrive exactly as serialize_message made
    // them.
    EXPECT_EQ(back->bytes, *framed);
}

TEST(NetSocket, NothingWaitingIsNothingNotAnError) {
    NetworkSocket s = bind_loopback();
    auto r = s.recv_bytes();
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_FALSE(r->has_value());
}

TEST(NetSocket, BindForms) {
    auto any = NetworkSocket::bind("0.0.0.0:0");
    ASSERT_TRUE(any.has_value()) << any.error().message;
    auto addr = any->local_addr();
    ASSERT_TRUE(addr.has_value());
    EXPECT_TRUE(addr->is_ipv4());
    // Even when bound to port 0, the socket reports the real port it was given.
    EXPECT_NE(addr->port(), 0);

    struct Case {
        const char* text;
        std::string error_part;
    };
    // The first two fail while the text is parsed: one has no port, the other a port above 65535.
    // ":0" gets past that, but its empty host resolves to nothing, so it gives a different error.
    const Case bad[] = {
        {"127.0.0.1", "invalid socket address"},
        {"127.0.0.1:99999", "invalid socket address"},
        {":0", "could not resolve to any addresses"},
    };
    for (const auto& c : bad) {
        auto r = NetworkSocket::bind(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << c.text << ": " << r.error().message;
    }
    // An IPv6 address keeps its brackets when printed, since otherwise its last colon could not be
    // told from the one before the port.
    EXPECT_EQ(SocketAddr::parse("[::1]:27015")->to_string(), "[::1]:27015");
    EXPECT_EQ(SocketAddr::parse("127.0.0.1:27015")->to_string(), "127.0.0.1:27015");
}

// Datagrams to two receivers in one batch, longer than one system call
// takes, with one the kernel refuses (larger than any UDP payload) in the
// middle: the rest arrive, each receiver's in the batch's order.
TEST(NetSocket, BatchSendsEachDatagramInOrderAndDropsOnlyTheRefusedOne) {
    NetworkSocket sender = bind_loopback();
    NetworkSocket b = bind_loopback();
    NetworkSocket c = bind_loopback();
    const SocketAddr b_addr = *b.local_addr();
    const SocketAddr c_addr = *c.local_addr();

    constexpr std::size_t COUNT = 150;
    // An even index, so the refused datagram is one of those meant for b.
    constexpr std::size_t REFUSED = 100;
    std::vector<Bytes> payloads;
    std::vector<OutgoingDatagram> batch;
    for (std::size_t i = 0; i < COUNT; ++i)
        payloads.push_back(i == REFUSED ? Bytes(70000, 7) : Bytes{std::uint8_t(i), std::uint8_t(i % 2)});
    // Receivers take turns, even indices to b and odd ones to c. Each entry is given a pointer to
    // the address, so both addresses must outlive the send.
    for (std::size_t i = 0; i < COUNT; ++i) batch.push_back({payloads[i], i % 2 == 0 ? &b_addr : &c_addr});

    // The result counts the datagrams sent, here 149, and not the size of the batch.
    EXPECT_EQ(sender.send_batch(batch), COUNT - 1);
    using Receiver = std::pair<const NetworkSocket*, std::size_t>;
    // Of the 75 even indices b gets 74, as number 100 was refused; c gets all 75 odd ones.
    for (const auto& [socket, parity] : {Receiver{&b, 0}, Receiver{&c, 1}}) {
        std::vector<const Bytes*> meant;
        for (std::size_t i = parity; i < COUNT; i += 2)
            if (i != REFUSED) meant.push_back(&payloads[i]);
        expect_only(*socket, meant, *sender.local_addr());
    }
    EXPECT_EQ(sender.send_batch({}), 0u);
}

// Runs of one size to one receiver, longer than one segmented send may
// carry, ended by a shorter datagram, broken by a longer one, by an empty
// one and by datagrams to another receiver: each receiver gets every one of
// its datagrams whole, alone and in the batch's order.
TEST(NetSocket, BatchRunsOfOneSizeArriveAsSeparateDatagramsInOrder) {
    NetworkSocket sender = bind_loopback();
    NetworkSocket b = bind_loopback();
    NetworkSocket c = bind_loopback();
    const SocketAddr b_addr = *b.local_addr();
    const SocketAddr c_addr = *c.local_addr();

    struct Part {
        std::size_t count;
        std::size_t size;
        const SocketAddr* to;
    };
    // The order of the parts matters, as each border tests another way for a run to end. The three
    // datagrams of 30000 bytes have one size and one receiver but add up to 90000, more than a
    // single UDP payload can hold, so size alone can also force a split.
    const Part parts[] = {
        {150, 56, &b_addr}, {1, 38, &b_addr}, {3, 56, &b_addr}, {1, 57, &b_addr}, {2, 56, &b_addr},
        {1, 0, &b_addr},    {2, 56, &b_addr}, {4, 56, &c_addr}, {5, 56, &b_addr}, {1, 55, &b_addr},
        {1, 55, &b_addr},   {2, 20000, &c_addr}, {3, 30000, &c_addr}, {1, 1, &c_addr},
    };
    std::vector<Bytes> payloads;
    std::vector<const SocketAddr*> targets;
    for (const Part& part : parts)
        for (std::size_t i = 0; i < part.count; ++i) {
            Bytes bytes(part.size);
            // The first byte is the payload's number times 7, modulo 256, and the rest count up
            // from there. Payload 0 starts 0, 1, 2 and payload 1 starts 7, 8, 9. With 177 payloads
            // no first byte repeats, so datagrams that are swapped, joined or cut in the wrong
            // place are noticed.
            for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = std::uint8_t(payloads.size() * 7 + k);
            payloads.push_back(std::move(bytes));
            targets.push_back(part.to);
        }
    std::vector<OutgoingDatagram> batch;
    for (std::size_t i = 0; i < payloads.size(); ++i) batch.push_back({payloads[i], targets[i]});

    // The empty datagram counts as sent too.
    EXPECT_EQ(sender.send_batch(batch), payloads.size());
    for (const auto& [socket, addr] : {std::pair{&b, &b_addr}, std::pair{&c, &c_addr}}) {
        // The empty payload stays in b's list: it must arrive as a datagram with no bytes, which
        // is not the same as nothing waiting.
        std::vector<const Bytes*> meant;
        for (std::size_t i = 0; i < payloads.size(); ++i)
            if (targets[i] == addr) meant.push_back(&payloads[i]);
        expect_only(*socket, meant, *sender.local_addr());
    }
}

// Several senders' single datagrams and runs, more of them than one
// receive call reads ahead, meet at one receiver: it gets every datagram
// whole, each sender's in their order.
TEST(NetSocket, DatagramsOfSeveralSendersArriveWholeAndEachSendersInOrder) {
    NetworkSocket receiver = bind_loopback();
    const SocketAddr to = *receiver.local_addr();
    std::vector<NetworkSocket> senders;
    for (int i = 0; i < 3; ++i) senders.push_back(bind_loopback());

    std::vector<std::vector<Bytes>> sent(senders.size());
    // Twelve rounds of 5 + 1 + 1 make 84 datagrams, with the senders mixed in each round.
    for (std::size_t round = 0; round < 12; ++round)
        for (std::size_t k = 0; k < senders.size(); ++k) {
            // Sender 0 sends runs of one size; the others single datagrams.
            const std::size_t count = k == 0 ? 5 : 1;
            std::vector<Bytes> payloads;
            // The fill byte tells sender and position: sender 0 uses 0 to 59, sender 1 64 to 75,
            // sender 2 128 to 139. sent[k] does not grow until the batch is out, so i has to be
            // added to keep the bytes of a run apart.
            for (std::size_t i = 0; i < count; ++i)
                payloads.push_back(Bytes(k == 0 ? 40 : 10 + round, std::uint8_t(k * 64 + sent[k].size() + i)));
            std::vector<OutgoingDatagram> batch;
            for (const Bytes& b : payloads) batch.push_back({b, &to});
            ASSERT_EQ(senders[k].send_batch(batch), count);
            // Moved away only after send_batch has returned, since the batch was built from these
            // payloads.
            for (Bytes& b : payloads) sent[k].push_back(std::move(b));
        }

    std::vector<std::vector<Bytes>> got(senders.size());
    std::size_t expected = 0;
    for (const auto& s : sent) expected += s.size();
    // Counting to the known total lets each wait end as soon as a datagram arrives. How different
    // senders' datagrams interleave is left open; only the order within each sender is compared.
    for (std::size_t n = 0; n < expected; ++n) {
        auto d = recv_soon(receiver);
        ASSERT_TRUE(d.has_value()) << n;
        // The sender is found by its source address. If none matches, k ends at the number of
        // senders and the check below fails before got[k] is touched.
        std::size_t k = 0;
        while (k < senders.size() && d->from != *senders[k].local_addr()) ++k;
        ASSERT_LT(k, senders.size()) << "from a stranger";
        got[k].push_back(std::move(d->bytes));
    }
    EXPECT_EQ(got, sent);
    auto rest = receiver.recv_bytes();
    ASSERT_TRUE(rest.has_value());
    EXPECT_FALSE(rest->has_value());
}

// The two lists run in parallel: wire_sizes[i] is the size reported along with messages[i].
struct Collected {
    std::vector<Message> messages;
    std::vector<std::size_t> wire_sizes;
};

// Garbage first, then a good message: the garbage is logged and dropped, the
// good one still arrives.
void send_garbage_then(const NetworkSocket& from, const SocketAddr& to, const Message& good) {
    // A frame is a four-byte length, lowest byte first, and then the compressed block. The first
    // two are too short to hold a length, and the third promises 4 bytes but has no block.
    const Bytes garbage[] = {
        {},
        {1, 2, 3},
        {4, 0, 0, 0},
        {0xFF, 0xFF, 0xFF, 0xFF, 0x00},  // declares 4 GiB
        {8, 0, 0, 0, 0x14, 'a', 0, 0},   // bad LZ4 block
    };
    for (const auto& g : garbage) ASSERT_TRUE(from.send_bytes_to(g, to).has_value());
    // Frames well but does not decode: an enumeration index at the count.
    auto framed = frame_encoded(Bytes{4, 0, 0, 0});
    ASSERT_TRUE(from.send_bytes_to(*framed, to).has_value());
    // The good message goes last, so when it arrives by the direct path, the broken ones before it
    // have already been handled.
    ASSERT_TRUE(from.send_to(good, to).has_value());
}

// Runs receive passes until the wanted number of messages is in or the tries run out, and returns
// the sum of what the passes returned. A null sim means that datagrams are handled without
// simulated delay.
std::size_t receive_until(const NetworkSocket& s, std::size_t want, net_sim::NetSim* sim, ReceiveSide side,
                          Collected& out) {
    std::size_t total = 0;
    // A made-up clock that moves on 1 ms per pass, so the simulator's delays elapse without real
    // waiting.
    auto now = net_sim::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 100000 && out.messages.size() < want; ++i) {
        now += std::chrono::milliseconds(1);  // lets simulated delays run out
        total += receive_pass<Message>(s, sim, now, side, [&](Message&& m, const SocketAddr&, std::size_t n) {
            out.messages.push_back(std::move(m));
            out.wire_sizes.push_back(n);
        });
    }
    return total;
}

TEST(NetReceive, BadDatagramsAreLoggedAndDroppedOneByOne) {
    NetworkSocket server = bind_loopback();
    NetworkSocket client = bind_loopback();
    // The client's port changes from run to run, so the expected log lines have to be built from
    // its actual address.
    const std::string from = client.local_addr()->to_string();
    const Message good{testing::Ping{77, 5}};

    struct Case {
        const char* what;
        ReceiveSide side;
        bool simulated;
        std::vector<std::string> lines;
    };
    // The wording depends on the path. A server names the message type, the sender and the size;
    // with the simulator it gives only the sender; a client does not name the sender at all.
    const Case cases[] = {
        {"server", ReceiveSide::Server, false,
         {"Failed to decompress ClientMessage from " + from + " (0 wire bytes): expected another byte",
          "Failed to decompress ClientMessage from " + from + " (5 wire bytes): declared length 4294967295 exceeds",
          "Failed to decompress ClientMessage from " + from + " (8 wire bytes): offset out of bounds",
          "Failed to deserialize ClientMessage from " + from + " (4 bytes): invalid value: integer `4`"}},
        {"server with simulator", ReceiveSide::Server, true,
         {"Failed to decompress from " + from + ": expected another byte",
          "Failed to deserialize from " + from + ": invalid value: integer `4`"}},
        {"client", ReceiveSide::Client, false,
         {"Failed to decompress message (3 wire bytes): expected another byte",
          "Failed to deserialize message: invalid value"}},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps one case's warnings out of the next one's count.
        quarn::log::Capture capture;
        send_garbage_then(client, *server.local_addr(), good);
        std::optional<net_sim::NetSim> sim;
        // The lan profile neither loses nor copies anything, so the count of six warnings holds
        // for the simulated case as well.
        if (c.simulated) sim.emplace(*net_sim::NetSimProfile::preset("lan"), 1);
        Collected got;
        receive_until(server, 1, sim ? &*sim : nullptr, c.side, got);
        ASSERT_EQ(got.messages.size(), 1u) << c.what;
        EXPECT_EQ(got.messages[0], good);
        // Each expected text only has to occur somewhere in the log, so these lines are beginnings
        // or parts and need not cover every broken datagram; the count below does that.
        for (const auto& line : c.lines) EXPECT_TRUE(capture.contains(line)) << c.what << ": " << line;
        const auto records = capture.records();
        std::size_t warnings = 0;
        for (const auto& r : records) {
            if (r.level != quarn::log::Level::Warn) continue;
            ++warnings;
            EXPECT_EQ(r.target, c.side == ReceiveSide::Server ? "server::dispatch" : "client::network_client");
        }
        // Five datagrams fail to decompress, and one decompresses but fails to decode.
        EXPECT_EQ(warnings, 6u) << c.what << ": one line per dropped datagram";
    }
}

}  // namespace
}  // namespace game::protocol
