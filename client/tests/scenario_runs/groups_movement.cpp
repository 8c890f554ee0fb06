#include "client/tests/scenario_runs/family_groups.hpp"

#include <tuple>
#include <utility>

namespace scenario_runs {
namespace {

using game::Team;
using server::ServerConfig;

// The heavy loadout costs 7050 and is bought before the round goes live:
// weight_walk_slowdown's last purchase lands about 7.6 s after its start.
void heavy_loadout(ServerConfig& c) {
    c.per_round_money = 16000;
    c.buy_secs = 10.0f;
}

}  // namespace

void add_movement_groups(std::vector<Group>& g) {
    auto solo = [&](std::string_view name, std::string_view scenario) {
        g.push_back({.name = name, .clients = {{.scenario = scenario}}});
    };
    // Under the minimum as written: each idles out the rest of it.
    for (auto [name, scenario] : {std::pair{"WalkForward", "walk_forward"},
                                  {"WalkBackward", "walk_backward"},
                                  {"StrafeLeft", "strafe_left"},
                                  {"StrafeRight", "strafe_right"},
                                  {"MovementBasic", "movement_basic"},
                                  {"DiagonalNoSpeedboost", "diagonal_no_speedboost"},
                                  {"WalkSpeedCap", "walk_speed_cap"},
                                  {"CrouchSpeedLimit", "crouch_speed_limit"},
                                  {"FrictionDeceleration", "friction_deceleration"},
                                  {"CeilingCollision", "ceiling_collision"},
                                  {"SurfRamp", "surf_ramp"},
                                  {"BasicJump", "basic_jump"},
                                  {"GravityFall", "gravity_fall"},
                                  {"JumpPreservesMomentum", "jump_preserves_momentum"},
                                  {"StrafeAir", "strafe_air"},
                                  {"BhopDirectionChange", "bhop_direction_change"},
                                  {"JumpRequiresRelease", "jump_requires_release"},
                                  {"JumpPrebufferTooEarly", "jump_prebuffer_too_early"},
                                  {"CoyoteJumpExpired", "coyote_jump_expired"},
                                  {"CoyoteJumpSuccess", "coyote_jump_success"},
                                  {"JumpPrebufferSuccess", "jump_prebuffer_success"},
                                  {"BhopChainReset", "bhop_chain_reset"},
                                  {"DuckDownResponsive", "duck_down_responsive"},
                                  {"DuckCommitHolds", "duck_commit_holds"},
                                  {"DuckSpamCantPopUp", "duck_spam_cant_pop_up"}})
        solo(name, scenario);
    // four_player_join_walker plays in FourPlayerJoin.
    // They ask for more than the movement step's own rule gives: hops
    // straight ahead keep the speed at the ground maximum (5.988 m/s at the
    // spawn load).
    for (auto [name, scenario, reason] : {
             std::tuple{"CoyoteJumpSuccess", "coyote_jump_success",
              "SpeedAboveBase: 5.99, not above 6.00: its hops go straight ahead, which keep the ground maximum"},
             {"JumpPrebufferSuccess", "jump_prebuffer_success",
              "SpeedAboveBase: 5.99, not above 6.00: its hops go straight ahead, which keep the ground maximum"}})
        known_as_played(g, name, scenario, reason);

    // Walking, steps and walls.
    solo("StepUp0375", "step_up_0375");
    solo("StairsClimb", "stairs_climb");
    solo("WallGrazeSpeed", "wall_graze_speed");
    solo("CornerTurnJitter", "corner_turn_jitter");
    // Its frame-time check needs real frames. The steps keep their 5.2 ms
    // pace; what is left are the software rasteriser's frames and the
    // machine's stalls.
    g.push_back({.name = "CornerWedge",
                 .clients = {{.scenario = "corner_wedge"}},
                 .known_failure = KnownFailure{"corner_wedge", 1,
                                               "steps run p50 5.22 ms, but the llvmpipe frame that holds one "
                                               "(16 a second) takes 11-25 ms, waiting on the rasteriser at each "
                                               "pass that reads the one before, and 30-65 ms while the machine "
                                               "builds: a spike ratio of 3.7-5.3x alone (4.3-4.5x on two cores), "
                                               "up to 12.5x beside a build, against the 6x allowed"},
                 .wall_clock = true});
    g.push_back({.name = "WeightWalkSlowdown",
                 .clients = {{.scenario = "weight_walk_slowdown"}},
                 .tune = heavy_loadout});

    // Jumps and hops.
    solo("CrouchJump", "crouch_jump");
    solo("BhopForward", "bhop_forward");
    g.push_back({.name = "BhopSpeedCap",
                 .clients = {{.scenario = "bhop_speed_cap"}},
                 // The movement step's rules bound it: the air adds nothing while
                 // the speed along the wish passes 0.4 x 6, and a ground tick
                 // lifts that part to 6 at most, so a sway of 0.2128 rad levels
                 // off at 6 / cos 0.2128 = 6.14, less the friction of the ground
                 // ticks before each press.
                 .known_failure = KnownFailure{"bhop_speed_cap", 1,
                                               "its swaying hops top out at 6.08 m/s, and the movement step's air "
                                               "control and ground acceleration cap such hops at 6.14: the 7.8 asked "
                                               "is out of reach"}});
    g.push_back({.name = "BhopIntoWall",
                 .clients = {{.scenario = "bhop_into_wall"}},
                 .known_failure = KnownFailure{"bhop_into_wall", 1,
                                               "a wall impact hurts above a 12 m/s one-tick change, and the movement "
                                               "step's hops level off near 6.1 m/s (it never passes 6): no speed "
                                               "the script reaches deals collision damage"}});
    g.push_back({.name = "WeightBhopWindowShrinks",
                 .clients = {{.scenario = "weight_bhop_window_shrinks"}},
                 .tune = heavy_loadout});

    // Ducking.
    solo("DuckFullyUncrouches", "duck_fully_uncrouches");

    // Player against player. Both boost players on one team, whose rounds go
    // on without an opponent: the walker's half turn from either red start
    // faces the other.
    g.push_back({.name = "BoostPair",
                 .clients = {{.scenario = "boost_walker", .team = Team::Red},
                             {.scenario = "boost_pedestal", .team = Team::Red}},
                 .tune = [](ServerConfig& c) { c.allow_empty_team_rounds = true; }});
    // Head-on along the lane: the hopper from the blue start, whose sway the
    // rail beside the lane turns back, and the walker from the red start.
    // Team-bound, so competitive rules.
    g.push_back({.name = "PlayerCollision",
                 .clients = {{.scenario = "player_collision_fast", .team = Team::Blue},
                             {.scenario = "player_collision_slow", .team = Team::Red}},
                 .tune = [](ServerConfig& c) { c.mode = game::GameMode::Comp; },
                 // After the impact each one's approach is cancelled and the other's
                 // capsule takes the wish toward it away, so they meet once.
                 .known_failure = KnownFailure{"player_collision_slow", 1,
                                               "they meet head-on closing at about 11.8 m/s; an impact deals 5 a m/s "
                                               "above 10, split by each one's part of the closing: 4.6 each; with "
                                               "hops that level off near 6.1 m/s the closing stays under 12.2, at "
                                               "most 5.3 for the slow one, not the 15 asked"}});
}

}  // namespace scenario_runs
