// What deaths, grenade throws and round ends leave in the open match record:
// a death is judged at once with the positions, views and flashes of that
// moment; a round end folds every player's round into its match counters.
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/log/fatal.hpp"
#include "game/weapon/weapon_def.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::weapon::WeaponType;

// Longest gap in ticks for a kill to count as a trade, or as a bait kill after a teammate's death
// nearby. The limit is inclusive: 960 counts, 961 does not.
constexpr std::uint64_t TRADE_WINDOW_TICKS = 960;
constexpr std::uint64_t FLICK_SPAN_TICKS = 19;
constexpr float FLICK_DEGREES_PER_RADIAN = 57.29578f;
constexpr float BIG_FLICK_DEGREES = 40.0f;
// Slower kills are left out of the time-to-kill average, not capped to this value.
constexpr double MAX_TTK_MS = 3000.0;
constexpr float SMOKE_RADIUS = 4.5f;
// Fractions of the sight line. On a 20 m line, a cloud whose nearest point falls within 1 m of
// either end is ignored.
constexpr float SMOKE_SPAN_MIN = 0.05f;
constexpr float SMOKE_SPAN_MAX = 0.95f;
constexpr float NEAR_DEATH_METRES = 10.0f;
// Floor for both sides of the price ratio in note_enemy_kill; being above zero, it also keeps the
// division defined.
constexpr std::uint32_t MIN_HELD_PRICE = 200;
constexpr float BLIND_INTENSITY = 0.3f;

// Gives 0 when then lies after now, where the unsigned subtraction would wrap to a huge gap.
std::uint64_t ticks_since(std::uint64_t then, std::uint64_t now) { return now > then ? now - then : 0; }

// Brings an angle difference into the range from minus pi to pi, so a small turn across the seam
// stays small. From 3.1 to -3.1 the raw difference is -6.2, which becomes about 0.08.
float wrapped_angle(float radians) {
    constexpr float PI = std::numbers::pi_v<float>;
    while (radians > PI) radians -= 2.0f * PI;
    while (radians < -PI) radians += 2.0f * PI;
    return radians;
}

// Degrees the view turned over the last FLICK_SPAN_TICKS before the newest
// sample, or none without a sample that old.
std::optional<float> flick_degrees(const std::deque<aim_telemetry::PoseSample>& history) {
    if (history.empty()) return std::nullopt;
    const aim_telemetry::PoseSample& newest = history.back();
    // Walks from newest to oldest and uses the first sample old enough, which is the one closest
    // to the wanted span. With a sample every tick and the newest at 100, that is tick 81.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (ticks_since(it->tick, newest.tick) < FLICK_SPAN_TICKS) continue;
        const float d_yaw = wrapped_angle(newest.yaw - it->yaw);
        const float d_pitch = newest.pitch - it->pitch;
        // The same yaw moves the view less the steeper it looks up or down, so yaw is scaled by
        // the cosine of the older pitch. At a pitch of 60 degrees, a 60 degree yaw counts as 30.
        const float across = d_yaw * std::cos(it->pitch);
        return std::sqrt(d_pitch * d_pitch + across * across) * FLICK_DEGREES_PER_RADIAN;
    }
    return std::nullopt;
}

// Whether the segment from a to b passes through a cloud standing at `now`,
// between its two ends.
bool crosses_smoke(const std::vector<SmokeCloud>& clouds, glm::vec3 a, glm::vec3 b, std::uint64_t now) {
    const glm::vec3 ab = b - a;
    const float length_sq = glm::dot(ab, ab);
    // Ends less than 1 m apart never count as crossing smoke, which also keeps the division below
    // away from zero.
    if (length_sq < 1.0f) return false;
    for (const SmokeCloud& cloud : clouds) {
        // A cloud is still standing on its until_tick itself.
        if (cloud.until_tick < now) continue;
        // The point of the segment nearest the cloud's centre, as a fraction of the way from a to
        // b. Clamping keeps it on the segment when the cloud lies beyond an end.
        const float t = std::clamp(glm::dot(cloud.center - a, ab) / length_sq, 0.0f, 1.0f);
        if (!(t > SMOKE_SPAN_MIN && t < SMOKE_SPAN_MAX)) continue;
        if (glm::distance(cloud.center, a + t * ab) < SMOKE_RADIUS) return true;
    }
    return false;
}

