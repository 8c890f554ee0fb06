/*
 * Each message is a plain record whose walk hands its fields, one by one, to whatever visitor it
 * is given. ServerMessage derives from a variant of these records, so the active alternative's
 * index serves as both wire tag and key for name(). A joining client gets ConnectAccepted, MapInfo
 * and a BaselineSnapshot; after that GameState brings each tick's snapshot, and the smaller
 * messages report single events and changes. Reliable can wrap another message, which makes the
 * type recursive. The order of the variant list and of the calls in each walk is part of the
 * protocol, so both sides must change together.
 */
#pragma once
// The 51 messages the server sends to its clients. The wire tag of each is its
// position in ServerMessage (0 to 50); fields follow in declaration order.
// Positions and vectors are plain floats except inside the snapshot records,
// which quantize theirs. Weapon, grenade and hand bytes are not range-checked
// by the decoder: whoever indexes a table with one checks it there.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "game/axis.hpp"
#include "game/player_id.hpp"
#include "game/protocol/box.hpp"
#include "game/protocol/snapshot.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"
#include "game/time_units.hpp"
#include "game/weapon/inventory.hpp"

namespace game::protocol::messages {

// Declared early to break a cycle: Reliable holds a Box of ServerMessage, while ServerMessage's
// variant holds Reliable. The name alone is enough until the full definition further down.
struct ServerMessage;

namespace server_message {

// Tag 22 carries the record itself and nothing else.
using MatchState = messages::MatchState;

// Reply to an accepted connect.
struct ConnectAccepted {
    PlayerId player_id;
    Team team = Team::Spectator;
    WorldPos spawn_position;
    float spawn_yaw = 0.0f;
    std::string map;
    // PlayerJoined carries the same two record types, so a change to either one alters the layout
    // of both messages.
    PlayerRanks ranks;
    CareerCard career;
    bool ranked = false;
    // The visitor receives each field as a mutable reference, so one walk can serve code that
    // reads a message and code that fills one in. The calls must follow declaration order. A field
    // that is declared but not passed to w is invisible to visitors, so it would be neither
    // transferred nor checked. The other records follow the same pattern.
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(team);
        w(spawn_position);
        w(spawn_yaw);
        w(map);
        w(ranks);
        w(career);
        w(ranked);
    }
    // Compares member by member with the usual float rules, so a record holding a NaN is not even
    // equal to itself.
    bool operator==(const ConnectAccepted&) const = default;
};
struct CareerWeapons {
    std::vector<WeaponCareer> weapons;
    template <class W>
    void walk(W& w) {
        w(weapons);
    }
    bool operator==(const CareerWeapons&) const = default;
};
// The map to load and the digest the client must match; repeated while joining.
struct MapInfo {
    std::string map;
    // Comes between the map name and the digest on the wire, not first as in most records that
    // have a tick next to other state.
    Tick tick;
    // A fixed array, so a digest of another length cannot be represented. It has the same type as
    // map_sha256 in the client's ClientReady.
    std::array<std::uint8_t, 32> sha256{};
    template <class W>
    void walk(W& w) {
        w(map);
        w(tick);
        w(sha256);
    }
    bool operator==(const MapInfo&) const = default;
};
// Sent to joining clients, which ignore it.
struct ServerTick {
    // Although clients ignore the message, it holds tag 3. Removing it would move BaselineSnapshot
    // from 4 to 3 and shift every later message down by one.
    Tick tick;
    template <class W>
    void walk(W& w) {
        w(tick);
    }
    bool operator==(const ServerTick&) const = default;
};
// The complete world a joining client starts from.
struct BaselineSnapshot {
    Tick tick;
    // Resolves to the alias above, so this is the same type that travels alone under tag 22.
    MatchState match_state;
    std::vector<NetworkPlayer> players;
    std::vector<NetworkGrenade> grenades;
    BombState bomb;
    // The carrier and the carrier's team are two independent optionals here, as in
    // BombCarrierUpdate. The types do not tie them together, so a reader has to test each one
    // before using it.
    std::optional<PlayerId> bomb_carrier;
    std::optional<Team> bomb_carrier_team;
    weapon::WeaponInventory inventory;
    // One amount with no player id, unlike peer_money, which pairs each amount with its player.
    std::uint32_t money = 0;
    // A list of pairs, not a map: order is kept, and the type does not stop the same player from
    // appearing twice.
    std::vector<std::pair<PlayerId, std::uint32_t>> peer_money;
    std::vector<GlassPaneBaseline> glass_panes;
    // GameState has no list of fire zones, so this is where a joining client gets them.
    std::vector<FireZoneBaseline> fire_zones;
    std::vector<NetworkDroppedWeapon> dropped_weapons;
    std::vector<std::pair<PlayerId, std::string>> peer_client_ids;
    // Name and value pairs, the same two types that CvarUpdate carries for a single change.
    std::vector<std::pair<std::string, float>> tunables;
    template <class W>
    void walk(W& w) {
        w(tick);
        w(match_state);
        w(players);
        w(grenades);
        w(bomb);
        w(bomb_carrier);
        w(bomb_carrier_team);
        w(inventory);
        w(money);
        w(peer_money);
        w(glass_panes);
        w(fire_zones);
        w(dropped_weapons);
        w(peer_client_ids);
        w(tunables);
    }
    bool operator==(const BaselineSnapshot&) const = default;
};
// One name and its value; BaselineSnapshot sends the same pairs in bulk as tunables. The value is
// a float, so it falls under values_usable.
struct CvarUpdate {
    std::string name;
    float value = 0.0f;
    template <class W>
    void walk(W& w) {
        w(name);
        w(value);
    }
    bool operator==(const CvarUpdate&) const = default;
};
struct ConnectRejected {
    std::string reason;
    template <class W>
    void walk(W& w) {
        w(reason);
    }
    bool operator==(const ConnectRejected&) const = default;
};
// Reply to a ping probe; `echo` is the probe's sent_at_ms.
struct Pong {
    // One byte each for players and capacity, so neither can express more than 255.
    std::uint8_t players = 0;
    std::uint8_t capacity = 0;
    std::string server_name;
    // Returning the sender's own timestamp lets it measure the round trip on one clock: with an
    // echo of 5000 and a local time of 5042 on arrival, the trip took 42 ms. The two machines'
    // clocks need not agree.
    std::uint64_t echo = 0;
    template <class W>
    void walk(W& w) {
        w(players);
        w(capacity);
        w(server_name);
        w(echo);
    }
    bool operator==(const Pong&) const = default;
};
// The per-tick snapshot.
struct GameState {
    std::vector<NetworkPlayer> players;
    // Second on the wire, after the whole player list, so a reader has to get through players
    // before it knows the tick. Moving it to the front would change the layout.
    Tick tick;
    // Found only in this message; the baseline has no counterpart. The lists of players, grenades,
    // glass panes and dropped weapons use the same record types as the baseline.
    std::vector<PosFrame> pos_frames;
    std::vector<NetworkGrenade> grenades;
    std::vector<GlassPaneBaseline> glass_panes;
    std::vector<NetworkDroppedWeapon> dropped_weapons;
    template <class W>
    void walk(W& w) {
        w(players);
        w(tick);
        w(pos_frames);
        w(grenades);
        w(glass_panes);
        w(dropped_weapons);
    }
    bool operator==(const GameState&) const = default;
};
// A single list; with nobody to report it is simply empty.
struct SpectatorEconomy {
    std::vector<SpectatorEconomyEntry> entries;
    template <class W>
    void walk(W& w) {
        w(entries);
    }
    bool operator==(const SpectatorEconomy&) const = default;
};
// Brings what is needed to introduce a player: later messages such as PlayerReady and PlayerDied
// refer to players by PlayerId alone, without a name.
struct PlayerJoined {
    PlayerId player_id;
    std::string name;
    std::string client_id;
    PlayerRanks ranks;
    CareerCard career;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(name);
        w(client_id);
        w(ranks);
        w(career);
    }
    bool operator==(const PlayerJoined&) const = default;
};
struct PlayerLeft {
    PlayerId player_id;
    // The default is a real reason, not an "unset" marker, so a sender that forgets to set it
    // reports a disconnect.
    LeaveReason reason = LeaveReason::Disconnected;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(reason);
    }
    bool operator==(const PlayerLeft&) const = default;
};
// Bit 0: a cheating report is active, bit 1: a toxicity report.
struct ReportStatus {
    PlayerId target;
    // The bits combine: 0 is no active report, 1 cheating, 2 toxicity and 3 both. Test them with a
    // mask, since comparing with 1 would overlook a player reported for both.
    std::uint8_t report_mask = 0;
    template <class W>
    void walk(W& w) {
        w(target);
        w(report_mask);
    }
    bool operator==(const ReportStatus&) const = default;
};
// Sends the threshold along with the count, so a client can show "3 of 5" without knowing how the
// server works out the 5.
struct KickVoteTally {
    PlayerId target;
    std::uint16_t votes = 0;
    std::uint16_t needed = 0;
    template <class W>
    void walk(W& w) {
        w(target);
        w(votes);
        w(needed);
    }
    bool operator==(const KickVoteTally&) const = default;
};
// `collision` is true only for damage from running into another player.
struct PlayerDamaged {
    // Victim first, then attacker. Both are PlayerId, so swapping them in a positional initializer
    // compiles without complaint. Unlike the killer in PlayerDied, the attacker is not optional
    // and some id is always sent.
    PlayerId victim;
    PlayerId attacker;
    float damage = 0.0f;
    float health = 0.0f;
    bool collision = false;
    Hitbox hitbox = Hitbox::Chest;
    template <class W>
    void walk(W& w) {
        w(victim);
        w(attacker);
        w(damage);
        w(health);
        w(collision);
        w(hitbox);
    }
    bool operator==(const PlayerDamaged&) const = default;
};
struct PlayerDied {
    PlayerId victim;
    Tick tick;
    // Empty when the death is credited to nobody; check it before looking up a player.
    std::optional<PlayerId> killer;
    KillType kill_type;
    // The direction and the strength of the push are separate fields, so a receiver has to combine
    // the two to get the full impulse.
    WorldVec impulse_direction;
    float impulse = 0.0f;
    // Each entry pairs a player with a float amount. The flash assister has a field of its own
    // because it comes with no such amount.
    std::vector<std::pair<PlayerId, float>> damage_assists;
    std::optional<PlayerId> flash_assister;
    template <class W>
    void walk(W& w) {
        w(victim);
        w(tick);
        w(killer);
        w(kill_type);
        w(impulse_direction);
        w(impulse);
        w(damage_assists);
        w(flash_assister);
    }
    bool operator==(const PlayerDied&) const = default;
};
// Carries the position and yaw for one player; RoundStarted sends the same facts for many players
// at once.
struct PlayerRespawned {
    PlayerId player_id;
    Tick tick;
    WorldPos position;
    float yaw = 0.0f;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(tick);
        w(position);
        w(yaw);
    }
    bool operator==(const PlayerRespawned&) const = default;
};
// Another player's shot; `movement_spread` is 0 for a shooter standing still.
struct WeaponFired {
    PlayerId shooter;
    std::uint8_t weapon_id = 0;
    WorldPos origin;
    WorldVec direction;
    // Origin, direction, seed and spread describe the shot; no impact point is sent, so a receiver
    // that wants to draw one has to work it out from these. The client's ShotRequest has the same
    // weapon, origin, direction, seed and hand fields, but a rewind tick where this has the
    // spread.
    std::uint32_t shot_seed = 0;
    float movement_spread = 0.0f;
    std::uint8_t hand = 0;
    template <class W>
    void walk(W& w) {
        w(shooter);
        w(weapon_id);
        w(origin);
        w(direction);
        w(shot_seed);
        w(movement_spread);
        w(hand);
    }
    bool operator==(const WeaponFired&) const = default;
};
struct WeaponDropped {
    // Identifies the dropped item. WeaponPickedUp repeats the id, and a client's PickupWeapon
    // names the item it wants by an id of the same type.
    std::uint32_t drop_id = 0;
    std::uint8_t weapon_type = 0;
    WorldPos position;
    WorldVec velocity;
    PlayerId dropped_by;
    template <class W>
    void walk(W& w) {
        w(drop_id);
        w(weapon_type);
        w(position);
        w(velocity);
        w(dropped_by);
    }
    bool operator==(const WeaponDropped&) const = default;
};
// Repeats the weapon type, so a receiver can handle the pickup even if it holds no record of the
// drop.
struct WeaponPickedUp {
    std::uint32_t drop_id = 0;
    PlayerId player_id;
    std::uint8_t weapon_type = 0;
    template <class W>
    void walk(W& w) {
        w(drop_id);
        w(player_id);
        w(weapon_type);
    }
    bool operator==(const WeaponPickedUp&) const = default;
};
struct PlayerSound {
    PlayerId player_id;
    PlayerSoundType sound = PlayerSoundType::Footstep;
    // The client's PlaySound names only the sound. The player and the place are added here, so the
    // sound can be positioned without looking the player up.
    WorldPos position;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(sound);
        w(position);
    }
    bool operator==(const PlayerSound&) const = default;
};
// A chat line; also server notices.
struct Chat {
    PlayerId player_id;
    // Sent with every line, so the text can be shown without resolving player_id to a name.
    std::string name;
    std::string text;
    bool team_only = false;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(name);
        w(text);
        w(team_only);
    }
    bool operator==(const Chat&) const = default;
};
// Each player's spawn position and yaw.
struct RoundStarted {
    Tick tick;
    std::uint32_t round_number = 0;
    // Tuple members have no names, so their order carries the meaning: player, position, yaw. Code
    // that unpacks an entry must use the same order.
    std::vector<std::tuple<PlayerId, WorldPos, float>> spawns;
    template <class W>
    void walk(W& w) {
        w(tick);
        w(round_number);
        w(spawns);
    }
    bool operator==(const RoundStarted&) const = default;
};
// A draw names Spectator as winner with reason Draw.
struct RoundEnded {
    Tick tick;
    // A default-built record already has Spectator as winner, but its reason is Elimination. A
    // draw therefore has to set the reason explicitly.
    Team winner = Team::Spectator;
    RoundEndReason reason = RoundEndReason::Elimination;
    std::uint32_t red_score = 0;
    std::uint32_t blue_score = 0;
    template <class W>
    void walk(W& w) {
        w(tick);
        w(winner);
        w(reason);
        w(red_score);
        w(blue_score);
    }
    bool operator==(const RoundEnded&) const = default;
};
struct HalfTime {
    bool sides_swapped = false;
    template <class W>
    void walk(W& w) {
        w(sides_swapped);
    }
    bool operator==(const HalfTime&) const = default;
};
struct OvertimeStarted {
    std::uint32_t first_to = 0;
    template <class W>
    void walk(W& w) {
        w(first_to);
    }
    bool operator==(const OvertimeStarted&) const = default;
};
// `voided_by` names the banned player and reason of a voided competitive match.
struct MatchEnded {
    Team winner = Team::Spectator;
    std::uint32_t red_score = 0;
    std::uint32_t blue_score = 0;
    // Empty unless the match was voided. Test this before presenting the winner and scores as an
    // ordinary result.
    std::optional<std::pair<std::string, BanAnnounceReason>> voided_by;
    template <class W>
    void walk(W& w) {
        w(winner);
        w(red_score);
        w(blue_score);
        w(voided_by);
    }
    bool operator==(const MatchEnded&) const = default;
};
struct MatchStats {
    std::vector<MatchStatLine> lines;
    template <class W>
    void walk(W& w) {
        w(lines);
    }
    bool operator==(const MatchStats&) const = default;
};
struct BanAnnounce {
    std::string name;
    // The default names a specific offence, so every sender has to set the reason itself.
    BanAnnounceReason reason = BanAnnounceReason::CheatAimbot;
    bool account_ban = false;
    // The flag only says that a match was voided; MatchEnded's voided_by carries the name and
    // reason along with the final score.
    bool match_voided = false;
    template <class W>
    void walk(W& w) {
        w(name);
        w(reason);
        w(account_ban);
        w(match_voided);
    }
    bool operator==(const BanAnnounce&) const = default;
};
// The server-side counterpart of the client's SetReady, with the player's id added so that
// receivers know whose state changed.
struct PlayerReady {
    PlayerId player_id;
    bool ready = false;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(ready);
    }
    bool operator==(const PlayerReady&) const = default;
};
// Shares its name with a client message but not its layout: this one begins with a player id. The
// separate client_message and server_message namespaces keep the two types apart.
struct ShortStartConsent {
    PlayerId player_id;
    bool consent = false;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(consent);
    }
    bool operator==(const ShortStartConsent&) const = default;
};
struct GrenadeThrown {
    PlayerId thrower;
    std::uint8_t grenade_type = 0;
    // Ties a grenade's messages together: CookedGrenadeDropped and GrenadeDetonated carry an id of
    // the same type. The grenade_type byte is one of those the decoder does not range-check.
    std::uint32_t grenade_id = 0;
    WorldPos origin;
    WorldVec velocity;
    // The time left, not the full fuse or a tick, so a receiver can count down from arrival
    // without knowing when the grenade was primed.
    float fuse_remaining = 0.0f;
    template <class W>
    void walk(W& w) {
        w(thrower);
        w(grenade_type);
        w(grenade_id);
        w(origin);
        w(velocity);
        w(fuse_remaining);
    }
    bool operator==(const GrenadeThrown&) const = default;
};
// Like GrenadeThrown but with a position instead of an origin and a velocity: the grenade is
// placed, not launched.
struct CookedGrenadeDropped {
    PlayerId thrower;
    std::uint8_t grenade_type = 0;
    std::uint32_t grenade_id = 0;
    WorldPos position;
    float fuse_remaining = 0.0f;
    template <class W>
    void walk(W& w) {
        w(thrower);
        w(grenade_type);
        w(grenade_id);
        w(position);
        w(fuse_remaining);
    }
    bool operator==(const CookedGrenadeDropped&) const = default;
};
struct GrenadeDetonated {
    // The type comes first and the thrower last, while the other two grenade messages start with
    // the thrower. Code copied from one walk to another has to respect that difference.
    std::uint8_t grenade_type = 0;
    std::uint32_t grenade_id = 0;
    WorldPos position;
    PlayerId thrower;
    template <class W>
    void walk(W& w) {
        w(grenade_type);
        w(grenade_id);
        w(position);
        w(thrower);
    }
    bool operator==(const GrenadeDetonated&) const = default;
};
struct PlayerFlashed {
    // Victim before flasher, the same order as in PlayerDamaged, and just as easy to swap
    // unnoticed because both have the same type.
    PlayerId victim;
    PlayerId flasher;
    float intensity = 0.0f;
    float duration = 0.0f;
    template <class W>
    void walk(W& w) {
        w(victim);
        w(flasher);
        w(intensity);
        w(duration);
    }
    bool operator==(const PlayerFlashed&) const = default;
};
struct BombStateUpdate {
    Tick tick;
    // The whole bomb state, in the same type as the baseline's, so a receiver can replace its copy
    // instead of merging changes.
    BombState bomb;
    template <class W>
    void walk(W& w) {
        w(tick);
        w(bomb);
    }
    bool operator==(const BombStateUpdate&) const = default;
};
struct BombPlanted {
    Tick tick;
    WorldPos position;
    PlayerId planter;
    // Defaults to Spectator, which is not a side that plants, so the sender has to fill it in.
    Team team = Team::Spectator;
    template <class W>
    void walk(W& w) {
        w(tick);
        w(position);
        w(planter);
        w(team);
    }
    bool operator==(const BombPlanted&) const = default;
};
struct BombDefused {
    Tick tick;
    PlayerId defuser;
    template <class W>
    void walk(W& w) {
        w(tick);
        w(defuser);
    }
    bool operator==(const BombDefused&) const = default;
};
struct BombExploded {
    Tick tick;
    WorldPos position;
    template <class W>
    void walk(W& w) {
        w(tick);
        w(position);
    }
    bool operator==(const BombExploded&) const = default;
};
struct BombCarrierUpdate {
    // An empty carrier means that no player is named. As in the baseline, the team has its own
    // presence flag, so a reader must not infer one from the other.
    std::optional<PlayerId> carrier;
    std::optional<Team> carrier_team;
    template <class W>
    void walk(W& w) {
        w(carrier);
        w(carrier_team);
    }
    bool operator==(const BombCarrierUpdate&) const = default;
};
// No tick here or in BombPickedUp, unlike the planted, defused and exploded messages; a receiver
// cannot order these two by tick.
struct BombThrown {
    PlayerId thrower;
    WorldPos origin;
    WorldVec velocity;
    template <class W>
    void walk(W& w) {
        w(thrower);
        w(origin);
        w(velocity);
    }
    bool operator==(const BombThrown&) const = default;
};
struct BombPickedUp {
    PlayerId player_id;
    WorldPos position;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(position);
    }
    bool operator==(const BombPickedUp&) const = default;
};
// Where on the pane it was struck (pane-local x, y) and the shatter seed.
struct GlassBreak {
    std::uint16_t pane_id = 0;
    // Two plain floats in the pane's own coordinates, so they cannot be used as a world position
    // without the pane's placement. The velocity that follows is a world vector.
    std::array<float, 2> impact_local_xy{};
    WorldVec impact_velocity;
    // Sending a seed instead of the shards keeps the message small; clients that use the same seed
    // and the same generator get the same pattern.
    std::uint32_t seed = 0;
    template <class W>
    void walk(W& w) {
        w(pane_id);
        w(impact_local_xy);
        w(impact_velocity);
        w(seed);
    }
    bool operator==(const GlassBreak&) const = default;
};
struct MoneyUpdate {
    PlayerId player_id;
    std::uint32_t money = 0;
    // Signed, so spending can be expressed: a purchase for 300 is -300. The money field is
    // unsigned and cannot express a balance below zero.
    std::int32_t delta = 0;
    MoneyReason reason = MoneyReason::KillReward;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(money);
        w(delta);
        w(reason);
    }
    bool operator==(const MoneyUpdate&) const = default;
};
struct MapVoteStarted {
    // Order matters: MapVoteCounts has numbers without names, and a client's MapVote refers to a
    // map by a one-byte index, which cannot reach past entry 255.
    std::vector<std::string> maps;
    std::uint8_t seconds = 0;
    template <class W>
    void walk(W& w) {
        w(maps);
        w(seconds);
    }
    bool operator==(const MapVoteStarted&) const = default;
};
struct MapVoteCounts {
    // Meaningful only next to the list from MapVoteStarted, since nothing here says which map a
    // count belongs to.
    std::vector<std::uint32_t> counts;
    template <class W>
    void walk(W& w) {
        w(counts);
    }
    bool operator==(const MapVoteCounts&) const = default;
};
struct MapVoteResult {
    // Names the map outright instead of giving an index, so the result can be read without the
    // list that was voted on.
    std::string map;
    template <class W>
    void walk(W& w) {
        w(map);
    }
    bool operator==(const MapVoteResult&) const = default;
};
// `refundable` lists the buy slot code of each refundable purchase, in order.
struct InventoryUpdate {
    PlayerId player_id;
    Tick tick;
    weapon::WeaponInventory inventory;
    // One byte per purchase, not per kind of weapon, so a code may repeat. The client's
    // RefundWeapon sends back a code of this kind in its slot field.
    std::vector<std::uint8_t> refundable;
    template <class W>
    void walk(W& w) {
        w(player_id);
        w(tick);
        w(inventory);
        w(refundable);
    }
    bool operator==(const InventoryUpdate&) const = default;
};
// An envelope; the server wraps each message at most once.
struct Reliable {
    std::uint32_t seq = 0;
    // The Box provides the indirection that lets a message contain a message; a direct member
    // would give the type infinite size. The type itself permits deeper nesting, so the limit of
    // one envelope is a rule for senders, not something enforced here.
    wire::Box<ServerMessage> inner;
    template <class W>
    void walk(W& w) {
        w(seq);
        w(inner);
    }
    bool operator==(const Reliable&) const = default;
};
// One relayed Opus frame of `speaker`.
struct VoiceFrame {
    PlayerId speaker;
    // The speaker and channel are what the server adds; seq and data have the same types as in the
    // client's VoiceFrame.
    VoiceChannel channel;
    std::uint32_t seq = 0;
    // The vector sets no bound of its own. The relay limit of 400 bytes is the constant
    // MAX_RELAYED_VOICE_BYTES, declared with the client messages.
    std::vector<std::uint8_t> data;
    template <class W>
    void walk(W& w) {
        w(speaker);
        w(channel);
        w(seq);
        w(data);
    }
    bool operator==(const VoiceFrame&) const = default;
};

}  // namespace server_message

