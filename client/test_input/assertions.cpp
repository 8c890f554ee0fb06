// The checks of a scripted run, evaluated in order against the record; the
// first failure ends the evaluation.
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "client/test_input/debug_text.hpp"
#include "client/test_input/assertions.hpp"
#include "client/test_input/test_input_player.hpp"
#include "client/test_input/test_output.hpp"

namespace client {
namespace {

namespace ta = test_input::assertion;
using game::PlayerId;
using test_input::print_line;
using test_input::wrap_degrees;
using test_input::BASE_SPEED;

// Set through set_frame_times_simulated and read by the two frame-time checks, which then fail
// instead of judging times that were not measured. It belongs to the process, not to a player, so
// its value holds for later evaluations until it is set again; being atomic, it may be set from
// another thread.
std::atomic<bool> g_frame_times_simulated{false};

constexpr std::size_t MIN_FRAME_SAMPLES = 100;
// Seconds of frame time, summed from the first frame, that MaxFrameTimeSpike leaves out. A run
// shorter than this keeps all its frames.
constexpr double FRAME_WARM_UP_S = 3.0;
// Matching samples an expected pose needs in PoseMatrixCovered. They are counted over the whole
// series and need not follow one another: 15 early and 10 late make 25 and pass.
constexpr std::uint32_t POSE_HELD_SAMPLES = 25;

// What one check gives back. The message is made on success too, because check_assertions prints
// it either way; on a failure it also becomes the text of the verdict.
struct Outcome {
    bool pass = false;
    std::string message;
};

template <class T>
std::string listed(const T& v) {
    return json_fields::debug_text(v);
}

std::string flag(std::string_view name, bool pass) { return fmt::format("{}: {}", name, pass); }

std::string text_or(const std::optional<std::string>& v, std::string_view absent) {
    return v ? *v : std::string(absent);
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The wanted names absent from seen, in wanted order. It tests presence and not number: wanted {a,
// a, b} against seen {a} gives {b}, since one a answers both. An empty wanted list leaves nothing
// missing, and extra seen names do not matter.
std::vector<std::string> missing_of(const std::vector<std::string>& wanted, const std::vector<std::string>& seen) {
    std::vector<std::string> missing;
    for (const auto& n : wanted)
        if (!contains(seen, n)) missing.push_back(n);
    return missing;
}

// One overload per assertion type, so that std::visit in check_assertions picks the check from the
// variant's current alternative; an alternative without an overload does not compile. The object
// keeps a reference to the player and figures derived from it at construction, so it must not
// outlive the player, and the figures go stale if the record changes afterwards. The checks leave
// the record unchanged, though some print lines of their own.
struct Evaluator {
    const TestInputPlayer& p;
    // Derived once per evaluation.
    float weapon_damage = 0.0f;
    float shown_collision = 0.0f;
    float health = 0.0f;
    float run_seconds = 0.0f;
    float grounded_seconds = 0.0f;
    float reversals_per_second = 0.0f;
    float last_share = 0.0f;

    explicit Evaluator(const TestInputPlayer& player) : p(player) {
        // Weapon damage is what remains of the total once the separately counted causes are taken
        // off: 60 in total with 5 of player collision, 10 of collision and 15 of fire leaves 30,
        // and health comes to 40. A cause counted in the total but not subtracted here would pass
        // as weapon damage.
        weapon_damage =
            p.total_damage_taken - p.player_collision_damage_taken - p.collision_damage_taken - p.fire_damage_taken;
        shown_collision = p.collision_damage_taken + p.player_collision_damage_taken;
        health = 100.0f - p.total_damage_taken;
        // Ticks become seconds at 192 a second, so 1920 ticks are 10 s. The floor of 0.001 keeps
        // the division in MaxAnimStateFlipsPerSec finite when the run ends at tick 0.
        run_seconds = std::max(float(p.current_tick) / 192.0f, 0.001f);
        grounded_seconds = float(p.jitter_sample_ticks) / 192.0f;
        // The rate is over sampled ticks only, not the whole run: 6 reversals in 384 sampled ticks
        // are 3 a second. With no sample it is 0, which any non-negative limit accepts.
        reversals_per_second = grounded_seconds > 0.0f ? float(p.speed_jitter_reversals) / grounded_seconds : 0.0f;
        // No recorded assist share counts as 0: MaxAssistShare then holds for a limit of 0 or
        // more, and MinAssistShare fails for any positive one.
        last_share = p.last_assist_share.value_or(0.0f);
    }

    // Flags.
    Outcome operator()(const ta::Connected& a) const { return f(a, p.connected); }
    Outcome operator()(const ta::IsCrouching& a) const { return f(a, p.end_crouching()); }
    Outcome operator()(const ta::NotCrouching& a) const { return f(a, !p.end_crouching()); }
    Outcome operator()(const ta::HasAmmo& a) const { return f(a, p.end_has_ammo()); }
    Outcome operator()(const ta::IsGrounded& a) const { return f(a, p.end_grounded()); }
    Outcome operator()(const ta::IsNotGrounded& a) const { return f(a, !p.end_grounded()); }
    Outcome operator()(const ta::IsZoomed& a) const { return f(a, p.is_zoomed); }
    Outcome operator()(const ta::NotZoomed& a) const { return f(a, !p.is_zoomed); }
    Outcome operator()(const ta::MatchCompleted& a) const { return f(a, p.match_completed); }
    Outcome operator()(const ta::WasFlashed& a) const { return f(a, p.was_flashed); }
    Outcome operator()(const ta::SmokeDeployed& a) const { return f(a, p.smoke_deployed); }
    Outcome operator()(const ta::CookedGrenadeDroppedOnDeath& a) const {
        return f(a, p.cooked_grenade_dropped_on_death);
    }
    Outcome operator()(const ta::FireZoneActive& a) const { return f(a, p.fire_zone_active); }
    Outcome operator()(const ta::BombPlanted& a) const { return f(a, p.bomb_planted); }
    Outcome operator()(const ta::BombDefused& a) const { return f(a, p.bomb_defused); }
    Outcome operator()(const ta::ReceivedKillReward& a) const { return f(a, p.received_kill_reward); }
    Outcome operator()(const ta::FriendlyFireReduced& a) const { return f(a, p.friendly_fire_dealt); }
    Outcome operator()(const ta::DiedFromEnvironment& a) const { return f(a, p.died_from_environment); }
    Outcome operator()(const ta::PistolSlotRefilled& a) const { return f(a, p.pistol_slot_refilled); }
    Outcome operator()(const ta::RemotePlayerRejoined& a) const {
        // A rejoin needs a name that left at least once and joined at least twice. A player who
        // joined and left has one join and fails; join, leave, join gives two and passes. The
        // order of the events is not looked at, only the two name lists.
        bool rejoined = false;
        for (const auto& name : p.remote_left_names)
            rejoined |= std::count(p.remote_joined_names.begin(), p.remote_joined_names.end(), name) >= 2;
        return f(a, rejoined);
    }
    // Shared by the flag checks: the assertion argument is there only to deduce A, whose NAME
    // heads the message, so a new flag check needs just its condition.
    template <class A>
    static Outcome f(const A&, bool pass) {
        return {pass, flag(A::NAME, pass)};
    }

    // Own movement and position.
    Outcome operator()(const ta::MinSpeed& a) const {
        return {p.max_speed_observed >= a.value,
                fmt::format("MinSpeed({:.1f}): {:.1f} >= {:.1f}", a.value, p.max_speed_observed, a.value)};
    }
    Outcome operator()(const ta::SpeedAboveBase&) const {
        return {p.max_speed_observed > BASE_SPEED,
                fmt::format("SpeedAboveBase: {:.2f} > {:.2f}", p.max_speed_observed, BASE_SPEED)};
    }
    Outcome operator()(const ta::AtPosition& a) const {
        const float d = glm::distance(p.last_position, a.pos);
        return {d <= a.tolerance, fmt::format("AtPosition: dist {:.2f} <= {:.2f}", d, a.tolerance)};
    }
    Outcome operator()(const ta::TraversedWaypoints& a) const {
        // The recorded path is printed before the verdict is known, on success as well, so the log
        // shows the way taken next to whichever gate was missed.
        print_line(fmt::format("[PATH-TRACE] {} samples over the run:", p.path_trace.size()));
        for (const auto& [tick, pos] : p.path_trace)
            print_line(fmt::format("[PATH-TRACE] tick={} pos=({:.2f},{:.2f},{:.2f})", tick, pos.x, pos.y, pos.z));
        const std::size_t n = a.value.size();
        if (p.waypoint_cursor == n) return {true, fmt::format("TraversedWaypoints: all {} gates reached in order", n)};
        // The cursor counts the gates reached in order and so is also the index of the next one:
        // with 4 gates and a cursor of 2, the message names the third, a.value[2]. The bounds test
        // keeps a cursor beyond the list from reading past its end.
        const std::string label = p.waypoint_cursor < n ? a.value[p.waypoint_cursor].label : std::string("?");
        return {false, fmt::format("TraversedWaypoints: only {}/{} gates reached — never reached '{}'",
                                   p.waypoint_cursor, n, label)};
    }
    Outcome operator()(const ta::FinalSpeed& a) const {
        const float diff = std::abs(p.end_speed() - a.expected);
        return {diff <= a.tolerance, fmt::format("FinalSpeed: {:.2f} ~= {:.2f} (diff {:.2f} <= {:.2f})", p.end_speed(),
                                                 a.expected, diff, a.tolerance)};
    }
    Outcome operator()(const ta::MaxSpeedReversalsPerSec& a) const {
        return {a.value >= reversals_per_second,
                fmt::format("MaxSpeedReversalsPerSec({:.1f}): {:.1f}/s ({} reversals over {:.2f}s grounded) <= {:.1f}",
                            a.value, reversals_per_second, p.speed_jitter_reversals, grounded_seconds, a.value)};
    }
    // The limit itself fails here and in MaxHeightBelow, while MaxHorizontalDistanceTraveled
    // accepts it.
    Outcome operator()(const ta::MaxSpeedBelow& a) const {
        return {p.max_speed_observed < a.value,
                fmt::format("MaxSpeedBelow({:.1f}): max {:.1f} < {:.1f}", a.value, p.max_speed_observed, a.value)};
    }
    Outcome operator()(const ta::MaxHeightBelow& a) const {
        return {p.max_height_observed < a.value, fmt::format("MaxHeightBelow({:.1f}): max height {:.1f} < {:.1f}",
                                                             a.value, p.max_height_observed, a.value)};
    }
    Outcome operator()(const ta::MaxHorizontalDistanceTraveled& a) const {
        return {p.max_horizontal_distance_traveled <= a.value,
                fmt::format("MaxHorizontalDistanceTraveled({:.2f}): observed {:.2f} <= {:.2f}", a.value,
                            p.max_horizontal_distance_traveled, a.value)};
    }

    // Damage, health and kills.
    Outcome operator()(const ta::TookDamage&) const {
        return {p.total_damage_taken > 0.0f, fmt::format("TookDamage: {:.1f} > 0", p.total_damage_taken)};
    }
    Outcome operator()(const ta::TookAnyDamage&) const {
        return {p.total_damage_taken > 0.0f, fmt::format("TookAnyDamage: {:.1f} > 0", p.total_damage_taken)};
    }
    Outcome operator()(const ta::MinDamage& a) const {
        return {p.total_damage_taken >= a.value,
                fmt::format("MinDamage({:.1f}): {:.1f} >= {:.1f}", a.value, p.total_damage_taken, a.value)};
    }
    // Also demands some weapon damage, so a run in which none was taken cannot pass as staying
    // under the limit. With a limit of 40, 30 passes while 0 and 41 fail. Collision damage stands
    // in the message because it helps explain why this figure is lower than the total.
    Outcome operator()(const ta::MaxDamage& a) const {
        return {weapon_damage > 0.0f && weapon_damage <= a.value,
                fmt::format("MaxDamage({:.1f}) weapon: {:.1f} <= {:.1f} (collision={:.1f})", a.value, weapon_damage,
                            a.value, shown_collision)};
    }
    Outcome operator()(const ta::TookCollisionDamage&) const {
        return {p.collision_damage_taken > 0.0f,
                fmt::format("TookCollisionDamage: {:.1f} > 0", p.collision_damage_taken)};
    }
    Outcome operator()(const ta::TookPlayerCollisionDamage&) const {
        return {p.player_collision_damage_taken > 0.0f,
                fmt::format("TookPlayerCollisionDamage: {:.1f} > 0", p.player_collision_damage_taken)};
    }
    Outcome operator()(const ta::MinPlayerCollisionDamage& a) const {
        return {p.player_collision_damage_taken >= a.value,
                fmt::format("MinPlayerCollisionDamage({:.1f}): {:.1f} >= {:.1f}", a.value,
                            p.player_collision_damage_taken, a.value)};
    }
    Outcome operator()(const ta::TookFireDamage& a) const {
        return {p.fire_damage_taken >= a.value,
                fmt::format("TookFireDamage({:.1f}): {:.1f} >= {:.1f}", a.value, p.fire_damage_taken, a.value)};
    }
    Outcome operator()(const ta::HealthAt& a) const {
        const float diff = std::abs(health - a.expected);
        return {diff <= a.tolerance, fmt::format("HealthAt: {:.1f} ~= {:.1f} (diff {:.1f} <= {:.1f})", health,
                                                 a.expected, diff, a.tolerance)};
    }
    Outcome operator()(const ta::Died&) const { return {p.deaths != 0, fmt::format("Died: {} deaths", p.deaths)}; }
    // Looks at the death count and not at the state at the end, so one counted death fails it even
    // if the player has respawned since.
    Outcome operator()(const ta::IsAlive&) const { return {p.deaths == 0, fmt::format("IsAlive: deaths={}", p.deaths)}; }
    Outcome operator()(const ta::GotKill&) const { return {p.kills != 0, fmt::format("GotKill: {} kills", p.kills)}; }
    Outcome operator()(const ta::MinTotalKills& a) const {
        return {p.kills >= a.value, fmt::format("MinTotalKills: {} >= {}", p.kills, a.value)};
    }
    Outcome operator()(const ta::GotHeadshotKill&) const {
        return {p.headshot_kills != 0, fmt::format("GotHeadshotKill: {} headshots", p.headshot_kills)};
    }
    Outcome operator()(const ta::MinAssists& a) const {
        return {p.assists >= a.value, fmt::format("MinAssists({}): {} >= {}", a.value, p.assists, a.value)};
    }
    Outcome operator()(const ta::MinFlashAssists& a) const {
        return {p.flash_assists >= a.value,
                fmt::format("MinFlashAssists({}): {} >= {}", a.value, p.flash_assists, a.value)};
    }
    // Judges the last share only; the accumulated credit is printed for comparison and does not
    // affect the result, here and in MaxAssistShare.
    Outcome operator()(const ta::MinAssistShare& a) const {
        return {last_share >= a.value, fmt::format("MinAssistShare({:.2f}): last={:.2f} (total_credit={:.2f})",
                                                   a.value, last_share, p.assist_score_credit)};
    }
    Outcome operator()(const ta::MaxAssistShare& a) const {
        return {last_share <= a.value, fmt::format("MaxAssistShare({:.2f}): last={:.2f} (total_credit={:.2f})",
                                                   a.value, last_share, p.assist_score_credit)};
    }
    Outcome operator()(const ta::RagdollSpawned&) const {
        return {!p.ragdoll_spawns.empty(), fmt::format("RagdollSpawned: {} ragdoll(s)", p.ragdoll_spawns.size())};
    }
    Outcome operator()(const ta::RagdollFlew& a) const {
        return {p.ragdoll_max_distance >= a.min_dist,
                fmt::format("RagdollFlew: max drift {:.2f}m >= {:.2f}m", p.ragdoll_max_distance, a.min_dist)};
    }

    // Rounds, match, team and economy.
    Outcome operator()(const ta::MinRoundsPlayed& a) const {
        return {p.rounds_started.size() >= a.value,
                fmt::format("MinRoundsPlayed: {} >= {}", p.rounds_started.size(), a.value)};
    }
    Outcome operator()(const ta::NoRoundStarted&) const {
        return {p.rounds_started.empty(), fmt::format("NoRoundStarted: {} round(s) started", p.rounds_started.size())};
    }
    Outcome operator()(const ta::MinRoundsWon& a) const {
        return {p.rounds_won >= a.value, fmt::format("MinRoundsWon: {} >= {}", p.rounds_won, a.value)};
    }
    Outcome operator()(const ta::RoundEndedByElimination&) const {
        // An empty optional never equals a text, so without a recorded reason the check fails and
        // the message says (none).
        return {p.last_round_end_reason == "Elimination",
                fmt::format("RoundEndedByElimination: last reason = {}", text_or(p.last_round_end_reason, "(none)"))};
    }
    Outcome operator()(const ta::RoundEndedByTimeout& a) const {
        return {p.last_round_end_reason == "Timeout" && p.last_round_end_winner == a.winner,
                fmt::format("RoundEndedByTimeout({}): last reason = {}, winner = {}", a.winner,
                            text_or(p.last_round_end_reason, "(none)"), text_or(p.last_round_end_winner, "(none)"))};
    }
    Outcome operator()(const ta::ScoreAfterRoundEnd& a) const {
        // Without a recorded score there is nothing to compare, and the check fails even for an
        // expected 0-0 instead of treating no score as zeros.
        if (!p.last_round_end_scores)
            return {false, fmt::format("ScoreAfterRoundEnd({}-{}): no RoundEnded seen", a.red, a.blue)};
        const auto [red, blue] = *p.last_round_end_scores;
        return {red == a.red && blue == a.blue,
                fmt::format("ScoreAfterRoundEnd({}-{}): got {}-{}", a.red, a.blue, red, blue)};
    }
    Outcome operator()(const ta::TeamIs& a) const {
        return {p.local_team == a.value, fmt::format("TeamIs({}): actual={}", game::player::name(a.value),
                                                     game::player::name(p.local_team))};
    }
    Outcome operator()(const ta::SidesSwapped& a) const {
        return {p.sides_swapped == a.value, fmt::format("SidesSwapped({}): actual={}", a.value, p.sides_swapped)};
    }
    Outcome operator()(const ta::MinMoney& a) const {
        return {p.money_current >= a.value, fmt::format("MinMoney: ${} >= ${}", p.money_current, a.value)};
    }
    Outcome operator()(const ta::MaxMoney& a) const {
        return {p.money_current <= a.value, fmt::format("MaxMoney: ${} <= ${}", p.money_current, a.value)};
    }
    Outcome operator()(const ta::MoneyIncreased&) const {
        return {p.money_increased, fmt::format("MoneyIncreased: {} (start ${}, current ${})", p.money_increased,
                                               p.money_start, p.money_current)};
    }
    Outcome operator()(const ta::ScreenshotsCaptured& a) const {
        return {p.screenshots_captured.size() >= a.value,
                fmt::format("ScreenshotsCaptured: {} >= {}", p.screenshots_captured.size(), a.value)};
    }

    // Weapons, shots and inventory.
    Outcome operator()(const ta::AllWeaponsSwitched& a) const {
        std::vector<std::string> seen;
        for (const auto& [name, _] : p.weapons_switched) seen.push_back(name);
        const auto missing = missing_of(a.value, seen);
        if (missing.empty()) return {true, fmt::format("AllWeaponsSwitched: {} weapons verified", a.value.size())};
        return {false, fmt::format("AllWeaponsSwitched: missing {}", listed(missing))};
    }
    // Compares the end with the start, not the shots between: 30 at the start and 30 again at the
    // end fails whatever was fired.
    Outcome operator()(const ta::AmmoConsumed&) const {
        return {p.end_ammo() < p.starting_ammo,
                fmt::format("AmmoConsumed: {} < {} (start)", p.end_ammo(), p.starting_ammo)};
    }
    Outcome operator()(const ta::AmmoCount& a) const {
        return {p.end_ammo() == a.value, fmt::format("AmmoCount: {} == {}", p.end_ammo(), a.value)};
    }
    // Needs a recorded offhand name equal to the wanted one; with none recorded the comparison is
    // false and the message says (no update). PrimaryIs works the same way.
    Outcome operator()(const ta::OffhandBecame& a) const {
        return {p.last_offhand_name == a.value, fmt::format("OffhandBecame({}): last confirmed = {}", a.value,
                                                            text_or(p.last_offhand_name, "(no update)"))};
    }
    Outcome operator()(const ta::PrimaryIs& a) const {
        return {p.last_primary_name == a.value, fmt::format("PrimaryIs({}): last confirmed = {}", a.value,
                                                            text_or(p.last_primary_name, "(no update)"))};
    }
    Outcome operator()(const ta::GroundGunSeen&) const {
        return {!p.ground_guns_appeared.empty(),
                fmt::format("GroundGunSeen: {} ground gun(s) appeared", p.ground_guns_appeared.size())};
    }
    Outcome operator()(const ta::MinGroundGunsAppeared& a) const {
        return {p.ground_guns_appeared.size() >= a.value,
                fmt::format("MinGroundGunsAppeared({}): saw {}", a.value, p.ground_guns_appeared.size())};
    }
    Outcome operator()(const ta::GroundGunsSeen& a) const {
        const auto missing = missing_of(a.value, p.ground_guns_appeared);
        if (missing.empty())
            return {true, fmt::format("GroundGunsSeen: all of {} appeared (saw {})", listed(a.value),
                                      listed(p.ground_guns_appeared))};
        return {false, fmt::format("GroundGunsSeen: missing {} (saw {})", listed(missing),
                                   listed(p.ground_guns_appeared))};
    }
    Outcome operator()(const ta::GroundGunGoneSeen&) const {
        return {p.ground_guns_gone != 0, fmt::format("GroundGunGoneSeen: {} despawn(s)", p.ground_guns_gone)};
    }
    Outcome operator()(const ta::DualFiredBothHands&) const {
        return {p.main_hand_shots != 0 && p.offhand_shots != 0,
                fmt::format("DualFiredBothHands: main={} offhand={}", p.main_hand_shots, p.offhand_shots)};
    }
    Outcome operator()(const ta::MinMainHandShots& a) const {
        return {p.main_hand_shots >= a.value, fmt::format("MinMainHandShots({}): {}", a.value, p.main_hand_shots)};
    }
    Outcome operator()(const ta::OffhandFiredWeapon& a) const {
        const auto n = std::count(p.offhand_shot_weapon_ids.begin(), p.offhand_shot_weapon_ids.end(), a.value);
        return {n > 0, fmt::format("OffhandFiredWeapon({}): {} shot(s) (all offhand ids: {})", a.value, n,
                                   listed(p.offhand_shot_weapon_ids))};
    }
    Outcome operator()(const ta::NoOffhandShots&) const {
        return {p.offhand_shots == 0, fmt::format("NoOffhandShots: {} offhand shot(s) (want 0)", p.offhand_shots)};
    }
    Outcome operator()(const ta::ReloadStarted& a) const {
        return {contains(p.reloads_started, a.value),
                fmt::format("ReloadStarted({}): observed {}", a.value, listed(p.reloads_started))};
    }
    Outcome operator()(const ta::ViewmodelRenderPathConsistent&) const {
        const auto& s = p.viewmodel_render_path_samples;
        // One sample would agree with itself, so at least two are needed before agreement means
        // anything. This also keeps front() off an empty list.
        if (s.size() < 2)
            return {false, fmt::format("ViewmodelRenderPathConsistent: need >=2 samples, got {}", s.size())};
        const std::string& base = s.front().second;
        // Equality to the first sample is enough, as it makes all samples equal to each other. The
        // keys are left out of the comparison and printed only when the samples differ.
        const bool same = std::all_of(s.begin(), s.end(), [&](const auto& e) { return e.second == base; });
        if (same) return {true, fmt::format("ViewmodelRenderPathConsistent: {} samples all {}", s.size(), base)};
        std::string all;
        for (const auto& [k, v] : s) all += fmt::format("{}{}={}", all.empty() ? "" : ", ", k, v);
        return {false, fmt::format("ViewmodelRenderPathConsistent: baseline={} samples=[{}]", base, all)};
    }

    // Grenades, fire and bomb.
    Outcome operator()(const ta::SmokeDeployedBelowY& a) const {
        // The optional is tested before it is read: no recorded height fails, and a height equal
        // to the limit passes in spite of the name.
        const auto& y = p.smoke_deployed_max_y;
        return {y && *y <= a.value, fmt::format("SmokeDeployedBelowY({:.2f}): max_y={}", a.value,
                                                y ? fmt::format("{:.2f}", *y) : std::string("none"))};
    }
    Outcome operator()(const ta::SmokesLandedSeparation& a) const {
        // The widest gap between any two smokes, in the horizontal plane: height is ignored.
        // Smokes at x,z (0,0), (3,4) and (1,1) give 5, the distance of the first pair. Starting j
        // after i visits each pair once.
        float sep = 0.0f;
        const auto& s = p.smoke_positions;
        for (std::size_t i = 0; i < s.size(); ++i)
            for (std::size_t j = i + 1; j < s.size(); ++j)
                sep = std::max(sep, std::hypot(s[i].x - s[j].x, s[i].z - s[j].z));
        // Two smokes are required explicitly, because with fewer the separation stays 0 and would
        // meet a minimum of 0.
        return {s.size() >= 2 && a.min <= sep && sep <= a.max,
                fmt::format("SmokesLandedSeparation([{:.2f}, {:.2f}]): {} smokes, max_sep={:.2f}", a.min, a.max,
                            s.size(), sep)};
    }
    Outcome operator()(const ta::FireTileSpread& a) const {
        return {p.fire_tile_y_spread >= a.min_spread, fmt::format("FireTileSpread({:.2f}): {:.2f} >= {:.2f}",
                                                                  a.min_spread, p.fire_tile_y_spread, a.min_spread)};
    }
    Outcome operator()(const ta::FireTileCount& a) const {
        return {p.fire_tile_count >= a.min_count,
                fmt::format("FireTileCount({}): {} >= {}", a.min_count, p.fire_tile_count, a.min_count)};
    }
    Outcome operator()(const ta::SiteMarkersCentered& a) const {
        std::uint32_t centred = 0;
        // A label counts when it lies within 0.05 of its zone in x and z and more than 1 above it:
        // zone (10, 0, 4) with label (10.02, 2.5, 4) counts, a label at height 1 exactly does not.
        for (const auto& [zone, label] : p.site_markers)
            if (std::abs(label.x - zone.x) < 0.05f && std::abs(label.z - zone.z) < 0.05f && label.y - zone.y > 1.0f)
                ++centred;
        return {centred >= a.min, fmt::format("SiteMarkersCentered: {} of {} markers centred+above (need {})", centred,
                                              p.site_markers.size(), a.min)};
    }

    // Sound and screen effects.
    std::size_t audible(const std::string* tier) const {
        // Counts events whose third field is true and, with a tier given, whose first field equals
        // it; a null tier takes every tier. FlybyHeard passes its own, FlybyCount and NoFlyby pass
        // null. Inaudible events never count, but they are part of the totals that FlybyHeard and
        // NoFlyby print.
        return std::count_if(p.flyby_events.begin(), p.flyby_events.end(), [&](const auto& e) {
            return std::get<2>(e) && (!tier || std::get<0>(e) == *tier);
        });
    }
    Outcome operator()(const ta::FlybyHeard& a) const {
        const std::size_t n = audible(&a.tier);
        return {n > 0, fmt::format("FlybyHeard({}): {} matching events (total seen: {})", a.tier, n,
                                   p.flyby_events.size())};
    }
    Outcome operator()(const ta::FlybyCount& a) const {
        const std::size_t n = audible(nullptr);
        return {n >= a.min, fmt::format("FlybyCount: {} audible >= {}", n, a.min)};
    }
    Outcome operator()(const ta::NoFlyby&) const {
        const std::size_t n = audible(nullptr);
        return {n == 0, fmt::format("NoFlyby: {} audible flybys (expected 0; {} total classified)", n,
                                    p.flyby_events.size())};
    }
    Outcome operator()(const ta::SurfaceImpactHeard& a) const {
        // Looked up with find because the record is const and a material may have no entry; such a
        // material counts as 0, so it fails for a minimum of 1 and passes for 0.
        const auto it = p.surface_impacts_by_material.find(a.material);
        const std::uint32_t n = it == p.surface_impacts_by_material.end() ? 0 : it->second;
        return {n >= a.min, fmt::format("SurfaceImpactHeard({}): {} >= {} (by-material counts: {})", a.material, n,
                                        a.min, listed(p.surface_impacts_by_material))};
    }
    Outcome operator()(const ta::AmbientZoneHeard& a) const {
        const auto it = p.max_ambient_gain_per_stem.find(a.stem);
        const float peak = it == p.max_ambient_gain_per_stem.end() ? 0.0f : it->second;
        return {peak >= a.min_gain,
                fmt::format("AmbientZoneHeard({}, >={:.3f}): peak={:.3f}", a.stem, a.min_gain, peak)};
    }
    Outcome operator()(const ta::LimiterEngaged& a) const {
        const float peak = p.max_limiter_reduction_db_observed;
        return {peak >= a.min_reduction_db,
                fmt::format("LimiterEngaged(>={:.2f} dB): peak={:.2f} dB", a.min_reduction_db, peak)};
    }
    Outcome operator()(const ta::TinnitusPeakAbove& a) const {
        return {p.max_tinnitus_observed >= a.value,
                fmt::format("TinnitusPeakAbove({:.2f}): peak={:.2f}", a.value, p.max_tinnitus_observed)};
    }
    // For one value this and TinnitusPeakAbove are opposites: a peak equal to it passes there and
    // fails here.
    Outcome operator()(const ta::TinnitusPeakBelow& a) const {
        return {p.max_tinnitus_observed < a.value,
                fmt::format("TinnitusPeakBelow({:.2f}): peak={:.2f}", a.value, p.max_tinnitus_observed)};
    }
    // Looks at the last observed level and not the peak, so a run that peaked at 0.8 and faded to
    // 0.1 passes for 0.2.
    Outcome operator()(const ta::TinnitusFinalBelow& a) const {
        return {p.last_tinnitus_observed < a.value,
                fmt::format("TinnitusFinalBelow({:.2f}): final={:.2f}", a.value, p.last_tinnitus_observed)};
    }

    // Remote players, prediction and frame pacing.
    std::size_t players() const { return p.remote_observations.size(); }
    Outcome operator()(const ta::RemotePlayersObserved& a) const {
        return {players() >= a.value, fmt::format("RemotePlayersObserved({}): saw {}", a.value, players())};
    }
    // A lower bound in spite of its name: the player who drifted furthest must reach the value.
    // One moving player among several that stand still is enough, and with nobody observed the
    // drift is 0.
    Outcome operator()(const ta::RemotePlayerMaxDrift& a) const {
        float drift = 0.0f;
        for (const auto& [_, o] : p.remote_observations) drift = std::max(drift, o.max_drift);
        return {drift >= a.value, fmt::format("RemotePlayerMaxDrift({:.2f}m): max observed {:.2f}m across {} players",
                                              a.value, drift, players())};
    }
    // Fastest movement between samples over all remote players, shared by the upper and the lower
    // bound below. With nobody observed it is 0, which meets a non-negative limit and misses any
    // positive minimum.
    float peak_pose_speed() const {
        float peak = 0.0f;
        for (const auto& [_, o] : p.remote_observations) peak = std::max(peak, o.max_speed_between_samples_mps);
        return peak;
    }
    Outcome operator()(const ta::MaxRemotePoseDeltaMetersPerSec& a) const {
        const float peak = peak_pose_speed();
        return {peak <= a.value, fmt::format("MaxRemotePoseDeltaMetersPerSec({:.2f}): peak {:.2f} m/s across {} players",
                                             a.value, peak, players())};
    }
    Outcome operator()(const ta::MinRemotePoseDeltaMetersPerSec& a) const {
        const float peak = peak_pose_speed();
        return {peak >= a.value, fmt::format("MinRemotePoseDeltaMetersPerSec({:.2f}): peak {:.2f} m/s across {} players",
                                             a.value, peak, players())};
    }
    Outcome operator()(const ta::MaxRemoteBodyYawWindDeg& a) const {
        float peak = 0.0f;
        PlayerId who = PlayerId::unknown();
        for (const auto& [id, o] : p.remote_observations) {
            // Wind is turning that led nowhere: the length of the yaw path less the net turn from
            // the first to the latest recorded yaw. A path of 100 degrees from 10 to 50 has a net
            // of 40 and a wind of 60, while turning straight there has none.
            float net = 0.0f;
            if (o.prev_body_yaw_deg && o.first_body_yaw_deg)
                net = std::abs(wrap_degrees(*o.prev_body_yaw_deg - *o.first_body_yaw_deg));
            const float wind = std::max(o.total_body_yaw_path_deg - net, 0.0f);
            if (wind > peak) {
                peak = wind;
                who = id;
            }
        }
        return {peak <= a.value,
                fmt::format("MaxRemoteBodyYawWindDeg({:.0f}): peak body-yaw wind {:.0f}deg (pid={}) across {} players",
                            a.value, peak, who, players())};
    }
    Outcome operator()(const ta::MaxAnimStateFlipsPerSec& a) const {
        float peak = 0.0f;
        std::uint32_t flips = 0;
        PlayerId who = PlayerId::unknown();
        for (const auto& [id, o] : p.remote_observations) {
            // The divisor is the whole run, not the time the player was in sight: 30 flips in a
            // run of 15 s are 2 a second even for someone who joined in the last second.
            const float rate = float(o.anim_state_flip_count) / run_seconds;
            if (rate > peak) {
                peak = rate;
                flips = o.anim_state_flip_count;
                who = id;
            }
        }
        return {peak <= a.value,
                fmt::format("MaxAnimStateFlipsPerSec({:.2f}): peak {:.2f}/s ({} flips over {:.2f}s) on pid={} across {} "
                            "players",
                            a.value, peak, flips, run_seconds, who, players())};
    }
    Outcome operator()(const ta::ObservedRemoteReloading&) const {
        const auto n = std::count_if(p.remote_observations.begin(), p.remote_observations.end(),
                                     [](const auto& e) { return e.second.observed_reloading; });
        return {n > 0, fmt::format("ObservedRemoteReloading: {} players, {} of which showed Reloading", players(), n)};
    }
    Outcome operator()(const ta::PoseMatrixCovered& a) const;
    Outcome operator()(const ta::NoReconcileSnaps&) const {
        return {p.final_reconcile_snap_count == 0,
                fmt::format("NoReconcileSnaps: {} snap events", p.final_reconcile_snap_count)};
    }
    Outcome operator()(const ta::MinReconcileSnaps& a) const {
        return {p.final_reconcile_snap_count >= a.value,
                fmt::format("MinReconcileSnaps({}): {} snap events", a.value, p.final_reconcile_snap_count)};
    }
    Outcome operator()(const ta::MaxReconcileSnaps& a) const {
        return {p.final_reconcile_snap_count <= a.value,
                fmt::format("MaxReconcileSnaps({}): {} snap events", a.value, p.final_reconcile_snap_count)};
    }
    Outcome operator()(const ta::MaxReconcileCorrectionMeters& a) const {
        return {p.max_reconcile_correction_m <= a.value,
                fmt::format("MaxReconcileCorrectionMeters({:.2f}): worst snap = {:.3f}m", a.value,
                            p.max_reconcile_correction_m)};
    }
    Outcome operator()(const ta::MaxFrameTimeSpike& a) const;
    Outcome operator()(const ta::MinFrameTimeSamples& a) const {
        if (g_frame_times_simulated.load())
            return {false, fmt::format("MinFrameTimeSamples: frame times simulated ({} samples)", p.frame_times.size())};
        return {p.frame_times.size() >= a.value,
                fmt::format("MinFrameTimeSamples: {} >= {}", p.frame_times.size(), a.value)};
    }
    Outcome operator()(const ta::MinRemoteJoins& a) const {
        return {p.remote_joins >= a.value, fmt::format("MinRemoteJoins({}): saw {}", a.value, p.remote_joins)};
    }
    Outcome operator()(const ta::MinRemoteLeaves& a) const {
        return {p.remote_leaves >= a.value, fmt::format("MinRemoteLeaves({}): saw {}", a.value, p.remote_leaves)};
    }
    Outcome operator()(const ta::SawBanAnnounceReason& a) const {
        const auto& r = p.ban_announce_reasons;
        return {std::find(r.begin(), r.end(), a.value) != r.end(),
                fmt::format("SawBanAnnounceReason({}): received {}", game::protocol::messages::name(a.value),
                            listed(r))};
    }
    Outcome operator()(const ta::KickTallyWithdrawn&) const {
        // Both halves are needed: empty tallies alone would also describe a run in which nobody
        // voted, and the flag alone a vote still open.
        return {p.kick_tally_ever_nonzero && p.kick_tally_halves_by_target.empty(),
                fmt::format("KickTallyWithdrawn: ever_nonzero={} open_tallies={}", p.kick_tally_ever_nonzero,
                            listed(p.kick_tally_halves_by_target))};
    }
};

// Works in three steps: choose one remote player's series, find the yaw that player faces at rest,
// then compare every sample with each expected pose relative to that yaw. Expected yaws are
// offsets, so a scenario need not know which way the player faced at the start. The result needs
// every expected pose to pass; a run without a baseline fails before any pose line is printed.
Outcome Evaluator::operator()(const ta::PoseMatrixCovered& a) const {
    // The remote player with the most samples; the first of a tie.
    const std::vector<test_input::PoseSample>* best = nullptr;
    for (const auto& [_, series] : p.remote_pose_series)
        if (!best || series.size() > best->size()) best = &series;
    // Static so that the reference below has something to refer to when nobody was sampled; the
    // empty series then ends at the missing baseline.
    static const std::vector<test_input::PoseSample> none;
    const auto& s = best ? *best : none;
    const std::size_t n = s.size();

    std::optional<float> baseline;
    std::vector<float> run;
    for (const auto& x : s) {
        // Only standing, idle samples with a pitch inside 0.35 either way may set the baseline. A
        // single sample that is not settled discards the run, so the ten must follow one another.
        const bool settled =
            !x.is_crouching && std::abs(x.aim_pitch) < 0.35f && x.anim_state == game::character::AnimationState::Idle;
        if (!settled) {
            run.clear();
            continue;
        }
        // Each sample is held against the first of its run, not the one before, so a slow turn
        // cannot creep through: from 40, samples up to 45 stay, and 46 clears the run and starts
        // the next one.
        if (!run.empty() && std::abs(wrap_degrees(x.body_yaw_deg - run.front())) > 5.0f) run.clear();
        run.push_back(x.body_yaw_deg);
        if (run.size() == 10) {
            float sum = 0.0f;
            for (float y : run) sum += y;
            baseline = sum / 10.0f;
            // The first steady stretch decides and later ones are not looked at, so the player has
            // to stand still facing the reference direction before moving on to other poses.
            break;
        }
    }
    if (!baseline)
        return {false, fmt::format("PoseMatrixCovered: no settled baseline facing found in {} samples (walker never "
                                   "rendered a stable standing/level/idle pose)",
                                   n)};

    std::vector<std::string> lines;
    std::size_t correct = 0;
    for (const test_input::ExpectedPose& want : a.value) {
        std::vector<std::size_t> matching;
        // run_len and longest follow unbroken matches for the report only; held, the number of all
        // matches, decides.
        std::size_t run_len = 0, longest = 0;
        std::optional<float> lo, hi;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& x = s[i];
            const float off = wrap_degrees(x.body_yaw_deg - *baseline);
            const bool stance = x.is_crouching == want.crouch && test_input::pitch_bucket(x.aim_pitch) == want.pitch;
            // The yaw range is kept for every sample of the right stance, whatever its yaw. When
            // no sample matches, it helps tell whether the facing was off or the stance was never
            // seen.
            if (stance) {
                lo = std::min(lo.value_or(off), off);
                hi = std::max(hi.value_or(off), off);
            }
            // The difference is wrapped again so that offsets on both sides of the half turn
            // compare as near: an offset of -175 against an expected 180 is 5 away, not 355.
            if (stance && std::abs(wrap_degrees(off - want.yaw_off_deg)) <= want.yaw_tol_deg) {
                matching.push_back(i);
                longest = std::max(longest, ++run_len);
            } else {
                run_len = 0;
            }
        }
        const std::string expect = fmt::format("expect(crouch={} pitch={} yaw_off={:+.0f}±{:.0f})", want.crouch,
                                               test_input::name(want.pitch), want.yaw_off_deg, want.yaw_tol_deg);
        const std::size_t held = matching.size();
        if (held >= POSE_HELD_SAMPLES) ++correct;
        if (held == 0) {
            // Recounts the samples of the right stance, whatever their yaw; with 0 of them the
            // printed range is only the 0 default.
            std::size_t k = 0;
            for (const auto& x : s)
                k += x.is_crouching == want.crouch && test_input::pitch_bucket(x.aim_pitch) == want.pitch;
            lines.push_back(fmt::format("[POSE_CHECK] FAIL {}: {} observed(NO MATCHING SAMPLE; stance-matching body_off "
                                        "range [{:+.0f},{:+.0f}] over {} samples)",
                                        want.label, expect, lo.value_or(0.0f), hi.value_or(0.0f), k));
            continue;
        }
        // The sample shown is the middle one of the matches, index 12 of 25, away from the edges
        // where the pose was being entered or left.
        const auto& mid = s[matching[held / 2]];
        lines.push_back(fmt::format(
            "[POSE_CHECK] {} {}: {} observed(crouch={} pitch={}({:+.2f}) body_off={:+.1f} state={}) held={} run={} "
            "t={:.2f}s tick={}",
            held >= POSE_HELD_SAMPLES ? "PASS" : "FAIL", want.label, expect, mid.is_crouching,
            test_input::name(test_input::pitch_bucket(mid.aim_pitch)), mid.aim_pitch,
            wrap_degrees(mid.body_yaw_deg - *baseline), game::character::to_string(mid.anim_state), held, longest,
            float(mid.tick) / 192.0f, mid.tick));
    }
    for (const auto& line : lines) print_line(line);
    // An empty list of expected poses passes once a baseline exists, since 0 of 0 are correct.
    return {correct == a.value.size(),
            fmt::format("PoseMatrixCovered: {}/{} poses rendered correctly (baseline_facing={:+.1f}deg, {} samples)",
                        correct, a.value.size(), *baseline, n)};
}

// Compares the slow tail of the frame times with their median, so the limit is a ratio and not a
// time tied to one machine's speed. The order matters: the warm-up is cut while the samples are in
// time order, and only then are they sorted for the percentiles.
Outcome Evaluator::operator()(const ta::MaxFrameTimeSpike& a) const {
    if (g_frame_times_simulated.load())
        return {false, fmt::format("MaxFrameTimeSpike: frame times simulated ({} samples)", p.frame_times.size())};
    const auto& all = p.frame_times;
    std::size_t first = 0;
    double sum = 0.0;
    bool reached = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The frame that brings the sum to 3 s is the first one kept: with frames of 0.5 s the
        // sixth, index 5, reaches it and five are dropped.
        sum += all[i];
        if (sum >= FRAME_WARM_UP_S) {
            first = i;
            reached = true;
            break;
        }
    }
    // If the sum never reached the warm-up, nothing is cut. Sorting works on this copy, so the
    // recorded order stays as it was.
    std::vector<float> kept(all.begin() + std::ptrdiff_t(reached ? first : 0), all.end());
    const std::size_t n = kept.size();
    if (n < MIN_FRAME_SAMPLES) return {false, fmt::format("MaxFrameTimeSpike: not enough samples ({})", n)};
    std::sort(kept.begin(), kept.end());
    // The index is floor(q * n), held to the last one. Of 1500 frames p99.9 is index 1498, so one
    // slower frame is passed over; of 500 it is index 499, the slowest frame itself, so in a short
    // run one hitch decides.
    const auto at = [&](double q) { return kept[std::min(std::size_t(std::floor(q * double(n))), n - 1)]; };
    const double p50 = kept[n / 2];
    const double p999 = at(0.999);
    const double worst = kept.back();
    double total = 0.0;
    for (float x : kept) total += x;
    const double avg = total / double(n);
    // Written as a negation so that a NaN median fails too; it also keeps a zero out of the
    // division below.
    if (!(p50 > 0.0))
        return {false, fmt::format("MaxFrameTimeSpike: frame times not measurable (p50={:.3f}ms, {} samples)",
                                   p50 * 1000.0, n)};
    const double ratio = p999 / p50;
    const bool pass = ratio <= double(a.value);
    if (!pass)
        print_line(fmt::format("[TEST] Frame time percentiles: p50={:.3f}ms p90={:.3f}ms p99={:.3f}ms p99.9={:.3f}ms "
                               "max={:.3f}ms",
                               p50 * 1000.0, double(at(0.9)) * 1000.0, double(at(0.99)) * 1000.0, p999 * 1000.0,
                               worst * 1000.0));
    return {pass, fmt::format("MaxFrameTimeSpike({:.1f}x): p99.9={:.3f}ms p50={:.3f}ms ratio={:.1f}x avg={:.3f}ms "
                              "worst={:.3f}ms ({} samples)",
                              a.value, p999 * 1000.0, p50 * 1000.0, ratio, avg * 1000.0, worst * 1000.0, n)};
}

}  // namespace

void test_input::set_frame_times_simulated(bool simulated) { g_frame_times_simulated.store(simulated); }

// Each check sees the same unchanged record, so the order only decides which failure is reported
// and how many lines are printed. A scenario without assertions passes; no scenario at all fails.
TestVerdict TestInputPlayer::check_assertions() const {
    if (!scenario) return test_verdict::Failed{"No scenario loaded"};
    print_line("");
    print_line(fmt::format("[TEST] Checking {} assertions...", scenario->assertions.size()));
    const Evaluator evaluate(*this);
    for (const TestAssertion& a : scenario->assertions) {
        Outcome o = std::visit(evaluate, a);
        if (!o.pass) {
            // Printed before the return below, because the move there leaves the message in an
            // unspecified state.
            print_line("[ASSERT:FAIL] " + o.message);
            return test_verdict::Failed{std::move(o.message)};
        }
        print_line("[ASSERT:PASS] " + o.message);
    }
    print_line("[RESULT] PASS");
    return test_verdict::Passed{};
}

}  // namespace client
