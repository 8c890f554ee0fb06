/*
 * Keeps the state of one scripted run: where playback stands, totals, peaks, lists and flags about
 * the own player, and observations of the others. for_scenario creates it, each step begins with
 * on_step_start, and ticks and events fill in the fields until check_assertions turns them into a
 * verdict. Several optionals and flags exist to tell "nothing seen yet" from a real zero. The
 * describe templates hand a visitor each listed field's name and a reference to it, so a new field
 * shows up there only once it is added to the list as well.
 */
#pragma once
// The driver of a scripted test run and the record its checks read.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "client/bot_brain/bot_brain.hpp"
#include "client/test_input/test_scenario.hpp"
#include "client/test_input/test_verdict.hpp"
#include "engine/core/clock.hpp"
#include "game/character/character_instance.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"

namespace client {

namespace test_input {

// The ground speed without a hop bonus: above it, a hop gained speed.
inline constexpr float BASE_SPEED = 6.0f;


// One sampled pose of a remote player.
struct PoseSample {
    static constexpr std::string_view TYPE_NAME = "PoseSample";
    // 32 bits, while the player's current_tick has 64; at 192 ticks a second, 32 bits last over
    // 258 days.
    std::uint32_t tick = 0;
    float aim_pitch = 0.0f;
    float body_yaw_deg = 0.0f;
    bool is_crouching = false;
    game::character::AnimationState anim_state = game::character::AnimationState::Idle;

    template <class V>
    void describe(V& v) {
        v.field("tick", tick);
        v.field("aim_pitch", aim_pitch);
        v.field("body_yaw_deg", body_yaw_deg);
        v.field("is_crouching", is_crouching);
        v.field("anim_state", anim_state);
    }
};

// ((x + 180) mod 360 + 360) mod 360 - 180: a turn in [-180, 180).
float wrap_degrees(float d);

}  // namespace test_input

// What the run saw of one remote player.
struct RemoteObservation {
    static constexpr std::string_view TYPE_NAME = "RemoteObservation";
    glm::vec3 first{0.0f};
    glm::vec3 last{0.0f};
    float max_drift = 0.0f;
    float max_speed_between_samples_mps = 0.0f;
    // Empty until a first sample is in. With a plain zero vector, a player first seen 30 m from
    // the origin would seem to have moved 30 m at once.
    std::optional<glm::vec3> prev_sample_position;
    std::optional<quarn::Instant> prev_sample_instant;
    std::optional<game::character::AnimationState> prev_anim_state;
    std::uint32_t anim_state_flip_count = 0;
    bool observed_reloading = false;
    // Yaws jump at the half turn, so differences need wrapping: from 170 to -170 the raw
    // difference is -340, which wrap_degrees turns into 20.
    std::optional<float> prev_body_yaw_deg;
    std::optional<glm::vec3> prev_body_yaw_pos;
    std::optional<float> first_body_yaw_deg;
    // A path rather than a net turn: 30 degrees left and 30 back make 60, though the yaw ends
    // where it began.
    float total_body_yaw_path_deg = 0.0f;

    template <class V>
    void describe(V& v) {
        v.field("first", first);
        v.field("last", last);
        v.field("max_drift", max_drift);
        v.field("max_speed_between_samples_mps", max_speed_between_samples_mps);
        v.field("prev_sample_position", prev_sample_position);
        v.field("prev_sample_instant", prev_sample_instant);
        v.field("prev_anim_state", prev_anim_state);
        v.field("anim_state_flip_count", anim_state_flip_count);
        v.field("observed_reloading", observed_reloading);
        v.field("prev_body_yaw_deg", prev_body_yaw_deg);
        v.field("prev_body_yaw_pos", prev_body_yaw_pos);
        v.field("first_body_yaw_deg", first_body_yaw_deg);
        v.field("total_body_yaw_path_deg", total_body_yaw_path_deg);
    }
};

struct TestInputPlayer {
    static constexpr std::string_view TYPE_NAME = "TestInputPlayer";
    using PlayerId = game::PlayerId;

