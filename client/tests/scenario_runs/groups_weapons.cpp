#include "client/tests/scenario_runs/family_groups.hpp"

#include <tuple>

namespace scenario_runs {
namespace {

using game::Team;
using server::ServerConfig;

// The scripts buy after the round is live, or at moments the short buy
// phase does not cover, and the trade-in checks count down from 16000.
void buys_anytime(ServerConfig& c) {
    c.per_round_money = 16000;
    c.allow_buy_anytime = true;
}

}  // namespace

void add_weapon_groups(std::vector<Group>& g) {
    auto solo = [&](std::string_view name, std::string_view scenario, void (*tune)(ServerConfig&) = nullptr) {
        g.push_back({.name = name, .clients = {{.scenario = scenario}}, .tune = tune});
    };

    // Remote view on the netcode map; the tracer pair is the longest run of
    // the family.
    g.push_back({.name = "RemoteTracers",
                 .clients = {{.scenario = "remote_tracers_shooter"},
                             {.scenario = "remote_tracers_observer", .options = screenshots("5")}},
                 .tune = buys_anytime,
                 .start_first = true});
    g.push_back({.name = "Weapon3pCycle",
                 .clients = {{.scenario = "weapon_3p_cycle"},
                             {.scenario = "weapon_3p_observer", .options = screenshots("5")}},
                 .tune = buys_anytime});
    g.push_back({.name = "RemoteReload",
                 .clients = {{.scenario = "remote_reload_reloader"}, {.scenario = "remote_reload_observer"}}});

    // Off-hand: every script buys once the round is live.
    auto known = [&](std::string_view name, std::string_view scenario, std::string_view reason) {
        g.push_back({.name = name,
                     .clients = {{.scenario = scenario}},
                     .tune = buys_anytime,
                     .known_failure = KnownFailure{scenario, 1, reason}});
    };
    // The server sets a main-hand gun down at the feet and throws a main-hand
    // grenade ahead; these four scripts expect the other way round.
    known("PickupLeftHand", "pickup_left_hand",
          "the dropped Pistol is set down at the feet (0.32 m ahead), so the auto-pickup puts it back into the "
          "empty pistol slot as the 1.0 s self-pickup grace ends (192 ticks after the drop), a second before the "
          "E+LMB press: the off-hand never changes");
    known("DualTossReloadManual", "dual_toss_reload_manual",
          "keeping the left gun drops the main-hand Rifle, which is set down at the feet; the auto-pickup takes it "
          "back into the empty primary slot as the 1.0 s grace ends (192 ticks after the drop): the last confirmed "
          "primary is Rifle, not None");
    known("DropPickupGrenade", "drop_pickup_grenade",
          "the HE is thrown ahead (3 m/s forward, 1 m/s up from 1.55 m: it lands about 2.4 m out and rolls on), "
          "not set down: neither the use tap (2.4 m reach) nor the auto-pickup takes it, and no ground despawn is "
          "seen");
    known("AutoPickupGrenade", "auto_pickup_grenade",
          "the HE is thrown ahead (3 m/s forward, 1 m/s up), not set down at the feet: the 115-tick walk never "
          "brings the player within 1.0 m of it while it moves at 1.5 m/s or less, and no ground despawn is seen");
    for (auto [name, scenario] : {std::pair{"OffhandBuyAlt", "offhand_buy_alt"},
                                  {"DualPistolsFire", "dual_pistols_fire"},
                                  {"DualLoadOffhandFire", "dual_load_offhand_fire"},
                                  {"OffhandKnifeGun", "offhand_knife_gun"},
                                  {"OffhandSelectStaysSingle", "offhand_select_stays_single"},
                                  {"DropGunTap", "drop_gun_tap"},
                                  {"DropChordHands", "drop_chord_hands"},
                                  {"DropMainKeepsOffhand", "drop_main_keeps_offhand"},
                                  {"DeathDropsGuns", "death_drops_guns"},
                                  {"DropPickupSwap", "drop_pickup_swap"},
                                  {"PickupRightHand", "pickup_right_hand"},
                                  {"AutoPickupWalkover", "auto_pickup_walkover"},
                                  {"DualTossReload", "dual_toss_reload"},
                                  {"DualReloadKnifeMain", "dual_reload_knife_main"},
                                  {"KamikazeNadeCook", "kamikaze_nade_cook"},
                                  {"DualHeKamikazeBhop", "dual_he_kamikaze_bhop"},
                                  {"DualSmokeThrowApart", "dual_smoke_throw_apart"}})
        solo(name, scenario, buys_anytime);
    solo("OffhandBuyKnifeOut", "offhand_buy_knife_out", buys_anytime);

    // One player's weapon handling.
    solo("AllWeapons", "all_weapons", buys_anytime);
    solo("PrimaryTradeIn", "primary_trade_in", buys_anytime);
    solo("GunSkins", "gun_skins", buys_anytime);
    solo("WeaponSwitch", "weapon_switch");
    solo("ReloadWeapon", "reload_weapon");
    solo("FallDamage", "fall_damage");
    solo("CollisionDamageThreshold", "collision_damage_threshold");
    // Its Shotgun (1050) is bought in the buy phase, past the 800 a round
    // gives.
    solo("ShotgunReloadPerShell", "shotgun_reload_per_shell", buys_anytime);
    for (auto [name, scenario] : {std::pair{"AutomaticFire", "automatic_fire"},
                                  {"CannotFireEmpty", "cannot_fire_empty"},
                                  {"SniperZoom", "sniper_zoom"},
                                  {"KnifeSpeedUncapped", "knife_speed_uncapped"},
                                  {"HeavyWeaponSpeedCap", "heavy_weapon_speed_cap"}})
        solo(name, scenario);

    // Shooter on Red, target on Blue.
    // The only shot leaves on the tick the run ends and carries the Pistol's
    // movement spread, seeded by the frame count, which the injected clock
    // fixes: every play draws the same spread. Our spawns stand 56 m apart,
    // so both run on until they meet near the middle, about 3 m apart, where
    // that spread still keeps the level aim on the head.
    g.push_back({.name = "ShootTarget",
                 .clients = {{.scenario = "shoot_target"}, {.scenario = "target_stand_still"}}});
    g.push_back({.name = "HitboxChest",
                 .clients = {{.scenario = "hitbox_chest_shooter"}, {.scenario = "hitbox_chest_target"}}});
    g.push_back({.name = "HitboxLegShot",
                 .clients = {{.scenario = "hitbox_leg_shot_shooter"}, {.scenario = "hitbox_leg_shot_target"}}});
    // The headshot shooter runs on up to its stopped target and fires at full
    // speed about 2 m from it, close enough for the running spread to stay on
    // the head.
    for (auto [name, shooter, target] :
         {std::tuple{"Headshot", "headshot_shooter", "headshot_target"},
          {"HitboxStomach", "hitbox_stomach_shooter", "hitbox_stomach_target"},
          {"HitboxArm", "hitbox_arm_shooter", "hitbox_arm_target"},
          {"TtkRifleBody", "ttk_rifle_body_shooter", "ttk_rifle_body_target"},
          {"TtkPistolBody", "ttk_pistol_body_shooter", "ttk_pistol_body_target"}})
        g.push_back({.name = name, .clients = {{.scenario = shooter}, {.scenario = target}}});
    // It asks more of its hops than the movement step gives: a landing adds
    // speed only along the wish, up to the running speed, and the air adds
    // none while the wish stays within 0.21 rad of the motion.
    known_as_played(g, "KnifeSpeedUncapped", "knife_speed_uncapped",
                    "MinSpeed(7.2): 6.1: a hop landing adds speed only along the wish, up to the running speed "
                    "(5.988 m/s at the spawn load), and the air none while the motion along the wish passes 2.4 m/s; "
                    "with the weave's wish never more than 0.21 rad off the motion the speed levels off below "
                    "5.988 / cos 0.21 = 6.12 m/s");

    // Teammates in a competitive match, where friendly fire deals half.
    g.push_back({.name = "FriendlyFire",
                 .clients = {{.scenario = "friendly_fire_target", .team = RED},
                             {.scenario = "friendly_fire_shooter", .team = RED}},
                 .tune = [](ServerConfig& c) {
                     c.mode = game::GameMode::Comp;
                     c.allow_empty_team_rounds = true;
                 }});
    g.push_back({.name = "Wallbang",
                 .clients = {{.scenario = "wallbang_test_shooter"}, {.scenario = "wallbang_test_target"}},
                 .tune = [](ServerConfig& c) { c.per_round_money = 16000; },
                 // Twelve exact rounds meet one spot: all of them hit or none, and
                 // twelve of the weakest hit through the panel (8.14) already
                 // pass 95.
                 .known_failure = KnownFailure{"wallbang_test_target", 1,
                                               "a standing Rifle is exact, so all twelve rounds meet one spot: the "
                                               "level aim through the panel meets the head at 34.8 m, and two "
                                               "head hits of 81.4 kill the target (weapon damage 162.8 > 95); on "
                                               "any spot of the body twelve hits come to 97.7 or more"}});
    // The same run to the middle as ShootTarget's duel.
    g.push_back({.name = "DamageAssistSoloKill",
                 .clients = {{.scenario = "damage_assist_finisher"},
                             {.scenario = "damage_assist_victim_of_kill", .team = BLUE}}});
    g.push_back({.name = "EliminationWin",
                 .clients = {{.scenario = "elimination_win_shooter"}, {.scenario = "elimination_win_target"}}});
    // 150 ms each way: the latency on both clients and on the server.
    g.push_back({.name = "FaultnetLatency150",
                 .clients = {{.scenario = "faultnet_latency_150_shooter",
                              .options = {"--net-latency-ms", "150", "--net-sim-seed", "31"}},
                             {.scenario = "faultnet_latency_150_target",
                              .options = {"--net-latency-ms", "150", "--net-sim-seed", "32"}}},
                 .tune = [](ServerConfig& c) {
                     c.net_latency_ms = 150.0f;
                     c.net_sim_seed = 30;
                 }});
}

}  // namespace scenario_runs
