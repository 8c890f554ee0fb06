/*
 * Builds fixed protocol records for tests to encode, decode and compare. Small builders feed
 * larger ones: a shot goes into an input frame, the frame into a batch, and the batch into the
 * list of client messages; players, inventory and match state go into the server snapshots in the
 * same way. The functions take no outside state apart from the tunables read for the full
 * baseline, and return fresh values, so a test may change what it gets. FullServer reuses these
 * builders, scaled by a player count, to make messages of the greatest size instead of one of each
 * kind.
 */
#pragma once
// One sample of every client and server message, with values the quantizers
// carry exactly so that records compare equal after a trip; shared by the
// message tests and the fuzz test, which mutates them.
#include <array>
#include <string>
#include <vector>

#include "game/protocol/messages.hpp"
#include "game/protocol/names.hpp"
#include "game/tuning.hpp"

namespace game::testing::message_samples {

using namespace protocol::messages;
using M = ClientMessage;
using S = ServerMessage;
using weapon::Weapon;
using weapon::WeaponType;
// glm's quaternion constructor takes w first, so this is no rotation.
inline const glm::quat IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);

// The direction has unit length, since 0.36 + 0.64 = 1, and its parts differ, so swapped axes
// would show. The rewind tick has a fraction, which would be lost if it were ever carried as a
// whole number. The hand is the caller's, so the two shots of one frame can be told apart.
inline ShotRequest sample_shot(std::uint8_t hand) {
    return ShotRequest{5, {1.5f, 2.0f, -3.25f}, {0.0f, -0.6f, 0.8f}, 0xCAFEBABE, 1234.75, hand};
}

// Both optional shots are present, which gives the longest form of a frame. The client message
// test relies on the exact flags set here for its byte layout, and changes fields inside both
// shots, so dropping either shot would break it.
inline InputFrame sample_frame() {
    InputFrame f;
    f.forward = true;
    f.crouch = true;
    f.walk_key = true;
    f.fire = true;
    f.mouse_dx = 1.25f;
    f.mouse_dy = -0.5f;
    f.client_tick = Tick{987654321};
    f.yaw = 0.75f;
    f.pitch = -0.2f;
    // Hand 0 goes in the main slot and hand 1 in the offhand slot; a codec that mixed up the two
    // would not give back an equal frame.
    f.shot = sample_shot(0);
    f.offhand_shot = sample_shot(1);
    f.current_weapon = 5;
    f.offhand_held = true;
    return f;
}

// One sample of every variant, in tag order.
inline std::vector<ClientMessage> every_client_message() {
    // Multiples of 7 give 32 different bytes, up to 31 * 7 = 217, which still fits a byte. A
    // shifted or reordered digest therefore cannot compare equal.
    std::array<std::uint8_t, 32> digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 7);
    // A new client message needs a sample here, or the round trip test finds fewer tags than the
    // variant has alternatives. The batch pairs a full frame with a default one, so optionals
    // travel both present and absent. One chat text has a letter outside ASCII, where bytes and
    // characters differ in number, and the last entry wraps a whole message inside another.
    return {
        M::Connect{"Bob", Team::Blue, "client-1", "4bfe9b582766", "aa:bb:cc:dd:ee:ff", true},
        M::Disconnect{},
        M::InputBatch{{sample_frame(), InputFrame{}}, SpectateTarget{SpectateTarget::FreeRoam{{1.0f, 2.0f, 3.0f}}}},
        M::Chat{"gg w\u00e4ll", true},
        M::SetCvar{"move_speed", 5.5f},
        M::SetReady{true},
        M::ShortStartConsent{true},
        M::ThrowGrenade{9, 0.75f, 42, 1},
        M::StartCookGrenade{10},
        M::ChangeTeam{Team::Red},
        M::BuyWeapon{5, true},
        M::RefundWeapon{7},
        M::ReportPlayer{PlayerId{3}, ReportReason::Toxic, true},
        M::KickVote{PlayerId{4}, true},
        M::StartPlant{},
        M::CancelPlant{},
        M::ThrowBomb{},
        M::StartDefuse{},
        M::CancelDefuse{},
        M::Ping{1700000000000ull, 65535},
        M::PlaySound{PlayerSoundType::WeaponPickup},
        M::StartReload{3, 1, Tick{4242}},
        M::DropWeapon{1},
        M::PickupWeapon{77, 2},
        M::LoadOffhand{1},
        M::MapVote{2, true},
        M::VoiceFrame{9, {1, 2, 3, 250}},
        M::ClientReady{digest},
        M::Reliable{7, ClientMessage{M::Chat{"hi", false}}},
    };
}

