// Combat between two headless clients and the real server in-process on the
// example map, lock-step on the server's fake clock over UDP on 127.0.0.1,
// both ends on the simulated "internet" network. The attacker walks onto its
// bomb site and plants, throws an HE grenade, then empties two rifle
// magazines at the defender with a reload between them: the server must take
// every shot the client fired, the defender must learn of its damage and
// death, and the attacker's kill feed must show the kill.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/loopback_client.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/camera.hpp"
#include "foundation/log/log.hpp"
#include "game/net_sim.hpp"
#include "game/weapon/buy_codes.hpp"
#include "server/tests/support/match_fixture.hpp"
#include "server/tests/support/test_server.hpp"

namespace combat_loopback_test {

namespace fs = std::filesystem;
using client::CombatEventType;
using client::GamePhase;
using client::GameState;
using game::weapon::WeaponType;
using game::protocol::messages::RoundState;

using loopback_support::DataFolder;
using loopback_support::Identity;
using loopback_support::kDt;
using loopback_support::kMap;
using loopback_support::kStep;

// The attacker starts on the long lane a few metres short of its site (the
// zone begins at x = 18 on the ground); the defender stands behind it on the
// same line, in the open.
const game::game_state::SpawnPoint kAttackerSpawn{game::WorldPos{14.0f, 0.0f, 20.0f}, std::numbers::pi_v<float> / 2.0f};
const game::game_state::SpawnPoint kDefenderSpawn{game::WorldPos{8.0f, 0.0f, 19.0f}, std::numbers::pi_v<float> / 2.0f};
constexpr float kOnSiteX = 19.5f;

// A client on the simulated "internet", with the hands of a player.
struct HeadlessClient : loopback_support::HeadlessClient {
    HeadlessClient(quarn::Clock& clock, const std::string& server_addr, const std::string& name, game::Team team,
                   int index)
        : loopback_support::HeadlessClient(clock, server_addr, name, team, Identity::numbered(index),
                                           loopback_support::NetSim{"internet", std::uint64_t(100 + index)}) {}

    game::weapon::Weapon& held() { return game.player.weapons.current_weapon_mut(); }

    // Turns the view to a point, as the mouse would have.
    void look_at(glm::vec3 target) {
        game::PlayerState& s = game.player.state;
        const glm::vec3 eye = glm::vec3(s.position) + glm::vec3(0.0f, 1.8f - 0.6f * s.crouch_progress - 0.1f, 0.0f);
        const glm::vec3 d = target - eye;
        s.yaw = std::atan2(d.x, d.z);
        s.pitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
    }
};

struct CombatMatch {
    DataFolder data;
    std::optional<server_test_support::TestServer> srv;
    std::unique_ptr<HeadlessClient> attacker;
    std::unique_ptr<HeadlessClient> defender;

    CombatMatch() {
        server::ServerConfig config = server_test_support::test_config();
        config.net_sim_profile = "internet";
        config.net_sim_seed = 7;
        srv.emplace(config);
        server::GameServer& s = **srv;
        server::MatchRules& r = s.match.rules;
        r = server_test_support::short_rules(game::GameMode::Comp);
        r.buy_secs = 1.5f;
        r.round_secs = 100.0f;
        r.round_end_secs = 30.0f;
        r.per_round_money = 4000;  // a rifle and a grenade
        r.first_round_defender = game::Team::Blue;
        s.match.phase = RoundState::Warmup;
        s.match.phase_timer = r.warmup_secs;
        s.team_size = 1;
        s.game_state.red_spawns = {kAttackerSpawn};
        s.game_state.blue_spawns = {kDefenderSpawn};
        s.game_state.red_fallback_spawns.clear();
        s.game_state.blue_fallback_spawns.clear();
        // Both admissions settle in the pass that takes their Connects.
        srv->answer_store_within_each_pass();
        const std::string addr = fmt::format("127.0.0.1:{}", srv->addr().port());
        attacker = std::make_unique<HeadlessClient>(srv->clock, addr, "Red", game::Team::Red, 1);
        defender = std::make_unique<HeadlessClient>(srv->clock, addr, "Blue", game::Team::Blue, 2);
    }

    server::GameServer& server() { return **srv; }
    std::array<HeadlessClient*, 2> clients() { return {attacker.get(), defender.get()}; }
    game::PlayerId id_of(HeadlessClient& c) { return *c.game.my_player_id; }

    // One 1/192 s step: a server pass, then each client's update on the
    // input the test set for it.
    void step() {
        srv->clock.advance(kStep);
        srv->pass();
        for (HeadlessClient* c : clients()) c->update();
    }

