/*
 * Gives each protocol value its debug name by using the value as an index into a table of
 * literals. Each table must therefore list its names in the declaration order of its enumeration
 * or variant; a swapped pair would compile and mislabel both. The views point at string literals,
 * so callers may keep them.
 */
#include "game/protocol/snapshot_enums.hpp"

#include <array>

namespace game::protocol::messages {
namespace {

// N is deduced from the table. A value cast from an integer past the last enumerator gives "?"
// instead of reading beyond the array.
template <std::size_t N, class E>
std::string_view pick(const std::array<std::string_view, N>& names, E v) {
    auto i = static_cast<std::size_t>(v);
    return i < N ? names[i] : std::string_view("?");
}

}  // namespace

std::string_view name(Hitbox v) {
    static constexpr std::array<std::string_view, 9> N = {"Head",    "Chest",    "Stomach",  "LeftArm", "RightArm",
                                                          "LeftLeg", "RightLeg", "UpperLeg", "LowerLeg"};
    return pick(N, v);
}

std::string_view name(RoundState v) {
    static constexpr std::array<std::string_view, 5> N = {"Warmup", "BuyPhase", "Playing", "RoundEnd", "MatchEnd"};
    return pick(N, v);
}

std::string_view name(RoundEndReason v) {
    static constexpr std::array<std::string_view, 5> N = {"Elimination", "BombExploded", "BombDefused", "Timeout",
                                                          "Draw"};
    return pick(N, v);
}

std::string_view name(MoneyReason v) {
    // The size is written out: a missing name would leave an empty view at the end, not "?", and
    // one too many would not compile.
    static constexpr std::array<std::string_view, 10> N = {"KillReward", "RoundWin",      "RoundLoss", "BombPlant",
                                                           "BombDefuse", "OvertimeStart", "Admin",     "Backfill",
                                                           "Purchase",   "Refund"};
    return pick(N, v);
}

std::string_view name(LeaveReason v) {
    static constexpr std::array<std::string_view, 3> N = {"Disconnected", "TimedOut", "Kicked"};
    return pick(N, v);
}

std::string_view name(BanAnnounceReason v) {
    static constexpr std::array<std::string_view, 10> N = {
        "CheatAimbot", "CheatStatistical", "ToxicChat",     "ChatSpam", "CommunityToxic",
        "ReportAbuse", "CoordinatedKick",  "RepeatAbandon", "VoteKick", "Admin"};
    return pick(N, v);
}

std::string_view name(ReportReason v) {
    static constexpr std::array<std::string_view, 2> N = {"Cheating", "Toxic"};
    return pick(N, v);
}

std::string_view name(PlayerSoundType v) {
    static constexpr std::array<std::string_view, 13> N = {
        "Footstep", "FootstepWalk", "Jump",       "Land",         "Reload", "WeaponSwitch", "PinPull",
        "Zoom",     "DryFire",      "KnifeSwing", "GrenadeThrow", "Impact", "WeaponPickup"};
    return pick(N, v);
}

std::string_view name(const KillType& v) {
    static constexpr std::array<std::string_view, 10> N = {"Unknown",   "Weapon",        "PlayerCollision",
                                                           "Bomb",      "Grenade",       "FallDamage",
                                                           "WallCollision", "KillZone",  "TeamSwitch",
                                                           "Disconnect"};
    // The index of the held alternative stands in for an enum value: WallCollision is 6. A variant
    // left valueless by an exception reports variant_npos, which lies past the table and gives
    // "?".
    return pick(N, v.index());
}

// Two alternatives need no table; whatever is not index 0 is called Spatial.
std::string_view name(const VoiceChannel& v) { return v.index() == 0 ? "Team" : "Spatial"; }

}  // namespace game::protocol::messages
