/*
 * Folds test events into the player's running record and prints a tick-stamped line for most of
 * them. record_event picks the Recorder overload that matches the event's type; Recorder holds
 * just a reference, so what must last between events lives in TestInputPlayer. Events have to
 * arrive in order, because the speed, position, pose and frame handlers compare a sample with the
 * one before. A pose event does the most work: it updates the player's series, may ask for a
 * screenshot through maybe_capture_pose, and then feeds the statistics in observe_remote.
 */
#include "client/test_input/test_events.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <glm/geometric.hpp>

#include "client/test_input/test_input_player.hpp"
#include "client/test_input/test_output.hpp"

namespace client {
namespace {

namespace te = test_event;
using test_input::print_line;
using test_input::wrap_degrees;
using test_input::BASE_SPEED;

// A change in speed up to this size is noise and leaves the remembered direction alone.
constexpr float JITTER_DEADBAND = 0.15f;
// A body turn up to this size since the previous sample does not by itself print a new pose line.
constexpr float POSE_LINE_YAW_DEG = 15.0f;
// Smaller steps of body yaw are left out of the turned path, so that jitter does not add up to a
// turn.
constexpr float WIND_STEP_DEG = 0.15f;
// A sample this far or farther from the last one is a jump, and the yaw change across it is not
// counted as turning.
constexpr float WIND_MAX_MOVE_M = 2.0f;

std::string xyz1(glm::vec3 p) { return fmt::format("({:.1f}, {:.1f}, {:.1f})", p.x, p.y, p.z); }

// Built anew for each event. std::visit needs an overload for every alternative of TestEvent, so a
// new event type does not compile until it is handled here.
struct Recorder {
    TestInputPlayer& p;

    void tick_line(std::string_view text) const { print_line(fmt::format("[TICK:{}] {}", p.current_tick, text)); }