    // Playback.
    std::optional<TestScenario> scenario;
    // Index into scenario->frames. Steps run from 0 to step_count() - 1, and once the index equals
    // the count, steps_done() is true.
    std::size_t frame_index = 0;
    std::uint32_t ticks_in_frame = 0;
    std::uint64_t current_tick = 0;
    // A bot scenario has no frames, so steps_done() is true for it from the start and says nothing
    // about whether the bot has finished.
    std::optional<BotBrain> bot_brain;
    // Own player, movement and damage.
    float max_speed_observed = 0.0f;
    float max_height_observed = 0.0f;
    std::optional<glm::vec3> initial_position;
    float max_horizontal_distance_traveled = 0.0f;
    float total_damage_taken = 0.0f;
    float collision_damage_taken = 0.0f;
    float player_collision_damage_taken = 0.0f;
    std::uint32_t kills = 0;
    std::uint32_t deaths = 0;
    bool connected = false;
    glm::vec3 last_position{0.0f};
    std::vector<test_input::Waypoint> waypoints;
    std::size_t waypoint_cursor = 0;
    std::vector<std::pair<std::uint64_t, glm::vec3>> path_trace;
    bool is_crouching = false;
    // write_tick_state sets this together with current_ammo, so after it the two agree: true
    // exactly when the load is not 0.
    bool has_ammo = false;
    std::vector<std::pair<std::string, std::uint8_t>> weapons_switched;
    std::vector<std::string> screenshots_captured;
    bool request_screenshot = false;
    std::optional<std::string> screenshot_label;
    std::vector<std::uint32_t> rounds_started;
    std::uint32_t rounds_won = 0;
    bool match_completed = false;
    std::optional<std::string> match_winner;
    bool was_flashed = false;
    std::uint32_t assists = 0;
    float assist_score_credit = 0.0f;
    // Empty until a share is recorded, which differs from a share of 0.
    std::optional<float> last_assist_share;
    std::uint32_t flash_assists = 0;
    // A peak and a latest value are both needed: a loud moment that has faded shows in the first
    // and no longer in the second.
    float max_tinnitus_observed = 0.0f;
    float last_tinnitus_observed = 0.0f;
    bool smoke_deployed = false;
    // Optional because heights can be negative: a maximum that started at 0 would stay 0 for a
    // smoke at -3.
    std::optional<float> smoke_deployed_max_y;
    std::vector<glm::vec3> smoke_positions;
    bool cooked_grenade_dropped_on_death = false;
    bool fire_zone_active = false;
    float fire_damage_taken = 0.0f;
    std::uint32_t fire_tile_count = 0;
    float fire_tile_y_spread = 0.0f;
    bool bomb_planted = false;
    bool bomb_defused = false;
    // Zone and label together, as in SiteMarker. Both are vectors of the same type, so a swapped
    // order would still compile.
    std::vector<std::pair<glm::vec3, glm::vec3>> site_markers;
    // The last_round_end fields are empty until a round end has been recorded, and they hold one
    // round, not a history.
    std::optional<std::string> last_round_end_reason;
    std::optional<std::string> last_round_end_winner;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> last_round_end_scores;
    float last_speed = 0.0f;
    // What the script's own steps left, taken as a trailing idle begins.
    struct EndState {
        float speed = 0.0f;
        bool crouching = false;
        bool grounded = false;
        // No flag for having ammo is stored, since end_has_ammo() derives it from this count.
        std::uint32_t ammo = 0;
    };
    // Stays empty for a scenario without a trailing idle, and the end_ methods then fall back to
    // the live fields.
    std::optional<EndState> script_end;
    // A rate needs this count and the sampled ticks: 6 reversals over 384 ticks, which are 2
    // seconds at 192 a second, make 3 a second.
    std::uint32_t speed_jitter_reversals = 0;
    // 0 before the first change, else +1 or -1.
    std::int8_t last_speed_delta_sign = 0;
    std::uint32_t jitter_sample_ticks = 0;
    bool is_grounded = false;
    // Taken from the first write_tick_state call alone; later calls move only current_ammo, so the
    // two can be compared at the end.
    std::uint32_t starting_ammo = 0;
    std::uint32_t current_ammo = 0;
    bool ammo_initialized = false;
    std::uint32_t headshot_kills = 0;
    std::uint32_t money_start = 0;
    std::uint32_t money_current = 0;
    // Separates money not yet known from an amount of 0, as ammo_initialized does for ammo.
    bool money_initialized = false;
    bool money_increased = false;
    bool received_kill_reward = false;
    bool friendly_fire_dealt = false;
    bool died_from_environment = false;
    bool is_zoomed = false;
    std::vector<std::pair<std::string, std::string>> viewmodel_render_path_samples;
    // Remote players.
    std::map<PlayerId, RemoteObservation> remote_observations;
    // Every tick's pose when the scenario's checks read the series, else
    // only each player's latest: a bot that plays for an hour would keep
    // hundreds of megabytes nobody reads.
    std::map<PlayerId, std::vector<test_input::PoseSample>> remote_pose_series;
    // Set by for_scenario only for a PoseMatrixCovered check. At 192 samples a second, an hour
    // adds 691,200 samples for each remote player.
    bool keeps_pose_series = false;
    // Whether the scenario's checks or pose captures read the other players'
    // poses (the state dump on the injected clock reads them as well).
    bool reads_remote_poses = false;
    // Copied from the first PoseMatrixCovered assertion; empty when the scenario has none. A
    // capture takes 115 settled ticks, about 0.6 s at 192 a second, so a pose has to be held at
    // least that long.
    std::vector<test_input::ExpectedPose> pose_capture_expected;
    // A yaw of 0 is a valid facing, so an empty value and not 0 means that no baseline is set.
    std::optional<float> pose_capture_baseline;
    std::set<std::string> pose_capture_done;
    // The matching pose's index and the tick its match began.
    std::optional<std::pair<std::size_t, std::uint64_t>> pose_capture_match;
    std::uint32_t final_reconcile_snap_count = 0;
    float max_reconcile_correction_m = 0.0f;
    // for_scenario reserves 8192 entries, about 136 seconds at 60 frames a second; a longer run
    // makes the vector grow and copy while frames are being timed.
    std::vector<float> frame_times;
    // Empty before the first frame, which has no predecessor and so no duration.
    std::optional<quarn::Instant> last_frame_instant;
    std::uint32_t remote_joins = 0;
    std::uint32_t remote_leaves = 0;
    // Names as well as counts, since two counts alone cannot show that the player who left is the
    // one who came back.
    std::vector<std::string> remote_left_names;
    std::vector<std::string> remote_joined_names;
    std::vector<game::protocol::messages::BanAnnounceReason> ban_announce_reasons;
    // Reads Spectator until a team is recorded, the same value as for a real spectator.
    game::Team local_team = game::Team::Spectator;
    bool sides_swapped = false;
    std::vector<std::pair<PlayerId, glm::vec3>> ragdoll_spawns;
    float ragdoll_max_distance = 0.0f;
    std::vector<std::tuple<std::string, float, bool>> flyby_events;
    // A stem without an entry has no recorded gain. A const method such as check_assertions has to
    // use find or at, because operator[] is non-const and would insert an entry.
    std::map<std::string, float> max_ambient_gain_per_stem;
    float max_limiter_reduction_db_observed = 0.0f;
    std::map<std::string, std::uint32_t> surface_impacts_by_material;
    // Weapons.
    std::optional<std::string> last_offhand_name;
    std::optional<std::string> last_primary_name;
    bool pistol_slot_refilled = false;
    std::vector<std::string> ground_guns_appeared;
    std::uint32_t ground_guns_gone = 0;
    std::uint32_t main_hand_shots = 0;
    std::uint32_t offhand_shots = 0;
    std::vector<std::uint8_t> offhand_shot_weapon_ids;
    std::vector<std::string> reloads_started;
    // Kick votes.
    std::map<PlayerId, std::uint16_t> kick_tally_halves_by_target;
    // A final tally of 0 can mean that nobody voted or that a vote was withdrawn; this flag tells
    // the two apart.
    bool kick_tally_ever_nonzero = false;

