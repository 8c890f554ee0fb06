/*
 * Defines the plain enumerations and the two tagged unions of the protocol, and tells a codec how
 * to handle them. A plain enumeration brings a wire_variant_count overload, picked by argument
 * type with the value ignored. A type with data brings walk, which hands its fields to a visitor
 * in wire order, so one body serves reading and writing. Moving an entry changes the indices
 * around it, so both sides must be built with the same order.
 */
#pragma once
// The protocol enumerations. Declaration order is the u32 index on the wire;
// there is no catch-all value. KillType and VoiceChannel carry data behind
// the index; the others are plain.
#include <cstdint>
#include <string_view>
#include <variant>

#include "game/axis.hpp"

namespace game::protocol::messages {

enum class Hitbox : std::uint32_t { Head, Chest, Stomach, LeftArm, RightArm, LeftLeg, RightLeg, UpperLeg, LowerLeg };
// One more than the last index: LowerLeg is 8. A new enumerator needs this count and the table in
// name(Hitbox) changed with it; the compiler ties neither to the enum.
constexpr std::uint32_t wire_variant_count(Hitbox) { return 9; }

// Warmup is index 0 and the value a fresh MatchState starts with.
enum class RoundState : std::uint32_t { Warmup, BuyPhase, Playing, RoundEnd, MatchEnd };
constexpr std::uint32_t wire_variant_count(RoundState) { return 5; }

enum class RoundEndReason : std::uint32_t { Elimination, BombExploded, BombDefused, Timeout, Draw };
constexpr std::uint32_t wire_variant_count(RoundEndReason) { return 5; }

enum class MoneyReason : std::uint32_t {
    KillReward,
    RoundWin,
    RoundLoss,
    BombPlant,
    BombDefuse,
    OvertimeStart,
    Admin,
    Backfill,
    Purchase,
    Refund
};
constexpr std::uint32_t wire_variant_count(MoneyReason) { return 10; }

enum class LeaveReason : std::uint32_t { Disconnected, TimedOut, Kicked };
constexpr std::uint32_t wire_variant_count(LeaveReason) { return 3; }

// Admin is 9 here, while MoneyReason::Admin is 6; the scoped enums keep the two apart.
enum class BanAnnounceReason : std::uint32_t {
    CheatAimbot,
    CheatStatistical,
    ToxicChat,
    ChatSpam,
    CommunityToxic,
    ReportAbuse,
    CoordinatedKick,
    RepeatAbandon,
    VoteKick,
    Admin
};
constexpr std::uint32_t wire_variant_count(BanAnnounceReason) { return 10; }

enum class ReportReason : std::uint32_t { Cheating, Toxic };
constexpr std::uint32_t wire_variant_count(ReportReason) { return 2; }

enum class PlayerSoundType : std::uint32_t {
    Footstep,
    FootstepWalk,
    Jump,
    Land,
    Reload,
    WeaponSwitch,
    PinPull,
    Zoom,
    DryFire,
    KnifeSwing,
    GrenadeThrow,
    Impact,
    WeaponPickup
};
constexpr std::uint32_t wire_variant_count(PlayerSoundType) { return 13; }

// The debug name of each value, as declared.
std::string_view name(Hitbox v);
// A number outside the declared values gives "?", as in the other overloads for plain
// enumerations.
std::string_view name(RoundState v);
std::string_view name(RoundEndReason v);
std::string_view name(MoneyReason v);
std::string_view name(LeaveReason v);
std::string_view name(BanAnnounceReason v);
std::string_view name(ReportReason v);
std::string_view name(PlayerSoundType v);

namespace kill_type {
// First alternative of KillType, so a default-constructed KillType holds it, as in a fresh
// NetworkPlayer. Its walk visits nothing: there is no data behind the index.
struct Unknown {
    template <class W>
    void walk(W&) {}
    // The variant's == needs each alternative to be comparable, and NetworkPlayer's defaulted ==
    // relies on that. Two values without fields are equal.
    bool operator==(const Unknown&) const = default;
};
struct Weapon {
    std::uint8_t weapon_id = 0;  // a WeaponType tag; not range-checked on the wire
    bool headshot = false;
    template <class W>
    void walk(W& w) {
        // The order of these calls is the field order on the wire, for reader and writer alike.
        w(weapon_id);
        w(headshot);
    }
    bool operator==(const Weapon&) const = default;
};
struct PlayerCollision {
    template <class W>
    void walk(W&) {}
    bool operator==(const PlayerCollision&) const = default;
};
struct Bomb {
    template <class W>
    void walk(W&) {}
    bool operator==(const Bomb&) const = default;
};
struct Grenade {
    std::uint8_t grenade_type = 0;  // a WeaponType tag; not range-checked on the wire
    template <class W>
    void walk(W& w) {
        w(grenade_type);
    }
    bool operator==(const Grenade&) const = default;
};
struct FallDamage {
    template <class W>
    void walk(W&) {}
    bool operator==(const FallDamage&) const = default;
};
struct WallCollision {
    template <class W>
    void walk(W&) {}
    bool operator==(const WallCollision&) const = default;
};
struct KillZone {
    template <class W>
    void walk(W&) {}
    bool operator==(const KillZone&) const = default;
};
struct TeamSwitch {
    template <class W>
    void walk(W&) {}
    bool operator==(const TeamSwitch&) const = default;
};
struct Disconnect {
    template <class W>
    void walk(W&) {}
    bool operator==(const Disconnect&) const = default;
};
}  // namespace kill_type

// How a player died.
struct KillType
    : std::variant<kill_type::Unknown, kill_type::Weapon, kill_type::PlayerCollision, kill_type::Bomb,
                   kill_type::Grenade, kill_type::FallDamage, kill_type::WallCollision, kill_type::KillZone,
                   kill_type::TeamSwitch, kill_type::Disconnect> {
    using Base = std::variant<kill_type::Unknown, kill_type::Weapon, kill_type::PlayerCollision, kill_type::Bomb,
                              kill_type::Grenade, kill_type::FallDamage, kill_type::WallCollision,
                              kill_type::KillZone, kill_type::TeamSwitch, kill_type::Disconnect>;
    using Base::Base;

    using Unknown = kill_type::Unknown;
    using Weapon = kill_type::Weapon;
    using PlayerCollision = kill_type::PlayerCollision;
    using Bomb = kill_type::Bomb;
    using Grenade = kill_type::Grenade;
    using FallDamage = kill_type::FallDamage;
    using WallCollision = kill_type::WallCollision;
    using KillZone = kill_type::KillZone;
    using TeamSwitch = kill_type::TeamSwitch;
    using Disconnect = kill_type::Disconnect;

    // Passes itself as the std::variant base, since KillType is a class of its own with a walk
    // method. The cast is to a reference, so a reading visitor fills this object and not a copy.
    template <class W>
    void walk(W& w) {
        w(static_cast<Base&>(*this));
    }
};

namespace voice_channel {
// First alternative, so a default-constructed VoiceChannel is team voice and carries no position.
struct Team {
    template <class W>
    void walk(W&) {}
    bool operator==(const Team&) const = default;
};
// Positional voice; the other team hears it too.
struct Spatial {
    WorldPos position;
    template <class W>
    void walk(W& w) {
        // The plain call, not w.vec3_pos as for player positions, so the floats are not quantized.
        w(position);
    }
    bool operator==(const Spatial&) const = default;
};
}  // namespace voice_channel

struct VoiceChannel : std::variant<voice_channel::Team, voice_channel::Spatial> {
    using Base = std::variant<voice_channel::Team, voice_channel::Spatial>;
    using Base::Base;

    using Team = voice_channel::Team;
    using Spatial = voice_channel::Spatial;

    template <class W>
    void walk(W& w) {
        w(static_cast<Base&>(*this));
    }
};

// Names the held alternative and ignores its data: a Weapon kill reads "Weapon" with or without a
// headshot.
std::string_view name(const KillType& v);
std::string_view name(const VoiceChannel& v);

}  // namespace game::protocol::messages