    // Steps until the condition holds, at most `limit` times; the input is
    // set before each step.
    bool step_until(const std::function<bool()>& done, int limit, const std::function<void()>& input = {}) {
        for (int i = 0; i < limit && !::testing::Test::HasFatalFailure(); ++i) {
            if (done()) return true;
            if (input) input();
            step();
        }
        return done();
    }

    void sign_on() {
        for (int i = 0; i < 192 * 30 && !::testing::Test::HasFatalFailure(); ++i) {
            bool all_playing = true;
            for (HeadlessClient* c : clients()) {
                if (c->game.game_state == GameState::LoadingMap && c->game.pending_map_load)
                    c->game.pending_map_load->wait();
                all_playing &= c->game.game_state == GameState::Playing;
            }
            if (all_playing) {
                for (HeadlessClient* c : clients()) {
                    c->game.network->send_reliable(game::protocol::messages::ClientMessage::SetReady{true});
                    c->game.is_ready = true;
                }
                return;
            }
            if (!server().pending_admissions.empty()) {
                ASSERT_TRUE(server().stats.watch().wait_drained(std::chrono::seconds(10)));
            }
            step();
        }
        FAIL() << "sign-on did not reach Playing";
    }
};

TEST(NetCombat, PlantGrenadeAndTwoMagazinesOverASimulatedInternet) {
    CombatMatch m;
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFailure());
    HeadlessClient& red = *m.attacker;
    HeadlessClient& blue = *m.defender;
    server::GameServer& s = m.server();
    ASSERT_TRUE(s.net_sim.has_value());
    const game::PlayerId red_id = m.id_of(red), blue_id = m.id_of(blue);
    auto idle = [&] {
        red.game.input = {};
        blue.game.input = {};
    };

    // The buy window: the rifle, then the grenade, with the money the server sent.
    ASSERT_TRUE(m.step_until([&] { return red.game.game_phase == GamePhase::BuyPhase; }, 192 * 5, idle));
    ASSERT_TRUE(m.step_until([&] { return red.game.player.weapons.money >= 3000; }, 192, idle));
    int buy_tick = 0;
    ASSERT_TRUE(m.step_until(
        [&] { return buy_tick > 8 && red.game.player.weapons.count_of_type(WeaponType::HE) == 1; }, 192, [&] {
            idle();
            ++buy_tick;
            red.game.input.toggle_buy_menu = buy_tick == 1;
            if (buy_tick >= 3) red.game.input.buy_weapon = game::weapon::buy_code_of(WeaponType::Rifle);
            if (buy_tick >= 6) red.game.input.buy_weapon = game::weapon::buy_code_of(WeaponType::HE);
        }));
    ASSERT_TRUE(red.game.player.weapons.primary.has_value());
    ASSERT_EQ(red.game.player.weapons.primary->type(), WeaponType::Rifle);
    ASSERT_TRUE(m.step_until([&] { return red.game.game_phase == GamePhase::Playing; }, 192 * 3, idle));

    // The bomb in hand, walked onto the site by the attacker's own frames.
    ASSERT_TRUE(m.step_until([&] { return red.held().type() == WeaponType::Bomb; }, 192, [&] {
        idle();
        red.game.input.weapon_slot = 4;
    }));
    ASSERT_TRUE(m.step_until([&] { return red.game.player.state.position.x >= kOnSiteX; }, 192 * 4, [&] {
        idle();
        red.game.player.state.yaw = kAttackerSpawn.yaw;
        red.game.input.forward = true;
    }));

