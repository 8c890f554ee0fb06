#pragma once
// State of the HUD and the spectator director kept in the client record.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/math/color.hpp"

#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"

namespace client {

// A floating label over the map (bomb site, enemy spawn).
struct SkyLabel {};

// One line of the kill feed. Spans are (start, end, colour) over the
// characters (Unicode scalars) of `text`, end exclusive.
struct KillFeedEntry {
    std::string text;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, quarn::Color>> spans;
    float time_remaining = 10.0f;
};

// The flashbang blinding of the local player.
struct FlashEffect {};

enum class SpectatorMode : std::uint8_t { None, DeathCam, FollowPlayer, FreeRoam };

}  // namespace client
