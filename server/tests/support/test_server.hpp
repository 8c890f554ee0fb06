#pragma once
// A server for tests: the example map, a temporary statistics file, the
// socket on 127.0.0.1 with a free port and a clock that moves only when the
// test says. The loop is stepped one pass at a time, ticks one at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/tests/core_test_support.hpp"
#include "server/lib.hpp"
#include "server/main_loop.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace server_test_support {

using quarn::core_test::FakeClock;
using server::ClientStage;
using server::GameServer;
using server::PlayerId;
using server::ServerConfig;

inline ServerConfig test_config() {
    ServerConfig config;
    config.port = 0;
    // No probe leaves the machine.
    config.reachability = {{}, {}, {}};
    return config;
}

class TestServer {
public:
    explicit TestServer(ServerConfig config = test_config(), stats::StoreOptions store_options = {}) {
        config.stats_db_path = folder_ / "stats.sqlite";
        server_ = server::start_server(config, server::ServerEnv{&clock, "127.0.0.1", std::move(store_options)});
    }

    // The statistics file the server writes.
    std::filesystem::path db_path() const { return folder_ / "stats.sqlite"; }

    GameServer& operator*() { return *server_; }
    GameServer* operator->() { return server_.get(); }

    // The address clients send to.
    game::protocol::SocketAddr addr() const {
        return game::protocol::SocketAddr::parse(
                   fmt::format("127.0.0.1:{}", server_->socket.local_addr().value().port()))
            .value();
    }

    // Enters the loop (start line, spawn pools, clocks) on first use.
    server::MainLoop& loop() {
        if (!loop_) {
            loop_.emplace(*server_);
            if (store_answers_in_pass_) drain_store_after_intake();
        }
        return *loop_;
    }

    // From now on the statistics store answers only between a pass's intake
    // and its polls: what a pass asked of it (an admission's ban and rank
    // lookups) is answered in that same pass, on a quick machine as on a
    // starved one. Left to its own thread, one client's answers can come a
    // pass before another's and the two sign on out of step.
    void answer_store_within_each_pass() {
        store_answers_in_pass_ = true;
        server_->stats.watch().hold(true);
        if (loop_) drain_store_after_intake();
    }
    void pass() { loop().pass(); }
    void tick() { server_->execute_game_server_tick(); }

    // Runs loop passes until every parked admission is settled, waiting for
    // the store to drain its queue in between.
    void settle_admissions() {
        for (int round = 0; round < 8; ++round) {
            pass();
            if (server_->pending_admissions.empty()) return;
            ASSERT_TRUE(server_->stats.watch().wait_drained(std::chrono::seconds(10)));
        }
        ADD_FAILURE() << "admissions still parked";
    }

    // The records admission makes, without its rules: a client at the
    // address in the given stage, its game-model entry and, unless an
    // observer, its simulated player.
    PlayerId admit(const game::protocol::SocketAddr& addr, ClientStage stage = ClientStage::Playing,
                   game::Team team = game::Team::Red, bool observer = false) {
        const PlayerId id{server_->next_player_id++};
        server::Client client;
        client.addr = addr;
        client.player_id = id;
        client.stage = stage;
        client.last_heard = client.connected_at = clock.now();
        server_->clients.emplace(id, std::move(client));
        server_->game_state.add_player(id, "P" + std::to_string(id.value), observer ? game::Team::Spectator : team,
                                       server_->pick_spawn(team));
        if (observer) {
            server_->game_state.get_player(id)->is_alive = false;
        } else {
            server_->server_players.emplace(id, server::ServerPlayer{});
        }
        return id;
    }

    // Forgets every participant and everything queued for them, so that the
    // next test on this server starts with empty tables.
    void forget_participants() {
        server_->clients.clear();
        server_->server_players.clear();
        server_->game_state.players.clear();
        server_->reliable_windows.clear();
        server_->rate_tokens.clear();
        server_->resend_queue.clear();
        server_->pending_admissions.clear();
        server_->admission_starts.clear();
        server_->admission_start_order.clear();
        server_->pending_report_masks.clear();
        server_->late_ban_checks.clear();
        server_->stranger_warnings = {};
        server_->stash.clear();
        server_->previous_pos_frame.reset();
        server_->match.ready_set.clear();
        server_->match.short_start_consents.clear();
        server_->match.warmup_respawn_timers.clear();
        // Datagrams a test sent but never took in would reach the next
        // test's first pass and skew what it counts.
        for (int i = 0; i < 100000; ++i) {
            auto got = server_->socket.recv_bytes();
            if (got && !*got) break;
        }
        if (server_->net_sim) server_->net_sim.reset();
    }

    FakeClock clock;

private:
    void drain_store_after_intake() {
        loop_->after_intake = [this] {
            EXPECT_TRUE(server_->stats.watch().wait_drained(std::chrono::seconds(60))) << "the statistics store stalled";
        };
    }

    bool store_answers_in_pass_ = false;
    stats_test_support::TempFolder folder_;
    std::unique_ptr<GameServer> server_;
    std::optional<server::MainLoop> loop_;
};

// One server for a whole suite (start-up takes the most time of a test);
// each test's participants are forgotten after it.
class SharedServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared_ = new TestServer(); }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    void TearDown() override { shared_->forget_participants(); }

    static TestServer& server() { return *shared_; }
    static GameServer& gs() { return **shared_; }

private:
    static inline TestServer* shared_ = nullptr;
};

}  // namespace server_test_support