using ServerMessageBase =
    std::variant<server_message::ConnectAccepted,
                 server_message::CareerWeapons,
                 server_message::MapInfo,
                 server_message::ServerTick,
                 server_message::BaselineSnapshot,
                 server_message::CvarUpdate,
                 server_message::ConnectRejected,
                 server_message::Pong,
                 server_message::GameState,
                 server_message::SpectatorEconomy,
                 server_message::PlayerJoined,
                 server_message::PlayerLeft,
                 server_message::ReportStatus,
                 server_message::KickVoteTally,
                 server_message::PlayerDamaged,
                 server_message::PlayerDied,
                 server_message::PlayerRespawned,
                 server_message::WeaponFired,
                 server_message::WeaponDropped,
                 server_message::WeaponPickedUp,
                 server_message::PlayerSound,
                 server_message::Chat,
                 server_message::MatchState,
                 server_message::RoundStarted,
                 server_message::RoundEnded,
                 server_message::HalfTime,
                 server_message::OvertimeStarted,
                 server_message::MatchEnded,
                 server_message::MatchStats,
                 server_message::BanAnnounce,
                 server_message::PlayerReady,
                 server_message::ShortStartConsent,
                 server_message::GrenadeThrown,
                 server_message::CookedGrenadeDropped,
                 server_message::GrenadeDetonated,
                 server_message::PlayerFlashed,
                 server_message::BombStateUpdate,
                 server_message::BombPlanted,
                 server_message::BombDefused,
                 server_message::BombExploded,
                 server_message::BombCarrierUpdate,
                 server_message::BombThrown,
                 server_message::BombPickedUp,
                 server_message::GlassBreak,
                 server_message::MoneyUpdate,
                 server_message::MapVoteStarted,
                 server_message::MapVoteCounts,
                 server_message::MapVoteResult,
                 server_message::InventoryUpdate,
                 server_message::Reliable,
                 server_message::VoiceFrame>;

