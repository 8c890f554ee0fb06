#pragma once
// The records the server keeps per participant: the connection (`Client`),
// the simulated player (`ServerPlayer`, absent for observers) and what a
// leaver leaves behind for its return (`StashedPlayer`).
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/clock.hpp"
#include "foundation/util/log_text.hpp"
#include "game/axis.hpp"
#include "game/player.hpp"
#include "game/player_id.hpp"
#include "game/protocol/messages_client.hpp"
#include "game/protocol/snapshot.hpp"
#include "game/protocol/socket_addr.hpp"
#include "game/stats_records.hpp"
#include "game/team.hpp"
#include "game/weapon/inventory.hpp"
#include "server/pose.hpp"

namespace server {

using game::PlayerId;
using game::Team;
using game::protocol::SocketAddr;
using game::protocol::messages::InputFrame;
using game::protocol::messages::SpectateTarget;

enum class ClientStage : std::uint8_t { Loading, BaselineSent, Playing };

struct Client {
    // Survives reconnects; already resolved through the MAC rule.
    std::string client_id;
    std::string mac;
    quarn::Instant last_heard;
    quarn::Instant connected_at;
    SocketAddr addr;
    game::protocol::messages::PlayerRanks ranks;
    PlayerId player_id;
    float skill = 0.0f;
    game::protocol::messages::CareerCard career;
    ClientStage stage = ClientStage::Loading;
    // The ConnectAccepted of the last map reload as it went out, sent again
    // with the sign-on resend until the client proves the new map: a client
    // that lost it would stay on the old one.
    struct ReloadAccept {
        std::vector<std::uint8_t> bytes;
        SocketAddr addr;
        quarn::Instant sent_at;
    };
    std::optional<ReloadAccept> reload_accept;
    // Set by the first sign of life after admission that only a caller
    // holding its accept sends (a keep-alive, ClientReady or input); until
    // then the admission is half-open and a repeated Connect does not set it.
    bool answered = false;
    // The talker's last relayed voice number, and whether a dropped jump
    // was logged already.
    std::optional<std::uint32_t> voice_seq;
    bool voice_jump_logged = false;

    // The same identity signed on again at `from` while this record was
    // still held: what the old connection numbered or was sent goes, since
    // a new client process counts its voice frames from the start and the
    // reload's accept went to the old address.
    void begin_new_connection(const SocketAddr& from, quarn::Instant now);
};

// One lag-compensation sample, taken once per simulated tick.
struct PoseSample {
    std::uint64_t tick = 0;
    game::WorldPos position;
    float yaw = 0.0f;
    float pitch = 0.0f;
    // None when the player had no rig.
    SharedPose pose;
};

// The last second of samples: the oldest goes when a new one would make 193.
class PoseHistory {
public:
    static constexpr std::size_t CAPACITY = 192;

    void push(PoseSample sample) {
        if (samples_.size() == CAPACITY) samples_.pop_front();
        samples_.push_back(std::move(sample));
    }
    const std::deque<PoseSample>& samples() const { return samples_; }
    PoseSample* newest() { return samples_.empty() ? nullptr : &samples_.back(); }
    void clear() { samples_.clear(); }

private:
    std::deque<PoseSample> samples_;
};

// Client tick modulo this picks the slot of the repeat ring.
inline constexpr std::size_t SEEN_CLIENT_TICK_SLOTS = 1024;
inline constexpr std::uint64_t NO_CLIENT_TICK = ~std::uint64_t{0};

struct ServerPlayer {
    // The simulated body.
    game::PlayerState state;
    // Ascending by client tick.
    std::deque<InputFrame> input_queue;
    game::weapon::WeaponInventory inventory;
    PoseHistory pose_history;
    std::optional<SpectateTarget> spectate;
    std::array<std::uint64_t, SEEN_CLIENT_TICK_SLOTS> seen_client_ticks;
    std::uint64_t last_applied_client_tick = 0;
    std::uint64_t max_client_tick = 0;
    std::uint64_t reload_end_tick = 0;
    // The same deadline in the client's ticks, counted from the newest frame
    // it had sent when its reload began.
    std::uint64_t reload_end_client_tick = 0;
    std::uint64_t throw_end_tick = 0;
    std::uint64_t knife_attack_end_tick = 0;
    std::uint64_t hit_react_end_tick = 0;
    std::uint32_t diag_observed_ticks = 0;
    std::uint32_t diag_starved_ticks = 0;
    std::uint32_t diag_frames = 0;
    std::uint32_t diag_queue_max = 0;
    std::uint8_t trace_last_left = 0;
    std::uint8_t trace_last_right = 0;
    std::uint8_t reload_weapon = 0;
    // The weapon the last frame named when the server held it too; 255 when
    // they differed.
    std::uint8_t agreed_weapon = 255;

    // A new player's record: the initial loadout, nothing seen or queued.
    ServerPlayer();
    // For a new connection of the same player: its client counts its ticks
    // afresh, so the old connection's frames, ticks and the client-tick
    // deadline of a reload would drop or misjudge every new frame. The
    // reload goes on by the server's own deadline.
    void forget_client_ticks();
};

// Knife, a pistol with 12 loaded (one chambered) and 48 in reserve selected,
// nothing else, 800 money.
game::weapon::WeaponInventory initial_loadout();

// One bought item of the round: buy slot code, price paid and the id
// stamped on the bought weapon.
struct RoundPurchase {
    std::uint8_t code = 0;
    std::uint32_t price = 0;
    std::uint32_t purchase_id = 0;
    bool operator==(const RoundPurchase&) const = default;
};

struct StashedPlayer {
    game::weapon::WeaponInventory inventory = initial_loadout();
    std::vector<RoundPurchase> round_purchases;
    std::uint32_t money = 0;
    std::uint32_t team_flashes = 0;
    std::uint32_t enemies_flashed = 0;
    float score = 0.0f;
    Team team = Team::Spectator;
    std::uint8_t kills = 0;
    std::uint8_t deaths = 0;
    std::uint8_t assists = 0;
    std::uint8_t flash_assists = 0;
    // A team seat stays held for a leaver this recent (see admission).
    quarn::Instant left_at{};
    // The match's chat windows and counters, so that leaving and signing on
    // again under a new id wipes none of them.
    std::vector<quarn::Instant> slur_strikes, link_strikes, chat_message_times;
    std::uint32_t report_count = 0;
    std::uint32_t kick_vote_mark_count = 0;
};

// The 64 lower-case hexadecimal digits of a digest.
std::string hex_lower(std::span<const std::uint8_t, 32> digest);

// Text a client chose (id, MAC, version, cvar name), fit for one log line.
using quarn::text::log_text;

}  // namespace server
