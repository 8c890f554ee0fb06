/*
 * Builds the table of client groups that the scenario tests play, and answers lookups in it. The
 * first call to groups() has make_groups append this file's rows, then those of the movement,
 * weapon and grenade families; later calls hand out the same table. find_group scans that table by
 * name, and team_of settles a client's side when its row leaves it open. Rows are plain data with
 * at most one function, `tune`, which adjusts the server's settings after `setup` has chosen them.
 * The order of clients within a row carries meaning: it decides the default map, the default
 * names, the joining order and the indices that seeds use.
 */
#include "client/tests/scenario_runs/groups.hpp"

#include <algorithm>

#include "client/tests/scenario_runs/family_groups.hpp"

namespace scenario_runs {
namespace {

using game::Team;
using server::ServerConfig;
using Kind = Seeding::Kind;

// A view of a literal, so a row can keep it in `map` without owning the text. Setting `map`
// replaces the first client's scenario map for the whole group.
const std::string_view EXAMPLE_MAP = "data/maps/_tests/example_map/map_baked.glb";

// The seed is text because it goes straight onto a client's command line. A fixed seed makes the
// simulated network repeat, which matters because two plays of a group are compared by exits and
// dumps.
std::vector<std::string> net_sim(const char* profile, const char* seed) {
    // Each flag and each value is an element of its own. Joined as "--net-sim wifi", the pair
    // would reach the client as one argument.
    return {"--net-sim", profile, "--net-sim-seed", seed};
}

// A round's money is short of a rifle, and the scripts buy it seconds in,
// while the round's start waits for the slower client to load.
void rifle_anytime(ServerConfig& c) {
    c.per_round_money = 16000;
    // The money alone is not enough: a purchase that falls after the buy phase, because the other
    // client loaded slowly, needs this as well.
    c.allow_buy_anytime = true;
}

// Group names, scenarios and data texts are string views, so whatever a row gives them must
// outlive the table; the literals used here do. Client options are owned strings and may be built
// on the fly, as net_sim does. Designated initialisers must follow the order in which the struct
// declares its fields (`setup` before `tune`, `tune` before `seeds`), or the row does not compile.
std::vector<Group> make_groups() {
    std::vector<Group> g;
    // Shorthand for one client with no `setup` or `tune`: Setup::Auto, default name, expected exit
    // PASSED, and the side team_of derives from its role. A row that needs anything beyond options
    // is written out with push_back.
    auto solo = [&](std::string_view name, std::string_view scenario, std::vector<std::string> options = {}) {
        g.push_back({.name = name, .clients = {{.scenario = scenario, .options = std::move(options)}}});
    };

    // Render.
    // The ball the screenshots photograph is placed once.
    g.push_back({.name = "HdriOrientation",
                 .clients = {{.scenario = "hdri_orientation_test",
                              .options = {"--debug-ibl", "--screenshot-interval", "0.5"},
                              .logs = {{"DEBUG_IBL: spawned chrome ball at camera-local [0, 0, 1]"}}}}});
    // The walks start from the red spawn.
    for (auto [name, scenario] : {std::pair{"RenderLightBaseline", "render_light_baseline"},
                                  {"RenderLightWalkUnderRedlight", "render_light_walk_under_redlight"},
                                  {"RenderLightRedlight5mLos", "render_light_redlight_5m_los"},
                                  {"RenderLightRedlightBlocked", "render_light_redlight_blocked"},
                                  {"RenderLightInSunShadow", "render_light_in_sun_shadow"},
                                  {"RenderLightFloorUnderRedlight", "render_light_floor_under_redlight"}})
        g.push_back({.name = name, .clients = {{.scenario = scenario, .team = RED}}});

    // Match flow.
    solo("SpawnIdle", "spawn_idle");
    solo("GroundDetection", "ground_detection");
    // Under Setup::Auto the single client would fill the only seat and skip warmup. Setup::Warmup
    // keeps the server's defaults, where a lone client stays in warmup.
    g.push_back({.name = "WarmupIndefinite", .clients = {{.scenario = "warmup_indefinite"}}, .setup = Setup::Warmup});
    g.push_back({.name = "TeamSwitchSelf",
                 .clients = {{.scenario = "team_switch_self"}},
                 .setup = Setup::Warmup,
                 // Died asks for deaths above 0, IsAlive for none in the whole
                 // run: no run meets both.
                 .known_failure = KnownFailure{"team_switch_self", 1,
                                               "it asserts both Died (deaths > 0) and IsAlive (deaths = 0 over the "
                                               "whole run); the switch's death counts 2 (a death with no killer is "
                                               "also an environmental one), so IsAlive fails"}});
    // With Setup::Auto the seats equal the rows, so these two clients make a full server and the
    // round does not wait for a warmup clock. Adding a client here also adds a seat.
    g.push_back({.name = "NoRespawn", .clients = {{.scenario = "no_respawn_killer"}, {.scenario = "no_respawn_victim"}}});
    g.push_back(
        {.name = "MultiRound", .clients = {{.scenario = "multi_round_attacker"}, {.scenario = "multi_round_target"}}});
    g.push_back({.name = "RoundWinReward",
                 .clients = {{.scenario = "round_win_reward_attacker"}, {.scenario = "round_win_reward_victim"}}});
    g.push_back({.name = "PostMatchRecap",
                 .clients = {{.scenario = "post_match_recap_shooter", .options = screenshots("5")},
                             {.scenario = "post_match_recap_target"}},
                 // The first round win ends the match.
                 .tune = [](ServerConfig& c) { c.mr_rounds = 0; }});
    // One higher than PostMatchRecap's 0, with which the first round win would end the match and
    // leave no later round in which to see the sides swapped.
    g.push_back({.name = "HalfTimeSidesSwap",
                 .clients = {{.scenario = "half_time_sides_swap_attacker"}, {.scenario = "half_time_sides_swap_target"}},
                 .tune = [](ServerConfig& c) { c.mr_rounds = 1; }});
    // Blue is spelt out so that it does not hang on the scenario's role: team_of would give Red to
    // any client that is not a Target.
    g.push_back({.name = "TeamSwitchRound",
                 .clients = {{.scenario = "team_switch_round_attacker"},
                             {.scenario = "team_switch_round_target", .team = BLUE}}});
    g.push_back({.name = "DcRoundEnd",
                 .clients = {{.scenario = "dc_round_end_observer", .team = BLUE}, {.scenario = "dc_round_end_victim"}}});
    // The third client waits for the second to end and comes back under its name, "Rejoiner", and
    // identity. It refers to the row just before it, so a client inserted between the two would be
    // the one that returns.
    g.push_back({.name = "Rejoin",
                 .clients = {{.scenario = "rejoin_observer", .team = BLUE},
                             {.scenario = "disconnect_short", .name = "Rejoiner"},
                             {.scenario = "rejoin_check_team_red", .rejoins_previous = true}}});
    // Setup::Competitive has one player a side, so the second client is put on Blue; with no team
    // given, two clients that are not Targets would both resolve to Red.
    g.push_back({.name = "CompReadyStartsMatch",
                 .clients = {{.scenario = "comp_ready_starts_match_a"}, {.scenario = "comp_ready_starts_match_b", .team = BLUE}},
                 .setup = Setup::Competitive});
    // `tune` runs after the setup, so 5 replaces its one player a side. Only two clients join,
    // which leaves each team four short of full.
    g.push_back({.name = "CompShortStart",
                 .clients = {{.scenario = "comp_short_start_a"}, {.scenario = "comp_short_start_b", .team = BLUE}},
                 .setup = Setup::Competitive,
                 .tune = [](ServerConfig& c) { c.team_size = 5; }});
    g.push_back({.name = "CompRound1WalletReset",
                 .clients = {{.scenario = "comp_round1_wallet_reset_a"},
                             {.scenario = "comp_round1_wallet_reset_b", .team = BLUE}},
                 .setup = Setup::Competitive,
                 .tune = [](ServerConfig& c) { c.per_round_money = 800; }});
    g.push_back({.name = "CompTeamSwitchBlocked",
                 .clients = {{.scenario = "comp_team_switch_blocked_a"},
                             {.scenario = "comp_team_switch_blocked_b", .team = BLUE}},
                 .setup = Setup::Competitive});
    g.push_back({.name = "ReadyupSnap",
                 .clients = {{.scenario = "readyup_snap_watcher"}, {.scenario = "readyup_snap_roamer", .team = BLUE}},
                 .setup = Setup::Competitive});
    // Only the first element names its type. The loop's list type is deduced from it, and the
    // braced entries after it convert to that type, so the first entry must keep its std::tuple.
    for (auto [name, a, b] : {std::tuple{"CasualWarmupWallClock", "casual_warmup_wall_clock_a", "casual_warmup_wall_clock_b"},
                              {"CasualConsolidateNoFlap", "casual_consolidate_no_flap_a", "casual_consolidate_no_flap_b"},
                              {"CasualTeamSwitchBuyphase", "casual_team_switch_buyphase_a",
                               "casual_team_switch_buyphase_b"}})
        g.push_back({.name = name, .clients = {{.scenario = a}, {.scenario = b, .team = BLUE}}, .setup = Setup::Casual});

    // HUD and buy menu.
    solo("BuyWeapons", "buy_weapons");
    solo("BuyRifleFire", "buy_rifle_fire");
    // The killers buy a rifle in the buy phase: one body shot kills.
    g.push_back({.name = "SpecHudFollow",
                 .clients = {{.scenario = "spec_hud_follow_killer", .team = BLUE},
                             {.scenario = "spec_hud_follow_victim", .team = RED, .options = screenshots("1")},
                             {.scenario = "spec_hud_follow_ally", .team = RED}},
                 .tune = [](ServerConfig& c) {
                     // The killer's rifle has to be bought inside these 3 seconds, since this row
                     // does not allow buying later as rifle_anytime does.
                     c.buy_secs = 3.0f;
                     c.per_round_money = 16000;
                 }});
    // Free roam only in casual rules; no warmup, whose end would take the
    // rifle back.
    g.push_back({.name = "SpecHudFreeroam",
                 .clients = {{.scenario = "spec_hud_freeroam_victim", .team = RED, .options = screenshots("1")},
                             {.scenario = "spec_hud_freeroam_killer", .team = BLUE}},
                 .setup = Setup::Casual,
                 .tune = [](ServerConfig& c) {
                     // A `tune` lambda cannot capture anything: the field is a plain function
                     // pointer, to which only captureless lambdas convert. Values a row needs are
                     // therefore written inside the body.
                     c.warmup_secs = 0.0f;
                     c.buy_secs = 3.0f;
                     c.per_round_money = 16000;
                 }});

    // Bomb: Red attacks, so Blue defends the first round.
    auto blue_defends = [](ServerConfig& c) { c.first_round_defender = Team::Blue; };
    g.push_back({.name = "BombPlantDefuse",
                 .clients = {{.scenario = "bomb_plant"}, {.scenario = "bomb_defuse"}},
                 // The planter's walk ends against the defender on its start.
                 .tune = blue_defends});
    g.push_back({.name = "BombPlantDefuseWalking",
                 .clients = {{.scenario = "bomb_plant_walking"}, {.scenario = "bomb_defuse_walking"}},
                 .tune = blue_defends});
    g.push_back({.name = "BombKillAfterPlant",
                 .clients = {{.scenario = "bomb_kill_after_plant_attacker"}, {.scenario = "bomb_kill_after_plant_target"}},
                 .tune = blue_defends});
    g.push_back({.name = "BombZoneMarker", .clients = {{.scenario = "bomb_zone_marker"}}, .setup = Setup::Warmup});

    // Bots. The host-map mode's bots play whatever map their server runs.
    g.push_back({.name = "BotAi",
                 .clients = {{.scenario = "bot_ai"}, {.scenario = "bot_ai", .team = BLUE}},
                 .map = EXAMPLE_MAP,
                 .bot_seconds = 60.0f});
    // The bot gets 90 seconds where the field's default is 60. This time sets when a bot client
    // exits, in place of the scripted clients' length of steps plus a minute.
    g.push_back({.name = "NavGauntlet",
                 .clients = {{.scenario = "nav_gauntlet"}},
                 // It carries the bomb up to the plant zone.
                 .tune = blue_defends,
                 .bot_seconds = 90.0f});
    g.push_back({.name = "BotPlantBomb",
                 .clients = {{.scenario = "bot_plant_bomb"}, {.scenario = "bomb_idle", .team = BLUE}},
                 .tune = blue_defends,
                 .bot_seconds = 60.0f});
    // A scripted planter and a bot defuser share the group; `bot_seconds` bounds the bot, while
    // the planter's time follows from its own steps.
    g.push_back({.name = "BotDefuseBomb",
                 .clients = {{.scenario = "bomb_plant_smoked"}, {.scenario = "bot_defuse_bomb"}},
                 .tune = blue_defends,
                 .bot_seconds = 60.0f});

    // Moderation: the acting member on Red, its partner on Blue.
    g.push_back({.name = "Flood",
                 .clients = {{.scenario = "flood_offender", .exit = KICKED}, {.scenario = "flood_ban_observer"}}});
    // No slur in the tree: the server and the offender read a made-up word.
    g.push_back({.name = "SlurSpam",
                 .clients = {{.scenario = "slur_spam_offender", .exit = KICKED}, {.scenario = "slur_ban_observer"}},
                 .data = {{"moderation/hard_slurs.txt", "# A made-up word standing in for the list.\nwobtex\n"}}});
    // The offender must end with KICKED (3) and its partner with the default PASSED (0), so a run
    // in which the offender plays to a normal end does not meet the row.
    g.push_back({.name = "LinkSpam",
                 .clients = {{.scenario = "link_spam_offender", .exit = KICKED}, {.scenario = "link_spam_ban_observer"}}});
    g.push_back(
        {.name = "ReportFlow", .clients = {{.scenario = "report_flow_reporter"}, {.scenario = "report_flow_target"}}});
    // A seed's client is an index from 0, so 1 is the subject and not the reporter. Seven active
    // reports from other players are on record before either client starts. Reordering the clients
    // means changing the index too.
    g.push_back({.name = "CommunityToxic",
                 .clients = {{.scenario = "community_toxic_reporter"},
                             {.scenario = "community_toxic_subject", .exit = KICKED}},
                 .seeds = {{Kind::ToxicReportsOn, 1, 7}}});
    // Here the seeded client is 0, the offender, and the 24 records are reports it made on others,
    // the opposite direction to CommunityToxic's.
    g.push_back({.name = "ReportAbuse",
                 .clients = {{.scenario = "report_abuse_offender", .exit = KICKED}, {.scenario = "report_abuse_witness"}},
                 .seeds = {{Kind::ReportsBy, 0, 24}}});
    // Teammates: the single vote passes.
    g.push_back({.name = "VoteKick",
                 .clients = {{.scenario = "vote_kick_voter"}, {.scenario = "vote_kick_target", .team = RED, .exit = KICKED}},
                 .tune = [](ServerConfig& c) { c.allow_empty_team_rounds = true; }});
    // Opponents: the single vote stays under the quorum.
    g.push_back({.name = "KickVoteWithdraw",
                 .clients = {{.scenario = "kick_vote_withdraw_voter"}, {.scenario = "kick_vote_withdraw_target"}}});
    // The 14 seeded votes were cast by the offender on other players, not cast against it. They
    // are dated now, so they fall inside the store's 7-day windows.
    g.push_back({.name = "CoordinatedKick",
                 .clients = {{.scenario = "coordinated_kick_offender", .exit = KICKED},
                             {.scenario = "coordinated_kick_witness"}},
                 .seeds = {{Kind::KickVotesBy, 0, 14}}});

    // Connections, network and economy.
    solo("ConnectDisconnect", "connect_disconnect");
    g.push_back({.name = "MultiJoin",
                 .clients = {{.scenario = "multi_join_observer"}, {.scenario = "connect_disconnect", .team = BLUE}}});
    // One scenario may fill several rows, since default names come from the place: P1 to P4. The
    // walkers are given Blue, Red and Blue; with the observer on Red, as team_of gives any client
    // that is not a Target, that makes two a side.
    g.push_back({.name = "FourPlayerJoin",
                 .clients = {{.scenario = "four_player_join_observer"},
                             {.scenario = "four_player_join_walker", .team = BLUE},
                             {.scenario = "four_player_join_walker", .team = RED},
                             {.scenario = "four_player_join_walker", .team = BLUE}}});
    g.push_back({.name = "FaultnetDrop20",
                 .clients = {{.scenario = "faultnet_drop_20",
                              .options = {"--net-sim", "lan", "--net-drop", "0.2", "--net-sim-seed", "20"}}},
                 .tune = [](ServerConfig& c) {
                     // The server's half of the impairment. These three values repeat the client's
                     // options (lan, 0.2, 20) and have to be changed together with them, or the
                     // two ends simulate different networks.
                     c.net_sim_profile = "lan";
                     c.net_drop = 0.2f;
                     c.net_sim_seed = 20;
                 }});
    // Measures real frames, hence the real clock and a machine to itself. With a p50 of 0.46 ms
    // the 20x limit lies at 9.2 ms, so the 98 ms p99.9 is far beyond it.
    g.push_back({.name = "TestNetworkStutter",
                 .clients = {{.scenario = "test_network_stutter"}},
                 .known_failure = KnownFailure{"test_network_stutter", 1,
                                               "real frames here spike to p99.9 98 ms over a p50 of 0.46 ms (212x "
                                               "against 20x)"},
                 .wall_clock = true});
    g.push_back({.name = "TimeLimit", .clients = {{.scenario = "time_limit_winner"}, {.scenario = "time_limit_loser"}}});
    g.push_back(
        {.name = "LossBonus", .clients = {{.scenario = "loss_bonus_winner"}, {.scenario = "loss_bonus_recipient"}}});

    // Audio.
    for (auto [name, shooter, target] :
         {std::tuple{"BulletFlybyCrack", "bullet_flyby_crack_shooter", "bullet_flyby_crack_target"},
          {"BulletFlybyWhizOnly", "bullet_flyby_whiz_only_shooter", "bullet_flyby_whiz_only_target"}})
        g.push_back({.name = name, .clients = {{.scenario = shooter}, {.scenario = target}}, .tune = rifle_anytime});
    g.push_back({.name = "BulletFlybyBehind",
                 .clients = {{.scenario = "bullet_flyby_behind_shooter"}, {.scenario = "bullet_flyby_behind_target"}},
                 .tune = rifle_anytime});
    g.push_back({.name = "SurfaceImpactSounds",
                 .clients = {{.scenario = "surface_impact_sounds"}},
                 .tune = rifle_anytime});
    solo("AmbientZoneBlend", "ambient_zone_blend");
    // The shooter comes first, so its scenario supplies the map, and the touring client starts
    // once the shooter has joined.
    g.push_back({.name = "ReverbTour", .clients = {{.scenario = "reverb_tour_shooter"}, {.scenario = "reverb_tour"}}});
    solo("SpatialAudio", "spatial_audio_test");

    // Animation and poses: the walker on Red, the observer on Blue.
    solo("SpreadRingShowcase", "spread_ring_showcase");
    solo("MaterialShowcase", "material_showcase");
    // No team is set in these rows: the sides named above come from team_of, so an observer's
    // scenario is on Blue only through its Target role.
    for (auto [name, walker, observer] :
         {std::tuple{"AnimShowcase", "anim_showcase_walker", "anim_showcase_observer"},
          {"BackpedalSpinProbe", "backpedal_spin_probe_walker", "backpedal_spin_probe_observer"},
          {"PoseMatrix", "pose_matrix_walker", "pose_matrix_observer"}})
        g.push_back({.name = name, .clients = {{.scenario = walker}, {.scenario = observer}}});

    // Netcode; the c-tap pair and the duel under an impaired network.
    g.push_back({.name = "NetcodeLook", .clients = {{.scenario = "netcode_look_a"}, {.scenario = "netcode_look_b"}}});
    // The two clients have different seeds, so they do not share one pattern of network trouble.
    // Unlike FaultnetDrop20, no `tune` is given and only the clients' ends are impaired by the
    // row.
    g.push_back({.name = "NetcodeCtap",
                 .clients = {{.scenario = "netcode_ctap_strafer", .options = net_sim("wifi", "11")},
                             {.scenario = "netcode_ctap_observer", .options = net_sim("wifi", "12")}}});
    g.push_back({.name = "NetcodeStrafeDuel",
                 .clients = {{.scenario = "netcode_strafe_duel_red", .options = net_sim("wifi", "21")},
                             {.scenario = "netcode_strafe_duel_blue", .options = net_sim("wifi", "22")}}});
    solo("NetcodeIdleReconcile", "netcode_idle_reconcile");

    // Probes.
    solo("HrtfLr", "hrtf_lr_test");
    solo("TinnitusDecay", "tinnitus_decay");
    solo("LimiterEngages", "limiter_engages", {"--master-volume-override", "40", "--no-sound"});
    g.push_back({.name = "RenderTest",
                 .clients = {{.scenario = "render_test", .team = RED, .options = screenshots("1")},
                             {.scenario = "render_test_bot", .team = BLUE}},
                 .bot_seconds = 30.0f});
    solo("FoliageSway", "foliage_sway");
    solo("AxisTest", "axis_test");
    solo("Areas", "areas");
    solo("ViewmodelMotion", "viewmodel_motion");
    solo("ViewmodelMaterialConsistency", "viewmodel_material_consistency");
    solo("ShotgunWallScatter", "shotgun_wall_scatter");
    solo("ThinShelfJump", "thin_shelf_jump");
    solo("AmmoDepletes", "ammo_depletes");

    // The families add to the same vector, after the rows above. Names must stay unique across all
    // of them: find_group returns the first match, so a later row with a repeated name could not
    // be found by it.
    add_movement_groups(g);
    add_weapon_groups(g);
    add_grenade_groups(g);
    return g;
}

}  // namespace

std::span<const Group> groups() {
    // Built once, on the first call, even if threads race to it, and not changed afterwards. Spans
    // and Group pointers into it therefore stay valid until the program's statics are destroyed.
    static const std::vector<Group> table = make_groups();
    return table;
}

// The match is exact, including case. The pointer refers into the shared table, so callers neither
// free it nor see it move.
const Group* find_group(std::string_view name) {
    for (const Group& group : groups())
        if (group.name == name) return &group;
    // An unknown or empty name ends here, so callers must check for null before using the result.
    return nullptr;
}

// A team in the row wins over the role. VoteKick's target is set to Red and so is its voter's
// teammate, while KickVoteWithdraw's target has no team and lands on Blue if the caller passes
// `target_role` as true.
game::Team team_of(const ClientRow& client, bool target_role) {
    if (client.team) return *client.team;
    return target_role ? Team::Blue : Team::Red;
}

}  // namespace scenario_runs
