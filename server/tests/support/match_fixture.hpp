#pragma once
// A shared server with a fresh match for each test (short phases, MR 2) and
// players on teams whose clients are read after every tick, so that the
// snapshots of a long run never fill a socket and every event is kept in
// order of arrival.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/tests/support/fake_client.hpp"
#include "server/tests/support/test_server.hpp"

namespace server_test_support {

using game::protocol::messages::RoundState;

inline server::MatchRules short_rules(game::GameMode mode) {
    server::MatchRules r;
    r.mr_rounds = 2;
    r.warmup_secs = 0.5f;
    r.buy_secs = 0.5f;
    r.round_secs = 1.0f;
    r.round_end_secs = 0.5f;
    r.min_players_to_start = 2;
    r.per_round_money = 800;
    r.mode = mode;
    return r;
}

class MatchTest : public SharedServerTest {
protected:
    void SetUp() override { reset_match(game::GameMode::Comp); }
    void TearDown() override {
        players_.clear();
        SharedServerTest::TearDown();
    }

    static void reset_match(game::GameMode mode) {
        GameServer& s = gs();
        s.match = server::MatchFlow{};
        s.match.rules = short_rules(mode);
        s.match.phase = RoundState::Warmup;
        s.match.phase_timer = s.match.rules.warmup_secs;
        s.clear_round_ordnance();
        s.ordnance = server::OrdnanceManager{};
        s.team_size = 5;
        s.collision_pair_cooldowns.clear();
        s.stash_order.clear();
        s.team_switch_cooldowns.clear();
        s.round_purchases.clear();
        s.map_vote.reset();
        s.pending_map_vote_start.reset();
        s.pending_match_void.reset();
        s.resend_queue.clear();
    }

    // A player in play on the team, with a client whose messages are kept.
    PlayerId join(game::Team team) {
        auto p = std::make_unique<Watched>(server().addr());
        p->id = server().admit(p->client.addr(), ClientStage::Playing, team);
        players_.push_back(std::move(p));
        return players_.back()->id;
    }

    // Everything the player's client got since it joined, envelopes
    // unwrapped, the per-tick state messages left out.
    const std::vector<ServerMessage>& got(PlayerId id) {
        Watched& w = watched(id);
        drain(w);
        return w.log;
    }

    // The last per-tick state the player's client got, if any.
    const std::optional<ServerMessage::GameState>& last_snapshot(PlayerId id) {
        Watched& w = watched(id);
        drain(w);
        return w.last_snapshot;
    }

    template <class T>
    std::vector<T> got_of(PlayerId id) {
        std::vector<T> out;
        for (const auto& m : got(id))
            if (const auto* hit = std::get_if<T>(&m)) out.push_back(*hit);
        return out;
    }

    void forget_received() {
        for (auto& w : players_) {
            drain(*w);
            w->log.clear();
        }
    }

    void tick() {
        server().tick();
        drain_all();
    }
    // Takes in what every client got, so that long runs never fill a socket.
    void drain_all() {
        for (auto& w : players_) drain(*w);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // Ticks until the condition holds; false when it never did.
    bool tick_until(const std::function<bool()>& done, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            tick();
        }
        return done();
    }
    bool tick_until_phase(RoundState phase, int limit = 2000) {
        return tick_until([&] { return gs().match.phase == phase; }, limit);
    }

    void kill(PlayerId id) {
        gs().apply_environmental_damage_and_check_death(id, 9999.0f,
                                                        game::protocol::messages::KillType::KillZone{});
    }

private:
    struct Watched {
        explicit Watched(game::protocol::SocketAddr server) : client(server) {}
        FakeClient client;
        PlayerId id;
        std::vector<ServerMessage> log;
        std::optional<ServerMessage::GameState> last_snapshot;
    };

    Watched& watched(PlayerId id) {
        for (auto& w : players_)
            if (w->id == id) return *w;
        throw std::out_of_range("no watched player");
    }
    static void drain(Watched& w) {
        for (auto& m : w.client.receive()) {
            if (auto* state = std::get_if<ServerMessage::GameState>(&m)) {
                w.last_snapshot = std::move(*state);
                continue;
            }
            if (std::holds_alternative<ServerMessage::SpectatorEconomy>(m)) continue;
            w.log.push_back(std::move(m));
        }
    }

    std::vector<std::unique_ptr<Watched>> players_;
};

}  // namespace server_test_support
