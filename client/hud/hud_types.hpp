#pragma once
// State of the HUD and the spectator director kept in the client record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"

namespace quarn {
class Node;
}

namespace client {

// A floating label over a bomb site or a team's spawn area; its sprite floats
// 29 m above `base` and is rebuilt only when its text changes.
struct SkyLabel {
    quarn::PoolHandle<quarn::Node> sprite;
    // The bomb-zone centre or the spawn centroid.
    glm::vec3 base{0.0f};
    bool is_blue = false;
    bool is_spawn = false;
    // Present on every bomb-site label.
    std::optional<char> letter;
    // The first line the sprite was rasterized with.
    std::string last_text;
};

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
struct FlashEffect {
    float intensity = 0.0f;
};

enum class SpectatorMode : std::uint8_t { None, DeathCam, FollowPlayer, FreeRoam };

}  // namespace client
