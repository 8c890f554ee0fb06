// The injected clock: time moves only by the loop's sleeps, never past the
// controller's last advance, and each arrival is answered.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "client/test_input/sim_clock.hpp"

namespace sim_clock_test {

using namespace std::chrono_literals;
using client::test_input::SimClock;

struct Controller {
    int fds[2] = {-1, -1};
    Controller() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~Controller() { ::close(fds[0]); }
    int client_end() const { return fds[1]; }
    void say(const std::string& text) const { ASSERT_EQ(::write(fds[0], text.data(), text.size()), ssize_t(text.size())); }
    // What the clock answered so far.
    std::string heard() const {
        std::string out;
        char buf[256];
        ssize_t n = 0;
        while ((n = ::recv(fds[0], buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, std::size_t(n));
        return out;
    }
};

TEST(SimClock, TimeMovesOnlyBySleepsUpToTheAdvances) {
    Controller c;
    SimClock clock(c.client_end());
    const quarn::Instant start = clock.now();
    EXPECT_EQ(clock.now(), start) << "no time passes without a sleep";
    // Queued ahead, as the controller's answers to "done" would come.
    c.say("advance 1000000\nadvance 2500000\n");
    // The first sleep finds no advance yet: it reports 0 and takes the first.
    clock.sleep_for(400us);
    EXPECT_EQ(clock.now() - start, 400us);
    EXPECT_EQ(c.heard(), "done 0\n");
    clock.sleep_for(500us);
    EXPECT_EQ(clock.now() - start, 900us);
    EXPECT_EQ(c.heard(), "");
    // Past the first target: reported there, finished on the next advance.
    clock.sleep_for(700us);
    EXPECT_EQ(clock.now() - start, 1600us);
    EXPECT_EQ(c.heard(), "done 1000000\n");
    EXPECT_EQ(clock.elapsed(), 1600us);
}

TEST(SimClock, LinesThatAreNoLaterAdvanceAreIgnored) {
    Controller c;
    SimClock clock(c.client_end());
    c.say("advance 5\nadvanc 9\nadvance 3\nadvance x\nadvance 2000\n");
    clock.sleep_for(1ns);
    clock.sleep_for(100ns);
    EXPECT_EQ(clock.elapsed(), 101ns);
    EXPECT_EQ(c.heard(), "done 0\ndone 5\n");
}

TEST(SimClock, TheWallClockStartsAtAFixedInstantAndFollowsTheSimulatedTime) {
    Controller c;
    SimClock clock(c.client_end());
    client::test_input::SimWallClock wall(clock);
    const auto before = wall.now();
    // The same start on every play: nothing drawn from it may differ.
    EXPECT_EQ(before, std::chrono::system_clock::time_point(client::test_input::SimWallClock::START));
    c.say("advance 3000000000\n");
    clock.sleep_for(2s);
    EXPECT_EQ(wall.now() - before, 2s);
}

}  // namespace sim_clock_test
