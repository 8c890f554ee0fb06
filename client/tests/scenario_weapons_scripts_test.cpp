// Off-hand and weapon scripts played by a headless client against the real
// server in-process, lock-step on the server's clock over 127.0.0.1. A relay
// between the two reads every datagram the client sends, so each case checks
// the requests its script makes of the server, in order.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/test_scenarios/combat.hpp"
#include "client/test_scenarios/dual_wield.hpp"
#include "client/tests/support/loopback_client.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/weapon/weapon_def.hpp"
#include "server/tests/support/test_server.hpp"

namespace scenario_weapons_scripts_test {

using client::GameState;
using game::protocol::NetworkSocket;
using game::protocol::SocketAddr;
using game::weapon::WeaponType;
using loopback_support::DataFolder;
using loopback_support::Identity;
using loopback_support::kStep;
using ClientMessage = game::protocol::messages::ClientMessage;

// A message the client sent, with the client tick after which it left.
struct Sent {
    // The value of game_tick handed to pump. It dates the datagram's departure; the inputs inside
    // a batch carry their own client_tick, and shots are dated by that one.
    std::uint64_t tick;
    ClientMessage message;
};

// Passes datagrams both ways between one client and the server and keeps
// what the client sent, reliable envelopes opened and resends left out.
class Relay {
  public:
    // The server's address is fixed at construction because pump tells the two directions apart by
    // comparing senders with it.
    explicit Relay(SocketAddr server) : server_(server) {}

    // The client is pointed at this port in place of the server's. The port is read back from the
    // socket, since binding to port 0 lets the system pick a free one.
    std::string address() const { return fmt::format("127.0.0.1:{}", socket_.local_addr().value().port()); }

    // Drains the socket until a receive yields nothing, so a call leaves no waiting datagram
    // behind. The assertions here leave pump alone; play has to ask HasFatalFailure to notice
    // them.
    void pump(std::uint64_t client_tick) {
        for (;;) {
            auto got = socket_.recv_bytes();
            ASSERT_TRUE(got.has_value());
            if (!*got) return;
            const game::protocol::Datagram& d = **got;
            if (d.from == server_) {
                // Until the client has sent something its address is unknown, and a server
                // datagram arriving that early is dropped.
                if (client_) (void)socket_.send_bytes_to(d.bytes, *client_);
                continue;
            }
            // Whatever does not come from the server is taken for the client, so a relay serves
            // one client.
            client_ = d.from;
            (void)socket_.send_bytes_to(d.bytes, server_);
            // Recording comes after forwarding: a datagram that fails to decode has still gone on
            // to the server unchanged.
            keep(client_tick, d.bytes);
        }
    }

    std::vector<Sent> sent;

  private:
    // Undoes the wire compression, decodes one message, and stores it by its own type, with a
    // reliable envelope removed so that of() can find what was inside.
    void keep(std::uint64_t tick, const std::vector<std::uint8_t>& bytes) {
        auto plain = NetworkSocket::decompress_wire_bytes(bytes);
        ASSERT_TRUE(plain.has_value());
        auto decoded = game::protocol::wire::decode<ClientMessage>(*plain);
        ASSERT_TRUE(decoded.has_value());
        ClientMessage m = std::move(decoded->value);
        if (auto* envelope = std::get_if<ClientMessage::Reliable>(&static_cast<ClientMessage::Base&>(m))) {
            // insert reports false for a sequence number already held. If number 7 is sent twice,
            // the second copy returns here and the request is recorded once.
            if (!reliable_seen_.insert(envelope->seq).second) return;
            // The inner message belongs to the envelope, which lives inside m. It is moved to a
            // local first, since assigning it to m directly would destroy its owner during the
            // move.
            ClientMessage inner = std::move(*envelope->inner);
            m = std::move(inner);
        }
        sent.push_back({tick, std::move(m)});
    }

    NetworkSocket socket_ = NetworkSocket::bind("127.0.0.1:0").value();
    SocketAddr server_;
    // Empty until the first datagram that is not from the server.
    std::optional<SocketAddr> client_;
    std::set<std::uint32_t> reliable_seen_;
};

// A shot leaving with the input of a client tick, and the script frame
// that tick played.
struct Shot {
    std::uint64_t tick;
    // SIZE_MAX when the tick was not played by the script, for example during sign-on.
    std::size_t frame;
    bool offhand;
    std::uint8_t weapon_id;
};

// What one script run sent.
struct Record {
    std::vector<Sent> sent;
    std::vector<Shot> shots;

