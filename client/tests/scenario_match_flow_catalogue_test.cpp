// The match-flow family: each row as its table builds it, where its
// one-shot requests fall, and its bursts of fire.
#include <gtest/gtest.h>

#include <string>

#include "client/test_scenarios/match_flow.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_match_flow_catalogue_test {

namespace mf = client::test_scenarios::match_flow;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";
// Only the two readyup_snap rows play on this map; the other rows of the family use the
// deterministic one.
constexpr std::string_view NETCODE = "data/maps/_tests/test_netcode/map.glb";

TEST(MatchFlowCatalogue, EveryRowBuildsItsTable) {
    // Equal payloads mark scripts whose clients do the same thing: the two
    // casual_warmup_wall_clock rows match, and so do comp_ready_starts_match_a and
    // comp_team_switch_blocked_a. The casual_consolidate_no_flap pair has equal lengths but
    // different payloads, since the b side also asks for a team. Round_win_reward_victim carries
    // the same length and payload as headshot_kill_target in the grenade catalogue, so a change to
    // one may well show up in the other table too.
    const CatalogueRow rows[] = {
        {21, "spawn_idle", DETERMINISTIC, std::nullopt, 1920, 0x10639f31e5501a18ull, false},
        {40, "warmup_indefinite", DETERMINISTIC, std::nullopt, 3456, 0x3838b3438bea1342ull, false},
        {43, "ground_detection", DETERMINISTIC, std::nullopt, 1920, 0xd911369bfa94ed3aull, false},
        {187, "no_respawn_victim", DETERMINISTIC, TestRole::Target, 2035, 0xdb24edecfdf68e4full, false},
        {189, "multi_round_attacker", DETERMINISTIC, TestRole::Shooter, 4674, 0xcc60ea2b0b04c1deull, false},
        {190, "multi_round_target", DETERMINISTIC, TestRole::Target, 5760, 0x0a8af0064fe843b6ull, false},
        {199, "post_match_recap_shooter", DETERMINISTIC, TestRole::Shooter, 3412, 0xcc59be37e9f75cefull, false},
        {200, "post_match_recap_target", DETERMINISTIC, TestRole::Target, 2803, 0x7342693fd9848eeaull, false},
        {201, "round_win_reward_attacker", DETERMINISTIC, TestRole::Shooter, 2068, 0xd93e8852902a2b1eull, false},
        {202, "round_win_reward_victim", DETERMINISTIC, TestRole::Target, 2419, 0xa67611ae6e7ba2dfull, false},
        {228, "team_switch_self", DETERMINISTIC, std::nullopt, 1920, 0xffe1cdd215764cd0ull, false},
        {234, "rejoin_check_team_red", DETERMINISTIC, std::nullopt, 2304, 0xa97de1959c7e1e0cull, false},
        {235, "dc_round_end_observer", DETERMINISTIC, std::nullopt, 2323, 0xab9a55835a939106ull, false},
        {236, "dc_round_end_victim", DETERMINISTIC, std::nullopt, 1939, 0xb5b15f1caa7cdfb3ull, false},
        {237, "team_switch_round_attacker", DETERMINISTIC, std::nullopt, 1939, 0xcdec4f3f9203fc3eull, false},
        {238, "team_switch_round_target", DETERMINISTIC, std::nullopt, 2016, 0xd470283d7c1b6ef2ull, false},
        {244, "half_time_sides_swap_attacker", DETERMINISTIC, TestRole::Shooter, 3263, 0x5fc81d2f9cdcef68ull, false},
        {245, "half_time_sides_swap_target", DETERMINISTIC, TestRole::Target, 2419, 0x95318151ff62099aull, false},
        {246, "casual_warmup_wall_clock_a", DETERMINISTIC, std::nullopt, 6720, 0x044e5f7d3ffc2e84ull, false},
        {247, "casual_warmup_wall_clock_b", DETERMINISTIC, std::nullopt, 6720, 0x044e5f7d3ffc2e84ull, false},
        {248, "casual_consolidate_no_flap_a", DETERMINISTIC, std::nullopt, 6720, 0xb276f8ae632db125ull, false},
        {249, "casual_consolidate_no_flap_b", DETERMINISTIC, std::nullopt, 6720, 0xd1f1684ad7d63688ull, false},
        {250, "casual_team_switch_buyphase_a", DETERMINISTIC, std::nullopt, 7680, 0xc1e22bf92c1c90fbull, false},
        {251, "casual_team_switch_buyphase_b", DETERMINISTIC, std::nullopt, 7411, 0xdb139fdb43bdb79aull, false},
        {252, "comp_ready_starts_match_a", DETERMINISTIC, std::nullopt, 4032, 0x51971bcd399a52a3ull, false},
        {253, "comp_ready_starts_match_b", DETERMINISTIC, std::nullopt, 4032, 0x48249a0c7dc7c11cull, false},
        {254, "comp_short_start_a", DETERMINISTIC, std::nullopt, 5568, 0x58fb8f8c33c95410ull, false},
        {255, "comp_short_start_b", DETERMINISTIC, std::nullopt, 5568, 0x23718210cfc4cf01ull, false},
        {256, "readyup_snap_watcher", NETCODE, std::nullopt, 2784, 0xfc8bad70cca1ebc6ull, false},
        {257, "readyup_snap_roamer", NETCODE, std::nullopt, 2496, 0x24caea6f24e318b4ull, false},
        {258, "comp_team_switch_blocked_a", DETERMINISTIC, std::nullopt, 4032, 0x51971bcd399a52a3ull, false},
        {259, "comp_team_switch_blocked_b", DETERMINISTIC, std::nullopt, 3283, 0x86da6004bd8270c7ull, false},
        {260, "comp_round1_wallet_reset_a", DETERMINISTIC, std::nullopt, 2035, 0x97d647f6673735cbull, false},
        {261, "comp_round1_wallet_reset_b", DETERMINISTIC, std::nullopt, 1920, 0x09d1b49f831a395bull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

// "index:request" for every frame that waits or asks the server something.
std::string requests(const client::TestScenario& s) {
    // Each entry starts with a space, so the expected strings do too, and a script that asks for
    // nothing gives an empty string.
    std::string out;
    // The number printed is the frame's index, not its tick, so lengthening a frame leaves the
    // result alone while inserting one ahead of a request shifts it.
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        const auto& f = s.frames[i];
        const std::string at = " " + std::to_string(i) + ":";
        // Several requests on one frame come out in the order of these checks, with the index
        // repeated: a frame that both waits for play and sets ready reads " 0:play 0:ready". The
        // text says nothing about which of them is acted on first.
        if (f.wait_for_playing_phase) out += at + "play";
        if (f.wait_for_buy_phase) out += at + "buy";
        // The first test asks whether the frame carries a ready request at all, the dereference
        // which way it goes. A request to become unready is therefore printed, while a frame
        // without one stays silent.
        if (f.set_ready) out += at + (*f.set_ready ? "ready" : "unready");
        if (f.set_short_consent) out += at + (*f.set_short_consent ? "consent" : "no-consent");
        // A team other than Blue or Red prints as Spectator.
        if (f.team_switch) out += at + (*f.team_switch == game::Team::Blue ? "Blue" : *f.team_switch == game::Team::Red ? "Red" : "Spectator");
        // These requests have no place in the scripts listed below, so one shared word is enough
        // to make a stray one fail the comparison. A frame with two of them still prints a single
        // "other".
        if (f.chat || f.report_first_enemy || f.kick_vote_first_enemy || f.screenshot) out += at + "other";
    }
    return out;
}

TEST(MatchFlowCatalogue, RequestsFallOnTheirFrames) {
    struct Case {
        client::TestScenario (*make)();
        const char* requests;
    };
    // The strings pin order as well as presence. In comp_team_switch_blocked_b, " 1:ready 2:buy
    // 4:Red" means the client readies up on frame 1, waits for the buy phase on frame 2 and asks
    // for Red on frame 4. If the switch moved ahead of the wait, it would no longer be tied to
    // that phase.
    const Case cases[] = {
        {&mf::spawn_idle, ""},
        {&mf::team_switch_self, " 1:Blue"},
        {&mf::no_respawn_victim, " 0:play"},
        {&mf::multi_round_attacker, ""},
        {&mf::team_switch_round_attacker, " 0:play 2:Blue"},
        {&mf::rejoin_check_team_red, ""},
        {&mf::comp_ready_starts_match_b, " 1:ready"},
        {&mf::comp_short_start_a, " 1:ready 2:consent"},
        {&mf::comp_round1_wallet_reset_b, " 1:ready 2:buy"},
        {&mf::comp_team_switch_blocked_b, " 1:ready 2:buy 4:Red"},
        {&mf::readyup_snap_roamer, " 3:ready"},
        {&mf::readyup_snap_watcher, " 1:ready"},
        {&mf::casual_consolidate_no_flap_b, " 1:Red"},
        {&mf::casual_team_switch_buyphase_b, " 1:buy 3:Red"},
    };
    for (const Case& c : cases) {
        const client::TestScenario s = c.make();
        EXPECT_EQ(requests(s), c.requests) << s.name;
    }
}

// A burst is 0.1 s presses 47 ticks apart; the shooters fire 15 or 20 a round.
TEST(MatchFlowCatalogue, ShootersFireTheirBurstsInPulses) {
    struct Case {
        client::TestScenario (*make)();
        int presses;
    };
    // The 30 presses of multi_round_attacker are two rounds of 15. The victim's 0 shows that a
    // script without fire passes through the loop with nothing counted.
    const Case cases[] = {{&mf::multi_round_attacker, 30}, {&mf::round_win_reward_attacker, 15},
                         {&mf::post_match_recap_shooter, 15}, {&mf::half_time_sides_swap_attacker, 20},
                         {&mf::no_respawn_victim, 0}};
    for (const Case& c : cases) {
        const client::TestScenario s = c.make();
        int presses = 0;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            // One firing frame counts as one press. That holds because the frame after it must
            // have fire released, so a single press cannot be spread over two frames.
            if (!s.frames[i].input.fire) continue;
            ++presses;
            // 0.1 s at 192 ticks a second is 19.2, held as 19 whole ticks.
            EXPECT_EQ(s.frames[i].duration_ticks, 19u) << s.name;
            // Guards the index below: a script ending on a firing frame would have no release to
            // look at, and reading it would run past the end.
            ASSERT_LT(i + 1, s.frames.size());
            EXPECT_FALSE(s.frames[i + 1].input.fire) << s.name;
            // The release fills the rest of the 47-tick spacing, 47 - 19 = 28. The last press of a
            // burst needs this frame too, so 15 presses take 15 * 47 = 705 ticks, about 3.7 s.
            EXPECT_EQ(s.frames[i + 1].duration_ticks, 28u) << s.name;
        }
        EXPECT_EQ(presses, c.presses) << s.name;
    }
}

}  // namespace scenario_match_flow_catalogue_test