// Returns a reference so the caller can increment the chosen counter. Sizes above 5 share the last
// one. So would 0, which is why both uses in fold_round check the size first.
std::uint32_t& by_size(std::uint32_t n, std::uint32_t& one, std::uint32_t& two, std::uint32_t& three,
                       std::uint32_t& four, std::uint32_t& five) {
    switch (std::min(n, 5u)) {
        case 1: return one;
        case 2: return two;
        case 3: return three;
        case 4: return four;
        default: return five;
    }
}

template <class Map>
void add_weapon_map(Map& into, const Map& from) {
    // A weapon not yet in the match map starts from zero and then takes the round's value.
    for (const auto& [weapon, value] : from) into[weapon] += value;
}

}  // namespace

// Lowers the standing height by the crouch drop in proportion to crouch_progress, then by the
// offset below the top. Returns none for a player missing from server_players, and callers then
// skip the statistics that need a position.
std::optional<glm::vec3> GameServer::eye_point_of(PlayerId player) const {
    const auto found = server_players.find(player);
    if (found == server_players.end()) return std::nullopt;
    const game::PlayerState& s = found->second.state;
    return glm::vec3(s.position.x, s.position.y + EYE_HEIGHT - EYE_CROUCH_DROP * s.crouch_progress - EYE_BELOW_TOP,
                     s.position.z);
}

// The victim must already be marked dead, because the clutch check at the end counts living
// players. Opening and clutch credit need the Playing phase, while enemy kills are recorded in any
// phase as long as a match is open.
void GameServer::stats_note_death(PlayerId victim, std::optional<PlayerId> killer, const msg::KillType& kill_type,
                                  std::uint8_t weapon_id) {
    stats_maybe_open_match();
    StatsRecorder& r = stats_recorder;
    if (!r.match_open) return;
    const std::uint64_t now = game_state.tick;
    const auto* v = game_state.get_player(victim);
    const auto* k = killer ? game_state.get_player(*killer) : nullptr;
    // Suicides, team kills and deaths without a known killer fail this test and earn no kill
    // statistics.
    const bool enemy_kill = k && v && *killer != victim && k->team != v->team;
    const bool playing = match.phase == RoundState::Playing;

    if (playing && !r.opening_done) {
        // Set by the round's first death of any kind. If that was a suicide, the victim still gets
        // first_death and no later kill in the round counts as the opening one.
        r.opening_done = true;
        if (RoundAccum* round = stats_round_accum_of(victim)) round->first_death = true;
        if (enemy_kill)
            if (RoundAccum* round = stats_round_accum_of(*killer)) round->opening_kill = true;
    }

    if (enemy_kill) note_enemy_kill(victim, *killer, k->team, v->team, kill_type, weapon_id, now);

    if (playing) note_clutch_situations();
}

