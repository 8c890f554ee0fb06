#pragma once
// Live tuning variables (the console's variables). One process-wide ordered
// table; each value is an atomic 32-bit word read on every use, relaxed,
// without a lock, so in host-map mode a value the server thread stores is seen
// by the local client at once. Nothing caches a tunable.
#include <atomic>
#include <bit>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game::tuning {

enum class TunableGroup : std::uint8_t { Grenade, Weapon, Movement, Audio, Misc };

// "grenade", "weapon", "movement", "audio", "misc".
std::string_view group_name(TunableGroup group);

// The server owns the value and replicates it to every client.
inline constexpr std::uint8_t FLAG_REPLICATED = 1u << 0;
// May be changed only while sv_developer is at least 0.5.
inline constexpr std::uint8_t FLAG_DEVELOPER = 1u << 1;

enum class TunableApplyError {
    UnknownTunable,
    DeveloperLocked,
    // A value that is not a number is never stored (nor broadcast).
    NotANumber,
};

class Tunable {
public:
    constexpr Tunable(std::string_view name, std::string_view description, float default_value, float min, float max,
                      std::uint8_t flags, TunableGroup group)
        : name(name),
          description(description),
          default_value(default_value),
          min(min),
          max(max),
          flags(flags),
          group(group),
          bits_(std::bit_cast<std::uint32_t>(default_value)) {}
    Tunable(const Tunable&) = delete;
    Tunable& operator=(const Tunable&) = delete;

    const std::string_view name;
    const std::string_view description;
    const float default_value;
    const float min;
    const float max;
    const std::uint8_t flags;
    const TunableGroup group;

    float value() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
    bool replicated() const { return flags & FLAG_REPLICATED; }
    bool developer_only() const { return flags & FLAG_DEVELOPER; }
    // min(max, max(min, v)): the lower bound first; infinities land on the
    // bounds, NaN passes through (and is never stored).
    float clamp(float v) const;

private:
    friend void client_apply(std::string_view, float);
    friend std::expected<float, TunableApplyError> server_apply(std::string_view, float);
    void store(float v) { bits_.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }

    std::atomic<std::uint32_t> bits_;
};

inline constexpr std::size_t TUNABLE_COUNT = 35;
// The registry, in console listing and replication order.
extern Tunable TUNABLES[TUNABLE_COUNT];

// The record with exactly this name (case matters), or null.
const Tunable* find(std::string_view name);

// Stores the clamped value when the name is known; otherwise nothing. No
// developer gate: the client applies whatever the server replicates.
void client_apply(std::string_view name, float value);

// The server side: unknown names and developer-only records while
// sv_developer < 0.5 are refused; otherwise the clamped value is stored and
// returned. Replication flags are not looked at.
std::expected<float, TunableApplyError> server_apply(std::string_view name, float value);

// (name, value) of every replicated record, in registry order.
std::vector<std::pair<std::string, float>> replicated_snapshot();

}  // namespace game::tuning

// Each record under the name of the module whose code reads it.
namespace game::audio_tuning {
inline constexpr const tuning::Tunable& SND_OCCLUSION_LPF_BASE_T = tuning::TUNABLES[0];
inline constexpr const tuning::Tunable& SND_OCCLUSION_LPF_FLOOR_T = tuning::TUNABLES[1];
inline constexpr const tuning::Tunable& SND_AIR_ABSORPTION_SCALE_T = tuning::TUNABLES[2];
inline constexpr const tuning::Tunable& SND_OCCLUSION_LPF_PER_WALL_T = tuning::TUNABLES[3];
inline constexpr const tuning::Tunable& SND_OCCLUSION_GAIN_PER_WALL_T = tuning::TUNABLES[4];
inline constexpr const tuning::Tunable& SND_DIFFRACTION_METERS_PER_WALL_T = tuning::TUNABLES[5];
}  // namespace game::audio_tuning

namespace game::player {
inline constexpr const tuning::Tunable& AIR_ACCEL_T = tuning::TUNABLES[6];
inline constexpr const tuning::Tunable& JUMP_FORCE_T = tuning::TUNABLES[7];
inline constexpr const tuning::Tunable& STOP_SPEED_T = tuning::TUNABLES[8];
inline constexpr const tuning::Tunable& AIR_CONTROL_T = tuning::TUNABLES[9];
inline constexpr const tuning::Tunable& COYOTE_TIME_T = tuning::TUNABLES[10];
inline constexpr const tuning::Tunable& GROUND_ACCEL_T = tuning::TUNABLES[11];
inline constexpr const tuning::Tunable& GROUND_FRICTION_T = tuning::TUNABLES[12];
inline constexpr const tuning::Tunable& MIN_JUMP_INTERVAL_T = tuning::TUNABLES[13];
inline constexpr const tuning::Tunable& BHOP_FRICTION_MULT_T = tuning::TUNABLES[14];
inline constexpr const tuning::Tunable& REVERSAL_ACCEL_MULT_T = tuning::TUNABLES[15];
}  // namespace game::player

namespace game::weapon {
inline constexpr const tuning::Tunable& SUPERSONIC_AUDIO_THRESHOLD_T = tuning::TUNABLES[16];
inline constexpr const tuning::Tunable& SHOTGUN_PELLET_COUNT_T = tuning::TUNABLES[30];
}  // namespace game::weapon

namespace game::grenade {
inline constexpr const tuning::Tunable& GRENADE_THROW_SPEED_T = tuning::TUNABLES[17];
inline constexpr const tuning::Tunable& GRENADE_WALL_BOUNCE_T = tuning::TUNABLES[18];
inline constexpr const tuning::Tunable& GRENADE_ROLLING_DRAG_T = tuning::TUNABLES[19];
inline constexpr const tuning::Tunable& GRENADE_GROUND_BOUNCE_T = tuning::TUNABLES[20];
inline constexpr const tuning::Tunable& GRENADE_ROLLING_FRICTION_T = tuning::TUNABLES[21];
inline constexpr const tuning::Tunable& GRENADE_THROW_UPWARD_BIAS_T = tuning::TUNABLES[22];
inline constexpr const tuning::Tunable& GRENADE_THROW_STRENGTH_HARD_T = tuning::TUNABLES[23];
inline constexpr const tuning::Tunable& GRENADE_THROW_STRENGTH_SOFT_T = tuning::TUNABLES[24];
inline constexpr const tuning::Tunable& GRENADE_THROW_STRENGTH_MEDIUM_T = tuning::TUNABLES[25];
inline constexpr const tuning::Tunable& GRENADE_MIN_BOUNCE_VELOCITY_T = tuning::TUNABLES[33];
inline constexpr const tuning::Tunable& GRENADE_REST_THRESHOLD_T = tuning::TUNABLES[34];
}  // namespace game::grenade

namespace game::weapon::spread {
inline constexpr const tuning::Tunable& MOVEMENT_SPREAD_CEIL_T = tuning::TUNABLES[26];
inline constexpr const tuning::Tunable& MOVEMENT_SPREAD_FLOOR_T = tuning::TUNABLES[27];
inline constexpr const tuning::Tunable& SHOTGUN_BASE_CONE_RAD_T = tuning::TUNABLES[28];
inline constexpr const tuning::Tunable& DUAL_WIELD_SPREAD_MULT_T = tuning::TUNABLES[29];
inline constexpr const tuning::Tunable& SHOTGUN_FULL_DAMAGE_RANGE_T = tuning::TUNABLES[31];
}  // namespace game::weapon::spread

namespace game::tuning {
inline constexpr const Tunable& SV_DEVELOPER = TUNABLES[32];
}