    // The plant: fire held until both clients hear of the bomb.
    std::vector<float> bar;
    ASSERT_TRUE(m.step_until([&] { return red.game.bomb_state.planted && blue.game.bomb_state.planted; }, 192 * 6,
                             [&] {
                                 idle();
                                 red.game.input.fire = true;
                                 if (!red.game.bomb_state.planted) bar.push_back(red.game.bomb_state.plant_progress);
                             }))
        << "server plant progress " << s.ordnance.bomb.plant_progress;
    for (HeadlessClient* c : m.clients()) {
        SCOPED_TRACE(c->game.config.player_name);
        EXPECT_EQ(c->game.bomb_state.planted_by_team, game::Team::Red);
        EXPECT_GT(c->game.bomb_state.timer, 34.9f);
        EXPECT_LE(c->game.bomb_state.timer, 35.0f);
    }
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end())) << "the plant bar fell back";
    ASSERT_FALSE(bar.empty());
    EXPECT_GT(bar.back(), 1.5f);

    // The grenade: switched to, cooked for a moment and thrown hard, away
    // from both players.
    idle();
    m.step();
    ASSERT_TRUE(m.step_until(
        [&] { return red.held().type() == WeaponType::HE && red.held().switch_cooldown <= 0.0f; }, 192 * 2, [&] {
            idle();
            red.game.input.weapon_slot = 7;
        }));
    std::set<std::uint32_t> server_ids;
    auto watch_server_grenades = [&] {
        for (const auto& g : s.ordnance.grenades)
            if (g.thrower == red_id && g.grenade_type == WeaponType::HE) server_ids.insert(g.id);
    };
    // The throw is an unreliable message, which "internet" may lose; the
    // grenade's part runs with the way to the server clean.
    std::optional<game::net_sim::NetSim> held_back;
    held_back.swap(s.net_sim);
    int cook_ticks = 0;
    ASSERT_TRUE(m.step_until([&] { return cook_ticks > 0 && !red.game.cooking_grenade; }, 192, [&] {
        idle();
        watch_server_grenades();
        red.game.player.state.yaw = kAttackerSpawn.yaw;
        red.game.player.state.pitch = -0.3f;
        if (red.game.cooking_grenade) ++cook_ticks;
        red.game.input.fire = cook_ticks < 20;
    }));
    auto own_he = [&] {
        std::vector<const client::Grenade*> out;
        for (const client::Grenade& g : red.game.grenades)
            if (g.grenade_type == static_cast<std::uint8_t>(WeaponType::HE)) out.push_back(&g);
        return out;
    };
    ASSERT_EQ(own_he().size(), 1u);
    const glm::vec3 thrown_from = own_he()[0]->physics.position;
    ASSERT_TRUE(m.step_until([&] { return own_he()[0]->id.has_value(); }, 192, [&] {
        idle();
        watch_server_grenades();
    }));
    EXPECT_EQ(server_ids, std::set{*own_he()[0]->id});
    s.net_sim.swap(held_back);
    // Later snapshots move the same entry rather than adding another.
    EXPECT_TRUE(m.step_until([&] { return glm::length(own_he()[0]->physics.position - thrown_from) > 2.0f; }, 192,
                             idle));
    EXPECT_EQ(own_he().size(), 1u);

    // Two magazines at the defender's chest, with a reload between them.
    ASSERT_TRUE(m.step_until(
        [&] { return red.held().type() == WeaponType::Rifle && red.held().switch_cooldown <= 0.0f; }, 192 * 2, [&] {
            idle();
            red.game.input.weapon_slot = 1;
        }));
    const glm::vec3 chest = glm::vec3(kDefenderSpawn.position) + glm::vec3(0.0f, 1.3f, 0.0f);
    const std::uint64_t server_shots_before = s.shot_phase_cost.shots;
    const std::uint32_t client_shots_before = red.game.session_shots_fired;
    for (int magazine = 0; magazine < 2; ++magazine) {
        SCOPED_TRACE(fmt::format("magazine {}", magazine + 1));
        ASSERT_TRUE(m.step_until([&] { return red.held().ammo == 0; }, 192 * 6, [&] {
            idle();
            red.look_at(chest);
            red.game.input.fire = true;
        }));
        if (magazine == 1) break;
        idle();
        m.step();
        red.game.on_reload_key_edge(true);
        m.step();
        red.game.on_reload_key_edge(false);
        ASSERT_TRUE(red.held().is_reloading);
        ASSERT_TRUE(m.step_until(
            [&] { return !red.held().is_reloading && red.held().ammo == red.held().def().magazine_size; }, 192 * 5,
            idle));
    }
    const std::uint32_t fired = red.game.session_shots_fired - client_shots_before;
    EXPECT_GE(fired, 60u);
    // Every claim reaches the server and its gate lets each one through.
    EXPECT_TRUE(m.step_until([&] { return s.shot_phase_cost.shots - server_shots_before >= fired; }, 192, idle));
    EXPECT_EQ(s.shot_phase_cost.shots - server_shots_before, fired);
    const game::weapon::Weapon& server_rifle = *s.server_players.at(red_id).inventory.primary;
    EXPECT_EQ(server_rifle.ammo, red.held().ammo);
    EXPECT_EQ(server_rifle.reserve, red.held().reserve);

    // The defender heard of its damage, from the attacker, and of its death.
    m.step_until([] { return false; }, 96, idle);
    EXPECT_FALSE(s.game_state.get_player(blue_id)->is_alive);
    EXPECT_FALSE(blue.game.player.state.is_alive);
    EXPECT_EQ(blue.game.player.state.health.get(), 0.0f);
    const auto& log = blue.game.combat_log;
    const auto received = std::count_if(log.begin(), log.end(), [](const client::CombatEvent& e) {
        return e.event_type == CombatEventType::Received && e.other_player == "Red" && e.damage > 0.0f;
    });
    EXPECT_GE(received, 1);
    // The death may come first through a snapshot (its reliable message
    // jittered behind it); the late message still logs it.
    EXPECT_EQ(blue.game.spectator_mode, client::SpectatorMode::DeathCam);
    EXPECT_TRUE(std::ranges::any_of(log, [](const client::CombatEvent& e) {
        return e.event_type == CombatEventType::Death && e.other_player == "Red";
    }));

    // The attacker's kill feed shows the kill, the names in team colours,
    // and the kill is credited once.
    EXPECT_FALSE(red.game.remote_players.at(blue_id).is_alive);
    ASSERT_EQ(red.game.kill_feed_entries.size(), 1u);
    const client::KillFeedEntry& line = red.game.kill_feed_entries.front();
    EXPECT_EQ(line.text.rfind("Red", 0), 0u) << line.text;
    EXPECT_NE(line.text.find("Blue"), std::string::npos) << line.text;
    EXPECT_EQ(line.spans.size(), 2u);
    EXPECT_EQ(red.game.my_kills, 1u);
}

