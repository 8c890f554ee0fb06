#pragma once
// Play-style roles for the scoreboard, judged from career cards relative to
// the other players listed: each metric is standardised over the eligible
// players (5 or more career matches) and every player takes the role whose
// score stands out most, or "All-round" when none does.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/player_id.hpp"
#include "game/stats_records.hpp"

namespace game::roles {

enum class Role : std::uint8_t { Entry, Sniper, Marksman, Support, Anchor, Clutcher, Trader, Lurker, AllRound };

std::string_view display_name(Role role);
// The one-line description the scoreboard shows.
std::string_view description(Role role);

inline constexpr std::size_t METRIC_COUNT = 16;
// Careers shorter than this are not judged.
inline constexpr std::uint32_t MIN_MATCHES = 5;

// The values a career card contributes to role assignment.
struct RoleMetrics {
    std::array<float, METRIC_COUNT> values{};
    bool eligible = false;
};

RoleMetrics role_metrics(const protocol::messages::CareerCard& card);

// One metric slot standardised over the eligible players (population
// deviation); zeros for everyone when fewer than 2 are eligible or the
// deviation is negligible, and always zero for ineligible players.
std::vector<float> z_scores(std::span<const RoleMetrics> metrics, std::span<const std::size_t> eligible,
                            std::size_t slot);

// A role for every listed player; a player listed twice keeps its last role.
std::unordered_map<PlayerId, Role> assign_roles(
    std::span<const std::pair<PlayerId, protocol::messages::CareerCard>> players);

}  // namespace game::roles