    // Picks the messages of one type as copies paired with their ticks, in sending order. The
    // order between different types is lost, so a check that needs it walks sent itself.
    template <class T>
    std::vector<std::pair<std::uint64_t, T>> of() const {
        std::vector<std::pair<std::uint64_t, T>> out;
        for (const Sent& s : sent)
            if (const T* m = std::get_if<T>(&static_cast<const ClientMessage::Base&>(s.message)))
                out.emplace_back(s.tick, *m);
        return out;
    }
};

// One server in its live round with purchases open, one client on it through
// the relay, and the script played to its end.
Record play(const client::TestScenario& scenario) {
    // Declared first and so destroyed last, after the client, relay and server below.
    DataFolder data;
    server::ServerConfig config = server_test_support::test_config();
    config.warmup_secs = 0.0f;
    config.buy_secs = 0.5f;
    config.round_secs = 600.0f;
    // One client joins Red and nobody joins the other side, so a round has to be able to start
    // with a single player and an empty team.
    config.min_players_to_start = 1;
    config.allow_empty_team_rounds = true;
    config.allow_buy_anytime = true;
    config.per_round_money = 16000;
    config.mode = game::GameMode::Casual;
    server_test_support::TestServer srv(config);
    Relay relay(srv.addr());
    loopback_support::HeadlessClient c(srv.clock, relay.address(), "Scripted", game::Team::Red, Identity::numbered(1));
    client::Game& g = c.game;

    // One lock-step turn: server first, then the client. The relay runs after each, so the
    // client's update sees this turn's server replies, and what it sends is stamped with the tick
    // it has just reached.
    auto step = [&] {
        srv.clock.advance(kStep);
        srv.pass();
        relay.pump(g.game_tick);
        c.update();
        relay.pump(g.game_tick);
    };

    Record rec;
    // Sign-on has a limit of 5760 steps, so a client that never gets in fails the test and does
    // not hang it.
    for (int i = 0; i < 192 * 30 && g.game_state != GameState::Playing; ++i) {
        if (::testing::Test::HasFatalFailure()) return rec;
        // Map loading and admission finish in real time while the clock here moves only by step.
        // Waiting for them keeps the loop from spending its steps on unfinished work.
        if (g.game_state == GameState::LoadingMap && g.pending_map_load) g.pending_map_load->wait();
        if (!srv->pending_admissions.empty()) {
            EXPECT_TRUE(srv->stats.watch().wait_drained(std::chrono::seconds(10)));
        }
        step();
    }
    // Non-fatal by necessity: the ASSERT macros return without a value, which a function returning
    // Record cannot do.
    EXPECT_EQ(g.game_state, GameState::Playing) << "sign-on";

    g.config.test_scenario = scenario.name;
    // Installed after sign-on, so the script's first frame is not spent on connecting.
    g.test_player = client::TestInputPlayer::for_scenario(scenario);
    std::map<std::uint64_t, std::size_t> frame_of_tick;
    const std::uint32_t budget = scenario.duration_ticks() + 192 * 30;
    for (std::uint32_t i = 0; i < budget && !g.test_player->steps_done(); ++i) {
        if (::testing::Test::HasFatalFailure()) return rec;
        // Read before the step because the step may move the script on. The tick is then filed
        // under the frame that was current when it was played.
        const std::size_t frame = g.test_player->frame_index;
        step();
        frame_of_tick[g.game_tick] = frame;
    }
    EXPECT_TRUE(g.test_player->steps_done()) << "stuck at frame " << g.test_player->frame_index;
    // The last requests reach the server.
    for (int i = 0; i < 8; ++i) step();

    rec.sent = std::move(relay.sent);
    // Input windows repeat recent ticks; each tick counts once.
    std::set<std::uint64_t> ticks_seen;
    // The list is built once, before the loop body runs, so adding to rec.shots inside does not
    // disturb it.
    for (const auto& [_, batch] : rec.of<ClientMessage::InputBatch>()) {
        for (const auto& f : batch.frames) {
            if (!ticks_seen.insert(f.client_tick.value).second) continue;
            const std::size_t frame =
                frame_of_tick.contains(f.client_tick.value) ? frame_of_tick[f.client_tick.value] : SIZE_MAX;
            // The two hands are tested separately: one tick can yield two shots, main hand first.
            if (f.shot) rec.shots.push_back({f.client_tick.value, frame, false, f.shot->weapon_id});
            if (f.offhand_shot) rec.shots.push_back({f.client_tick.value, frame, true, f.offhand_shot->weapon_id});
        }
    }
    return rec;
}

constexpr auto id = [](WeaponType t) { return static_cast<std::uint8_t>(t); };

// The name also becomes the test's suffix, so it has to be unique and made of letters, digits and
// underscores.
struct Case {
    const char* name;
    client::TestScenario (*make)();
    std::function<void(const Record&)> check;
};

// Comparing whole vectors fixes both number and order: exactly two drops, hand 1 and then hand 0.
void drop_hands_in_order(const Record& r) {
    std::vector<std::uint8_t> hands;
    for (const auto& [_, m] : r.of<ClientMessage::DropWeapon>()) hands.push_back(m.hand);
    EXPECT_EQ(hands, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_TRUE(r.shots.empty()) << "a click while the drop key is held fired";
}

void reload_keeps(const Record& r, WeaponType kept, std::uint8_t keep_hand) {
    const auto reloads = r.of<ClientMessage::StartReload>();
    // Fatal because element 0 is read next. A second reload request fails too.
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0].second.weapon_id, id(kept));
    EXPECT_EQ(reloads[0].second.keep_hand, keep_hand);
}