// Values the quantizers carry exactly, so records compare equal after a trip.
inline NetworkPlayer sample_player(std::uint32_t id) {
    // The id also forms the name, so players in one list differ: id 2 gives "P2". Positions and
    // velocities are multiples of a quarter, which floats hold exactly.
    NetworkPlayer p;
    p.id = PlayerId{id};
    p.name = "P" + std::to_string(id);
    p.team = Team::Red;
    p.position = {1.5f, 0.25f, -8.0f};
    p.velocity = {2.0f, 0.0f, 0.5f};
    p.health = 100.0f;
    p.is_alive = true;
    p.score = 3.5f;
    // Killer and kill type are filled in although the player is alive, so that the optional parts
    // of the record are carried too.
    p.last_kill_type = KillType::Grenade{10};
    p.last_killer_id = PlayerId{9};
    return p;
}

// Fills all the slots used here, with a primary that has its own ammo count and two different
// utility items, so both the order and the contents of the list matter in a comparison.
inline weapon::WeaponInventory sample_inventory() {
    weapon::WeaponInventory inv;
    inv.pistol = Weapon(WeaponType::Pistol);
    inv.primary = Weapon(WeaponType::Rifle);
    // The primary slot must be filled on the line above before its ammo can be set through it.
    inv.primary->ammo = 17;
    inv.utility = {Weapon(WeaponType::Bomb), Weapon(WeaponType::Flashbang)};
    inv.money = 4750;
    inv.offhand = Weapon(WeaponType::BigPistol);
    inv.current_slot = weapon::WeaponSlot::Pistol;  // what a reader selects
    return inv;
}

// The numbers agree with each other: 2 + 1 rounds won puts the match in round 4. The two scores
// differ, so a swap of the teams would show.
inline MatchState sample_match_state() {
    MatchState m;
    m.round_state = RoundState::BuyPhase;
    m.round_number = 4;
    m.red_score = 2;
    m.blue_score = 1;
    m.phase_time_left = 12.5f;
    m.team_size = 5;
    m.round_attacker_team = Team::Red;
    m.mode = GameMode::Casual;
    m.mr_rounds = 12;
    return m;
}

// Kept as a function because it is used twice in the list below, once as a message of its own and
// once inside the reliable envelope.
inline ServerMessage sample_died() {
    return S::PlayerDied{PlayerId{4},  Tick{77}, PlayerId{5}, KillType::Weapon{3, true}, {0.0f, 0.0f, 1.0f},
                         2.5f,         {{PlayerId{6}, 40.0f}}, PlayerId{8}};
}

