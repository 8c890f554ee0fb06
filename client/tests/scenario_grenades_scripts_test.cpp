// The grenade scripts played through the headless client against the real
// server in-process, lock-step on the server's clock over 127.0.0.1: the
// buttons each script holds choose its throw's strength, a grenade held past
// its fuse goes at the feet on the fuse's tick, a holder who dies mid-cook
// leaves the primed grenade behind with the rest of its fuse, and the
// look-away victim's turn leaves a burst down its lane weakened.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/test_scenarios/grenades.hpp"
#include "client/test_scenarios/ragdoll.hpp"
#include "client/tests/support/loopback_client.hpp"
#include "foundation/log/log.hpp"
#include "server/ordnance.hpp"
#include "server/tests/support/test_server.hpp"

namespace scenario_grenades_scripts_test {

using client::GamePhase;
using client::GameState;
using client::TestScenario;
using game::protocol::messages::RoundState;
using game::weapon::WeaponType;
using loopback_support::DataFolder;
using loopback_support::HeadlessClient;
using loopback_support::Identity;
using loopback_support::kStep;

namespace grenades = client::test_scenarios::grenades;
namespace ragdoll = client::test_scenarios::ragdoll;

// The open lane of the example map.
const game::game_state::SpawnPoint kSpawn{game::WorldPos{14.0f, 0.0f, 20.0f}, std::numbers::pi_v<float> / 2.0f};

// A log record and the scripted tick it was written on (0 off the test's
// thread or before the script runs).
struct Stamped {
    std::uint64_t tick;
    std::string target;
    std::string message;
};

// One client playing one script on its own server. `warmup` keeps the
// server in a practice warmup, where buying is open and nothing freezes;
// otherwise a short buy phase opens a long live round that one team alone
// may play.
class ScriptRun {
public:
    explicit ScriptRun(bool warmup) {
        srv_.emplace(server_test_support::test_config());
        server::GameServer& s = **srv_;
        server::MatchRules& r = s.match.rules;
        r = server::MatchRules{};
        r.mode = game::GameMode::Comp;
        r.warmup_secs = warmup ? 5.0f : 0.0f;
        r.practice_lobby = warmup;
        r.buy_secs = 1.0f;
        r.round_secs = 100.0f;
        r.min_players_to_start = 1;
        r.allow_empty_team_rounds = true;
        r.allow_buy_anytime = true;
        r.per_round_money = 4000;
        s.match.phase = RoundState::Warmup;
        s.match.phase_timer = r.warmup_secs;
        s.game_state.red_spawns = {kSpawn};
        s.game_state.red_fallback_spawns.clear();
        const std::string addr = fmt::format("127.0.0.1:{}", srv_->addr().port());
        client_ = std::make_unique<HeadlessClient>(srv_->clock, addr, "Thrower", game::Team::Red, Identity::numbered(1));
        client_->game.services.exit = [](int status) { FAIL() << "the run tried to exit with " << status; };
        quarn::log::set_observer([this, main = std::this_thread::get_id()](const quarn::log::Record& r) {
            const client::Game& g = client_->game;
            const bool ours = std::this_thread::get_id() == main && g.test_player;
            const std::lock_guard lock(log_mutex_);
            log_.push_back({ours ? g.test_player->current_tick : 0, r.target, r.message});
        });
    }
    ~ScriptRun() { quarn::log::set_observer(nullptr); }

    server::GameServer& server() { return **srv_; }
    client::Game& game() { return client_->game; }

    void step() {
        srv_->clock.advance(kStep);
        srv_->pass();
        client_->update();
    }

    bool step_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !::testing::Test::HasFatalFailure(); ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }

    // Signs on and waits for the phase the scripts start in.
    void sign_on(GamePhase start_phase) {
        client::Game& g = game();
        for (int i = 0; i < 192 * 30 && !::testing::Test::HasFatalFailure(); ++i) {
            if (g.game_state == GameState::LoadingMap && g.pending_map_load) g.pending_map_load->wait();
            if (g.game_state == GameState::Playing) break;
            if (!server().pending_admissions.empty()) {
                ASSERT_TRUE(server().stats.watch().wait_drained(std::chrono::seconds(10)));
            }
            step();
        }
        ASSERT_EQ(g.game_state, GameState::Playing) << "sign-on";
        ASSERT_TRUE(step_until([&] { return g.game_phase == start_phase; }, 192 * 10)) << "phase";
    }

    // The script takes over the player's input from the next tick.
    void play(TestScenario s) {
        client::Game& g = game();
        g.config.test_scenario = s.name;
        g.test_player.emplace();
        g.test_player->scenario = std::move(s);
    }

