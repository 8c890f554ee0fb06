/*
 * Gives client messages a printable name by variant index and passes their float check on to the
 * shared wire helper.
 */
#include "game/protocol/messages_client.hpp"

#include <array>

#include "game/protocol/messages_usable.hpp"

namespace game::protocol::messages {

// Adding a message must change this count and the table below; the check cannot notice two swapped
// names.
static_assert(std::variant_size_v<ClientMessageBase> == 29);

std::string_view name(const ClientMessage& message) {
    static constexpr std::array<std::string_view, 29> NAMES = {
        "Connect",     "Disconnect",   "InputBatch", "Chat",       "SetCvar",      "SetReady",
        "ShortStartConsent", "ThrowGrenade", "StartCookGrenade", "ChangeTeam", "BuyWeapon", "RefundWeapon",
        "ReportPlayer", "KickVote",    "StartPlant", "CancelPlant", "ThrowBomb",   "StartDefuse",
        "CancelDefuse", "Ping",        "PlaySound",  "StartReload", "DropWeapon",  "PickupWeapon",
        "LoadOffhand", "MapVote",      "VoiceFrame", "ClientReady", "Reliable"};
    // A valueless variant's index is variant_npos, so it yields "?" instead of reading past the
    // table.
    return message.index() < NAMES.size() ? NAMES[message.index()] : std::string_view("?");
}

bool values_usable(const ClientMessage& message) { return wire::all_finite(message); }

}  // namespace game::protocol::messages
