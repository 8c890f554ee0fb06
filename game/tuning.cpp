/*
 * Holds the table of tuning variables and the functions that look up, change and list them.
 * Lookups scan the table from the start and compare whole names. Writes take one of two paths,
 * client_apply for replicated values and server_apply for requests that may be refused; both
 * reject NaN, clamp to the record's range and then store. The header binds named references to
 * table positions, so inserting, removing or reordering a record means updating those indices and
 * TUNABLE_COUNT together.
 */
#include "game/tuning.hpp"

#include <cmath>

#include "foundation/log/log.hpp"

namespace game::tuning {
namespace {
// Short names that keep the table rows compact. A row with D alone can be changed only in
// developer mode and stays out of the replicated snapshot; R | D is both gated and replicated.
constexpr std::uint8_t R = FLAG_REPLICATED;
constexpr std::uint8_t D = FLAG_DEVELOPER;
constexpr auto GRENADE = TunableGroup::Grenade;
constexpr auto WEAPON = TunableGroup::Weapon;
constexpr auto MOVEMENT = TunableGroup::Movement;
constexpr auto AUDIO = TunableGroup::Audio;
constexpr auto MISC = TunableGroup::Misc;
}  // namespace

// The one ordered table; constant-initialised, so no start-up order matters.
constinit Tunable TUNABLES[TUNABLE_COUNT] = {
    {"snd_occlusion_lpf_base", "1-wall LPF cutoff anchor (Hz): f_occ = base * per_wall^walls", 2200.0f, 60.0f,
     22000.0f, D, AUDIO},
    {"snd_occlusion_lpf_floor", "minimum occluded LPF cutoff (Hz) \u2014 floors the deepest muffle", 60.0f, 20.0f,
     2000.0f, D, AUDIO},
    {"snd_air_absorption_scale", "HF air-absorption distance scale (m): f_air = 22kHz*exp(-dist/scale)", 30.0f, 1.0f,
     500.0f, D, AUDIO},
    {"snd_occlusion_lpf_per_wall", "LPF cutoff multiplier per occluding wall (0.5 = halve per wall)", 0.5f, 0.1f,
     1.0f, D, AUDIO},
    {"snd_occlusion_gain_per_wall", "linear gain multiplier per occluding wall (0.65 ~= -3.7 dB/wall)", 0.65f, 0.1f,
     1.0f, D, AUDIO},
    {"snd_diffraction_meters_per_wall", "diffraction detour metres equivalent to one occluding wall", 1.6f, 0.1f,
     10.0f, D, AUDIO},
    {"movement_air_accel", "air-strafe acceleration \u2014 the bhop strafe-accumulation knob", 18.0f, 0.0f, 100.0f,
     R | D, MOVEMENT},
    {"movement_jump_force", "jump launch velocity (m/s upward)", 5.67f, 0.0f, 20.0f, R | D, MOVEMENT},
    {"movement_stop_speed", "minimum control speed for the friction drop", 1.0f, 0.0f, 10.0f, R | D, MOVEMENT},
    {"movement_air_control", "air-control multiplier \u2014 caps per-tick strafe wish-speed", 0.4f, 0.0f, 2.0f, R | D,
     MOVEMENT},
    {"movement_coyote_time", "grace period to jump after leaving the ground (s)", 0.05f, 0.0f, 0.5f, R | D, MOVEMENT},
    {"movement_ground_accel", "ground acceleration", 40.0f, 0.0f, 200.0f, R | D, MOVEMENT},
    {"movement_ground_friction", "ground friction (higher = less slippery)", 8.5f, 0.0f, 30.0f, R | D, MOVEMENT},
    {"movement_min_jump_interval", "minimum interval between consecutive jump fires (s)", 0.25f, 0.0f, 2.0f, R | D,
     MOVEMENT},
    {"movement_bhop_friction_mult", "friction multiplier on a bhop tick (lower = higher bhop ceiling)", 0.1f, 0.0f,
     1.0f, R | D, MOVEMENT},
    {"movement_reversal_accel_mult", "accel multiplier while velocity opposes input (counter-strafe commitment)", 0.3f,
     0.0f, 1.0f, R | D, MOVEMENT},
    {"audio_supersonic_threshold", "muzzle velocity above which a round produces a supersonic crack (m/s)", 500.0f,
     0.0f, 2000.0f, R | D, AUDIO},
    {"grenade_throw_speed", "grenade full-strength throw speed (m/s)", 15.0f, 0.0f, 40.0f, R | D, GRENADE},
    {"grenade_wall_bounce", "wall restitution (0=stick, 1=perfect bounce)", 0.6f, 0.0f, 1.0f, R | D, GRENADE},
    {"grenade_rolling_drag", "speed-proportional rolling drag (per m/s)", 1.5f, 0.0f, 20.0f, R | D, GRENADE},
    {"grenade_ground_bounce", "ground restitution (0=stick, 1=perfect bounce)", 0.4f, 0.0f, 1.0f, R | D, GRENADE},
    {"grenade_rolling_friction", "constant rolling deceleration floor (m/s^2)", 3.0f, 0.0f, 30.0f, R | D, GRENADE},
    {"grenade_throw_upward_bias", "upward arc added to the throw direction before normalize", 0.25f, 0.0f, 2.0f, R | D,
     GRENADE},
    {"grenade_throw_strength_hard", "full-throw strength multiplier (left-click, long throw)", 1.0f, 0.0f, 1.0f, R | D,
     GRENADE},
    {"grenade_throw_strength_soft", "lob strength multiplier (right-click only, short throw)", 0.54f, 0.0f, 1.0f,
     R | D, GRENADE},
    {"grenade_throw_strength_medium", "underhand strength multiplier (both buttons, medium throw)", 0.72f, 0.0f, 1.0f,
     R | D, GRENADE},
    {"weapon_movement_spread_ceil",
     "horizontal speed at which movement spread saturates at the per-weapon max (m/s)", 10.0f, 0.0f, 40.0f, R | D,
     WEAPON},
    {"weapon_movement_spread_floor", "horizontal speed below which single-ray weapons are perfectly accurate (m/s)",
     3.3f, 0.0f, 20.0f, R | D, WEAPON},
    {"weapon_shotgun_cone_rad", "shotgun base pellet-cone half-angle (radians)", 0.05f, 0.0f, 0.5f, R | D, WEAPON},
    {"weapon_dual_wield_spread_mult", "movement-spread multiplier applied per hand while dual-wielding", 1.5f, 0.0f,
     10.0f, R | D, WEAPON},
    {"weapon_shotgun_pellet_count", "pellets per shotgun shot (count)", 100.0f, 1.0f, 255.0f, R | D, WEAPON},
    {"weapon_shotgun_full_damage_range", "distance within which the shotgun deals full per-pellet damage (m)", 7.0f,
     0.0f, 100.0f, R | D, WEAPON},
    {"sv_developer", "allow dev-gated tunables to be changed (server-owned)", 0.0f, 0.0f, 1.0f, R, MISC},
    {"grenade_min_bounce_velocity", "below this downward speed the grenade rolls instead of bouncing", 2.0f, 0.0f,
     20.0f, R | D, GRENADE},
    {"grenade_rest_threshold", "horizontal speed below which a rolling grenade snaps to rest (m/s)", 0.25f, 0.0f, 5.0f,
     R | D, GRENADE},
};

std::string_view group_name(TunableGroup group) {
    switch (group) {
        case TunableGroup::Grenade: return "grenade";
        case TunableGroup::Weapon: return "weapon";
        case TunableGroup::Movement: return "movement";
        case TunableGroup::Audio: return "audio";
        case TunableGroup::Misc: return "misc";
    }
    // Reached only by a value outside the enumerators, such as one cast from a stray number.
    return "?";
}

// For a record with range 1 to 255, 0 becomes 1 and 300 becomes 255. With NaN both comparisons are
// false, so it comes out unchanged.
float Tunable::clamp(float v) const {
    // Spelled out so that NaN survives both steps (the callers refuse it).
    float lower = v < min ? min : v;
    return lower > max ? max : lower;
}

// The pointer refers to the static table, so it stays valid while the program runs and shows later
// changes through value(). It gives read access only, since store is private.
const Tunable* find(std::string_view name) {
    for (const auto& t : TUNABLES) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

// An unknown name runs off the end of the loop without a log line; a NaN for a known name is
// logged and the old value stays.
void client_apply(std::string_view name, float value) {
    for (auto& t : TUNABLES) {
        if (t.name != name) continue;
        // Has to come before clamp, which would let NaN through to the store.
        if (std::isnan(value)) {
            quarn::log::warn("game::tuning", "Ignoring non-numeric value for tunable {}", name);
            return;
        }
        t.store(t.clamp(value));
        return;
    }
}

// The checks run in a fixed order: name, developer gate, NaN. A NaN sent to a locked record is
// therefore reported as DeveloperLocked, not NotANumber. A refusal leaves the record as it was.
std::expected<float, TunableApplyError> server_apply(std::string_view name, float value) {
    for (auto& t : TUNABLES) {
        if (t.name != name) continue;
        // sv_developer starts at 0, so gated records are locked at first. It lacks the developer
        // flag itself; with it, the gate could never be opened from here. The negated >= would
        // also treat a NaN as locked.
        if (t.developer_only() && !(SV_DEVELOPER.value() >= 0.5f)) {
            return std::unexpected(TunableApplyError::DeveloperLocked);
        }
        if (std::isnan(value)) return std::unexpected(TunableApplyError::NotANumber);
        // The caller gets the value really in force, which can differ from the request: 25 for
        // movement_jump_force is stored and returned as 20.
        float stored = t.clamp(value);
        t.store(stored);
        return stored;
    }
    return std::unexpected(TunableApplyError::UnknownTunable);
}

// Yields 29 of the 35 records, since the six snd_ ones lack the replication flag. Each value is
// loaded on its own, so a store from another thread during the loop can leave older and newer
// values side by side. Names are copied, so the result does not depend on the table.
std::vector<std::pair<std::string, float>> replicated_snapshot() {
    std::vector<std::pair<std::string, float>> out;
    for (const auto& t : TUNABLES) {
        if (t.replicated()) out.emplace_back(std::string(t.name), t.value());
    }
    return out;
}

}  // namespace game::tuning
