#pragma once
// The 29 messages a client sends to the server. The wire tag of each is its
// position in ClientMessage (0 to 28); fields follow in declaration order.
// Client messages use no quantizer. One-byte weapon, grenade, hand, slot and
// mode fields take any byte here: the handler checks them where it uses them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/axis.hpp"
#include "game/player_id.hpp"
#include "game/protocol/box.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"
#include "game/time_units.hpp"

namespace game::protocol::messages {

// A shot claim, resolved by the server with lag compensation. 38 bytes.
struct ShotRequest {
    std::uint8_t weapon_id = 0;
    WorldPos origin;
    WorldVec direction;
    std::uint32_t shot_seed = 0;
    // The server tick, with a fraction, at which the shooter saw the others.
    double rewind_to_server_tick = 0.0;
    std::uint8_t hand = 0;

    template <class W>
    void walk(W& w) {
        w(weapon_id);
        w(origin);
        w(direction);
        w(shot_seed);
        w(rewind_to_server_tick);
        w(hand);
    }
    bool operator==(const ShotRequest&) const = default;
};

// One client tick of input. 36 bytes without shots, 112 with both.
struct InputFrame {
    bool forward = false;
    bool backward = false;
    bool left = false;
    bool right = false;
    bool jump = false;
    bool crouch = false;
    bool walk_key = false;  // wire name "walk"
    bool fire = false;
    float mouse_dx = 0.0f;
    float mouse_dy = 0.0f;
    Tick client_tick;
    float yaw = 0.0f;
    float pitch = 0.0f;
    std::optional<ShotRequest> shot;
    std::optional<ShotRequest> offhand_shot;
    std::uint8_t current_weapon = 0;
    bool offhand_held = false;

    template <class W>
    void walk(W& w) {
        w(forward);
        w(backward);
        w(left);
        w(right);
        w(jump);
        w(crouch);
        w(walk_key);
        w(fire);
        w(mouse_dx);
        w(mouse_dy);
        w(client_tick);
        w(yaw);
        w(pitch);
        w(shot);
        w(offhand_shot);
        w(current_weapon);
        w(offhand_held);
    }
    bool operator==(const InputFrame&) const = default;
};

namespace spectate_target {
struct FollowPlayer {
    PlayerId player;
    template <class W>
    void walk(W& w) {
        w(player);
    }
    bool operator==(const FollowPlayer&) const = default;
};
struct FreeRoam {
    WorldPos position;
    template <class W>
    void walk(W& w) {
        w(position);
    }
    bool operator==(const FreeRoam&) const = default;
};
}  // namespace spectate_target

// Whom or where a spectating client watches.
struct SpectateTarget : std::variant<spectate_target::FollowPlayer, spectate_target::FreeRoam> {
    using Base = std::variant<spectate_target::FollowPlayer, spectate_target::FreeRoam>;
    using Base::Base;
    using FollowPlayer = spectate_target::FollowPlayer;
    using FreeRoam = spectate_target::FreeRoam;