    // The player of a scenario: gates and poses copied from the first
    // assertion of their kind, frame times reserved.
    static TestInputPlayer for_scenario(TestScenario scenario);

    // Whether every step was played (also without a scenario).
    bool steps_done() const;
    // Called as each step's first tick is taken.
    void on_step_start();
    // For a script that sprints and then idles, last_speed falls to rest while script_end keeps
    // the sprint's speed, so checks of the end state belong on these methods and not on the live
    // fields.
    float end_speed() const { return script_end ? script_end->speed : last_speed; }
    bool end_crouching() const { return script_end ? script_end->crouching : is_crouching; }
    bool end_grounded() const { return script_end ? script_end->grounded : is_grounded; }
    std::uint32_t end_ammo() const { return script_end ? script_end->ammo : current_ammo; }
    bool end_has_ammo() const { return script_end ? script_end->ammo != 0 : has_ammo; }
    // 0 without a scenario, which is why steps_done() is then true.
    std::size_t step_count() const;

    // Called for each observed remote pose; captures a pose held settled
    // for 115 ticks once, with its screenshot.
    void maybe_capture_pose(float body_yaw_deg, float aim_yaw_deg, float aim_pitch_rad, bool crouching);

    // Evaluates the assertions in order, printing their lines, and stops at
    // the first failure. Changes nothing.
    TestVerdict check_assertions() const;

