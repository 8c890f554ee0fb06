/*
 * Implements the free functions over ServerMessage: a name looked up by variant index, and two
 * float checks handed to the wire helpers, the second with the map limit as its bound.
 */
#include "game/protocol/messages_server.hpp"

#include <array>

#include "game/protocol/map_reach.hpp"
#include "game/protocol/messages_usable.hpp"

namespace game::protocol::messages {

// Counted on the base because std::variant_size is not defined for a type derived from
// std::variant.
static_assert(std::variant_size_v<ServerMessageBase> == 51);

std::string_view name(const ServerMessage& message) {
    // Entries must stand in the order of ServerMessageBase, so index 22 has to be MatchState. A
    // swap still compiles and would mislabel both messages; too few entries also compile and leave
    // empty names at the end.
    static constexpr std::array<std::string_view, 51> NAMES = {
        "ConnectAccepted", "CareerWeapons", "MapInfo", "ServerTick", "BaselineSnapshot", "CvarUpdate",
        "ConnectRejected", "Pong", "GameState", "SpectatorEconomy", "PlayerJoined", "PlayerLeft", "ReportStatus",
        "KickVoteTally", "PlayerDamaged", "PlayerDied", "PlayerRespawned", "WeaponFired", "WeaponDropped",
        "WeaponPickedUp", "PlayerSound", "Chat", "MatchState", "RoundStarted", "RoundEnded", "HalfTime",
        "OvertimeStarted", "MatchEnded", "MatchStats", "BanAnnounce", "PlayerReady", "ShortStartConsent",
        "GrenadeThrown", "CookedGrenadeDropped", "GrenadeDetonated", "PlayerFlashed", "BombStateUpdate",
        "BombPlanted", "BombDefused", "BombExploded", "BombCarrierUpdate", "BombThrown", "BombPickedUp",
        "GlassBreak", "MoneyUpdate", "MapVoteStarted", "MapVoteCounts", "MapVoteResult", "InventoryUpdate",
        "Reliable", "VoiceFrame"};
    return message.index() < NAMES.size() ? NAMES[message.index()] : std::string_view("?");
}

bool values_usable(const ServerMessage& message) { return wire::all_finite(message); }

bool positions_within_reach(const ServerMessage& message) { return wire::all_finite_within(message, MAP_REACH_M); }

}  // namespace game::protocol::messages
