#pragma once
// State of the HUD and the spectator director kept in the client record.
#include <cstdint>
#include <string>

#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"

namespace client {

// A floating label over the map (bomb site, enemy spawn).
struct SkyLabel {};

// One line of the kill feed.
struct KillFeedEntry {};

// The flashbang blinding of the local player.
struct FlashEffect {};

enum class SpectatorMode : std::uint8_t { None, DeathCam, FollowPlayer, FreeRoam };

}  // namespace client