    template <class W>
    void walk(W& w) {
        w(static_cast<Base&>(*this));
    }
};

struct ClientMessage;

namespace client_message {

// The first message of a session. `version` is the sender's build identifier.
struct Connect {
    std::string name;
    Team preferred_team = Team::Spectator;
    std::string client_id;
    std::string version;
    std::string mac;
    bool observer = false;
    template <class W>
    void walk(W& w) {
        w(name);
        w(preferred_team);
        w(client_id);
        w(version);
        w(mac);
        w(observer);
    }
    bool operator==(const Connect&) const = default;
};
struct Disconnect {
    template <class W>
    void walk(W&) {}
    bool operator==(const Disconnect&) const = default;
};
// Recent input frames, oldest first; empty as a keep-alive.
struct InputBatch {
    std::vector<InputFrame> frames;
    std::optional<SpectateTarget> spectate;
    template <class W>
    void walk(W& w) {
        w(frames);
        w(spectate);
    }
    bool operator==(const InputBatch&) const = default;
};
struct Chat {
    std::string text;
    bool team_only = false;
    template <class W>
    void walk(W& w) {
        w(text);
        w(team_only);
    }
    bool operator==(const Chat&) const = default;
};
struct SetCvar {
    std::string name;
    float value = 0.0f;
    template <class W>
    void walk(W& w) {
        w(name);
        w(value);
    }
    bool operator==(const SetCvar&) const = default;
};
struct SetReady {
    bool ready = false;
    template <class W>
    void walk(W& w) {
        w(ready);
    }
    bool operator==(const SetReady&) const = default;
};
struct ShortStartConsent {
    bool consent = false;
    template <class W>
    void walk(W& w) {
        w(consent);
    }
    bool operator==(const ShortStartConsent&) const = default;
};
struct ThrowGrenade {
    std::uint8_t grenade_type = 0;  // valid only 7 to 10
    float strength = 0.0f;          // the server clamps into 0 to 1
    std::uint32_t throw_seq = 0;
    std::uint8_t hand = 0;  // ThrowHand wire id, 0 or 1
    template <class W>
    void walk(W& w) {
        w(grenade_type);
        w(strength);
        w(throw_seq);
        w(hand);
    }
    bool operator==(const ThrowGrenade&) const = default;
};
struct StartCookGrenade {
    std::uint8_t grenade_type = 0;
    template <class W>
    void walk(W& w) {
        w(grenade_type);
    }
    bool operator==(const StartCookGrenade&) const = default;
};
struct ChangeTeam {
    Team team = Team::Spectator;
    template <class W>
    void walk(W& w) {
        w(team);
    }
    bool operator==(const ChangeTeam&) const = default;
};
struct BuyWeapon {
    std::uint8_t weapon = 0;
    bool to_offhand = false;
    template <class W>
    void walk(W& w) {
        w(weapon);
        w(to_offhand);
    }
    bool operator==(const BuyWeapon&) const = default;
};
struct RefundWeapon {
    std::uint8_t slot = 0;  // the buy slot code of a purchase made this round
    template <class W>
    void walk(W& w) {
        w(slot);
    }
    bool operator==(const RefundWeapon&) const = default;
};
struct ReportPlayer {
    PlayerId target;
    ReportReason reason = ReportReason::Cheating;
    // True files (or re-files) the report, false withdraws it.
    bool file = false;
    template <class W>
    void walk(W& w) {
        w(target);
        w(reason);
        w(file);
    }
    bool operator==(const ReportPlayer&) const = default;
};
struct KickVote {
    PlayerId target;
    bool mark = false;
    template <class W>
    void walk(W& w) {
        w(target);
        w(mark);
    }
    bool operator==(const KickVote&) const = default;
};
struct StartPlant {
    template <class W>
    void walk(W&) {}
    bool operator==(const StartPlant&) const = default;
};
struct CancelPlant {
    template <class W>
    void walk(W&) {}
    bool operator==(const CancelPlant&) const = default;
};
struct ThrowBomb {
    template <class W>
    void walk(W&) {}
    bool operator==(const ThrowBomb&) const = default;
};
struct StartDefuse {
    template <class W>
    void walk(W&) {}
    bool operator==(const StartDefuse&) const = default;
};
struct CancelDefuse {
    template <class W>
    void walk(W&) {}
    bool operator==(const CancelDefuse&) const = default;
};
// Accepted from any address, also before Connect.
struct Ping {
    std::uint64_t sent_at_ms = 0;
    std::uint16_t rtt_ms = 0;
    template <class W>
    void walk(W& w) {
        w(sent_at_ms);
        w(rtt_ms);
    }
    bool operator==(const Ping&) const = default;
};
struct PlaySound {
    PlayerSoundType sound = PlayerSoundType::Footstep;
    template <class W>
    void walk(W& w) {
        w(sound);
    }
    bool operator==(const PlaySound&) const = default;
};
struct StartReload {
    std::uint8_t weapon_id = 0;
    std::uint8_t keep_hand = 0;
    // The client tick the reload began on: a resent request arrives late,
    // and its deadline must still fall where the client's does.
    Tick client_tick{0};
    template <class W>
    void walk(W& w) {
        w(weapon_id);
        w(keep_hand);
        w(client_tick);
    }
    bool operator==(const StartReload&) const = default;
};
struct DropWeapon {
    std::uint8_t hand = 0;
    template <class W>
    void walk(W& w) {
        w(hand);
    }
    bool operator==(const DropWeapon&) const = default;
};
struct PickupWeapon {
    std::uint32_t drop_id = 0;
    std::uint8_t mode = 0;
    template <class W>
    void walk(W& w) {
        w(drop_id);
        w(mode);
    }
    bool operator==(const PickupWeapon&) const = default;
};
struct LoadOffhand {
    std::uint8_t weapon_id = 0;
    template <class W>
    void walk(W& w) {
        w(weapon_id);
    }
    bool operator==(const LoadOffhand&) const = default;
};
struct MapVote {
    std::uint8_t map_index = 0;
    bool approve = false;
    template <class W>
    void walk(W& w) {
        w(map_index);
        w(approve);
    }
    bool operator==(const MapVote&) const = default;
};
// One Opus frame; the server relays at most MAX_RELAYED_VOICE_BYTES of data.
struct VoiceFrame {
    std::uint32_t seq = 0;
    std::vector<std::uint8_t> data;
    template <class W>
    void walk(W& w) {
        w(seq);
        w(data);
    }
    bool operator==(const VoiceFrame&) const = default;
};
struct ClientReady {
    std::array<std::uint8_t, 32> map_sha256{};
    template <class W>
    void walk(W& w) {
        w(map_sha256);
    }
    bool operator==(const ClientReady&) const = default;
};
// An envelope the server unwraps; one inside another is never valid.
struct Reliable {
    std::uint32_t seq = 0;
    wire::Box<ClientMessage> inner;
    template <class W>
    void walk(W& w) {
        w(seq);
        w(inner);
    }
    bool operator==(const Reliable&) const = default;
};

}  // namespace client_message

using ClientMessageBase =
    std::variant<client_message::Connect, client_message::Disconnect, client_message::InputBatch,
                 client_message::Chat, client_message::SetCvar, client_message::SetReady,
                 client_message::ShortStartConsent, client_message::ThrowGrenade, client_message::StartCookGrenade,
                 client_message::ChangeTeam, client_message::BuyWeapon, client_message::RefundWeapon,
                 client_message::ReportPlayer, client_message::KickVote, client_message::StartPlant,
                 client_message::CancelPlant, client_message::ThrowBomb, client_message::StartDefuse,
                 client_message::CancelDefuse, client_message::Ping, client_message::PlaySound,
                 client_message::StartReload, client_message::DropWeapon, client_message::PickupWeapon,
                 client_message::LoadOffhand, client_message::MapVote, client_message::VoiceFrame,
                 client_message::ClientReady, client_message::Reliable>;

struct ClientMessage : ClientMessageBase {
    using Base = ClientMessageBase;
    using Base::Base;

