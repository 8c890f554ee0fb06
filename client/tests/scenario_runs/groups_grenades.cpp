#include "client/tests/scenario_runs/family_groups.hpp"

namespace scenario_runs {
namespace {

// Rifles, shotguns and sniper rifles cost more than a round's money.
void grenade_family_rich(server::ServerConfig& c) { c.per_round_money = 16000; }

// The sniper shooter buys only after backing off, 1.3 s in; the corpse flies
// during the round's end.
void grenade_family_ragdoll(server::ServerConfig& c) {
    c.per_round_money = 16000;
    c.buy_secs = 4.0f;
    c.round_end_secs = 5.0f;
}

}  // namespace

void add_grenade_groups(std::vector<Group>& g) {
    using server::ServerConfig;
    auto* const rich = &grenade_family_rich;
    auto solo = [&](std::string_view name, std::string_view scenario, int exit = PASSED) {
        g.push_back({.name = name, .clients = {{.scenario = scenario, .exit = exit}}});
    };

    // Deaths by the world.
    solo("FallDeath", "fall_death");
    solo("WallDeath", "wall_death");

    // Ragdolls on the netcode map.
    for (auto [name, shooter] : {std::pair{"RagdollLaunch", "ragdoll_launch"},
                                 {"RagdollSniper", "ragdoll_sniper"},
                                 {"RagdollHe", "ragdoll_he"}})
        g.push_back({.name = name,
                     .clients = {{.scenario = shooter}, {.scenario = "ragdoll_victim"}},
                     .tune = &grenade_family_ragdoll});
    g.push_back({.name = "RagdollWallThwack",
                 .clients = {{.scenario = "ragdoll_wall_thwack"}, {.scenario = "ragdoll_wall_thwack_target"}},
                 .tune = &grenade_family_ragdoll});

    // Kill pairs.
    g.push_back({.name = "KillReward",
                 .clients = {{.scenario = "kill_reward_shooter"}, {.scenario = "kill_reward_target"}}});
    g.push_back({.name = "KnifeKill",
                 .clients = {{.scenario = "knife_kill_attacker"}, {.scenario = "knife_kill_target"}}});
    // Its shooter aims level: both stand on one floor, where the level aim
    // meets the head.
    g.push_back({.name = "HeadshotKill",
                 .clients = {{.scenario = "headshot_kill_shooter"}, {.scenario = "headshot_kill_target"}}});
    // damage_assist_victim_of_kill plays with its finisher in the weapon rows.

    // Flashbangs.
    solo("ThrowFlashbang", "throw_flashbang");
    solo("ThrowFlashbangOnRamp", "throw_flashbang_on_ramp");
    solo("CookFlashExplodeInHand", "cook_flash_explode_in_hand");
    // The throwers idle 5 s before they buy, still in the buy phase.
    auto late_buy = [](ServerConfig& c) { c.buy_secs = 8.0f; };
    g.push_back({.name = "FlashEnemy",
                 .clients = {{.scenario = "flash_enemy"}, {.scenario = "flash_victim"}},
                 .tune = late_buy});
    g.push_back({.name = "TeammateFlash",
                 .clients = {{.scenario = "teammate_flash_thrower"},
                             {.scenario = "teammate_flash_victim", .team = game::Team::Red}},
                 // Teammates: the rounds go on without an opponent.
                 .tune = [](ServerConfig& c) {
                     c.buy_secs = 8.0f;
                     c.allow_empty_team_rounds = true;
                 }});
    // The victim waits for no phase: the round starts after it has turned
    // away from the lane, as the pair is built to show.
    g.push_back({.name = "FlashLookAway",
                 .clients = {{.scenario = "flash_look_away_thrower"}, {.scenario = "flash_look_away_victim"}},
                 .tune = [](ServerConfig& c) { c.buy_secs = 24.0f; }});

    // HE grenades.
    solo("ThrowHe", "throw_he");
    solo("ThrowHeOnRamp", "throw_he_on_ramp");
    solo("TinnitusHeFeet", "tinnitus_he_feet");
    solo("CookHeExplodeInHand", "cook_he_explode_in_hand");
    // Warmup without end: the lone player comes back at the red spawn.
    g.push_back({.name = "WarmupRespawnAfterSuicide",
                 .clients = {{.scenario = "warmup_respawn_after_suicide"}},
                 .setup = Setup::Warmup,
                 .tune = [](ServerConfig& c) { c.practice_lobby = true; }});
    solo("DieCookingHe", "die_cooking_he");
    g.push_back({.name = "ShootDroppedGrenade",
                 .clients = {{.scenario = "shoot_dropped_grenade"}},
                 .tune = rich,
                 .known_failure = KnownFailure{"shoot_dropped_grenade", 1,
                                               "a main-hand grenade is tossed, not set down: the HE lands about "
                                               "2.4 m out and rolls on, while the sweep's nearest round meets the "
                                               "floor 4.2 m out, so it never bursts"}});
    solo("HeChainsDroppedMolotov", "he_chains_dropped_molotov");

    // Smokes.
    solo("ThrowSmoke", "throw_smoke");
    solo("SmokeLifetime", "smoke_lifetime");
    solo("SmokeWalkInto", "smoke_walk_into");
    solo("GrenadeShortThrow", "grenade_short_throw");
    solo("GrenadeWallBounce", "grenade_wall_bounce");
    solo("ThrowSmokeOnRamp", "throw_smoke_on_ramp");
    solo("SmokeAirFuseSnapsToGround", "smoke_air_fuse_snaps_to_ground");
    // The shooter buys in the playing phase.
    g.push_back({.name = "SmokeBlocksShot",
                 .clients = {{.scenario = "smoke_blocks_shot_shooter"}, {.scenario = "smoke_blocks_shot_target"}},
                 .tune = [](ServerConfig& c) { c.allow_buy_anytime = true; }});

    // Molotovs.
    solo("ThrowMolotov", "throw_molotov");
    solo("ThrowMolotovSplit", "throw_molotov_split");
    solo("ThrowMolotovOffRampTop", "throw_molotov_off_ramp_top");
    solo("CookMolotovExplodeInHand", "cook_molotov_explode_in_hand");
    g.push_back({.name = "Molly",
                 .clients = {{.scenario = "molly_enemy"}, {.scenario = "molly_victim"}},
                 .tune = late_buy});
}

}  // namespace scenario_runs
