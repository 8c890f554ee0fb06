/*
 * Declares the state a bot carries from tick to tick and the steps that turn one tick's context
 * into one player input. The steps hand results to each other through the brain's fields rather
 * than through arguments, so the order in which they run matters. In aiming, effective_aim_source
 * picks a point from target, damage and sighting memory, compute_aim_delta adds the lead, and
 * compute_aim_toward moves the view and stores its velocity for the next call. Strafing and
 * grenade throws are variants whose alternatives hold just the data of their own phase.
 */
#pragma once
// The bot brain: perception, strategy and execution for a bot client.
// `think` is a pure function of the brain and the tick's context: every
// random choice is a roll of the brain's tick or seed (bot_roll.hpp).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/local_tick/local_tick_types.hpp"
#include "game/player.hpp"
#include "game/player_id.hpp"

namespace client {

// Declared only, since the methods take it by reference; a source file that reads its members
// needs the full definition.
struct BotContext;

namespace strafe_phase {
// The first alternative of StrafePhase, so a new brain starts here with no ticks left.
struct Moving {
    std::uint32_t ticks_remaining = 0;
    bool go_right = false;
    bool operator==(const Moving&) const = default;
};
struct CounterStrafing {
    std::uint32_t ticks_remaining = 0;
    bool was_right = false;
    bool operator==(const CounterStrafing&) const = default;
};
struct Standing {
    std::uint32_t ticks_remaining = 0;
    bool crouching = false;
    bool operator==(const Standing&) const = default;
};
}  // namespace strafe_phase
using StrafePhase = std::variant<strafe_phase::Moving, strafe_phase::CounterStrafing, strafe_phase::Standing>;

namespace grenade_phase {
// The first alternative of GrenadePhase, and so the phase a new brain starts in.
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Switching {
    std::uint8_t slot = 0;
    std::uint32_t ticks_remaining = 0;
    bool operator==(const Switching&) const = default;
};
struct Aiming {
    glm::vec3 target_pos{0.0f};
    std::uint32_t ticks_remaining = 0;
    bool short_throw = false;
    bool operator==(const Aiming&) const = default;
};
// Repeats short_throw from Aiming because changing the variant's alternative destroys the old one;
// the choice has to be copied across before the switch.
struct Throwing {
    bool short_throw = false;
    bool operator==(const Throwing&) const = default;
};
struct Recovering {
    std::uint32_t ticks_remaining = 0;
    bool operator==(const Recovering&) const = default;
};
}  // namespace grenade_phase
using GrenadePhase = std::variant<grenade_phase::Idle, grenade_phase::Switching, grenade_phase::Aiming,
                                  grenade_phase::Throwing, grenade_phase::Recovering>;

struct FirePattern {
    std::uint32_t shots_since_engaged = 0;
    std::uint32_t intra_cooldown = 0;
    bool operator==(const FirePattern&) const = default;
};

// A higher tick_observed is newer; the aim code compares these ticks to find the latest.
struct Sighting {
    glm::vec3 pos{0.0f};
    std::uint64_t tick_observed = 0;
};

// A sighting and how it was made: by eye (none) or from a heard sound.
struct SightingEntry {
    Sighting sighting;
    // The aim code turns toward entries that have this set as heard sightings; entries made by eye
    // are passed over there.
    std::optional<SoundEventKind> heard;
};

// Where a hit on the bot came from.
struct DamageSource {
    // The aim code adds 1.55 to the height before looking here, so store the position without eye
    // height.
    glm::vec3 pos{0.0f};
    std::uint64_t tick_observed = 0;
};

// Fourteen actions, of which ActionScores holds all but FleeHazard. A new scored action needs its
// array size raised too.
enum class BotAction : std::uint8_t {
    Wander,
    Chase,
    Engage,
    ThrowFlash,
    ThrowSmoke,
    ThrowMolotov,
    ThrowHE,
    Retreat,
    FleeHazard,
    Reload,
    HoldAngle,
    Plant,
    Defuse,
    PickUpBomb,
};
const char* action_name(BotAction action);

// The order here is not the priority: KillConfirm stands last but is tested first. LastKnown and
// Watch are each produced by two different tests in effective_aim_source.
enum class AimSourceKind : std::uint8_t {
    VisibleTarget,
    LastKnown,
    HeardSighting,
    DangerSpot,
    Opening,
    FlowAhead,
    Watch,
    KillConfirm,
};

struct AimSource {
    AimSourceKind kind = AimSourceKind::VisibleTarget;
    glm::vec3 pos{0.0f};
};

// The scored actions in their building order (the hazard's flight aside).
using ActionScores = std::array<std::pair<BotAction, float>, 13>;

// Everything is public and held by value, so a copy of the brain is independent of the original
// and a test can set up a state directly.
struct BotBrain {
    // Clock and choice.
    std::uint64_t tick = 0;
    // With no target the distance helper returns none, and aim_tolerance and settle_need fall back
    // to their base values.
    std::optional<game::PlayerId> target_id;
    float reaction_timer = 0.0f;
    BotAction current_action = BotAction::Wander;
    float action_commitment_timer = 0.0f;
    GrenadePhase grenade_phase;
    StrafePhase strafe_phase;
    FirePattern fire_pattern;
    // Wandering and getting unstuck.
    float wander_timer = 0.0f;
    // Used as a yaw change in radians when there is no point to aim at.
    float wander_yaw_delta = 0.0f;
    glm::vec3 stuck_sample_pos{0.0f};
    float stuck_check_timer = 0.0f;
    glm::vec3 stuck_orbit_sample_pos{0.0f};
    float stuck_orbit_timer = 0.0f;
    float unstick_timer = 0.0f;
    float unstick_yaw_delta = 0.0f;
    std::uint32_t stuck_count = 0;
    glm::vec3 stuck_hotspot{0.0f};
    float stuck_hotspot_ttl = 0.0f;
    glm::vec3 spawn_anchor{0.0f};
    std::uint64_t spawn_anchor_life = 0;
    // Target tracking.
    std::optional<glm::vec3> last_known_target_pos;
    // In seconds. Below 3 the last known position is still an aim source, and the value also sets
    // how far that point is carried along.
    float los_lost_timer = 0.0f;
    bool had_los_to_target = false;
    float target_stationary_timer = 0.0f;
    std::optional<glm::vec3> last_target_sample_pos;
    // The aim point of last resort before wandering, and one of the fallbacks for the direction of
    // a held entrance.
    std::optional<glm::vec3> enemy_centroid;
    // Economy.
    bool bought_this_round = false;
    std::vector<std::uint8_t> buy_queue;
    bool buy_planned = false;
    std::uint32_t buy_cooldown_ticks = 0;
    std::optional<std::uint64_t> last_grenade_tick;
    // Personality.
    std::uint64_t personality_seed = 0;
    float aggression = 0.0f;
    float reaction_base = 0.0f;
    // The settling time asked for at short range; settle_need adds up to 0.4 to it with distance.
    float trigger_pull_base = 0.0f;
    float skill = 0.0f;
    float flank_bias = 0.0f;
    glm::vec3 grenade_target_offset{0.0f};
    // Aim state.
    float aim_jitter_yaw = 0.0f;
    // Jitter is in radians and is tripled while flinch_timer_sec is above 0.
    float aim_jitter_pitch = 0.0f;
    float aim_jitter_target_yaw = 0.0f;
    float aim_jitter_target_pitch = 0.0f;
    float aim_jitter_refresh_timer = 0.0f;
    float aim_height_offset = 0.0f;
    std::optional<game::PlayerId> aim_height_target_id;
    float aim_height_refresh_timer = 0.0f;
    float aim_vel_yaw = 0.0f;
    // Both velocities are in radians per second and carry over between calls. Setting them to 0
    // makes the view start its next turn from rest.
    float aim_vel_pitch = 0.0f;
    bool hold_angle_crouch = false;
    float hold_angle_crouch_timer = 0.0f;
    // While set, this takes the place of effective_aim_source in compute_aim_delta, kill
    // confirmation included, so a stale value keeps the aim from following newer sources.
    std::optional<glm::vec3> smoothed_aim_target;
    // Memory; ordered containers keep the brain's walks repeatable.
    std::set<game::PlayerId> seen_enemies;
    // Holds one entry per player, so writing a heard sighting over a seen one loses the seen one.
    std::map<game::PlayerId, SightingEntry> sightings;
    std::set<game::PlayerId> was_dead_last_tick;
    std::map<game::PlayerId, std::uint64_t> respawn_observed_tick;
    // Target motion.
    float vel_sample_timer = 0.0f;
    std::optional<glm::vec3> last_sampled_target_pos;
    std::optional<game::PlayerId> last_sampled_target_id;
    // Used twice for aiming: to carry the last known position along and, times 0.08, to lead the
    // aim point.
    glm::vec3 target_velocity{0.0f};
    // Above 0, the speed factor of the aim is multiplied by 0.35, which makes the view trail the
    // target.
    float tracking_lag_timer = 0.0f;
    // An offset in world space, added to the lead and scaled down with distance along with it.
    glm::vec3 lead_error{0.0f};
    float lead_error_refresh_timer = 0.0f;
    float overshoot_yaw = 0.0f;
    float overshoot_pitch = 0.0f;
    // Gives the remaining share of the overshoot as well as its end, so a start value other than
    // 0.11 would change the fade.
    float overshoot_timer = 0.0f;
    // Steering.
    float path_drift_target = 0.0f;
    // Added to the target yaw together with wall_repulsion_smoothed; neither affects pitch.
    float path_drift_current = 0.0f;
    float path_drift_refresh_timer = 0.0f;
    float wall_repulsion_smoothed = 0.0f;
    std::uint32_t comfort_strafe_hold_ticks = 0;
    bool comfort_strafe_right = false;
    std::uint32_t plan_commit_hold_ticks = 0;
    std::optional<std::uint64_t> plan_commit_slot;
    float separation_lateral_smoothed = 0.0f;
    bool unstick_strafe_right = false;
    std::uint32_t retreat_strafe_hold_ticks = 0;
    bool retreat_strafe_right = false;
    // Threat memory and pacing.
    std::vector<DamageSource> damage_sources;
    std::uint32_t reactive_jink_cooldown_ticks = 0;
    std::uint32_t standing_elapsed_ticks = 0;
    float wander_saturation_sec = 0.0f;
    std::uint64_t life_started_tick = 0;
    float hold_scan_current_offset = 0.0f;
    float hold_scan_target_offset = 0.0f;
    float hold_scan_refresh_timer = 0.0f;
    std::optional<float> hold_anchor_yaw;
    float flinch_timer_sec = 0.0f;
    float flinch_cooldown_sec = 0.0f;
    float hesitation_timer_sec = 0.0f;
    // Counts as a direction to look in only when longer than 0.2, which also keeps a zero vector
    // from being normalized.
    glm::vec3 smoothed_flow_direction{0.0f};
    bool was_firing_last_tick = false;
    float kill_confirm_timer_sec = 0.0f;
    // Read only while kill_confirm_timer_sec is above 0; both must be set for the bot to keep
    // looking at the spot.
    std::optional<glm::vec3> kill_confirm_pos;
    float aim_settled_sec = 0.0f;
    bool primary_known_dry = false;
    bool map_vote_cast_this_match = false;