// One sample of every variant, in tag order.
inline std::vector<ServerMessage> every_server_message() {
    // Only the last byte is set, so a digest that is cut short by even one byte loses the
    // difference from zero.
    std::array<std::uint8_t, 32> digest{};
    digest[31] = 0xAB;
    CareerCard career;
    career.matches = 12;
    career.kd = 1.25f;
    // Five different values, so the order of the array is tested along with its length.
    career.clutch_won_by = {1, 2, 3, 4, 5};
    PlayerRanks ranks;
    // Only the comp entry is filled; the other ranks keep their defaults, so a mix-up between them
    // would be noticed.
    ranks.comp.rank = 3;
    ranks.comp.total = 40;
    WeaponCareer rifle;
    rifle.weapon_id = 5;
    rifle.kills = 9;
    MatchStatLine line;
    line.name = "Ann";
    line.team = Team::Blue;
    line.had_ace = true;
    // Shared by the baseline snapshot and the separate bomb update, so the same state is carried
    // both as a nested record and as a message.
    BombState bomb;
    bomb.planted = true;
    bomb.position = {1, 2, 3};
    bomb.planted_by_team = Team::Red;
    bomb.timer = 30.0f;
    bomb.planter_id = PlayerId{4};
    // The match state stands in the list without a wrapper because the record is itself one of the
    // variant's alternatives. Lists appear both filled and empty, for example in the game state,
    // and the weapon list pairs a filled entry with a default one. The entries follow the variant,
    // so a new message belongs at the place of its tag.
    return {
        S::ConnectAccepted{PlayerId{4}, Team::Blue, {1, 2, 3}, 1.5f, "data/maps/x/map.glb", ranks, career, true},
        S::CareerWeapons{{rifle, WeaponCareer{}}},
        S::MapInfo{"data/maps/x/map.glb", Tick{5}, digest},
        S::ServerTick{Tick{6}},
        S::BaselineSnapshot{Tick{7},
                            sample_match_state(),
                            {sample_player(1), sample_player(2)},
                            {NetworkGrenade{1, 8, {1, 1, 1}, IDENTITY, {0, -1, 0}, 1}},
                            bomb,
                            PlayerId{1},
                            Team::Red,
                            sample_inventory(),
                            4750,
                            {{PlayerId{1}, 800}},
                            {GlassPaneBaseline{2, true}},
                            {FireZoneBaseline{PlayerId{1}, {{0, 0, 0}}, 1.0f}},
                            {NetworkDroppedWeapon{3, 5, {2, 0, 2}, IDENTITY, 30, 90, 0}},
                            {{PlayerId{1}, "client-1"}},
                            {{"gravity", 9.81f}}},
        S::CvarUpdate{"gravity", 9.81f},
        S::ConnectRejected{"Server full"},
        S::Pong{3, 10, "Tarvex \u2603", 1700000000000ull},
        S::GameState{{sample_player(3)},
                     Tick{8},
                     {PosFrame{Tick{8}, {PoseEntry{PlayerId{3}, {1, 2, 3}, IDENTITY, {0, 0, 1}, 1, -1}}}},
                     {},
                     {GlassPaneBaseline{0, false}},
                     {}},
        S::SpectatorEconomy{{SpectatorEconomyEntry{PlayerId{1}, 800, 1.1f, 0.998f, 1, 0, 0, 1}}},
        S::PlayerJoined{PlayerId{9}, "Cy", "client-9", ranks, career},
        S::PlayerLeft{PlayerId{9}, LeaveReason::TimedOut},
        S::ReportStatus{PlayerId{2}, 3},
        S::KickVoteTally{PlayerId{2}, 3, 5},
        S::PlayerDamaged{PlayerId{1}, PlayerId{2}, 27.5f, 72.5f, false, Hitbox::Head},
        sample_died(),
        S::PlayerRespawned{PlayerId{1}, Tick{9}, {4, 0, 4}, -1.5f},
        S::WeaponFired{PlayerId{1}, 6, {0, 1.6f, 0}, {0, 0, 1}, 99, 0.01f, 1},
        S::WeaponDropped{12, 5, {1, 0, 1}, {0, 2, 0}, PlayerId{1}},
        S::WeaponPickedUp{12, PlayerId{2}, 5},
        S::PlayerSound{PlayerId{1}, PlayerSoundType::Land, {1, 0, 1}},
        S::Chat{PlayerId::unknown(), "Server", "Round restarts", true},
        sample_match_state(),
        S::RoundStarted{Tick{10}, 5, {{PlayerId{1}, WorldPos{1, 0, 1}, 0.5f}}},
        S::RoundEnded{Tick{11}, Team::Spectator, RoundEndReason::Draw, 6, 6},
        S::HalfTime{true},
        S::OvertimeStarted{4},
        S::MatchEnded{Team::Red, 13, 7, std::pair<std::string, BanAnnounceReason>{"Eve", BanAnnounceReason::ToxicChat}},
        S::MatchStats{{line}},
        S::BanAnnounce{"Eve", BanAnnounceReason::VoteKick, false, true},
        S::PlayerReady{PlayerId{1}, true},
        S::ShortStartConsent{PlayerId{1}, true},
        S::GrenadeThrown{PlayerId{1}, 7, 20, {0, 1.5f, 0}, {0, 5, 10}, 1.25f},
        S::CookedGrenadeDropped{PlayerId{1}, 10, 21, {0, 1, 0}, 0.5f},
        S::GrenadeDetonated{10, 21, {0, 0.1f, 0}, PlayerId{1}},
        S::PlayerFlashed{PlayerId{2}, PlayerId{1}, 0.9f, 2.5f},
        S::BombStateUpdate{Tick{12}, bomb},
        S::BombPlanted{Tick{13}, {1, 2, 3}, PlayerId{4}, Team::Red},
        S::BombDefused{Tick{14}, PlayerId{5}},
        S::BombExploded{Tick{15}, {1, 2, 3}},
        S::BombCarrierUpdate{PlayerId{4}, Team::Red},
        S::BombThrown{PlayerId{4}, {0, 1, 0}, {0, 3, 6}},
        S::BombPickedUp{PlayerId{5}, {2, 0, 2}},
        S::GlassBreak{3, {0.25f, -0.5f}, {0, 0, 300}, 0xDEADBEEF},
        S::MoneyUpdate{PlayerId{1}, 1100, -300, MoneyReason::Backfill},
        S::MapVoteStarted{{"quarry", "yard"}, 20},
        S::MapVoteCounts{{3, 0}},
        S::MapVoteResult{"yard"},
        S::InventoryUpdate{PlayerId{1}, Tick{16}, sample_inventory(), {5, 7}},
        S::Reliable{3, sample_died()},
        S::VoiceFrame{PlayerId{1}, VoiceChannel::Spatial{{1, 2, 3}}, 4, {0xF8, 0xFF, 0xFE}},
    };
}


