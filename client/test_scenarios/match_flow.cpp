/*
 * Builds scripted runs for one or two clients and states what must hold for each. A factory
 * assembles a list of input frames, each lasting a number of ticks, and a list of assertions, and
 * hands both to scenario(), mostly through on_deterministic, which fixes the map. Paired clients
 * share no state here: they are separate scripts that meet only through their timing, so a changed
 * walk or wait in one has to be checked against the other. Ticks run at 192 a second, so
 * idle(1920) lasts 10 s.
 */
#include "client/test_scenarios/match_flow.hpp"

#include "client/test_scenarios/frame_builders.hpp"

namespace client::test_scenarios::match_flow {
namespace {

using namespace frames;
namespace a = test_input::assertion;
using game::Team;

// An empty optional, passed by scenarios that ask for neither the Shooter nor the Target role.
constexpr std::optional<TestRole> NO_ROLE;

// Frames and checks are taken by value and moved on, so a factory that passes std::move(f) copies
// no frames and must not use f afterwards.
TestScenario on_deterministic(const char* name, const char* description, std::optional<TestRole> role, Frames f,
                              std::vector<TestAssertion> checks) {
    return scenario(name, description, maps::DETERMINISTIC, role, std::move(f), std::move(checks));
}

// Starts from an idle frame and adds the request to it, so the request and the wait after it are
// one frame: switch_to(Team::Blue, 192) asks for Blue and lasts 1 s, with no movement.
InputFrame switch_to(Team team, std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.team_switch = team;
    return f;
}

InputFrame ready(std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.set_ready = true;
    return f;
}

// Built from a fresh idle frame, so it does not carry set_ready. A script that needs both puts a
// ready() frame before this one, as the short-start pair does.
InputFrame consent(std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.set_short_consent = true;
    return f;
}

// Opener, a walk into the line of fire, then waiting.
Frames walk_in(std::uint32_t walk, std::uint32_t wait) {
    // The usual partner of walk_and_fire. Its callers walk for 480 ticks, 2.5 s, which is half a
    // second longer than the shooter's 384, so the target is still moving forward when the burst
    // begins.
    return {playing_opener(), hold(walk, {FORWARD}), idle(wait)};
}

// Opener, a walk up, a burst at the partner, then waiting.
Frames walk_and_fire(int pulses, std::uint32_t wait) {
    // push_pulse_burst appends to the list in place, so it must run after the walk is in and
    // before the final wait is added. The script's length therefore depends on the number of
    // pulses as well as on the wait.
    Frames f{playing_opener(), hold(384, {FORWARD})};
    push_pulse_burst(f, pulses);
    f.push_back(idle(wait));
    return f;
}

}  // namespace

TestScenario spawn_idle() {
    return on_deterministic("spawn_idle", "A client that connects and does nothing is alive and on solid ground.",
                            NO_ROLE, {idle(1920)}, {a::IsAlive{}, a::IsGrounded{}, a::Connected{}});
}

// The jump is held for 24 ticks and followed by 1704 idle ticks, almost 9 s, so the player has
// long landed when the script ends. The whole run is 1920 ticks.
TestScenario ground_detection() {
    return on_deterministic("ground_detection", "The player is grounded again after a jump and its landing.",
                            NO_ROLE, {idle(192), hold(24, {JUMP}), idle(96), idle(1608)}, {a::IsGrounded{}});
}

TestScenario warmup_indefinite() {
    return on_deterministic("warmup_indefinite", "A lone player stays in warmup: no round starts, however long.",
                            NO_ROLE, {idle(3456)}, {a::Connected{}, a::IsAlive{}, a::NoRoundStarted{}});
}

// Died and IsAlive are checked together on purpose: the death comes from the switch and the life
// from the respawn after it, so one without the other would miss half of the behaviour. The walk
// after the switch gives the respawned player some input to act on.
TestScenario team_switch_self() {
    return on_deterministic("team_switch_self",
                            "A team switch in warmup kills the player and respawns them at once on Blue.", NO_ROLE,
                            {idle(288), switch_to(Team::Blue, 192), hold(192, {FORWARD}), idle(1248)},
                            {a::Connected{}, a::TeamIs{Team::Blue}, a::Died{}, a::IsAlive{}});
}

TestScenario no_respawn_victim() {
    return on_deterministic("no_respawn_victim",
                            "Walks into no_respawn_killer's fire, dies and is not respawned for the rest of the round.",
                            TestRole::Target, {playing_opener(), hold(480, {FORWARD}), idle(576), idle(960)},
                            {a::Connected{}, a::Died{}});
}

// The second walk begins 384 + 384 + 960 + 576 = 2304 ticks into the script plus the length of the
// first burst. Changing the pulse count shifts round two against multi_round_target, whose timing
// is fixed.
TestScenario multi_round_attacker() {
    Frames f{idle(384), hold(384, {FORWARD})};
    push_pulse_burst(f, 15);
    append(f, {idle(960), idle(576), hold(384, {FORWARD})});
    push_pulse_burst(f, 15);
    f.push_back(idle(576));
    return on_deterministic("multi_round_attacker", "Kills multi_round_target in each of two rounds and wins both.",
                            TestRole::Shooter, std::move(f),
                            {a::Connected{}, a::MinRoundsWon{2}, a::MinTotalKills{2}});
}

// The second walk starts at tick 384 + 480 + 1920 + 576 = 3360, 17.5 s in. It coincides with the
// attacker's second walk when a burst of 15 pulses takes 3360 - 2304 = 1056 ticks; a different
// length moves the two apart.
TestScenario multi_round_target() {
    return on_deterministic(
        "multi_round_target", "Walks into the attacker's line of fire in each of two rounds.", TestRole::Target,
        {idle(384), hold(480, {FORWARD}), idle(1920), idle(576), hold(480, {FORWARD}), idle(1920)},
        {a::Connected{}, a::MinRoundsPlayed{2}});
}

TestScenario round_win_reward_attacker() {
    return on_deterministic("round_win_reward_attacker",
                            "Wins the round by killing round_win_reward_victim and is paid: the wallet grows to 4000 "
                            "or more.",
                            TestRole::Shooter, walk_and_fire(15, 960),
                            {a::Connected{}, a::GotKill{}, a::MinRoundsWon{1}, a::MoneyIncreased{}, a::MinMoney{4000}});
}

TestScenario round_win_reward_victim() {
    return on_deterministic("round_win_reward_victim", "The victim of the round-win reward pair.", TestRole::Target,
                            walk_in(480, 1920), {a::Connected{}, a::Died{}});
}

// The wait is 2304 ticks, 12 s, instead of the 960 of the reward run, because the client has to be
// connected still when the match completes and the recap is shown. The target waits equally long.
TestScenario post_match_recap_shooter() {
    return on_deterministic(
        "post_match_recap_shooter",
        "Its kill ends the match; the client stays up through the recap and has at least one screenshot.",
        TestRole::Shooter, walk_and_fire(15, 2304),
        {a::Connected{}, a::GotKill{}, a::MatchCompleted{}, a::ScreenshotsCaptured{1}});
}

TestScenario post_match_recap_target() {
    return on_deterministic("post_match_recap_target", "Dies to the shooter and stays connected through the recap.",
                            TestRole::Target, walk_in(480, 2304), {a::Connected{}, a::Died{}, a::MatchCompleted{}});
}

// Team and side are separate values, hence the two checks: SidesSwapped must become true while
// TeamIs stays Red. A swap done by exchanging the teams would fail the second one.
TestScenario half_time_sides_swap_attacker() {
    return on_deterministic("half_time_sides_swap_attacker",
                            "Wins round 1 by elimination; half time swaps the sides while the team stays Red.",
                            TestRole::Shooter, walk_and_fire(20, 1920),
                            {a::Connected{}, a::TeamIs{Team::Red}, a::SidesSwapped{true}});
}

TestScenario half_time_sides_swap_target() {
    return on_deterministic("half_time_sides_swap_target",
                            "Dies in round 1 and waits through half time: the sides swap, its team stays Blue.",
                            TestRole::Target, walk_in(480, 1920),
                            {a::Connected{}, a::TeamIs{Team::Blue}, a::SidesSwapped{true}});
}

TestScenario team_switch_round_attacker() {
    return on_deterministic("team_switch_round_attacker",
                            "A team switch during a round kills the player, and the new team sticks.", NO_ROLE,
                            {playing_opener(), hold(288, {FORWARD}), switch_to(Team::Blue, 192), idle(1440)},
                            {a::Connected{}, a::TeamIs{Team::Blue}, a::Died{}});
}

TestScenario team_switch_round_target() {
    return on_deterministic("team_switch_round_target",
                            "The idle partner that keeps the other team populated for the switch test.", NO_ROLE,
                            {idle(2016)}, {a::Connected{}});
}

// The leave is simply the end of the script, 10 s after the opener. Lengthening the wait delays
// the leave and eats into the observer's margin.
TestScenario dc_round_end_victim() {
    return on_deterministic("dc_round_end_victim",
                            "Ends about 10 s into the round and leaves, so its opponent wins by elimination.",
                            NO_ROLE, {playing_opener(), idle(1920)}, {a::Connected{}});
}

// Waits 12 s after the opener against the victim's 10, which leaves about 2 s to notice that the
// opponent has gone and to be checked as the survivor.
TestScenario dc_round_end_observer() {
    return on_deterministic("dc_round_end_observer",
                            "Sees the opponent join and then leave during the round, and is still alive.", NO_ROLE,
                            {playing_opener(), idle(2304)},
                            {a::Connected{}, a::MinRemoteJoins{1}, a::MinRemoteLeaves{1}, a::IsAlive{}});
}

TestScenario rejoin_check_team_red() {
    return on_deterministic("rejoin_check_team_red",
                            "Connecting again under the same identity puts the client back on Red, the team the "
                            "server kept, while rejoin_observer watches.",
                            NO_ROLE, {idle(288), hold(96, {FORWARD}), idle(1920)},
                            {a::Connected{}, a::TeamIs{Team::Red}});
}

// Both halves idle for 1 s and then hold the ready frame for 20 s, so neither depends on the other
// having joined at an exact tick.
TestScenario comp_ready_starts_match_a() {
    return on_deterministic("comp_ready_starts_match_a", "Readies up; once both clients are ready the match starts.",
                            NO_ROLE, {idle(192), ready(3840)},
                            {a::Connected{}, a::TeamIs{Team::Red}, a::MinRoundsPlayed{1}});
}

TestScenario comp_ready_starts_match_b() {
    return on_deterministic("comp_ready_starts_match_b", "The Blue half of the ready-up pair.", NO_ROLE,
                            {idle(192), ready(3840)}, {a::Connected{}, a::TeamIs{Team::Blue}, a::MinRoundsPlayed{1}});
}

// The order matters: 8 s of idling, a ready frame of 1 s, then the consent. The b half runs the
// same frames, so the consents of both sides fall together.
TestScenario comp_short_start_a() {
    return on_deterministic("comp_short_start_a",
                            "Readies, then consents to a short start: one player a side begins on a five-a-side "
                            "server.",
                            NO_ROLE, {idle(1536), ready(192), consent(3840)},
                            {a::Connected{}, a::TeamIs{Team::Red}, a::MinRoundsPlayed{1}});
}

TestScenario comp_short_start_b() {
    return on_deterministic("comp_short_start_b", "The Blue half of the short-start pair.", NO_ROLE,
                            {idle(1536), ready(192), consent(3840)},
                            {a::Connected{}, a::TeamIs{Team::Blue}, a::MinRoundsPlayed{1}});
}

// MaxMoney bounds the wallet from above: a warmup top-up carried into round 1 would put it over
// 800 and fail. MinRoundsPlayed makes sure that the check is about a started match and not about
// warmup.
TestScenario comp_round1_wallet_reset_a() {
    return on_deterministic("comp_round1_wallet_reset_a",
                            "Round 1 starts with the per-round money, not the warmup top-up.", NO_ROLE,
                            {idle(192), ready(96), wait_buy(19), idle(1728)},
                            {a::Connected{}, a::TeamIs{Team::Red}, a::MinRoundsPlayed{1}, a::MaxMoney{800}});
}

// Ends 115 ticks, about 0.6 s, before the a half, which is otherwise the same script.
TestScenario comp_round1_wallet_reset_b() {
    return on_deterministic("comp_round1_wallet_reset_b", "The Blue half of the round-1 wallet pair.", NO_ROLE,
                            {idle(192), ready(96), wait_buy(19), idle(1613)},
                            {a::Connected{}, a::TeamIs{Team::Blue}, a::MinRoundsPlayed{1}, a::MaxMoney{800}});
}

TestScenario comp_team_switch_blocked_a() {
    return on_deterministic("comp_team_switch_blocked_a", "The bystander: readies so that the match starts.", NO_ROLE,
                            {idle(192), ready(3840)}, {a::Connected{}, a::TeamIs{Team::Red}, a::MinRoundsPlayed{1}});
}

// The refusal shows in TeamIs{Blue}: the request is for Red, so an accepted switch would fail the
// check. casual_team_switch_buyphase_b sends the same request and expects Red.
TestScenario comp_team_switch_blocked_b() {
    return on_deterministic("comp_team_switch_blocked_b",
                            "Asks to switch from Blue to Red in the buy phase; the competitive mode refuses.", NO_ROLE,
                            {idle(192), ready(96), wait_buy(19), idle(96), switch_to(Team::Red, 2880)},
                            {a::Connected{}, a::TeamIs{Team::Blue}, a::MinRoundsPlayed{1}});
}

// Moving off the spawn first is what makes the reset visible; a player that never left it would
// not jump at round start. The ready frame comes at tick 96 + 192 + 96 = 384, before the
// watcher's.
TestScenario readyup_snap_roamer() {
    return scenario("readyup_snap_roamer",
                    "Blue walks about 5 m backward off its spawn in warmup, then readies; the round start puts it "
                    "back.",
                    maps::NETCODE, NO_ROLE, {idle(96), hold(192, {BACKWARD}), idle(96), ready(2112)}, {a::Connected{}});
}

// Readies at tick 480, half a second after the roamer if both start together, so the roamer has
// left its spawn by the time the last player is ready. The threshold separates a jump from a walk:
// 5 m backward in 1 s is about 5 m/s, a quarter of the 20 m/s asked for.
TestScenario readyup_snap_watcher() {
    return scenario("readyup_snap_watcher",
                    "Red readies once the roster settled and sees Blue's respawn as a jump of at least 20 m/s, not "
                    "a glide.",
                    maps::NETCODE, NO_ROLE, {idle(480), ready(2304)},
                    {a::Connected{}, a::RemotePlayersObserved{1}, a::MinRemotePoseDeltaMetersPerSec{20.0f}});
}

// 6720 ticks are 35 s, 5 s more than the warmup clock. A run cut to 30 s or less would end before
// round 1 could be seen.
TestScenario casual_warmup_wall_clock_a() {
    return on_deterministic("casual_warmup_wall_clock_a",
                            "With nobody readying up, the warmup's 30-second wall clock starts round 1.", NO_ROLE,
                            {idle(6720)}, {a::Connected{}, a::MinRoundsPlayed{1}});
}

TestScenario casual_warmup_wall_clock_b() {
    return on_deterministic("casual_warmup_wall_clock_b", "The second client of the warmup wall-clock pair.",
                            NO_ROLE, {idle(6720)}, {a::Connected{}, a::MinRoundsPlayed{1}});
}

// Lasts the same 35 s as the wall-clock pair, so NoRoundStarted also covers the moment when the
// 30-second clock runs out.
TestScenario casual_consolidate_no_flap_a() {
    return on_deterministic("casual_consolidate_no_flap_a",
                            "Stays Red while the partner moves to Red too: with one team empty no round starts.",
                            NO_ROLE, {idle(6720)}, {a::Connected{}, a::TeamIs{Team::Red}, a::NoRoundStarted{}});
}

// Switches 2 s in, well before the warmup clock ends, so Blue is already empty by then. 384 + 6336
// gives the same 6720 ticks as the a half.
TestScenario casual_consolidate_no_flap_b() {
    return on_deterministic("casual_consolidate_no_flap_b",
                            "Switches from Blue to Red; with both on Red the server stays in warmup without cycling.",
                            NO_ROLE, {idle(384), switch_to(Team::Red, 6336)},
                            {a::Connected{}, a::TeamIs{Team::Red}, a::NoRoundStarted{}});
}

TestScenario casual_team_switch_buyphase_a() {
    return on_deterministic("casual_team_switch_buyphase_a", "The bystander of the casual buy-phase switch pair.",
                            NO_ROLE, {idle(7680)}, {a::Connected{}, a::TeamIs{Team::Red}, a::MinRoundsPlayed{1}});
}

// Idles for 5760 ticks, exactly the 30 s of warmup, and then uses wait_buy so that the request
// falls in the buy phase. The partner's 40 s keep it connected past the switch.
TestScenario casual_team_switch_buyphase_b() {
    return on_deterministic("casual_team_switch_buyphase_b",
                            "Switches from Blue to Red in the buy phase; the casual mode allows it.", NO_ROLE,
                            {idle(5760), wait_buy(19), idle(96), switch_to(Team::Red, 1536)},
                            {a::Connected{}, a::TeamIs{Team::Red}, a::MinRoundsPlayed{1}});
}

}  // namespace client::test_scenarios::match_flow