    // Local tick's direct writes.
    void write_tick_state(bool crouching, bool grounded, std::uint32_t loaded_ammo);

    // script_end, keeps_pose_series and reads_remote_poses are not visited, so a visitor sees none
    // of them. The calls follow the order of the declarations, and that is the order in which a
    // visitor meets the fields.
    template <class V>
    void describe(V& v) {
        v.field("scenario", scenario);
        v.field("frame_index", frame_index);
        v.field("ticks_in_frame", ticks_in_frame);
        v.field("current_tick", current_tick);
        v.field("bot_brain", bot_brain);
        v.field("max_speed_observed", max_speed_observed);
        v.field("max_height_observed", max_height_observed);
        v.field("initial_position", initial_position);
        v.field("max_horizontal_distance_traveled", max_horizontal_distance_traveled);
        v.field("total_damage_taken", total_damage_taken);
        v.field("collision_damage_taken", collision_damage_taken);
        v.field("player_collision_damage_taken", player_collision_damage_taken);
        v.field("kills", kills);
        v.field("deaths", deaths);
        v.field("connected", connected);
        v.field("last_position", last_position);
        v.field("waypoints", waypoints);
        v.field("waypoint_cursor", waypoint_cursor);
        v.field("path_trace", path_trace);
        v.field("is_crouching", is_crouching);
        v.field("has_ammo", has_ammo);
        v.field("weapons_switched", weapons_switched);
        v.field("screenshots_captured", screenshots_captured);
        v.field("request_screenshot", request_screenshot);
        v.field("screenshot_label", screenshot_label);
        v.field("rounds_started", rounds_started);
        v.field("rounds_won", rounds_won);
        v.field("match_completed", match_completed);
        v.field("match_winner", match_winner);
        v.field("was_flashed", was_flashed);
        v.field("assists", assists);
        v.field("assist_score_credit", assist_score_credit);
        v.field("last_assist_share", last_assist_share);
        v.field("flash_assists", flash_assists);
        v.field("max_tinnitus_observed", max_tinnitus_observed);
        v.field("last_tinnitus_observed", last_tinnitus_observed);
        v.field("smoke_deployed", smoke_deployed);
        v.field("smoke_deployed_max_y", smoke_deployed_max_y);
        v.field("smoke_positions", smoke_positions);
        v.field("cooked_grenade_dropped_on_death", cooked_grenade_dropped_on_death);
        v.field("fire_zone_active", fire_zone_active);
        v.field("fire_damage_taken", fire_damage_taken);
        v.field("fire_tile_count", fire_tile_count);
        v.field("fire_tile_y_spread", fire_tile_y_spread);
        v.field("bomb_planted", bomb_planted);
        v.field("bomb_defused", bomb_defused);
        v.field("site_markers", site_markers);
        v.field("last_round_end_reason", last_round_end_reason);
        v.field("last_round_end_winner", last_round_end_winner);
        v.field("last_round_end_scores", last_round_end_scores);
        v.field("last_speed", last_speed);
        v.field("speed_jitter_reversals", speed_jitter_reversals);
        v.field("last_speed_delta_sign", last_speed_delta_sign);
        v.field("jitter_sample_ticks", jitter_sample_ticks);
        v.field("is_grounded", is_grounded);
        v.field("starting_ammo", starting_ammo);
        v.field("current_ammo", current_ammo);
        v.field("ammo_initialized", ammo_initialized);
        v.field("headshot_kills", headshot_kills);
        v.field("money_start", money_start);
        v.field("money_current", money_current);
        v.field("money_initialized", money_initialized);
        v.field("money_increased", money_increased);
        v.field("received_kill_reward", received_kill_reward);
        v.field("friendly_fire_dealt", friendly_fire_dealt);
        v.field("died_from_environment", died_from_environment);
        v.field("is_zoomed", is_zoomed);
        v.field("viewmodel_render_path_samples", viewmodel_render_path_samples);
        v.field("remote_observations", remote_observations);
        v.field("remote_pose_series", remote_pose_series);
        v.field("pose_capture_expected", pose_capture_expected);
        v.field("pose_capture_baseline", pose_capture_baseline);
        v.field("pose_capture_done", pose_capture_done);
        v.field("pose_capture_match", pose_capture_match);
        v.field("final_reconcile_snap_count", final_reconcile_snap_count);
        v.field("max_reconcile_correction_m", max_reconcile_correction_m);
        v.field("frame_times", frame_times);
        v.field("last_frame_instant", last_frame_instant);
        v.field("remote_joins", remote_joins);
        v.field("remote_leaves", remote_leaves);
        v.field("remote_left_names", remote_left_names);
        v.field("remote_joined_names", remote_joined_names);
        v.field("ban_announce_reasons", ban_announce_reasons);
        v.field("local_team", local_team);
        v.field("sides_swapped", sides_swapped);
        v.field("ragdoll_spawns", ragdoll_spawns);
        v.field("ragdoll_max_distance", ragdoll_max_distance);
        v.field("flyby_events", flyby_events);
        v.field("max_ambient_gain_per_stem", max_ambient_gain_per_stem);
        v.field("max_limiter_reduction_db_observed", max_limiter_reduction_db_observed);
        v.field("surface_impacts_by_material", surface_impacts_by_material);
        v.field("last_offhand_name", last_offhand_name);
        v.field("last_primary_name", last_primary_name);
        v.field("pistol_slot_refilled", pistol_slot_refilled);
        v.field("ground_guns_appeared", ground_guns_appeared);
        v.field("ground_guns_gone", ground_guns_gone);
        v.field("main_hand_shots", main_hand_shots);
        v.field("offhand_shots", offhand_shots);
        v.field("offhand_shot_weapon_ids", offhand_shot_weapon_ids);
        v.field("reloads_started", reloads_started);
        v.field("kick_tally_halves_by_target", kick_tally_halves_by_target);
        v.field("kick_tally_ever_nonzero", kick_tally_ever_nonzero);
    }
};

// The diagnostic text of the harness records, on one line or laid out over
// several.
std::string debug_string(const TestInputPlayer& player);
std::string debug_text(const TestInputPlayer& player, bool multi_line);
std::string debug_text(const TestScenario& scenario, bool multi_line);
std::string debug_text(const test_input::InputFrame& frame, bool multi_line);
// A single assertion such as assertion::MinSpeed converts to the variant implicitly and can be
// passed as it is.
std::string debug_text(const TestAssertion& assertion, bool multi_line);
std::string debug_text(const test_input::PoseSample& sample, bool multi_line);
std::string debug_text(const test_input::ExpectedPose& pose, bool multi_line);
// No multi_line flag, as a bucket is a single value without fields.
std::string debug_text(test_input::PitchBucket bucket);

}  // namespace client