// Expects killer and victim to be on different teams, as stats_note_death has checked. Either
// accumulator may be null, so each section tests the one it writes to.
void GameServer::note_enemy_kill(PlayerId victim, PlayerId killer, Team killer_team, Team victim_team,
                                 const msg::KillType& kill_type, std::uint8_t weapon_id, std::uint64_t now) {
    StatsRecorder& r = stats_recorder;
    RoundAccum* round = stats_round_accum_of(killer);
    AimAccum* aim = stats_aim_accum_of(killer);

    // Only kills of the Weapon type reach the per-weapon counters; other kill types skip this
    // block.
    if (const auto* weapon = std::get_if<msg::KillType::Weapon>(&kill_type); weapon && round) {
        if (weapon->headshot) {
            round->headshots += 1;
            round->weapon_headshots[weapon_id] += 1;
        }
        round->weapon_kills[weapon_id] += 1;
    }

    if (aim) {
        // The key is ordered, so this finds the killer's damage to the victim and not the reverse.
        // A kill in the tick of the first damage adds a sample of 0 ms.
        if (const auto e = r.engagements.find({killer, victim}); e != r.engagements.end() && e->second.damaged) {
            const double ms = static_cast<double>(ticks_since(e->second.first_damage_tick, now)) / TICKS_PER_SECOND * 1000.0;
            if (ms <= MAX_TTK_MS) {
                aim->ttk_ms_sum += ms;
                aim->ttk_samples += 1;
            }
        }
        if (const auto history = r.pose_history.find(killer); history != r.pose_history.end()) {
            if (const auto flick = flick_degrees(history->second)) {
                aim->flick_deg_sum += static_cast<double>(*flick);
                // Sum, sum of squares and count are enough for a mean and a spread without keeping
                // samples. Flicks of 10 and 30 degrees give 40, 1000 and 2: a mean of 20 and a
                // variance of 500 - 400 = 100.
                aim->flick_deg_sumsq += static_cast<double>(*flick) * static_cast<double>(*flick);
                aim->flick_samples += 1;
                if (*flick >= BIG_FLICK_DEGREES) aim->big_flick_kills += 1;
            }
        }
    }

    const std::optional<glm::vec3> killer_eye = eye_point_of(killer);
    const std::optional<glm::vec3> victim_eye = eye_point_of(victim);
    if (aim && killer_eye && victim_eye && crosses_smoke(r.smoke_clouds, *killer_eye, *victim_eye, now))
        aim->kills_through_smoke += 1;

    if (aim && is_blinded(killer)) aim->kills_while_blind += 1;
    if (is_blinded(victim))
        if (AimAccum* victim_aim = stats_aim_accum_of(victim)) victim_aim->deaths_while_blind += 1;

    if (round) {
        // Kills of better-armed opponents weigh more, within 0.5 to 1.5. Equal prices give 1. A
        // 200 weapon beating a 3000 one gives 15, cut to 1.5, and the reverse gives about 0.07,
        // raised to 0.5.
        const float weight = static_cast<float>(held_weapon_price(victim)) /
                             static_cast<float>(held_weapon_price(killer));
        round->weighted_kills += std::clamp(weight, 0.5f, 1.5f);
    }

    bool traded_someone = false;
    // Looks for kills the present victim made on the killer's team within the window. Several
    // teammates can be marked as traded by one kill, yet it adds only one trade kill below.
    for (const RecentKill& earlier : r.recent_kills) {
        if (earlier.killer != victim || earlier.victim_team != killer_team) continue;
        if (ticks_since(earlier.tick, now) > TRADE_WINDOW_TICKS) continue;
        traded_someone = true;
        if (RoundAccum* avenged = stats_round_accum_of(earlier.victim)) avenged->traded = true;
    }
    if (round) {
        if (traded_someone) {
            round->trade_kills += 1;
        } else if (round->near_death_tick && ticks_since(*round->near_death_tick, now) <= TRADE_WINDOW_TICKS) {
            round->bait_kills += 1;
        }
    }

    // Distance to the nearest living teammate. When none is left no sample is taken, so last
    // survivors do not distort the average.
    if (aim && killer_eye) {
        std::optional<float> nearest;
        for (const auto& [id, p] : game_state.players) {
            if (id == killer || p.team != killer_team || !p.is_alive) continue;
            if (const auto eye = eye_point_of(id)) {
                const float d = glm::distance(*killer_eye, *eye);
                if (!nearest || d < *nearest) nearest = d;
            }
        }
        if (nearest) {
            aim->kill_isolation_sum += static_cast<double>(*nearest);
            aim->kill_isolation_kills += 1;
        }
    }

    if (victim_eye) {
        for (const auto& [id, p] : game_state.players) {
            if (id == victim || p.team != victim_team || !p.is_alive) continue;
            const auto eye = eye_point_of(id);
            if (!eye || glm::distance(*eye, *victim_eye) > NEAR_DEATH_METRES) continue;
            // Stamps the victim's living teammates within 10 m. If one of them gets a kill within
            // the trade window that is not a trade, the check above counts it as a bait kill. A
            // later death nearby moves the stamp forward.
            if (RoundAccum* near = stats_round_accum_of(id)) near->near_death_tick = now;
        }
    }

    // Kept for later deaths: if this killer dies within the window to the victim's team, the entry
    // makes that kill a trade.
    r.recent_kills.push_back(RecentKill{killer, victim, victim_team, now});
}

