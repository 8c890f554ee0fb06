#pragma once
// Reads the weapon_stats text of one match row into per-weapon totals.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "stats/replies.hpp"

namespace stats {

using WeaponTotals = std::map<std::uint8_t, WeaponAgg>;

// Adds the row's counters to the totals. Members are read as a stream, so a
// weapon id written twice in one object adds both. On a malformed text the
// totals are left unchanged and the error is the "stats: weapon_stats ..."
// text.
std::expected<void, std::string> add_weapon_stats(std::string_view text, WeaponTotals& totals);

}  // namespace stats
