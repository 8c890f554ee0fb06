#pragma once
// Moderation from the players' side (chat gates, reports, kick votes), the
// life of a connection, the round economy, and probes of single systems.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::misc {

TestScenario report_flow_reporter();
TestScenario report_flow_target();
TestScenario slur_spam_offender();
TestScenario slur_ban_observer();
TestScenario community_toxic_subject();
TestScenario community_toxic_reporter();
TestScenario report_abuse_offender();
TestScenario report_abuse_witness();
TestScenario vote_kick_target();
TestScenario vote_kick_voter();
TestScenario kick_vote_withdraw_target();
TestScenario kick_vote_withdraw_voter();
TestScenario coordinated_kick_offender();
TestScenario coordinated_kick_witness();
TestScenario link_spam_offender();
TestScenario link_spam_ban_observer();
TestScenario flood_offender();
TestScenario flood_ban_observer();

TestScenario connect_disconnect();
TestScenario disconnect_short();
TestScenario rejoin_observer();
TestScenario multi_join_observer();
TestScenario four_player_join_observer();
TestScenario faultnet_drop_20();
TestScenario test_network_stutter();
TestScenario time_limit_winner();
TestScenario time_limit_loser();
TestScenario loss_bonus_winner();
TestScenario loss_bonus_recipient();

TestScenario hrtf_lr_test();
TestScenario tinnitus_decay();
TestScenario limiter_engages();
TestScenario render_test();
TestScenario render_test_bot();
TestScenario foliage_sway();
TestScenario axis_test();
TestScenario areas();
TestScenario viewmodel_motion();
TestScenario viewmodel_material_consistency();
TestScenario shotgun_wall_scatter();
TestScenario thin_shelf_jump();
TestScenario ammo_depletes();

// The ten web addresses of the link-spam run, in order.
const std::array<std::string_view, 10>& link_spam_lines();
// A six-letter word of the list with two of its letters i s o e a t b
// written as the digits the server's normalizing reads back as them; with no
// such word, the first six-letter word as it stands (it still matches).
std::string disguised_slur(const std::vector<std::string>& words);

}  // namespace client::test_scenarios::misc