    using Connect = client_message::Connect;
    using Disconnect = client_message::Disconnect;
    using InputBatch = client_message::InputBatch;
    using Chat = client_message::Chat;
    using SetCvar = client_message::SetCvar;
    using SetReady = client_message::SetReady;
    using ShortStartConsent = client_message::ShortStartConsent;
    using ThrowGrenade = client_message::ThrowGrenade;
    using StartCookGrenade = client_message::StartCookGrenade;
    using ChangeTeam = client_message::ChangeTeam;
    using BuyWeapon = client_message::BuyWeapon;
    using RefundWeapon = client_message::RefundWeapon;
    using ReportPlayer = client_message::ReportPlayer;
    using KickVote = client_message::KickVote;
    using StartPlant = client_message::StartPlant;
    using CancelPlant = client_message::CancelPlant;
    using ThrowBomb = client_message::ThrowBomb;
    using StartDefuse = client_message::StartDefuse;
    using CancelDefuse = client_message::CancelDefuse;
    using Ping = client_message::Ping;
    using PlaySound = client_message::PlaySound;
    using StartReload = client_message::StartReload;
    using DropWeapon = client_message::DropWeapon;
    using PickupWeapon = client_message::PickupWeapon;
    using LoadOffhand = client_message::LoadOffhand;
    using MapVote = client_message::MapVote;
    using VoiceFrame = client_message::VoiceFrame;
    using ClientReady = client_message::ClientReady;
    using Reliable = client_message::Reliable;

    template <class W>
    void walk(W& w) {
        w(static_cast<Base&>(*this));
    }
};

// Longer voice frames are not relayed.
inline constexpr std::size_t MAX_RELAYED_VOICE_BYTES = 400;

// The variant's name ("Connect", "Reliable", ...).
std::string_view name(const ClientMessage& message);

// False when a float that a later step needs finite is NaN or infinite
// (input angles and mouse motion, shot rays and rewind ticks, spectator
// cameras, throw strength, tunable values), inside envelopes too. The server
// drops such a message at intake.
bool values_usable(const ClientMessage& message);

}  // namespace game::protocol::messages