// Runs after each death in the Playing phase and finds a team down to one living player with
// opponents still alive.
void GameServer::note_clutch_situations() {
    std::uint32_t red_alive = 0;
    std::uint32_t blue_alive = 0;
    std::optional<PlayerId> last_red;
    std::optional<PlayerId> last_blue;
    for (const auto& [id, p] : game_state.players) {
        if (!p.is_alive) continue;
        if (p.team == Team::Red) {
            ++red_alive;
            last_red = id;
        } else if (p.team == Team::Blue) {
            ++blue_alive;
            last_blue = id;
        }
    }
    const auto enter = [&](PlayerId lone, std::uint32_t opponents) {
        RoundAccum* round = stats_round_accum_of(lone);
        // Only the first size is kept, with 0 meaning no clutch yet. A player left in a 1v3 who
        // brings it down to 1v1 keeps 3, while the last opponent enters with 1.
        if (round && round->clutch_vs == 0) round->clutch_vs = opponents;
    };
    // A count of 1 guarantees that the matching id is set. In a 1v1 both players enter.
    if (red_alive == 1 && blue_alive >= 1) enter(*last_red, blue_alive);
    if (blue_alive == 1 && red_alive >= 1) enter(*last_blue, red_alive);
}

// A flash counts only while time remains on it and its intensity is at least 0.3, so a faint flash
// does not count as blindness.
bool GameServer::is_blinded(PlayerId player) const {
    const auto flash = combat.flashes.find(player);
    return flash != combat.flashes.end() && flash->second.remaining > 0.0f &&
           flash->second.intensity >= BLIND_INTENSITY;
}

std::uint32_t GameServer::held_weapon_price(PlayerId player) const {
    const auto found = server_players.find(player);
    if (found == server_players.end()) return MIN_HELD_PRICE;
    return std::max(found->second.inventory.current_weapon().def().price, MIN_HELD_PRICE);
}

void GameServer::stats_note_utility_thrown(PlayerId player, std::uint8_t grenade_type) {
    const auto kind = static_cast<WeaponType>(grenade_type);
    // The counter is picked before the player is looked up, so a type that is not one of the four
    // grenades stops the server even if the player has no accumulator.
    std::uint32_t AimAccum::*counter = nullptr;
    switch (kind) {
        case WeaponType::Flashbang: counter = &AimAccum::flashes_thrown; break;
        case WeaponType::Smoke: counter = &AimAccum::smokes_thrown; break;
        case WeaponType::Molotov: counter = &AimAccum::molotovs_thrown; break;
        case WeaponType::HE: counter = &AimAccum::hes_thrown; break;
        default:
            quarn::stop(fmt::format(
                "internal error: entered unreachable code: stats_note_utility_thrown with non-utility {}",
                game::weapon::debug_name(kind)));
    }
    if (AimAccum* aim = stats_aim_accum_of(player)) aim->*counter += 1;
}

// Folds each connected, non-spectating player's round into the match and then clears the state
// shared by the round. Accumulators are found by client_id, whereas input_watch is keyed by player
// id.
void GameServer::stats_on_round_end(std::optional<Team> winner) {
    stats_maybe_open_match();
    StatsRecorder& r = stats_recorder;
    if (!r.match_open) return;
    for (const auto& [id, p] : game_state.players) {
        const auto client = clients.find(id);
        if (client == clients.end() || p.team == Team::Spectator) continue;
        const auto found = r.accums.find(client->second.client_id);
        if (found == r.accums.end()) continue;
        MatchAccum& accum = found->second;
        fold_round(accum, p, winner);
        if (const auto watch = r.input_watch.find(id); watch != r.input_watch.end()) {
            AimAccum& aim = accum.aim;
            aim.strafe_flips += watch->second.strafe_flips;
            aim.perfect_strafe_flips += watch->second.perfect_strafe_flips;
            aim.bhop_jumps += watch->second.bhop_jumps;
            aim.perfect_bhop_jumps += watch->second.perfect_bhop_jumps;
            aim.yaw_move_frames += watch->second.yaw_move_frames;
            aim.yaw_repeat_frames += watch->second.yaw_repeat_frames;
            // Erased once added, so these counts cannot be added again at the next round end.
            r.input_watch.erase(watch);
        }
    }
    // Trades, engagements, view history and smoke must not carry over, or the next round's kills
    // would be judged against this round's events.
    r.opening_done = false;
    r.recent_kills.clear();
    r.engagements.clear();
    r.pose_history.clear();
    r.spray.clear();
    r.smoke_clouds.clear();
}