    // Records whose message contains the text, in order.
    std::vector<Stamped> logged(std::string_view text) const {
        std::vector<Stamped> out;
        const std::lock_guard lock(log_mutex_);
        for (const Stamped& r : log_)
            if (r.message.find(text) != std::string::npos) out.push_back(r);
        return out;
    }

private:
    DataFolder data_;
    std::optional<server_test_support::TestServer> srv_;
    std::unique_ptr<HeadlessClient> client_;
    mutable std::mutex log_mutex_;
    std::vector<Stamped> log_;
};

// The script with both buttons held on its lob.
TestScenario with_both_buttons(TestScenario s) {
    for (auto& f : s.frames)
        if (f.input.secondary_fire) f.input.fire = true;
    s.name += " (both buttons)";
    return s;
}

TEST(NetGrenadeScripts, EachScriptThrowsWithTheStrengthOfItsButtonsOrCooksOffOnTheFuse) {
    constexpr float LOB = 0.54f, FULL = 1.0f, MEDIUM = 0.72f, COOK_OFF = 0.0f;
    constexpr std::string_view HE_BURST = "HE damage check: pos=";
    struct Case {
        std::function<TestScenario()> make;
        float strength;
        // From the pin pull to the throw: the hold, or the fuse.
        std::uint64_t ticks;
        bool warmup = false;
        // The server's record of a cook-off's burst, which names its place.
        std::string_view burst_log = {};
    };
    const Case cases[] = {
        {grenades::throw_flashbang, LOB, 38},
        {grenades::throw_flashbang_on_ramp, LOB, 38},
        {grenades::flash_enemy, FULL, 38},
        {grenades::teammate_flash_thrower, FULL, 38},
        {grenades::flash_look_away_thrower, FULL, 38},
        {grenades::cook_flash_explode_in_hand, COOK_OFF, 288},
        {grenades::throw_he, LOB, 38},
        {[] { return with_both_buttons(grenades::throw_he()); }, MEDIUM, 38},
        {grenades::throw_he_on_ramp, LOB, 38},
        {grenades::tinnitus_he_feet, LOB, 38},
        {grenades::he_chains_dropped_molotov, LOB, 38},
        {ragdoll::ragdoll_he, LOB, 38},
        {grenades::cook_he_explode_in_hand, COOK_OFF, 672, false, HE_BURST},
        {grenades::warmup_respawn_after_suicide, COOK_OFF, 672, true, HE_BURST},
        {grenades::throw_smoke, LOB, 38},
        {grenades::smoke_lifetime, LOB, 38},
        {grenades::smoke_walk_into, LOB, 38},
        {grenades::grenade_short_throw, LOB, 38},
        {grenades::grenade_wall_bounce, FULL, 38},
        {grenades::throw_smoke_on_ramp, LOB, 38},
        {grenades::smoke_air_fuse_snaps_to_ground, FULL, 38},
        {grenades::smoke_blocks_shot_shooter, LOB, 9},
        {grenades::throw_molotov, LOB, 38},
        {grenades::throw_molotov_split, LOB, 38},
        {grenades::throw_molotov_off_ramp_top, LOB, 38},
        {grenades::cook_molotov_explode_in_hand, COOK_OFF, 672, false, "Molotov fire zone: detonation"},
        {grenades::molly_enemy, FULL, 38},
    };
    for (const Case& c : cases) {
        TestScenario s = c.make();
        SCOPED_TRACE(s.name);
        const std::uint32_t script_ticks = s.duration_ticks();
        ScriptRun run(c.warmup);
        run.sign_on(c.warmup ? GamePhase::Warmup : GamePhase::BuyPhase);
        if (::testing::Test::HasFatalFailure()) return;
        run.play(std::move(s));
        // Until the server has the throw, within the script and its phase waits.
        const bool thrown = run.step_until([&] { return !run.logged("threw grenade type").empty(); },
                                           int(script_ticks) + 192 * 3);
        ASSERT_TRUE(thrown);

        const auto pins = run.logged("Started cooking");
        const auto throws = run.logged("Throwing ");
        ASSERT_EQ(pins.size(), 1u);
        ASSERT_EQ(throws.size(), 1u);
        EXPECT_EQ(throws[0].tick - pins[0].tick, c.ticks);
        EXPECT_EQ(run.logged("cooked off in hand!").size(), c.strength == COOK_OFF ? 1u : 0u);
        const auto received = run.logged("threw grenade type");
        EXPECT_NE(received[0].message.find(fmt::format("(strength {:.2f},", c.strength)), std::string::npos)
            << received[0].message;
        if (c.burst_log.empty()) continue;
        // The server, too, counts the cook as long as the fuse: the burst
        // comes at once, at the feet rather than the eye.
        const float feet = run.server().server_players.at(*run.game().my_player_id).state.position.y;
        ASSERT_TRUE(run.step_until([&] { return !run.logged(c.burst_log).empty(); }, 3));
        const std::string burst = run.logged(c.burst_log)[0].message;
        float x = 0.0f, y = 100.0f;
        ASSERT_EQ(std::sscanf(burst.c_str() + burst.find('['), "[%f, %f", &x, &y), 2) << burst;
        EXPECT_LT(y - feet, 0.5f) << burst;
    }
}

