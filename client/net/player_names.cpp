// Display names, the local team's roster and the bomb site each attacker
// heads for: the same on every client of a team, without talking.
#include <fmt/core.h>

#include <algorithm>

#include "client/core/game_struct.hpp"
#include "foundation/util/seed_mix.hpp"

namespace client::game_struct {

namespace {
// Any fixed value will do, as long as every client of a team uses it.
constexpr std::uint64_t kSiteSplitMix = 0x5173A11Du;
}  // namespace

std::string Game::resolve_player_name(PlayerId id) const {
    if (my_player_id && id == *my_player_id) return config.player_name;
    if (const auto it = remote_players.find(id); it != remote_players.end()) return it->second.name;
    if (const auto it = name_cache.find(id); it != name_cache.end()) return it->second;
    return fmt::format("Player{}", id.value);
}

std::vector<PlayerId> Game::team_roster_sorted() const {
    std::vector<PlayerId> roster;
    for (const auto& [id, p] : remote_players)
        if (p.team == local_team) roster.push_back(id);
    if (my_player_id) roster.push_back(*my_player_id);
    std::ranges::sort(roster);
    return roster;
}

std::size_t Game::my_attack_site_index(std::size_t sites) const {
    const std::uint64_t r = round_number;
    const std::size_t base = std::size_t(r % std::max<std::size_t>(sites, 1));
    const bool carries_bomb = std::ranges::any_of(
        player.weapons.utility, [](const game::weapon::Weapon& w) { return w.type() == WeaponType::Bomb; });
    if (sites < 2 || carries_bomb || !my_player_id) return base;
    // The carrier always goes to the main site; everyone else is spread.
    std::vector<PlayerId> roster = team_roster_sorted();
    if (bomb_carrier) std::erase(roster, *bomb_carrier);
    const auto me = std::ranges::find(roster, *my_player_id);
    if (roster.empty() || me == roster.end()) return base;
    const std::size_t k = roster.size();
    const std::size_t i = std::size_t(me - roster.begin());
    const std::size_t seat = (i + k - std::size_t(r % k)) % k;
    const std::uint64_t h = quarn::splitmix64_mix((r * 0x9e3779b97f4a7c15ull) ^ kSiteSplitMix);
    const std::size_t split = std::size_t(h % std::max<std::uint64_t>(k / 2, 1));
    if (seat > split) return base;
    std::vector<std::size_t> others;
    for (std::size_t s = 0; s < sites; ++s)
        if (s != base) others.push_back(s);
    return others[seat % (sites - 1)];
}

}  // namespace client::game_struct
