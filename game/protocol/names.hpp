#pragma once
// Rules client and server apply identically: cleaning a player name, the
// defuse stance test, and assembling a kill-feed line with the character
// ranges of the names in it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/axis.hpp"
#include "game/protocol/snapshot_enums.hpp"

namespace game::protocol::messages {

// Keeps ASCII letters, digits, space, '-' and '_' (everything else is
// dropped), stops after 32 kept characters, then trims spaces; "Player" when
// nothing is left.
std::string sanitize_player_name(std::string_view name);

inline constexpr std::size_t MAX_PLAYER_NAME_CHARS = 32;
inline constexpr float DEFUSE_REACH_M = 1.5f;

// Closer than 1.5 m and the bomb strictly in the front half-plane of the
// horizontal facing; directly above or below the bomb always counts.
bool is_within_defuse_geometry(const WorldPos& defuser, float defuser_yaw, const WorldPos& bomb);

// Half-open range of character (not byte) positions in a line.
using CharRange = std::pair<std::size_t, std::size_t>;

struct KillFeedMessage {
    std::string text;
    std::vector<CharRange> killer_ranges;
    std::vector<CharRange> victim_ranges;

    // Appends a name of the killer side (killer, assister, flasher).
    void killer_name(std::string_view name);
    void victim_name(std::string_view name);
};

// Unicode scalar values in UTF-8 text.
std::size_t char_count(std::string_view utf8);

// "Killer<suffix> + Assister + Flasher (flash)"; without a killer "?<suffix>"
// and no assisters or flasher.
void push_killer_head(KillFeedMessage& message, const std::optional<std::string>& killer, std::string_view suffix,
                      const std::vector<std::string>& assisters, const std::optional<std::string>& flasher);

// The short weapon text of a kill ("Rifle HS", "HE Grenade", "Fall"); a
// weapon or grenade byte above 11 gives "?".
std::string get_kill_type_weapon_name(const KillType& kill_type);

}  // namespace game::protocol::messages