TEST(NetGrenadeScripts, DyingMidCookDropsThePrimedGrenadeWithTheRestOfItsFuse) {
    ScriptRun run(false);
    run.sign_on(GamePhase::BuyPhase);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    client::Game& g = run.game();
    server::GameServer& s = run.server();
    run.play(grenades::die_cooking_he());
    const game::PlayerId me = *g.my_player_id;

    // The pin comes out while walking; the death comes 400 ticks into the
    // 614 of the cook, as the script's walk into the kill zone would bring it.
    ASSERT_TRUE(run.step_until([&] { return s.ordnance.cooks.contains(me); }, 192 * 20));
    ASSERT_TRUE(g.cooking_grenade);
    for (int i = 0; i < 400; ++i) run.step();
    ASSERT_TRUE(g.cooking_grenade) << "still cooking";
    const float cooked = s.ordnance.cooks.at(me).front().elapsed;
    s.kill_in_kill_zone(me, s.server_players.at(me));

    const auto dropped = [&]() -> const server::ServerGrenade* {
        for (const auto& gr : s.ordnance.grenades)
            if (gr.thrower == me && gr.grenade_type == WeaponType::HE) return &gr;
        return nullptr;
    };
    ASSERT_NE(dropped(), nullptr);
    EXPECT_EQ(dropped()->fuse, 3.5f - cooked);
    EXPECT_NEAR(dropped()->fuse, 3.5f - 400.0f / 192.0f, 0.05f);
    const int fuse_ticks = int(dropped()->fuse * 192.0f);

    int since_death = 0;
    for (; !g.test_player->cooked_grenade_dropped_on_death && since_death < 192; ++since_death) run.step();
    ASSERT_TRUE(g.test_player->cooked_grenade_dropped_on_death);
    EXPECT_GT(g.test_player->deaths, 0u);
    EXPECT_FALSE(g.cooking_grenade) << "a dead hand holds no cook";

    // The corpse's grenade goes off on the fuse it kept; the dead hand never
    // cooks off, even past the tick the cook would have reached the fuse.
    for (; since_death + 6 < fuse_ticks; ++since_death) run.step();
    EXPECT_NE(dropped(), nullptr) << "too early";
    ASSERT_TRUE(run.step_until([&] { return dropped() == nullptr; }, 14)) << "gone off";
    for (int i = 0; i < 384; ++i) run.step();
    EXPECT_TRUE(run.logged("cooked off in hand!").empty());
    EXPECT_TRUE(run.logged("Throwing ").empty());
}

// The look-away victim turns from the lane it started facing far enough to
// weaken a burst down that lane, not so far that the burst lies behind it:
// at the 32 m of its pair's throw that is a turn of 53 to 74 degrees.
TEST(NetGrenadeScripts, LookAwayVictimTurnsEnoughToWeakenABurstDownItsLaneButNotToEscapeIt) {
    ScriptRun run(false);
    run.sign_on(GamePhase::BuyPhase);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    client::Game& g = run.game();
    server::GameServer& s = run.server();
    const game::PlayerId me = *g.my_player_id;
    const glm::vec3 lane = glm::vec3(s.server_players.at(me).state.forward_vector());

    TestScenario script = grenades::flash_look_away_victim();
    const std::size_t standing = script.frames.size() - 1;
    run.play(std::move(script));
    ASSERT_TRUE(run.step_until([&] { return g.test_player->frame_index == standing; }, 192 * 30));
    for (int i = 0; i < 24; ++i) run.step();

    const game::PlayerState& victim = s.server_players.at(me).state;
    const float turned = std::acos(std::clamp(glm::dot(glm::vec3(victim.forward_vector()), lane), -1.0f, 1.0f));
    EXPECT_GT(turned, std::acos(0.6f));
    EXPECT_LT(turned, std::acos(0.1f / (0.3f - 0.25f * 13.0f / 41.0f)));

    // A burst 15 m down the lane, where straight ahead it would flash at 0.5.
    const glm::vec3 eye = server::throw_context(victim).origin;
    s.detonate_flashbang(me, eye + 15.0f * lane);
    ASSERT_TRUE(s.combat.flashes.contains(me)) << "not flashed";
    EXPECT_GT(s.combat.flashes.at(me).intensity, 0.1f);
    EXPECT_LT(s.combat.flashes.at(me).intensity, 0.45f);
}

}  // namespace scenario_grenades_scripts_test
