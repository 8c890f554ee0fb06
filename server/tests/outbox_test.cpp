#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/protocol/network_socket.hpp"
#include "server/outbox.hpp"

namespace outbox_test {

using game::protocol::NetworkSocket;
using game::protocol::OutgoingDatagram;
using game::protocol::SocketAddr;
using server::Outbox;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

struct Peer {
    NetworkSocket socket = NetworkSocket::bind("127.0.0.1:0").value();
    SocketAddr addr = socket.local_addr().value();

    // Everything waiting, in arrival order.
    std::vector<std::string> drain() {
        std::vector<std::string> got;
        while (auto d = socket.recv_bytes()) {
            if (!*d) break;
            got.emplace_back((*d)->bytes.begin(), (*d)->bytes.end());
        }
        return got;
    }
};

class OutboxTest : public ::testing::Test {
protected:
    NetworkSocket server_socket = NetworkSocket::bind("127.0.0.1:0").value();
    Peer a, b;
};

TEST_F(OutboxTest, WithoutAThreadEverySendLeavesAtOnce) {
    Outbox outbox(server_socket);
    outbox.send(bytes_of("one"), a.addr);
    EXPECT_EQ(a.drain(), std::vector<std::string>{"one"});
    const auto two = bytes_of("two");
    const OutgoingDatagram batch[] = {{two, &a.addr}, {two, &b.addr}};
    outbox.send_batch(batch);
    EXPECT_EQ(a.drain(), std::vector<std::string>{"two"});
    EXPECT_EQ(b.drain(), std::vector<std::string>{"two"});
    outbox.wait_sent();
}

TEST_F(OutboxTest, WithAThreadAPassesDatagramsLeaveInOrderAfterTheFlush) {
    Outbox outbox(server_socket);
    outbox.start_thread();
    // The batch's bytes and a single send's bytes are gone before the flush:
    // the outbox keeps its own copies.
    {
        const auto shared = bytes_of("broadcast");
        const auto other = bytes_of("other");
        const OutgoingDatagram batch[] = {{shared, &a.addr}, {shared, &b.addr}, {other, &a.addr}};
        outbox.send_batch(batch);
    }
    for (const char* text : {"x1", "x2"}) outbox.send(bytes_of(text), b.addr);
    {
        // Same size at the same place as a previous batch's bytes, other
        // contents: not taken for a copy of them.
        const auto again = bytes_of("other");
        const auto fresh = bytes_of("fresh");
        const OutgoingDatagram batch[] = {{again, &b.addr}, {fresh, &a.addr}};
        outbox.send_batch(batch);
    }
    outbox.wait_sent();
    EXPECT_TRUE(a.drain().empty());
    EXPECT_TRUE(b.drain().empty());

    outbox.flush();
    outbox.wait_sent();
    EXPECT_EQ(a.drain(), (std::vector<std::string>{"broadcast", "other", "fresh"}));
    EXPECT_EQ(b.drain(), (std::vector<std::string>{"broadcast", "x1", "x2", "other"}));

    // Flushes in a row keep their order, whether or not the thread took the
    // earlier one yet.
    for (int pass = 0; pass < 50; ++pass) {
        outbox.send(bytes_of(std::to_string(pass)), a.addr);
        outbox.flush();
    }
    outbox.wait_sent();
    const auto got = a.drain();
    ASSERT_EQ(got.size(), 50u);
    for (int pass = 0; pass < 50; ++pass) EXPECT_EQ(got[static_cast<std::size_t>(pass)], std::to_string(pass));
    EXPECT_GE(outbox.thread_cpu_time().count(), 0);
}

TEST_F(OutboxTest, EndingSendsWhatWasGathered) {
    auto outbox = std::make_unique<Outbox>(server_socket);
    outbox->start_thread();
    outbox->send(bytes_of("last words"), a.addr);
    outbox.reset();
    EXPECT_EQ(a.drain(), std::vector<std::string>{"last words"});
}

}  // namespace outbox_test