// A gun picked up (the use key's mode) into the slot in hand, with fire
// pulled on every other tick from the request on: the server draws the
// picked gun at once, and each shot the client then fires must be one the
// server's gate lets through.
TEST(NetCombat, AGunPickedIntoTheSlotInHandFiresOnlyWhenTheServerLetsIt) {
    const struct {
        const char* name;
        WeaponType picked;
    } cases[] = {{"another kind", WeaponType::Shotgun}, {"the kind in hand", WeaponType::SMG}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CombatMatch m;
        m.sign_on();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        HeadlessClient& red = *m.attacker;
        HeadlessClient& blue = *m.defender;
        server::GameServer& s = m.server();
        auto idle = [&] {
            red.game.input = {};
            blue.game.input = {};
        };
        ASSERT_TRUE(m.step_until([&] { return red.game.game_phase == GamePhase::BuyPhase; }, 192 * 5, idle));
        ASSERT_TRUE(m.step_until([&] { return red.game.player.weapons.money >= 3000; }, 192, idle));
        int buy_tick = 0;
        ASSERT_TRUE(m.step_until([&] { return buy_tick > 8 && red.game.player.weapons.primary.has_value(); }, 192, [&] {
            idle();
            ++buy_tick;
            red.game.input.toggle_buy_menu = buy_tick == 1;
            if (buy_tick >= 3) red.game.input.buy_weapon = game::weapon::buy_code_of(WeaponType::SMG);
        }));
        ASSERT_TRUE(m.step_until([&] { return red.game.game_phase == GamePhase::Playing; }, 192 * 3, idle));
        ASSERT_TRUE(m.step_until(
            [&] { return red.held().type() == WeaponType::SMG && red.held().switch_cooldown <= 0.0f; }, 192 * 2, [&] {
                idle();
                red.game.input.weapon_slot = 1;
            }));
        const glm::vec3 feet = glm::vec3(red.game.player.state.position);
        s.spawn_dropped_weapon(game::weapon::Weapon(k.picked), game::WorldPos(feet + glm::vec3(0.0f, 0.3f, 1.5f)), {},
                               game::PlayerId{999});
        const std::uint32_t drop = s.ordnance.dropped_weapons.back().id;
        m.step_until([] { return false; }, 20, idle);

        quarn::log::Capture log;
        const std::uint64_t server_shots_before = s.shot_phase_cost.shots;
        const std::uint32_t client_shots_before = red.game.session_shots_fired;
        // As the use key's release asks for the gun in view.
        ASSERT_TRUE(std::ranges::any_of(red.game.latest_dropped_weapons, [&](const auto& w) { return w.id == drop; }));
        red.game.request_pickup(drop, 0);
        const glm::vec3 chest = glm::vec3(kDefenderSpawn.position) + glm::vec3(0.0f, 1.3f, 0.0f);
        int t = 0;
        EXPECT_TRUE(m.step_until(
            [&] { return red.held().type() == k.picked && red.game.session_shots_fired - client_shots_before >= 2; },
            192 * 3, [&] {
                idle();
                red.look_at(chest);
                red.game.input.fire = ++t % 2 == 0;
            }));
        const std::uint32_t fired = red.game.session_shots_fired - client_shots_before;
        EXPECT_TRUE(m.step_until([&] { return s.shot_phase_cost.shots - server_shots_before >= fired; }, 192, idle));
        EXPECT_EQ(s.shot_phase_cost.shots - server_shots_before, fired);
        EXPECT_EQ(log.count("before it could fire"), 0u);
        EXPECT_EQ(red.held().type(), k.picked);
        EXPECT_EQ(s.server_players.at(m.id_of(red)).inventory.primary->ammo, red.held().ammo);
    }
}

}  // namespace combat_loopback_test
