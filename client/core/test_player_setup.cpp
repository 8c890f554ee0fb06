/*
 * Announces a chosen scenario on standard output and builds the player that runs it. A scripted
 * scenario has to pass a length check first; a bot scenario skips it and gets a brain seeded from
 * the wall clock. That one seed is hashed once per trait, so the same seed rebuilds the same bot.
 */
#include "client/core/test_player_setup.hpp"

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "client/util/exit_process.hpp"
#include "stats/wall_clock.hpp"

namespace client::test_player_setup {
namespace {

// One constant per roll: changing one alters what that roll feeds and leaves the other rolls of a
// seed alone.
constexpr std::uint64_t TRAIT_A = 0xC4A963D990927FA9ull;
constexpr std::uint64_t TRAIT_B = 0x14057B7EF767814Full;
constexpr std::uint64_t TRAIT_C = 0x754D4C3429BD7E03ull;
constexpr std::uint64_t TRAIT_D = 0xCD9F40617652FD30ull;
constexpr std::uint64_t TRAIT_E = 0x25F1348EC2E87C5Dull;

void out_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

// Multiplies and adds in wrapping 64-bit arithmetic, folds high bits into the low 32 and mixes
// those with two shifts. Only the low 16 bits are kept, so results are steps of 1/65536 and the
// largest is 65535/65536, still below 1.
float trait_roll(std::uint64_t seed, std::uint64_t trait) {
    const std::uint64_t x = seed * 0x5851F42D4C957F2Dull + trait;
    auto t = std::uint32_t(x ^ (x >> 33));
    t ^= t << 13;
    t ^= t >> 7;
    return float(t & 0xFFFFu) / 65536.0f;
}

std::uint64_t personality_seed(stats::WallClock& wall_clock) {
    const auto since = wall_clock.now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns < 0) return 42;
    return std::uint64_t(ns);
}

BotBrain make_bot_brain(std::uint64_t seed) {
    const float a = trait_roll(seed, TRAIT_A);
    BotBrain b;
    b.personality_seed = seed;
    b.skill = a;
    // A higher skill shortens both delays: a roll of 0 gives 0.55 and 0.22, a roll of 0.5 gives
    // 0.425 and 0.16.
    b.reaction_base = 0.55f - 0.25f * a;
    b.reaction_timer = b.reaction_base;
    b.trigger_pull_base = 0.22f - 0.12f * a;
    b.aggression = trait_roll(seed, TRAIT_B);
    // Centred on zero: this spans -0.6 to 0.6, and the x and z offsets below span -2.5 to 2.5.
    b.flank_bias = (trait_roll(seed, TRAIT_C) - 0.5f) * 1.2f;
    b.grenade_target_offset = glm::vec3((trait_roll(seed, TRAIT_D) - 0.5f) * 5.0f, 0.0f,
                                        (trait_roll(seed, TRAIT_E) - 0.5f) * 5.0f);
    b.aim_height_offset = 1.25f;
    b.stuck_check_timer = 1.5f;
    b.stuck_orbit_timer = 3.0f;
    b.spawn_anchor_life = std::numeric_limits<std::uint64_t>::max();
    b.strafe_phase = strafe_phase::Moving{30, false};
    b.grenade_phase = grenade_phase::Idle{};
    b.damage_sources.reserve(4);
    return b;
}

TestInputPlayer make_test_player(TestScenario scenario, stats::WallClock& wall_clock) {
    out_line("[TEST] Loading scenario: " + scenario.name);
    out_line("[TEST] Description: " + scenario.description);
    out_line("[TEST] Map: " + scenario.map);

    const std::uint32_t ticks = scenario.duration_ticks();
    // Copied now because the scenario is moved into the player before the flag is needed again.
    const bool is_bot = scenario.is_bot;
    if (is_bot) {
        out_line("[TEST] Mode: BOT AI (reactive input)");
    } else if (ticks < MIN_SCENARIO_TICKS) {
        // Refused, not a crash: the harness reads the status.
        std::fflush(stdout);
        fmt::print(stderr,
                   "scenario '{}' declares only {:.1f}s ({} ticks) — under the {:.1f}s minimum. Extend its "
                   "frames (e.g. trailing idle) so the declared duration hits the floor; tests are not allowed "
                   "to run shorter than the minimum.\n",
                   scenario.name, scenario.duration_seconds(), ticks, 10.0f);
        client::exit_process(REFUSED_EXIT_STATUS);
    } else {
        // 192 ticks make a second, so the minimum of 1920 prints as 10.0s.
        out_line(fmt::format("[TEST] Duration: {:.1f}s ({} ticks)", float(ticks) / 192.0f, ticks));
    }
    TestInputPlayer player = TestInputPlayer::for_scenario(std::move(scenario));
    if (is_bot) player.bot_brain = make_bot_brain(personality_seed(wall_clock));
    return player;
}

}  // namespace client::test_player_setup