    // One tick: the tick's input from the context.
    game::PlayerInput think(const BotContext& ctx);
    void reset_for_new_life();
    bool threat_within(const BotContext& ctx, float radius) const;
    // The living target's aim point, or none.
    std::optional<glm::vec3> get_target_pos(const BotContext& ctx) const;

    // Rules the server-message handlers apply.
    void record_damage(game::PlayerId attacker, glm::vec3 attacker_position);

    // Strategy.
    BotAction evaluate_actions(const BotContext& ctx);
    // Const, so scoring leaves the brain unchanged and can be called to inspect a decision;
    // evaluate_actions may change state.
    ActionScores action_scores(const BotContext& ctx) const;
    std::optional<game::PlayerInput> buy_step(const BotContext& ctx);
    void update_action(const BotContext& ctx);

    // Aim.
    glm::vec2 compute_aim_toward(const BotContext& ctx, glm::vec3 point);
    // Not const, because it moves the stored aim velocities on. A second call in the same tick
    // would turn the view by a further step.
    glm::vec2 compute_aim_delta(const BotContext& ctx);
    // Changes nothing, so it can be asked at will, but it does not consider smoothed_aim_target.
    std::optional<AimSource> effective_aim_source(const BotContext& ctx) const;
    float aim_error(const BotContext& ctx) const;
    std::optional<float> aim_target_horiz_dist(const BotContext& ctx) const;
    float aim_tolerance(const BotContext& ctx) const;
    float settle_need(const BotContext& ctx) const;
    // Sets the offsets from the angle still to turn at this moment, so call it when the bot takes
    // up a new target, before the view has moved there.
    void trigger_aim_overshoot(const BotContext& ctx);
    // Within 8 of the objective it prefers the direction of the enemy spawn, even if a wall is
    // close that way; otherwise it is entrance_hold_bearing.
    std::optional<float> hold_anchor_bearing(const BotContext& ctx) const;
    std::optional<float> entrance_hold_bearing(const BotContext& ctx) const;
    std::optional<glm::vec3> best_perpendicular_watch(const BotContext& ctx) const;

    // Steering.
    void plan_movement(const BotContext& ctx, game::PlayerInput& input);
    void apply_teammate_separation(const BotContext& ctx, game::PlayerInput& input);
    void detect_stuck(const BotContext& ctx);

    // Grenades.
    game::PlayerInput action_throw_grenade(const BotContext& ctx, std::uint8_t slot);
    game::PlayerInput grenade_step(const BotContext& ctx);

    // The stages of think.
    void perceive(const BotContext& ctx);
    void track_target_motion(const BotContext& ctx);
    game::PlayerInput execute_action(const BotContext& ctx);
};

}  // namespace client
