/*
 * Turns career cards into one play-style role per player. role_metrics flattens a card into a
 * fixed array of floats, z_scores rescales one slot of that array across the eligible players, and
 * assign_roles mixes the rescaled slots into eight role scores and picks the highest. The steps
 * are tied together by slot number alone, so the order of values in role_metrics and the indices
 * in assign_roles have to change together.
 */
#include "game/roles.hpp"

#include <cmath>
#include <limits>

namespace game::roles {
namespace {

struct RoleText {
    std::string_view name;
    std::string_view description;
};

// Indexed by the numeric value of Role, so the rows must keep the order of the enum.
constexpr std::array<RoleText, 9> TEXTS = {{
    {"Entry", "First into fights, trades their life for opening kills"},
    {"Sniper", "Wins rounds on the sniper with patient angles and one-shot picks"},
    {"Marksman", "Cleanest aim here with tight placement, headshots, accuracy"},
    {"Support", "Sets up teammates with utility damage and flashes"},
    {"Anchor", "Holds with the team; when they die, a teammate avenges them"},
    {"Clutcher", "Often wins the last-alive rounds they land in"},
    {"Trader", "Trades by killing whoever just killed a teammate"},
    {"Lurker", "Frags solo, far from the nearest teammate"},
    {"All-round", "No single stat stands out from the other players"},
}};

// A score must reach this to beat "All-round".
constexpr float STAND_OUT = 0.5f;

}  // namespace

std::string_view display_name(Role role) { return TEXTS[static_cast<std::size_t>(role)].name; }
std::string_view description(Role role) { return TEXTS[static_cast<std::size_t>(role)].description; }

RoleMetrics role_metrics(const protocol::messages::CareerCard& c) {
    // At least 1, so a card without matches does not divide by zero.
    const float m = static_cast<float>(std::max<std::uint32_t>(c.matches, 1));
    const auto f = [](std::uint64_t v) { return static_cast<float>(v); };
    RoleMetrics out;
    // Slots count from 0 in this order. preaim_deg is negated so that a smaller value ranks
    // higher, and the opening sum is widened to 64 bits before adding so it cannot wrap.
    out.values = {
        f(c.opening_kills) / m,
        f(std::uint64_t{c.opening_kills} + c.opening_deaths) / m,
        c.adr,
        c.kast,
        -c.preaim_deg,
        c.hs_pct,
        c.head_acc,
        c.accuracy,
        c.sniper_share,
        c.utility_damage_pr,
        c.flash_assists_pr,
        c.trade_kills_pr,
        c.trade_deaths_pr,
        c.clutch_attempts == 0 ? 0.0f : f(c.clutch_wins) / f(c.clutch_attempts),
        f(c.clutch_attempts) / m,
        c.kill_isolation,
    };
    out.eligible = c.matches >= MIN_MATCHES;
    return out;
}

std::vector<float> z_scores(std::span<const RoleMetrics> metrics, std::span<const std::size_t> eligible,
                            std::size_t slot) {
    // Indexed by position in metrics, not in eligible, so ineligible players simply keep their 0.
    std::vector<float> z(metrics.size(), 0.0f);
    if (eligible.size() < 2) return z;
    const float count = static_cast<float>(eligible.size());
    float sum = 0.0f;
    for (std::size_t i : eligible) sum += metrics[i].values[slot];
    const float mean = sum / count;
    float squares = 0.0f;
    for (std::size_t i : eligible) {
        const float d = metrics[i].values[slot] - mean;
        squares += d * d;
    }
    // For the values 1 and 3 the mean is 2, the squares add up to 2 and the deviation is 1, giving
    // -1 and +1.
    const float deviation = std::sqrt(squares / count);
    if (deviation <= std::numeric_limits<float>::epsilon()) return z;
    for (std::size_t i : eligible) z[i] = (metrics[i].values[slot] - mean) / deviation;
    return z;
}

std::unordered_map<PlayerId, Role> assign_roles(
    std::span<const std::pair<PlayerId, protocol::messages::CareerCard>> players) {
    std::vector<RoleMetrics> metrics;
    metrics.reserve(players.size());
    std::vector<std::size_t> eligible;
    for (std::size_t i = 0; i < players.size(); ++i) {
        metrics.push_back(role_metrics(players[i].second));
        if (metrics.back().eligible) eligible.push_back(i);
    }
    std::array<std::vector<float>, METRIC_COUNT> z;
    // Slot first, then player: z[k][i]. A player listed twice counts twice in the mean and
    // deviation.
    for (std::size_t k = 0; k < METRIC_COUNT; ++k) z[k] = z_scores(metrics, eligible, k);

    std::unordered_map<PlayerId, Role> roles;
    for (std::size_t i = 0; i < players.size(); ++i) {
        Role chosen = Role::AllRound;
        if (metrics[i].eligible) {
            auto at = [&](std::size_t k) { return z[k][i]; };
            // Each score is a mean of its slots, which keeps roles built from one slot comparable
            // with those built from four. Anchor subtracts slot 1, so few opening duels raise it:
            // 0.9 - (-0.6) + 0.3 is 1.8, a third of which is 0.6.
            const std::array<std::pair<Role, float>, 8> scores = {{
                {Role::Entry, (at(0) + at(2)) * 0.5f},
                {Role::Sniper, (at(8) + at(4)) * 0.5f},
                {Role::Marksman, (at(4) + at(5) + at(6) + at(7)) * 0.25f},
                {Role::Support, (at(9) + at(10)) * 0.5f},
                {Role::Anchor, (at(3) - at(1) + at(12)) / 3.0f},
                {Role::Clutcher, (at(13) + at(14)) * 0.5f},
                {Role::Trader, at(11)},
                {Role::Lurker, at(15)},
            }};
            // Strictly greater: a tie keeps the earlier role and NaN never wins.
            float best = std::numeric_limits<float>::lowest();
            for (auto [role, score] : scores) {
                if (score > best) {
                    best = score;
                    chosen = role;
                }
            }
            // Exactly 0.5 still earns the role. A lone eligible player has zeros in all slots and
            // so ends up here.
            if (best < STAND_OUT) chosen = Role::AllRound;
        }
        roles.insert_or_assign(players[i].first, chosen);
    }
    return roles;
}

}  // namespace game::roles