// The largest messages a server of `players` sends: every player with a name
// of the longest kept length and every optional present, four grenades in
// flight and two weapons on the ground per player, 256 glass panes, a full
// fire zone per player, 68-character client ids and every replicated tunable.
inline NetworkPlayer largest_player(std::uint32_t id) {
    // Starts from the ordinary sample, which already fills the optionals, and then lengthens the
    // name and swaps in the weapon kill, which holds two values where the grenade kill holds one.
    NetworkPlayer p = sample_player(id);
    p.name = std::string(MAX_PLAYER_NAME_CHARS, 'W');
    p.last_kill_type = KillType::Weapon{5, true};
    return p;
}

// The player count is the one input; the methods build their lists anew on each call. With the
// default of 0 the per-player lists are empty, but the 256 glass panes remain.
struct FullServer {
    std::uint32_t players = 0;

    // Ids run from 1 to players inclusive. The loop in baseline() counts the same way, so money,
    // fires and client ids there refer to players in this roster.
    std::vector<NetworkPlayer> roster() const {
        std::vector<NetworkPlayer> out;
        for (std::uint32_t i = 1; i <= players; ++i) out.push_back(largest_player(i));
        return out;
    }
    // The entries are copies of one grenade, since size is what counts here and not variety. Ten
    // players give 40 grenades.
    std::vector<NetworkGrenade> grenades() const {
        return std::vector<NetworkGrenade>(4 * players, NetworkGrenade{1, 8, {1, 1, 1}, IDENTITY, {0, -1, 0}, 1});
    }
    std::vector<GlassPaneBaseline> glass() const { return std::vector<GlassPaneBaseline>(256); }
    // Ten players give 20 weapons, again copies of a single record.
    std::vector<NetworkDroppedWeapon> dropped() const {
        return std::vector<NetworkDroppedWeapon>(2 * players, NetworkDroppedWeapon{3, 5, {2, 0, 2}, IDENTITY, 30, 90, 0});
    }

    // Combines a full roster with one position frame that holds a pose for each of the same
    // players, so a player's position is in the message twice.
    S game_state() const {
        PosFrame frame{Tick{8}, {}};
        for (const auto& p : roster()) frame.poses.push_back(PoseEntry{p.id, p.position, p.rotation, p.velocity, 1, -1});
        return S::GameState{roster(), Tick{9}, {frame}, grenades(), glass(), dropped()};
    }

    S baseline() const {
        weapon::WeaponInventory inv = sample_inventory();
        // Replaces the two utility items of the sample with six, to lengthen the inventory.
        inv.utility = {Weapon(WeaponType::Bomb), Weapon(WeaponType::Flashbang), Weapon(WeaponType::Flashbang),
                       Weapon(WeaponType::Smoke), Weapon(WeaponType::Molotov), Weapon(WeaponType::HE)};
        std::vector<std::pair<PlayerId, std::uint32_t>> money;
        std::vector<FireZoneBaseline> fires;
        std::vector<std::pair<PlayerId, std::string>> ids;
        for (std::uint32_t i = 1; i <= players; ++i) {
            // One entry per player in each of the three lists; a fire zone has 24 points, so ten
            // players bring 240 of them.
            money.emplace_back(PlayerId{i}, 16000);
            fires.push_back(FireZoneBaseline{PlayerId{i}, std::vector<WorldPos>(24, WorldPos{1, 2, 3}), 3.0f});
            ids.emplace_back(PlayerId{i}, std::string(68, 'f'));
        }
        BombState bomb;
        // Team, planter and defuser are set together to make the record as long as it gets, not to
        // describe a likely moment of play.
        bomb.planted_by_team = Team::Red;
        bomb.planter_id = PlayerId{1};
        bomb.defuser_id = PlayerId{2};
        // The tunables come from the tuning module at the time of the call instead of a fixed
        // sample, so the size of this message follows that list.
        return S::BaselineSnapshot{Tick{7}, sample_match_state(), roster(), grenades(), bomb, PlayerId{1}, Team::Red,
                                   inv,      16000,                money,    glass(),    fires, dropped(), ids,
                                   tuning::replicated_snapshot()};
    }

    // One line per player, all with the longest name; ten players give ten equal lines.
    S match_stats() const {
        MatchStatLine line;
        line.name = std::string(MAX_PLAYER_NAME_CHARS, 'W');
        return S::MatchStats{std::vector<MatchStatLine>(players, line)};
    }
};

}  // namespace game::testing::message_samples