// Inheriting the variant's constructors lets any of the listed records convert directly to a
// ServerMessage. Being a struct of its own, not an alias, is what allows the forward declaration
// that Reliable depends on. A new message needs an entry in the variant, an alias here, a name in
// the table and a new count; placed at the end, it leaves the existing tags unchanged.
struct ServerMessage : ServerMessageBase {
    using Base = ServerMessageBase;
    using Base::Base;

    using ConnectAccepted = server_message::ConnectAccepted;
    using CareerWeapons = server_message::CareerWeapons;
    using MapInfo = server_message::MapInfo;
    using ServerTick = server_message::ServerTick;
    using BaselineSnapshot = server_message::BaselineSnapshot;
    using CvarUpdate = server_message::CvarUpdate;
    using ConnectRejected = server_message::ConnectRejected;
    using Pong = server_message::Pong;
    using GameState = server_message::GameState;
    using SpectatorEconomy = server_message::SpectatorEconomy;
    using PlayerJoined = server_message::PlayerJoined;
    using PlayerLeft = server_message::PlayerLeft;
    using ReportStatus = server_message::ReportStatus;
    using KickVoteTally = server_message::KickVoteTally;
    using PlayerDamaged = server_message::PlayerDamaged;
    using PlayerDied = server_message::PlayerDied;
    using PlayerRespawned = server_message::PlayerRespawned;
    using WeaponFired = server_message::WeaponFired;
    using WeaponDropped = server_message::WeaponDropped;
    using WeaponPickedUp = server_message::WeaponPickedUp;
    using PlayerSound = server_message::PlayerSound;
    using Chat = server_message::Chat;
    using MatchState = server_message::MatchState;
    using RoundStarted = server_message::RoundStarted;
    using RoundEnded = server_message::RoundEnded;
    using HalfTime = server_message::HalfTime;
    using OvertimeStarted = server_message::OvertimeStarted;
    using MatchEnded = server_message::MatchEnded;
    using MatchStats = server_message::MatchStats;
    using BanAnnounce = server_message::BanAnnounce;
    using PlayerReady = server_message::PlayerReady;
    using ShortStartConsent = server_message::ShortStartConsent;
    using GrenadeThrown = server_message::GrenadeThrown;
    using CookedGrenadeDropped = server_message::CookedGrenadeDropped;
    using GrenadeDetonated = server_message::GrenadeDetonated;
    using PlayerFlashed = server_message::PlayerFlashed;
    using BombStateUpdate = server_message::BombStateUpdate;
    using BombPlanted = server_message::BombPlanted;
    using BombDefused = server_message::BombDefused;
    using BombExploded = server_message::BombExploded;
    using BombCarrierUpdate = server_message::BombCarrierUpdate;
    using BombThrown = server_message::BombThrown;
    using BombPickedUp = server_message::BombPickedUp;
    using GlassBreak = server_message::GlassBreak;
    using MoneyUpdate = server_message::MoneyUpdate;
    using MapVoteStarted = server_message::MapVoteStarted;
    using MapVoteCounts = server_message::MapVoteCounts;
    using MapVoteResult = server_message::MapVoteResult;
    using InventoryUpdate = server_message::InventoryUpdate;
    using Reliable = server_message::Reliable;
    using VoiceFrame = server_message::VoiceFrame;

    template <class W>
    void walk(W& w) {
        // The cast presents the object as the plain variant, so the visitor handles the tag and
        // the active record. Passing *this would offer it the type whose walk is already running.
        w(static_cast<Base&>(*this));
    }
};

// The variant's name ("ConnectAccepted", "Reliable", ...).
std::string_view name(const ServerMessage& message);

// False when any float in the message (snapshot records and envelopes
// included) is NaN or infinite. The client drops such a message at intake.
bool values_usable(const ServerMessage& message);

}  // namespace game::protocol::messages