    void operator()(const te::DamageTaken& e) {
        p.total_damage_taken += e.amount;
        tick_line(fmt::format("Damage taken: {:.1f} (total: {:.1f})", e.amount, p.total_damage_taken));
    }
    void operator()(const te::CollisionDamage& e) {
        p.total_damage_taken += e.amount;
        // Kept on its own as well as in the overall total, so the two sums must not be added
        // together.
        p.collision_damage_taken += e.amount;
        tick_line(fmt::format("Collision damage: {:.1f}", e.amount));
    }
    void operator()(const te::GotKill&) {
        p.kills += 1;
        tick_line("Got kill!");
    }
    void operator()(const te::Died&) {
        p.deaths += 1;
        tick_line("Died!");
    }
    void operator()(const te::Connected&) {
        p.connected = true;
        tick_line("Connected to server");
    }
    // Counts how often the speed on the ground changes direction. From a last speed of 5.0,
    // samples 5.3, 5.0 and 5.1 give +0.3, which sets the sign, -0.3, which is one reversal, and
    // +0.1, which falls within the deadband and leaves the sign negative.
    void operator()(const te::SpeedSample& e) {
        const float s = e.speed;
        if (p.is_grounded) {
            p.jitter_sample_ticks += 1;
            const float d = s - p.last_speed;
            if (std::abs(d) > JITTER_DEADBAND) {
                const std::int8_t sign = d > 0.0f ? 1 : -1;
                // A sign of 0 means that no change was seen yet, so the first one cannot be a
                // reversal.
                if (p.last_speed_delta_sign != 0 && p.last_speed_delta_sign != sign) p.speed_jitter_reversals += 1;
                p.last_speed_delta_sign = sign;
            }
        }
        // Updated in the air too, so the first sample after landing is compared with the last
        // airborne speed, not with the speed at take-off.
        p.last_speed = s;
        if (s > p.max_speed_observed) {
            p.max_speed_observed = s;
            if (s > BASE_SPEED) tick_line(fmt::format("New max speed: {:.1f} (bhop bonus active)", s));
        }
    }
    void operator()(const te::PositionSample& e) {
        const glm::vec3 pos = e.position;
        p.last_position = pos;
        p.max_height_observed = std::max(p.max_height_observed, pos.y);
        // The first sample fixes the origin for the distance below, which leaves out height. It is
        // a maximum, so walking back does not lower it.
        if (!p.initial_position) p.initial_position = pos;
        const glm::vec3 from = *p.initial_position;
        p.max_horizontal_distance_traveled =
            std::max(p.max_horizontal_distance_traveled, std::hypot(pos.x - from.x, pos.z - from.z));
        // Gates count strictly in order, and a sample can pass one at most. Coming within reach of
        // gate 2 while the cursor is on gate 1 has no effect; gate 2 must be reached again later.
        if (p.waypoint_cursor < p.waypoints.size()) {
            const test_input::Waypoint& w = p.waypoints[p.waypoint_cursor];
            if (glm::distance(pos, w.pos) <= w.tolerance) {
                print_line(fmt::format("[PATH] gate {} '{}' reached at tick {} pos=({:.2f},{:.2f},{:.2f}) (target "
                                       "({:.2f},{:.2f},{:.2f}) tol {:.2f})",
                                       p.waypoint_cursor, w.label, p.current_tick, pos.x, pos.y, pos.z, w.pos.x,
                                       w.pos.y, w.pos.z, w.tolerance));
                p.waypoint_cursor += 1;
            }
        }
        // The trace takes samples only on every sixteenth tick, and only when the script has
        // waypoints, which keeps it short.
        if (!p.waypoints.empty() && p.current_tick % 16 == 0) p.path_trace.emplace_back(p.current_tick, pos);
    }
    void operator()(const te::WeaponSwitched& e) {
        p.weapons_switched.emplace_back(e.weapon, e.slot);
        tick_line(fmt::format("Weapon switched to: {} (slot {})", e.weapon, e.slot));
    }
    void operator()(const te::ScreenshotCaptured& e) {
        p.screenshots_captured.push_back(e.path);
        tick_line(fmt::format("Screenshot captured: {}", e.path));
    }
    void operator()(const te::RoundStarted& e) {
        p.rounds_started.push_back(e.round);
        tick_line(fmt::format("Round {} started", e.round));
    }
    void operator()(const te::RoundEnded& e) {
        p.last_round_end_winner = e.winner;
        p.last_round_end_reason = e.reason;
        // Red comes first, then blue, in the same order as in the printed line.
        p.last_round_end_scores = std::pair(e.red, e.blue);
        tick_line(fmt::format("Round ended - {} wins via {} (Score: {} - {})", e.winner, e.reason, e.red, e.blue));
    }
    void operator()(const te::MatchEnded& e) {
        p.match_completed = true;
        p.match_winner = e.winner;
        tick_line(fmt::format("MATCH ENDED - {} wins! (Final: {} - {})", e.winner, e.red, e.blue));
    }
    void operator()(const te::Flashed& e) {
        p.was_flashed = true;
        tick_line(fmt::format("FLASHED! Intensity: {:.2f}", e.intensity));
    }
    void operator()(const te::Assist& e) {
        p.assists += 1;
        p.assist_score_credit += e.share;
        p.last_assist_share = e.share;
        tick_line(fmt::format("ASSIST on player {} (share {:.2f})", e.victim, e.share));
    }
    void operator()(const te::FlashAssist& e) {
        p.flash_assists += 1;
        tick_line(fmt::format("FLASH ASSIST on player {}", e.victim));
    }
    void operator()(const te::CookedGrenadeDroppedOnDeath& e) {
        p.cooked_grenade_dropped_on_death = true;
        tick_line(fmt::format("Cook grenade type {} dropped on death at {}", e.grenade_type, xyz1(e.position)));
    }
    void operator()(const te::SmokeDeployed& e) {
        p.smoke_deployed = true;
        // The optional lets the first smoke set the maximum even below zero; starting from 0 would
        // hide a smoke at y = -3.
        p.smoke_deployed_max_y = std::max(p.smoke_deployed_max_y.value_or(e.position.y), e.position.y);
        p.smoke_positions.push_back(e.position);
        tick_line(fmt::format("Smoke deployed at {}", xyz1(e.position)));
    }
    void operator()(const te::FireZoneCreated& e) {
        p.fire_zone_active = true;
        tick_line(fmt::format("Fire zone created at {}", xyz1(e.position)));
    }
    void operator()(const te::FireTilesPlaced& e) {
        // Describes the latest fire alone: a second event replaces the count and the spread
        // instead of adding to them.
        p.fire_tile_count = e.count;
        p.fire_tile_y_spread = e.highest_y - e.lowest_y;
        tick_line(fmt::format("Fire tiles placed: count={} y=[{:.2f}..{:.2f}] spread={:.2f}", e.count, e.lowest_y,
                              e.highest_y, e.highest_y - e.lowest_y));
    }
    void operator()(const te::FireDamage& e) {
        // Only the fire sum moves here; total_damage_taken stays as it is, unlike for collisions.
        p.fire_damage_taken += e.amount;
        tick_line(fmt::format("Fire damage tick: {:.1f} (predicted total: {:.1f})", e.amount, p.fire_damage_taken));
    }
    void operator()(const te::BombPlanted& e) {
        p.bomb_planted = true;
        tick_line(fmt::format("BOMB PLANTED at {}", xyz1(e.position)));
    }
    void operator()(const te::BombDefused&) {
        p.bomb_defused = true;
        tick_line("BOMB DEFUSED!");
    }
    void operator()(const te::SiteMarker& e) {
        p.site_markers.emplace_back(e.zone, e.label);
        tick_line(fmt::format("SITE MARKER: zone={} label={}", xyz1(e.zone), xyz1(e.label)));
    }
    void operator()(const te::PlayerCollisionDamage& e) {
        p.player_collision_damage_taken += e.amount;
        p.total_damage_taken += e.amount;
        // The total in this line is the sum of player collisions, not the overall damage.
        tick_line(fmt::format("Player collision damage: {:.1f} (total: {:.1f})", e.amount,
                              p.player_collision_damage_taken));
    }
    void operator()(const te::HeadshotKill& e) {
        p.headshot_kills += 1;
        // Counts as a kill by itself. A sender that also reported the same kill as GotKill would
        // have it counted twice.
        p.kills += 1;
        tick_line(fmt::format("HEADSHOT KILL on player {}!", e.victim));
    }
    void operator()(const te::MoneyChanged& e) {
        // The starting money is the old amount of the first event: 800 -> 500 sets the start to
        // 800 and the current amount to 500. Later events leave the start alone.
        if (!p.money_initialized) {
            p.money_initialized = true;
            p.money_start = e.old_amount;
        }
        p.money_current = e.new_amount;
        if (e.new_amount > e.old_amount) {
            // Stays set when the money falls again. An event with equal amounts updates
            // money_current but prints nothing.
            p.money_increased = true;
            tick_line(fmt::format("Money increased: ${} -> ${} (+${})", e.old_amount, e.new_amount,
                                  e.new_amount - e.old_amount));
        } else if (e.new_amount < e.old_amount) {
            tick_line(fmt::format("Money decreased: ${} -> ${} (-${})", e.old_amount, e.new_amount,
                                  e.old_amount - e.new_amount));
        }
    }
    void operator()(const te::KillFeed& e) {
        tick_line(fmt::format("KILLFEED: Player {} killed {} with {}{}", e.killer, e.victim, e.weapon,
                              e.headshot ? " (HEADSHOT)" : ""));
    }
    void operator()(const te::FriendlyFireDamage& e) {
        p.friendly_fire_dealt = true;
        tick_line(fmt::format("Friendly fire damage: {:.1f} (reduced)", e.amount));
    }
    void operator()(const te::EnvironmentalDeath&) {
        p.died_from_environment = true;
        // Adds to the same count as Died, so one death should arrive as one of the two events, not
        // both.
        p.deaths += 1;
        tick_line("ENVIRONMENTAL DEATH (fall/wall collision)");
    }
    void operator()(const te::ZoomChanged& e) {
        p.is_zoomed = e.zoomed;
        tick_line(e.zoomed ? "ZOOM ON" : "ZOOM OFF");
    }
    void operator()(const te::ViewmodelRenderPath& e) {
        p.viewmodel_render_path_samples.emplace_back(e.key, e.value);
        tick_line(fmt::format("Viewmodel render path sample: {} = {}", e.key, e.value));
    }
    void operator()(const te::PoseObserved& e) {
        const test_input::PitchBucket bucket = test_input::pitch_bucket(e.aim_pitch_rad);
        // Creates an empty series for a player not seen before. The comparison has to come before
        // the new sample is stored, since back() must still be the previous one.
        auto& series = p.remote_pose_series[e.player];
        // Compares with the previous sample, not with the last printed one: a steady turn of 10
        // degrees a sample prints no line, while a single step of 20 does.
        const bool same_as_before =
            !series.empty() && series.back().is_crouching == e.crouching &&
            test_input::pitch_bucket(series.back().aim_pitch) == bucket && series.back().anim_state == e.anim_state &&
            std::abs(wrap_degrees(e.body_yaw_deg - series.back().body_yaw_deg)) <= POSE_LINE_YAW_DEG;
        if (!same_as_before)
            tick_line(fmt::format("POSE_OBSERVED pid={} crouch={} pitch={}({:+.2f}rad) body_yaw={:+.1f}deg "
                                  "aim_yaw={:+.1f}deg state={}",
                                  e.player, e.crouching, test_input::name(bucket), e.aim_pitch_rad, e.body_yaw_deg,
                                  e.aim_yaw_deg, game::character::to_string(e.anim_state)));
        const test_input::PoseSample sample{std::uint32_t(p.current_tick), e.aim_pitch_rad, e.body_yaw_deg,
                                            e.crouching, e.anim_state};
        // Unless the whole series is wanted, the newest sample replaces the last one. That is
        // enough for the comparison above and keeps long runs from growing.
        if (p.keeps_pose_series || series.empty()) series.push_back(sample);
        else series.back() = sample;
        p.maybe_capture_pose(e.body_yaw_deg, e.aim_yaw_deg, e.aim_pitch_rad, e.crouching);
        observe_remote(e);
    }
    // Updates the statistics of one remote player. The prev_ fields are written only after they
    // were used, so each step is measured against the earlier sample.
    void observe_remote(const te::PoseObserved& e) {
        auto [it, added] = p.remote_observations.try_emplace(e.player);
        RemoteObservation& o = it->second;
        // For a new player both ends start at the first position, so that the drift begins at 0.
        if (added) o.first = o.last = e.position;
        if (e.anim_state == game::character::AnimationState::Reloading) o.observed_reloading = true;
        // Measured from the first position, not along the path, and kept as a maximum.
        o.max_drift = std::max(o.max_drift, glm::distance(e.position, o.first));
        if (o.prev_body_yaw_deg && o.prev_body_yaw_pos &&
            glm::distance(e.position, *o.prev_body_yaw_pos) < WIND_MAX_MOVE_M) {
            // Sums absolute steps, so 5 degrees one way and 5 back make 10.
            const float w = std::abs(wrap_degrees(e.body_yaw_deg - *o.prev_body_yaw_deg));
            if (w > WIND_STEP_DEG) o.total_body_yaw_path_deg += w;
        }
        if (!o.first_body_yaw_deg) o.first_body_yaw_deg = e.body_yaw_deg;
        // Moves on even when the step was ignored, so a turn of 0.1 degrees a sample adds nothing,
        // however long it lasts.
        o.prev_body_yaw_deg = e.body_yaw_deg;
        o.prev_body_yaw_pos = e.position;
        // A sample without an instant is left out of the speed and keeps the earlier timed sample,
        // so the next timed one is measured across the gap.
        if (e.at) {
            if (o.prev_sample_instant && o.prev_sample_position) {
                const double dt = std::chrono::duration<double>(*e.at - *o.prev_sample_instant).count();
                // Keeps out zero and negative intervals, and ones so short that a small move would
                // look like a huge speed. A move of 3 m in 0.5 s gives 6 m/s.
                if (dt >= 0.0001)
                    o.max_speed_between_samples_mps =
                        std::max(o.max_speed_between_samples_mps,
                                 float(double(glm::distance(e.position, *o.prev_sample_position)) / dt));
            }
            o.prev_sample_position = e.position;
            o.prev_sample_instant = e.at;
        }
        // Counts changes between neighbouring samples; the first sample has nothing to differ
        // from. The count stops at its maximum instead of wrapping to 0.
        if (o.prev_anim_state && *o.prev_anim_state != e.anim_state && o.anim_state_flip_count != UINT32_MAX)
            o.anim_state_flip_count += 1;
        o.prev_anim_state = e.anim_state;
        o.last = e.position;
    }
    // The event carries the count itself, so the latest value replaces the old one.
    void operator()(const te::ReconcileSnapCount& e) { p.final_reconcile_snap_count = e.count; }
    void operator()(const te::ReconcileCorrection& e) {
        p.max_reconcile_correction_m = std::max(p.max_reconcile_correction_m, e.metres);
    }
    void operator()(const te::FrameTick& e) {
        // The first tick only sets the starting point, so ten ticks give nine frame times.
        if (p.last_frame_instant) {
            // An instant before the last one gives a frame time of 0, not a negative one. Times
            // are stored in seconds.
            const auto d = e.now > *p.last_frame_instant ? e.now - *p.last_frame_instant : std::chrono::nanoseconds(0);
            p.frame_times.push_back(std::chrono::duration<float>(d).count());
        }
        p.last_frame_instant = e.now;
    }
    void operator()(const te::RemotePlayerJoined& e) {
        p.remote_joins += 1;
        p.remote_joined_names.push_back(e.name);
        tick_line(fmt::format("Remote player joined: {} (id={})", e.name, e.id));
    }
    void operator()(const te::RemotePlayerLeft& e) {
        p.remote_leaves += 1;
        p.remote_left_names.push_back(e.name);
        tick_line(fmt::format("Remote player left: {} (id={})", e.name, e.id));
    }
    void operator()(const te::KickTally& e) {
        // A weight of 0 or less closes the tally and removes the target, so the map's size is the
        // number of open tallies. The flag stays set after that, recording that a tally was once
        // open.
        if (e.weight_halves > 0) {
            p.kick_tally_halves_by_target[e.target] = e.weight_halves;
            p.kick_tally_ever_nonzero = true;
        } else {
            p.kick_tally_halves_by_target.erase(e.target);
        }
        tick_line(fmt::format("Kick tally: target={} weight_halves={} (open tallies: {})", e.target, e.weight_halves,
                              p.kick_tally_halves_by_target.size()));
    }
    void operator()(const te::BanAnnounce& e) {
        p.ban_announce_reasons.push_back(e.reason);
        tick_line(fmt::format("Ban announce received: {} ({})", e.name, game::protocol::messages::name(e.reason)));
    }
    void operator()(const te::LocalTeamChanged& e) {
        p.local_team = e.team;
        tick_line(fmt::format("Local team changed to {}", game::player::name(e.team)));
    }
    void operator()(const te::SidesSwapped& e) {
        p.sides_swapped = e.swapped;
        tick_line(fmt::format("Sides swapped: sides_swapped={}", e.swapped));
    }
    void operator()(const te::RagdollSpawned& e) {
        p.ragdoll_spawns.emplace_back(e.player, e.position);
        tick_line(fmt::format("Ragdoll spawned for player {} at ({:.2f}, {:.2f}, {:.2f})", e.player, e.position.x,
                              e.position.y, e.position.z));
    }
    // Prints nothing; only the largest distance is kept, across all ragdolls together.
    void operator()(const te::RagdollDistance& e) {
        p.ragdoll_max_distance = std::max(p.ragdoll_max_distance, e.metres);
    }
    void operator()(const te::Flyby& e) {
        p.flyby_events.emplace_back(e.tier, e.miss, e.path_clear);
        tick_line(fmt::format("FLYBY {} miss={:.2f}m path_clear={}", e.tier, e.miss, e.path_clear));
    }
    void operator()(const te::SurfaceImpact& e) {
        // A material seen for the first time enters the map with 0 and is then counted as 1.
        p.surface_impacts_by_material[e.material] += 1;
        tick_line(fmt::format("SURFACE_IMPACT material={}", e.material));
    }
    void operator()(const te::OffhandChanged& e) {
        p.last_offhand_name = e.weapon;
        tick_line(fmt::format("OFFHAND changed to: {}", e.weapon));
    }
    void operator()(const te::PrimaryChanged& e) {
        p.last_primary_name = e.weapon;
        tick_line(fmt::format("PRIMARY slot changed to: {}", e.weapon));
    }
    void operator()(const te::PistolSlotRefilled&) {
        p.pistol_slot_refilled = true;
        tick_line("PISTOL slot refilled");
    }
    void operator()(const te::GroundGunAppeared& e) {
        p.ground_guns_appeared.push_back(e.weapon);
        tick_line(fmt::format("GROUND GUN appeared: {}", e.weapon));
    }
    void operator()(const te::GroundGunGone& e) {
        p.ground_guns_gone += 1;
        tick_line(fmt::format("GROUND GUN gone: {}", e.weapon));
    }
    void operator()(const te::ShotCommitted& e) {
        if (e.offhand) {
            p.offhand_shots += 1;
            // Weapon ids are recorded for the offhand alone; main hand shots are just counted.
            p.offhand_shot_weapon_ids.push_back(e.weapon_id);
        } else {
            p.main_hand_shots += 1;
        }
        tick_line(fmt::format("SHOT committed: hand={} weapon_id={}", e.offhand ? "OFFHAND" : "MAIN", e.weapon_id));
    }
    void operator()(const te::ReloadStarted& e) {
        p.reloads_started.push_back(e.weapon);
        tick_line(fmt::format("RELOAD started: {}", e.weapon));
    }
};

}  // namespace

void record_event(TestInputPlayer& player, const TestEvent& event) { std::visit(Recorder{player}, event); }

// Waits until the observed body holds one of the expected poses long enough, then asks for a
// screenshot of it. It takes no player id, so samples of two remote players would share one
// baseline and one hold.
void TestInputPlayer::maybe_capture_pose(float body_yaw_deg, float aim_yaw_deg, float aim_pitch_rad, bool crouching) {
    constexpr float SETTLED_OFFSET_DEG = 6.0f;
    constexpr std::uint64_t HOLD_TICKS = 115;
    if (pose_capture_expected.empty()) return;
    const float offset = std::abs(wrap_degrees(aim_yaw_deg - body_yaw_deg));
    const test_input::PitchBucket bucket = test_input::pitch_bucket(aim_pitch_rad);
    float body_offset = 0.0f;
    // The baseline is taken once, from the first sample that stands upright, looks level and has
    // body and aim nearly in line. Until then no pose can match. The offset stays 0 for that
    // sample, so a pose expected straight ahead can start its hold at once.
    if (!pose_capture_baseline) {
        if (!(offset <= SETTLED_OFFSET_DEG && bucket == test_input::PitchBucket::Level && !crouching)) return;
        pose_capture_baseline = body_yaw_deg;
    } else {
        // Expected yaws are relative to the baseline. With a baseline of 90, a body yaw of 130 is
        // an offset of 40, which fits a wanted 45 with a tolerance of 10.
        body_offset = wrap_degrees(body_yaw_deg - *pose_capture_baseline);
        // The body is still turning after the aim. Dropping the match makes the hold start over
        // once it has settled.
        if (offset > SETTLED_OFFSET_DEG) {
            pose_capture_match.reset();
            return;
        }
    }
    std::optional<std::size_t> found;
    // The first fitting entry wins where tolerances overlap, so the order of the list matters.
    // Labels already captured are passed over, which lets a later entry match.
    for (std::size_t i = 0; i < pose_capture_expected.size(); ++i) {
        const test_input::ExpectedPose& want = pose_capture_expected[i];
        if (pose_capture_done.contains(want.label)) continue;
        if (want.crouch == crouching && want.pitch == bucket &&
            std::abs(wrap_degrees(body_offset - want.yaw_off_deg)) <= want.yaw_tol_deg) {
            found = i;
            break;
        }
    }
    if (!found) {
        pose_capture_match.reset();
        return;
    }
    // Starts the hold, or restarts it when a different pose fits now; a sample of the same pose
    // keeps the first tick.
    if (!pose_capture_match || pose_capture_match->first != *found) pose_capture_match = std::pair(*found, current_tick);
    // A match first seen at tick 1000 is captured by the first matching sample at tick 1115 or
    // later. Ticks are unsigned, so they must not run backwards during a hold.
    if (current_tick - pose_capture_match->second < HOLD_TICKS) return;
    const std::string& label = pose_capture_expected[*found].label;
    print_line(fmt::format("[TICK:{}] POSE_CAPTURE {} (body_off={:+.1f}deg pitch={} crouch={} settled)", current_tick,
                           label, body_offset, test_input::name(bucket), crouching));
    // Marks the pose as done and clears the hold, so the next pose needs a full hold of its own
    // and its request comes at least 115 ticks after this one.
    pose_capture_done.insert(label);
    pose_capture_match.reset();
    request_screenshot = true;
    screenshot_label = label;
}

}  // namespace client