// How many swings and shots occur is left open, but each hand needs at least one, otherwise a
// script that sent nothing would pass the loop.
void knife_swings_off_hand(const Record& r) {
    int off = 0, main = 0;
    for (const Shot& s : r.shots) {
        if (s.offhand) {
            ++off;
            EXPECT_EQ(s.weapon_id, 0) << "tick " << s.tick;
        } else {
            ++main;
            EXPECT_EQ(s.weapon_id, id(WeaponType::Rifle)) << "tick " << s.tick;
        }
    }
    EXPECT_GT(off, 0);
    EXPECT_GT(main, 0);
}

// Shots are counted by script frame and hand. Two main-hand shots in one frame give a count of 2
// and fail, while one from each hand in that frame gives two counts of 1 and passes.
void one_shot_per_hand_per_press(const Record& r) {
    std::map<std::pair<std::size_t, bool>, int> per_press;
    for (const Shot& s : r.shots) {
        EXPECT_EQ(s.weapon_id, id(s.offhand ? WeaponType::BigPistol : WeaponType::Pistol)) << "tick " << s.tick;
        ++per_press[{s.frame, s.offhand}];
    }
    bool main = false, off = false;
    for (const auto& [key, n] : per_press) {
        EXPECT_EQ(n, 1) << "frame " << key.first << (key.second ? " off-hand" : " main hand");
        (key.second ? off : main) = true;
    }
    EXPECT_TRUE(main);
    EXPECT_TRUE(off);
}

void buys_refunds_and_buys_again(const Record& r) {
    std::vector<std::string> asked;
    // Walks the raw list because buys and refunds must keep their order relative to each other, as
    // in "buy 2", "refund 2", "buy 2". Other message types are skipped.
    for (const Sent& s : r.sent) {
        const auto& m = static_cast<const ClientMessage::Base&>(s.message);
        if (const auto* b = std::get_if<ClientMessage::BuyWeapon>(&m))
            asked.push_back(fmt::format("buy {}{}", b->weapon, b->to_offhand ? " off" : ""));
        if (const auto* f = std::get_if<ClientMessage::RefundWeapon>(&m))
            asked.push_back(fmt::format("refund {}", f->slot));
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"buy 2", "refund 2", "buy 2", "buy 3", "buy 6", "buy 4", "buy 5"}));
}

void cooks_off_at_the_fuse(const Record& r) {
    const auto cooks = r.of<ClientMessage::StartCookGrenade>();
    const auto throws = r.of<ClientMessage::ThrowGrenade>();
    ASSERT_EQ(cooks.size(), 1u);
    ASSERT_EQ(throws.size(), 1u);
    EXPECT_EQ(cooks[0].second.grenade_type, id(WeaponType::HE));
    EXPECT_EQ(throws[0].second.grenade_type, id(WeaponType::HE));
    EXPECT_EQ(throws[0].second.strength, 0.0f);
    EXPECT_EQ(throws[0].second.hand, 1);
    // Both are send ticks, so a cook sent at tick 1000 needs its throw at 1672. The subtraction is
    // unsigned: a throw before the cook wraps to a huge number and fails.
    EXPECT_EQ(throws[0].first - cooks[0].first, 672u);
    EXPECT_TRUE(std::any_of(r.shots.begin(), r.shots.end(), [](const Shot& s) { return !s.offhand; }));
}

class NetWeaponScripts : public ::testing::TestWithParam<Case> {};

TEST_P(NetWeaponScripts, SendsWhatTheScriptAsks) {
    const Case& c = GetParam();
    const Record r = play(c.make());
    // After a fatal failure play returns a partial record, and checking that would add failures
    // that say nothing about the script.
    if (::testing::Test::HasFatalFailure()) return;
    c.check(r);
}

// Each case names its script's maker, so the scenario is built when its test runs. The last lambda
// names tests after the script in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Scripts, NetWeaponScripts,
    ::testing::Values(
        Case{"drop_chord_hands", &client::test_scenarios::dual_wield::drop_chord_hands, drop_hands_in_order},
        Case{"dual_toss_reload", &client::test_scenarios::dual_wield::dual_toss_reload,
             [](const Record& r) { reload_keeps(r, WeaponType::Rifle, 0); }},
        Case{"dual_toss_reload_manual", &client::test_scenarios::dual_wield::dual_toss_reload_manual,
             [](const Record& r) { reload_keeps(r, WeaponType::Pistol, 1); }},
        Case{"offhand_knife_gun", &client::test_scenarios::dual_wield::offhand_knife_gun, knife_swings_off_hand},
        Case{"dual_pistols_fire", &client::test_scenarios::dual_wield::dual_pistols_fire, one_shot_per_hand_per_press},
        Case{"gun_skins", &client::test_scenarios::combat::gun_skins, buys_refunds_and_buys_again},
        Case{"kamikaze_nade_cook", &client::test_scenarios::dual_wield::kamikaze_nade_cook, cooks_off_at_the_fuse}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace scenario_weapons_scripts_test
