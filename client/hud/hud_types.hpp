#pragma once
// State of the HUD and the spectator director kept in the client record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/math/color.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"

namespace client {

// A floating label over the map (bomb site, enemy spawn).
struct SkyLabel {};

// A coloured name in a kill-feed line: characters [start, end) of its text
// (Unicode scalar values, as the HUD draws and the kill-feed helpers count).
struct KillFeedSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    quarn::Color colour;
    bool operator==(const KillFeedSpan&) const = default;
};

// One line of the kill feed.
struct KillFeedEntry {
    std::string text;
    std::vector<KillFeedSpan> spans;
    float time_remaining = 0.0f;
};

// The flashbang blinding of the local player.
struct FlashEffect {};

enum class SpectatorMode : std::uint8_t { None, DeathCam, FollowPlayer, FreeRoam };

}  // namespace client