// The player's kills, deaths and assists are running totals, so the round's share is their rise
// since the last fold. The other figures come from the round accumulator.
void GameServer::fold_round(MatchAccum& accum, const msg::NetworkPlayer& p, std::optional<Team> winner) {
    game::stats::PlayerMatchStats& m = accum.stats;
    RoundAccum& round = accum.round;
    // A total that has dropped gives 0 instead of wrapping. Seen 7 and now 9 gives 2; seen 7 and
    // now 0 gives 0, and counting resumes from 0 because the seen value is updated below.
    const auto delta = [](std::uint32_t now, std::uint32_t seen) { return now > seen ? now - seen : 0u; };
    const std::uint32_t kills = delta(p.kills, m.seen_kills);
    const std::uint32_t deaths = delta(p.deaths, m.seen_deaths);
    const std::uint32_t assists = delta(p.assists, m.seen_assists);
    const std::uint32_t flash_assists = delta(p.flash_assists, m.seen_flash_assists);
    // A round without a winner is won by nobody, so no clutch is won either.
    const bool won = winner && p.team == *winner;
    const bool clutch_won = round.clutch_vs > 0 && won;

    m.rounds_played += 1;
    if (won) m.rounds_won += 1;
    m.kills += kills;
    m.deaths += deaths;
    m.assists += assists;
    m.headshots += round.headshots;
    m.damage_dealt += round.damage;
    m.trade_kills += round.trade_kills;
    if (round.traded) m.trade_deaths += 1;
    m.bait_kills += round.bait_kills;
    m.weighted_kills += round.weighted_kills;
    add_weapon_map(m.weapon_shots, round.weapon_fired);
    add_weapon_map(m.weapon_hits, round.weapon_hits);
    add_weapon_map(m.weapon_kills, round.weapon_kills);
    add_weapon_map(m.weapon_damage, round.weapon_damage);
    add_weapon_map(m.weapon_headshots, round.weapon_headshots);
    if (round.first_death) m.first_deaths += 1;
    if (round.clutch_vs > 0) {
        m.clutch_attempts += 1;
        // A won 1v3 adds one to both clutch_1v3_att here and clutch_1v3_won below.
        by_size(round.clutch_vs, m.clutch_1v1_att, m.clutch_1v2_att, m.clutch_1v3_att, m.clutch_1v4_att,
                m.clutch_1v5_att) += 1;
        if (clutch_won) {
            m.clutch_wins += 1;
            by_size(round.clutch_vs, m.clutch_1v1_won, m.clutch_1v2_won, m.clutch_1v3_won, m.clutch_1v4_won,
                    m.clutch_1v5_won) += 1;
        }
    }
    if (round.planted) m.plants += 1;
    if (round.defused) m.defuses += 1;
    m.utility_damage += round.utility_damage;
    m.flash_assists += flash_assists;
    // Adds at most one per round, however many conditions hold. Being alive counts only together
    // with a round win.
    if (kills > 0 || assists > 0 || round.traded || (p.is_alive && won)) m.kast_rounds += 1;
    // The size-one slot is filled with multi_2k only because by_size needs five counters; the test
    // for two kills keeps it unused. Six kills count as multi_5k.
    if (kills >= 2) by_size(kills, m.multi_2k, m.multi_2k, m.multi_3k, m.multi_4k, m.multi_5k) += 1;
    if (round.opening_kill) m.opening_kills += 1;

    // Updated only after the differences are taken, so the next round starts from these totals.
    m.seen_kills = p.kills;
    m.seen_deaths = p.deaths;
    m.seen_assists = p.assists;
    m.seen_flash_assists = p.flash_assists;
    // Comes last because everything above reads the round; it is a reference, so this empties the
    // player's stored accumulator.
    round = RoundAccum{};
}

}  // namespace server
