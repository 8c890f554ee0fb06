#pragma once
// The game server's whole state, owned by the server thread, and the
// operations of its core: intake and dispatch of client messages, sending
// with reliable resends, spawn choice and the tick.
#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/sync/channel.hpp"
#include "game/game_mode.hpp"
#include "game/game_state.hpp"
#include "game/glass.hpp"
#include "game/net_sim.hpp"
#include "game/protocol/messages.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/scene_loader.hpp"
#include "server/clients.hpp"
#include "server/config.hpp"
#include "server/moderation_hooks.hpp"
#include "server/outbox.hpp"
#include "server/reachability.hpp"
#include "server/ordnance.hpp"
#include "server/rigs.hpp"
#include "server/warn_limiter.hpp"
#include "stats/stats_handle.hpp"

namespace quarn {
class ResourceHub;
}

namespace server {

using game::protocol::NetError;
using game::protocol::NetworkSocket;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;
using game::protocol::messages::RoundState;
using game::game_state::SpawnPoint;

namespace resend_target {
struct All {};
struct AllExcept {
    PlayerId player;
};
struct Player {
    PlayerId player;
};
struct Team {
    game::Team team;
};
}  // namespace resend_target

using ResendTarget =
    std::variant<resend_target::All, resend_target::AllExcept, resend_target::Player, resend_target::Team>;

struct ResendEntry {
    // The whole envelope as first sent.
    ServerMessage message;
    float timer = 0.0f;
    std::uint8_t tries = 0;
    ResendTarget target;
    // The envelope encoded once, for the resends; none when encoding failed.
    std::optional<std::vector<std::uint8_t>> bytes;
};

// The match rules copied from the configuration.
struct MatchRules {
    std::uint32_t mr_rounds = 12;
    float warmup_secs = 15.0f;
    float buy_secs = 15.0f;
    float round_end_secs = 5.0f;
    float round_secs = 100.0f;
    std::uint32_t min_players_to_start = 2;
    std::uint32_t per_round_money = 800;
    bool practice_lobby = false;
    bool allow_empty_team_rounds = false;
    bool allow_buy_anytime = false;
    game::GameMode mode = game::GameMode::Comp;
    game::Team first_round_defender = game::Team::Red;
};

struct MatchFlow {
    RoundState phase = RoundState::Warmup;
    float phase_timer = 0.0f;
    std::uint32_t round_number = 0;
    std::uint32_t red_score = 0;
    std::uint32_t blue_score = 0;
    std::uint32_t red_loss_streak = 0;
    std::uint32_t blue_loss_streak = 0;
    bool overtime = false;
    std::uint32_t red_overtime_wins = 0;
    std::uint32_t blue_overtime_wins = 0;
    std::optional<game::Team> last_round_loser;
    std::optional<game::Team> round_attacker;
    bool sides_swapped = false;
    bool unranked_match = false;
    // Time since the last periodic match-state send.
    float match_state_accum = 0.0f;
    // The phase and round the clients were last told of.
    std::pair<RoundState, std::uint32_t> match_state_told{RoundState::Warmup, 0};
    MatchRules rules;
    std::set<PlayerId> ready_set;
    std::set<PlayerId> short_start_consents;
    std::unordered_map<PlayerId, float> warmup_respawn_timers;
};

// A competitive match to be voided after a ban, once the delay runs out.
struct PendingMatchVoid {
    std::string name;
    game::protocol::messages::BanAnnounceReason reason{};
    float delay = 0.0f;
};

// One casual balance move: the player and the team it goes to.
struct BalanceMove {
    PlayerId player;
    game::Team team = game::Team::Spectator;
};

struct PlayerPairHash {
    std::size_t operator()(const std::pair<PlayerId, PlayerId>& pair) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{pair.first.value} << 32) | pair.second.value);
    }
};

// What a Connect asks for, once its version and client id passed.
struct ConnectRequest {
    SocketAddr addr;
    std::string name;
    game::Team preferred_team = game::Team::Spectator;
    std::string client_id;
    std::string mac;
    bool observer = false;
};

// A Connect parked while the statistics store answers its queries; each
// loop pass looks for the answers and resumes it. Queries not answered
// within the admission's patience get stand-in answers.
struct PendingAdmission {
    ConnectRequest request;
    quarn::Instant started;
    std::optional<stats::Pending<bool>> banned_query;
    std::optional<stats::Pending<std::string>> canonical_query;
    std::optional<stats::Pending<stats::RankSummary>> comp_rank_query;
    std::optional<stats::Pending<stats::RankSummary>> casual_rank_query;
    std::optional<stats::Pending<stats::CareerSummary>> career_query;
    std::optional<stats::Pending<std::vector<stats::WeaponAgg>>> weapons_query;
    std::optional<bool> banned;
    std::optional<std::string> canonical_id;
    std::optional<stats::RankSummary> comp_rank;
    std::optional<stats::RankSummary> casual_rank;
    std::optional<stats::CareerSummary> career;
    std::optional<std::vector<stats::WeaponAgg>> weapons;
    // The identity step is done and the profile queries are out.
    bool identified = false;
    bool fallback_logged = false;
    // The ban query given up on at the patience's end, still awaited.
    std::optional<stats::Pending<bool>> late_ban_query;
};

// The ban answer of a player admitted without it: a ban that comes late
// still refuses the player.
struct LateBanCheck {
    // The identity as admitted and as the caller sent it.
    std::string client_id;
    std::string sent_id;
    quarn::Instant asked;
    stats::Pending<bool> banned;
};

// A report mask asked for a newly admitted player, sent on when it comes.
struct PendingReportMask {
    PlayerId reporter;
    PlayerId target;
    quarn::Instant asked;
    stats::Pending<std::uint8_t> mask;
};

// How a server is started besides its configuration: the monotonic clock
// and the local address the game socket binds to ("0.0.0.0" in play,
// "127.0.0.1" in tests).
struct ServerEnv {
    quarn::Clock* clock = &quarn::system_clock();
    std::string bind_host = "0.0.0.0";
    // Tests hold the store's thread with a clock of their own.
    stats::StoreOptions store_options{};
    // Called once the socket is bound and the store open, before the map
    // loads, so that a launcher can tell its user the server is reachable.
    std::function<void()> on_bound{};
};

// A start that the user can mend: the port is held by another program, the
// socket cannot be bound otherwise, or the statistics store cannot be opened.
struct StartUpError {
    enum class Kind { PortInUse, Socket, StatsStore };
    Kind kind = Kind::Socket;
    std::uint16_t port = 0;
    std::string message;
};

// Nanoseconds since the UNIX epoch by the system clock, 0 before it.
std::uint64_t system_wall_nanos();

class GameServer {
public:
    // Binds the socket, opens the statistics store, loads the map headless,
    // fingerprints it and builds the empty tables. Fails only with the
    // socket's or the store's error; every other failure stops the program.
    static std::expected<std::unique_ptr<GameServer>, StartUpError> create(const ServerConfig& config,
                                                                           const ServerEnv& env = {});
    // Start-up after construction, up to entering the loop: network
    // conditioner, name, team size, admin console, connection banner and
    // match settings.
    void finish_start_up(const ServerConfig& config);

    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;
    ~GameServer();

    // ---- main loop (never returns)
    [[noreturn]] void run_main_server_loop();

    // ---- intake and dispatch
    void dispatch_client_message_to_handler(ClientMessage message, const SocketAddr& from);
    static std::optional<PlayerId> get_player_id_by_addr(const std::unordered_map<PlayerId, Client>& clients,
                                                         const SocketAddr& addr);
    void refill_rate_tokens();
    // Whether a warning that this sender caused is written now, and what ends
    // its line: a client has its own limit of one a second (nothing added);
    // callers without a client share one line a second, which tells how many
    // were held back since the last. None holds the warning back.
    std::optional<std::string> warning_note(std::optional<PlayerId> sender);
    std::optional<std::string> warning_note_for(const SocketAddr& from);

    // ---- sending
    void broadcast_message_to_all_clients(const ServerMessage& message);
    void broadcast_message_to_all_except_player(PlayerId player, const ServerMessage& message);
    void send_message_to_player(PlayerId player, const ServerMessage& message);
    void send_message_to_team(game::Team team, const ServerMessage& message);
    void broadcast_message_with_reliability(ServerMessage message);
    void broadcast_message_with_reliability_except_player(PlayerId player, ServerMessage message);
    void send_message_to_player_with_reliability(PlayerId player, ServerMessage message);
    void send_server_chat_to_all(std::string text);
    void send_server_chat_to_player(PlayerId player, std::string text);
    void broadcast_inventory_update(PlayerId player);
    void broadcast_money_update(PlayerId player, std::uint32_t money, std::int32_t delta,
                                game::protocol::messages::MoneyReason reason);
    void process_resend_queue();

    // ---- spawns
    SpawnPoint pick_spawn(game::Team team) const;

    // ---- tick
    void execute_game_server_tick();

    // ---- admission
    void handle_connect(const SocketAddr& from, ClientMessage::Connect message);
    // Resumes parked admissions whose answers came or whose patience ran out,
    // and sends report masks that arrived.
    void poll_pending_admissions();
    void poll_late_ban_checks(quarn::Instant now);
    void process_player_connection_and_spawn(const SocketAddr& addr, std::string name, game::Team preferred_team,
                                             std::string client_id, std::string mac, bool observer);
    void send_observer_accept(PlayerId player, const SocketAddr& addr);
    std::pair<float, float> casual_team_weights() const;
    // What peers learn of a client id: 32 lower-case hex digits of its keyed
    // digest, stable for the server's life, useless as a login.
    std::string public_client_id(std::string_view client_id) const;

    // ---- shared state messages
    std::uint32_t participating_client_count() const;
    game::protocol::messages::MatchState build_match_state() const;

    // ---- message handlers of the routing table
    void process_player_disconnection_and_cleanup(const SocketAddr& addr);
    void handle_chat(PlayerId player, std::string text, bool team_only);
    void handle_set_cvar(PlayerId player, std::string name, float value);
    void handle_set_ready(PlayerId player, bool ready);
    void handle_short_start_consent(PlayerId player, bool consent);
    void handle_throw_grenade(PlayerId player, std::uint8_t grenade_type, float strength, std::uint32_t cook_index,
                              std::uint8_t hand);
    void handle_start_cook_grenade(PlayerId player, std::uint8_t grenade_type);
    void handle_change_team(PlayerId player, game::Team team);
    void process_weapon_purchase_request(PlayerId player, std::uint8_t weapon, bool to_offhand);
    void process_weapon_refund_request(PlayerId player, std::uint8_t slot);
    void initiate_bomb_planting(PlayerId player);
    void cancel_bomb_planting(PlayerId player);
    void handle_bomb_throw(PlayerId player);
    void initiate_bomb_defusal(PlayerId player);
    void cancel_bomb_defusal(PlayerId player);
    void handle_ping(const SocketAddr& from, std::uint64_t sent_at_ms, std::uint16_t rtt_ms);
    void handle_play_sound(PlayerId player, game::protocol::messages::PlayerSoundType sound);
    void handle_start_reload(PlayerId player, std::uint8_t weapon_id, std::uint8_t keep_hand, std::uint64_t client_tick);
    void handle_drop_weapon(PlayerId player, std::uint8_t hand);
    void handle_pickup_weapon(PlayerId player, std::uint32_t drop_id, std::uint8_t mode);
    void handle_load_offhand(PlayerId player, std::uint8_t weapon_id);
    void handle_map_vote(PlayerId player, std::uint8_t map_index, bool approve);
    void handle_voice_frame(PlayerId player, std::uint32_t seq, std::vector<std::uint8_t> data);
    void handle_client_ready(std::optional<PlayerId> player, const SocketAddr& from,
                             const std::array<std::uint8_t, 32>& map_sha256);

    // ---- moderation, votes, admin console and statistics recording
    void execute_admin_command(AdminCommand command);
    void handle_admin_command(PlayerId player, std::string_view line);
    void process_player_report(PlayerId reporter, PlayerId target, game::protocol::messages::ReportReason reason,
                               bool file);
    void process_kick_vote(PlayerId voter, PlayerId target, bool mark);
    void reevaluate_kick_votes();
    void kick_player_now(PlayerId player);
    void announce_ban(std::string_view name, game::protocol::messages::BanAnnounceReason reason, bool flag);
    std::vector<std::uint32_t> compute_map_vote_counts() const;
    bool note_chat_slur_strike(PlayerId player);
    bool note_chat_link_strike(PlayerId player);
    void note_chat_message_flood(PlayerId player);
    // Drops a leaver from every moderation table, itself and inside others'.
    void forget_in_moderation(PlayerId player);
    void stats_maybe_open_match();
    void stats_seed_accum(PlayerId player);
    void stats_refresh_extras(PlayerId player);
    RoundAccum* stats_round_accum_of(PlayerId player);
    AimAccum* stats_aim_accum_of(PlayerId player);
    void stats_aim_tick();
    void stats_note_death(PlayerId victim, std::optional<PlayerId> killer,
                          const game::protocol::messages::KillType& kill_type, std::uint8_t weapon_id);
    void stats_note_utility_thrown(PlayerId player, std::uint8_t grenade_type);
    void stats_on_round_end(std::optional<game::Team> winner);
    void stats_on_match_end(game::Team winner);
    // Bomb and smoke events the recorder keeps.
    void stats_note_bomb_planted(PlayerId planter);
    void stats_note_bomb_defused(PlayerId defuser);
    void stats_note_smoke_cloud(game::WorldPos center, std::uint32_t until_tick);
    // A map change or a restarted match drops the open record unwritten.
    void stats_abandon_open_match(std::string_view why = "map changed mid-match");
    void apply_end_of_match_autobans();

    // ---- steps of match flow, combat and ordnance called in their places
    void on_roster_changed();
    void apply_disconnect_kill_and_drop_carried(PlayerId player);
    void reset_player_round_state(PlayerId player);
    void purge_attacker_from_ledgers(PlayerId player);
    void broadcast_bomb_carrier_update();
    void update_match_flow();
    void start_pending_map_vote();
    void update_pending_match_void();
    void update_map_vote();
    void age_flash_records();
    void tick_fire_zones();
    void execute_physics_simulation_for_all_players();
    void resolve_player_collisions();
    void apply_character_pass();
    void record_lag_compensation_poses();
    void age_cooks();
    void update_grenades();
    void update_dropped_bomb();
    void update_dropped_weapons();
    void update_bomb();
    std::vector<game::protocol::messages::NetworkGrenade> collect_in_flight_grenades() const;
    std::vector<game::protocol::messages::NetworkDroppedWeapon> collect_dropped_weapons() const;
    std::vector<game::protocol::messages::FireZoneBaseline> collect_fire_zones() const;

    // ---- Match flow
    void update_round_state_and_check_end_conditions();
    void update_live_round();
    void update_round_end();
    void start_next_round();
    bool casual_start_preconditions_met() const;
    static std::pair<std::uint32_t, std::uint32_t> count_total_players_per_team(
        const game::game_state::GameState& state);
    // 0 full start, 1 short start, 2 not ready.
    std::uint8_t comp_start_kind() const;
    void initialize_new_round_and_spawn_players();
    std::vector<BalanceMove> compute_casual_balance_moves() const;
    void apply_round_draw_and_broadcast();
    void finalize_round_win_and_broadcast(game::Team winner, game::protocol::messages::RoundEndReason reason,
                                          std::uint32_t points);
    void execute_half_time_swap_and_reset();
    void enter_overtime_and_reset_economy();
    void finalize_match_and_log_winner(game::Team winner);
    // A decided, voided or voted end: the bomb and every timed round effect
    // end with the match, so nothing can score, pay or kill after it.
    void enter_match_end();
    void return_to_warmup_due_to_missing_team(std::uint32_t red, std::uint32_t blue);
    // Combat
    // Shots the input step took from applied frames, resolved after it.
    struct QueuedShot {
        game::protocol::messages::ShotRequest request;
        PlayerId shooter;
        float view_yaw = 0.0f;
        float view_pitch = 0.0f;
    };
    struct AssistResult {
        std::vector<std::pair<PlayerId, float>> assists;
        std::optional<PlayerId> flash_assister;
    };
    void apply_player_damage_and_check_kill(PlayerId attacker, PlayerId victim, float damage,
                                            game::protocol::messages::Hitbox hitbox,
                                            game::protocol::messages::KillType kill_type, game::WorldVec direction,
                                            float impulse, bool through_wall);
    void apply_player_collision_damage_one(PlayerId victim, PlayerId attacker, float damage, game::WorldVec direction,
                                           float impulse);
    void apply_environmental_damage_and_check_death(PlayerId victim, float damage,
                                                    game::protocol::messages::KillType kill_type);
    void record_assist_damage_event(PlayerId victim, PlayerId attacker, float damage);
    AssistResult resolve_assists_on_death(PlayerId victim, PlayerId killer);
    void clear_assist_state_for(PlayerId player);
    void clear_all_assist_state();
    void spawn_dropped_weapon(game::weapon::Weapon weapon, game::WorldPos position, game::WorldVec velocity,
                              PlayerId dropped_by);
    void auto_pickup_dropped_weapons();
    void drop_guns_on_death(PlayerId player);
    // Ordnance steps the death sequence and the shots call; the ordnance
    // area fills them.
    void drop_live_cook_grenade_if_any(PlayerId player);
    void drop_all_cooks_on_kill_zone_death(PlayerId player);
    void drop_bomb_on_death_if_carrying(PlayerId player);
    void cancel_bomb_actions_of(PlayerId player);
    std::vector<std::pair<UtilityRef, glm::vec3>> utility_candidates() const;
    void detonate_utilities(std::vector<std::pair<UtilityRef, PlayerId>> utilities);
    // Removes grenades in flight, cooks, fire zones and the loose bomb with
    // their bodies, at round start and before a map change.
    void clear_round_ordnance();
    // The silent-aim count of the shooter's match aim record after this
    // shot, or none while no match is recorded.
    std::optional<std::uint32_t> stats_count_silent_aim_shot(PlayerId shooter);

    // Match flow's economy primitive and mirrors.
    void add_money_to_player_and_broadcast(PlayerId player, std::uint32_t amount,
                                           game::protocol::messages::MoneyReason reason);
    void mirror_player_money_from_authoritative(PlayerId player);
    void mirror_player_health_from_authoritative(PlayerId player);
    void assign_round_bomb_carrier();
    void broadcast_bomb_state_reliable();
    bool apply_team_change(PlayerId player, game::Team team);
    // Keeps a leaver's team, money, counters and inventory under its client id.
    void stash_leaver(PlayerId player, const std::string& client_id);
    // The leavers held for their return go through the resets of the players
    // present: every round start ends their refunds; the match start, half
    // time and a map change give the start money and loadout, overtime its
    // money.
    void reset_stashed_economy(std::optional<std::uint32_t> money, bool new_loadout);
    // And the match start clears their warmup scoreboard counts.
    void reset_stashed_match_counters();
    // Unordered pairs (smaller id first) that collided lately, with the ticks
    // left before they may collide again.
    std::unordered_map<std::pair<PlayerId, PlayerId>, std::uint32_t, PlayerPairHash> collision_pair_cooldowns;
    // Client ids of `stash` from the oldest entry to the newest.
    std::deque<std::string> stash_order;
    // Steps of the input step and the shot phase.
    void simulate_player_inputs(PlayerId id);
    void take_frames_for_tick(PlayerId id, ServerPlayer& p);
    void queue_shot(PlayerId id, ServerPlayer& p, const game::protocol::messages::ShotRequest& shot,
                    const game::protocol::messages::InputFrame& frame);
    bool caught_by_kill_zone(const game::PlayerState& state) const;
    void kill_in_kill_zone(PlayerId id, ServerPlayer& p);
    void advance_reload(ServerPlayer& p);
    void expire_action_timers(ServerPlayer& p);
    static void lower_tinnitus(game::protocol::messages::NetworkPlayer& e);
    void mirror_simulated_player(PlayerId id, const ServerPlayer& p, const game::protocol::messages::InputFrame& gated);
    AnimationState animation_state_of(PlayerId id, const ServerPlayer& p,
                                      const game::protocol::messages::InputFrame& gated) const;
    void update_rig_and_pose(PlayerId id, ServerPlayer& p, const game::protocol::messages::InputFrame& gated);
    void resolve_queued_shot(const QueuedShot& shot);
    void check_silent_aim(const QueuedShot& shot, glm::vec3 aim);
    void shatter_glass_before(const QueuedShot& shot, glm::vec3 eye, glm::vec3 direction, float range, float wall);
    float health_in_table(PlayerId player) const;
    // The drops and bomb cancels every death runs.
    void drop_everything_on_death(PlayerId victim);
    // Empties the main gun (primary, else pistol) and the off hand and puts
    // the guns on the ground beside the player; false when none was held.
    bool spawn_death_drops(PlayerId player, ServerPlayer& p);
    game::weapon::Weapon take_ground_weapon(std::vector<ServerDroppedWeapon>::iterator record);

    // ---- Ordnance
    // Turns one cook of a dead player into a live grenade at the position.
    void finalize_cook_grenade_drop(PlayerId player, float elapsed, game::weapon::WeaponType grenade_type,
                                    game::WorldPos position);
    // The grenade's body is already gone: applies its effect and tells everyone.
    void resolve_and_broadcast_grenade_detonation(PlayerId credited, game::weapon::WeaponType grenade_type,
                                                  std::uint32_t id, game::WorldPos position);
    void apply_blast_to_grenades(glm::vec3 centre, float radius, float strength);
    void apply_blast_to_dropped_weapons(glm::vec3 centre, float radius, float strength);
    void shatter_glass_in_blast_radius(glm::vec3 centre, float radius, float impulse, std::uint32_t seed);
    std::vector<UtilityRef> he_chain_targets(glm::vec3 centre) const;
    void detonate_he(PlayerId credited, glm::vec3 position);
    void detonate_flashbang(PlayerId credited, glm::vec3 position);
    void detonate_molotov(PlayerId credited, glm::vec3 position);
    // Plant and defuse progress, the timer and the explosion of update_bomb.
    void step_planted_bomb();
    void step_plant_in_progress();
    void explode_bomb();
    void step_blast_front();
    // Puts the loose bomb into the scene, replacing any earlier one.
    void lay_loose_bomb(PlayerId prev_owner, glm::vec3 position, glm::vec3 velocity);
    // A grenade or the loose bomb in flight striking the nearest player in
    // its way within this tick's travel; `skip` is never struck.
    std::optional<PlayerHit> body_strike(glm::vec3 p, glm::vec3 v, PlayerId skip,
                                         const std::set<PlayerId>& struck, bool any_surface_blocks) const;
    // (smoke centre, expiry tick), expired ones dropped as new ones come.
    std::vector<std::pair<game::WorldPos, std::uint64_t>> active_smokes;
    WarnLimiter bomb_stuck_warnings;
    // ---- Statistics recorder and chat moderation
    bool finalize_chat_ban(PlayerId player, game::protocol::messages::BanAnnounceReason reason, std::string detail);
    std::string name_in_table(PlayerId player) const;
    std::optional<std::string> stats_client_id_of(PlayerId player) const;
    MatchAccum* stats_accum_of(PlayerId player);
    // A leaver's accumulator stays, marked away since now.
    void stats_note_left(PlayerId player);
    void note_enemy_kill(PlayerId victim, PlayerId killer, Team killer_team, Team victim_team,
                         const game::protocol::messages::KillType& kill_type, std::uint8_t weapon_id,
                         std::uint64_t now);
    void note_clutch_situations();
    void fold_round(MatchAccum& accum, const game::protocol::messages::NetworkPlayer& player,
                    std::optional<Team> winner);
    std::optional<glm::vec3> eye_point_of(PlayerId player) const;
    bool is_blinded(PlayerId player) const;
    std::uint32_t held_weapon_price(PlayerId player) const;
    stats::MatchPlayerRow match_row_of(const std::string& client_id, const MatchAccum& accum, std::optional<bool> won,
                                       bool abandoned, float duration) const;
    game::protocol::messages::MatchStatLine scoreboard_line_of(const MatchAccum& accum) const;
    // Aim telemetry of shots, enemy damage, wallbang kills and input frames.
    void stats_count_shot(PlayerId shooter, const game::weapon::WeaponDef& weapon, float speed);
    void stats_count_enemy_damage(PlayerId attacker, PlayerId victim, const game::protocol::messages::KillType& kind,
                                  float damage, game::protocol::messages::Hitbox hitbox);
    void stats_count_wallbang_kill(PlayerId attacker);
    void stats_watch_input(PlayerId player, const game::PlayerInput& input, bool grounded, float yaw);
    // Runs the store answers' continuations that can run, oldest first; a
    // continuation still waiting holds back the ones after it.
    void poll_store_waits();
    // Each returns true once its answers were in and it ran.
    std::deque<std::function<bool()>> store_waits;
    // ---- Economy, drops and map change
    bool buying_allowed() const;
    void buy_into_offhand(PlayerId player, std::uint8_t code, game::weapon::WeaponType kind, std::uint32_t price);
    // Puts a weapon that lost its place in the off hand back into the
    // inventory; hands it back when its place is taken.
    static std::optional<game::weapon::Weapon> stow_displaced_offhand(game::weapon::WeaponInventory& inventory,
                                                                      game::weapon::Weapon weapon);
    void resolve_dual_before_reload(PlayerId player, std::uint8_t keep_hand);
    // Counted from the client tick the reload began on, when that tick is
    // one the server can believe; from the request's arrival otherwise.
    void start_reload(PlayerId player, std::uint8_t weapon_id, std::uint64_t client_tick);
    // A reload also completes when the client's own tick count reaches its
    // deadline, shortly before the server's, so that a client firing as soon
    // as its prediction allows is never refused for network jitter.
    void complete_reload_on_client_tick(ServerPlayer& p, std::uint64_t client_tick);
    void complete_reload_step(ServerPlayer& p, game::weapon::Weapon& weapon, std::uint64_t client_tick);
    // Removes every ground weapon with its body, without a message.
    void clear_ground_weapons();
    void finish_pending_catalog();
    void open_map_vote(std::vector<std::string> offered);
    void reset_match_for_next_map(bool rematch);
    // Score, money and the match counters of a new match.
    static void reset_match_counters(game::protocol::messages::NetworkPlayer& p, std::uint32_t money);
    void reload_map(const std::string& map_path);
    // Candidates waiting for the store's pick rates.
    struct PendingCatalog {
        std::vector<std::string> candidates;
        quarn::Instant asked;
        stats::Pending<std::vector<stats::MapVoteStats>> rates;
    };
    std::optional<PendingCatalog> pending_catalog;
    // Where the vote's maps live, relative to the working folder.
    std::string maps_folder = "data/maps";
    // Nanoseconds since the UNIX epoch: the vote's draws and its tie-free
    // pick when nobody voted.
    std::function<std::uint64_t()> wall_nanos = system_wall_nanos;
    std::uint32_t next_purchase_id = 1;

    // ---- Admin console
    // The player a console argument names: an id, or a fragment of exactly
    // one player's name; otherwise the text that says why not.
    std::expected<PlayerId, std::string> resolve_player_arg(std::string_view text) const;
    void admin_kick(std::string_view target);
    // At most 16000, told to everyone as an admin change.
    void set_player_money(PlayerId player, std::uint32_t amount);
    void admin_list_players();
    // Where the console's local lines go.
    std::function<void(std::string_view)> admin_output = [](std::string_view text) {
        (void)admin::write_to_standard_error(text);
    };
    admin::MapRoots admin_map_roots;
    // ---- Chat votes, reports and kick votes
    void check_vote_result();
    void execute_vote_action(VoteKind kind);
    void advance_chat_vote();
    // What follows the store's verdict on a report or a kick-vote mark, and
    // its automatic bans at match end. Names are those the request was made
    // with, kept in case the player left while the store answered.
    void apply_report_verdict(PlayerId reporter, const std::string& reporter_name, PlayerId target,
                              const std::string& target_name, const stats::ReportVerdict& verdict);
    void apply_kick_vote_verdict(PlayerId voter, const std::string& voter_name, const stats::KickVoteVerdict& verdict);
    void enforce_autobans(const std::vector<stats::AutoBan>& bans);
    // Per-match report and mark counts, cleared at match end and map change.
    void forget_match_report_counts();
    // The chat strike and flood windows of the match, left players' too.
    void forget_match_chat_windows();

    std::unique_ptr<CharacterRigs> rigs = make_stand_in_rigs();
    std::vector<QueuedShot> queued_shots;
    // What one shot rewinds and tests, kept from shot to shot for the
    // capacity.
    struct ShotBuffers {
        struct Saved {
            PlayerId player;
            game::WorldPos position;
            float yaw = 0.0f;
            float pitch = 0.0f;
            bool has_pose = false;
            BonePose pose;
        };
        // The first `saved_count` are this shot's.
        std::vector<Saved> saved;
        std::size_t saved_count = 0;
        BonePose blend;
        std::vector<PlayerId> left_out;
        std::vector<PlayerHit> hits;
    };
    ShotBuffers shot_buffers;
    // Time spent resolving shots, for the tick's cost figures.
    struct ShotPhaseCost {
        std::uint64_t nanoseconds = 0;
        std::uint64_t shots = 0;
    };
    ShotPhaseCost shot_phase_cost;
    // Time in the shared movement step and in the scene's graph update, for
    // the same figures.
    std::uint64_t movement_nanoseconds = 0;
    std::uint64_t graph_update_nanoseconds = 0;
    // Frames run through the movement step.
    std::uint64_t movement_steps = 0;
    std::vector<game::protocol::messages::InputFrame> frames_this_tick;
    WarnLimiter refused_shot_warnings;

    quarn::Clock& clock() const { return *clock_; }

    // ---- World
    std::shared_ptr<quarn::ResourceHub> resources;
    quarn::Scene scene;
    game::LoadedMapHandles map_handles;
    game::GlassRegistry glass;

    // ---- Game model
    game::game_state::GameState game_state;

    // ---- Map identity
    std::string map_path;
    std::uint64_t map_size = 0;
    std::array<std::uint8_t, 32> map_sha256{};

    // ---- Settings kept
    std::uint64_t team_size = 0;
    bool ranked = false;
    std::string server_name;

    // ---- Network
    NetworkSocket socket;
    // Every datagram of the server leaves through here.
    Outbox outbox{socket};
    // The public-address lookup started with start-up, taken by the banner.
    std::future<std::optional<IpAddress>> public_ip_lookup;
    std::optional<game::net_sim::NetSim> net_sim;

    // ---- Connections and players
    std::unordered_map<PlayerId, Client> clients;
    std::unordered_map<PlayerId, ServerPlayer> server_players;
    std::unordered_map<std::string, StashedPlayer> stash;
    std::unordered_map<PlayerId, std::vector<RoundPurchase>> round_purchases;
    std::unordered_map<PlayerId, float> team_switch_cooldowns;
    std::uint32_t next_player_id = 1;

    // ---- Admission
    std::unordered_map<SocketAddr, PendingAdmission> pending_admissions;
    // When each address last started an admission, and the same starts
    // oldest first, so that expired ones leave without a sweep of the table.
    std::unordered_map<SocketAddr, quarn::Instant> admission_starts;
    std::deque<std::pair<quarn::Instant, SocketAddr>> admission_start_order;
    std::vector<PendingReportMask> pending_report_masks;
    std::vector<LateBanCheck> late_ban_checks;
    std::array<std::uint8_t, 32> client_id_key{};

    // ---- Intake
    std::unordered_map<SocketAddr, std::deque<std::uint32_t>> reliable_windows;
    std::unordered_map<PlayerId, float> rate_tokens;
    quarn::Instant last_rate_refill;
    WarnLimiter rate_limit_warnings;
    // Nested envelopes, non-finite values and undecodable datagrams, which
    // no budget charges.
    WarnLimiter bad_message_warnings;
    // Everything that callers without a client can make the server warn of.
    CountingWarnLimiter stranger_warnings;

    // ---- Sending
    std::vector<ResendEntry> resend_queue;
    std::uint32_t next_reliable_seq = 0;

    // ---- Tick bookkeeping
    quarn::Instant last_signon_resend;
    std::optional<game::protocol::messages::PosFrame> previous_pos_frame;
    // The snapshot refilled each tick, kept for its buffers' capacity.
    ServerMessage snapshot_message{ServerMessage::GameState{}};

    // ---- Match flow
    MatchFlow match;

    // ---- Map vote
    std::optional<MapVoteState> map_vote;
    std::optional<float> pending_map_vote_start;

    // ---- Votes, moderation and admin
    std::optional<VoteState> chat_vote;
    std::optional<quarn::Receiver<AdminCommand>> admin_commands;
    ModerationLedgers moderation;
    std::optional<PendingMatchVoid> pending_match_void;

    // ---- Combat and ordnance
    CombatLedgers combat;
    OrdnanceManager ordnance;

    // ---- Statistics
    stats::StatsHandle stats;
    StatsRecorder stats_recorder;

private:
    GameServer(quarn::Clock& clock, stats::StatsHandle stats, NetworkSocket socket);

    void route(std::optional<PlayerId> sender, const SocketAddr& from, ClientMessage message);
    void queue_input_batch(PlayerId player, ClientMessage::InputBatch batch);
    void reject_connection(const SocketAddr& addr, std::string reason);
    void send_join_replies(const SocketAddr& addr, ServerMessage::ConnectAccepted accepted,
                           std::vector<game::protocol::messages::WeaponCareer> weapons);
    ServerMessage::MapInfo map_info() const;
    bool resume_admission(PendingAdmission& pending, quarn::Instant now);
    // Seats that other callers from the host of this address hold or are
    // being admitted to; 0 for the server's own loopback address.
    std::size_t seats_held_by_host(const SocketAddr& addr, std::string_view client_id) const;
    void finish_observer_admission(const ConnectRequest& request);
    void finish_player_admission(PendingAdmission& pending);
    // The time-out's and the disconnection's common removal of a player from
    // every live table, its session ended, then the PlayerLeft with the
    // reason. A leaver kept for its return is stashed first.
    void remove_departed_player(PlayerId player, game::protocol::messages::LeaveReason reason, bool keep_for_return);
    void resend_sign_on();
    // The reload's ConnectAccepted again, while the client has not proved
    // the new map.
    void resend_reload_accept(Client& client, quarn::Instant now);
    void time_out_silent_clients();
    void count_down_team_switches();
    void respawn_in_warmup();
    void update_scene();
    void send_snapshot();
    void send_spectator_economy();
    void send_periodic_match_state();
    void send_reliably(ServerMessage message, ResendTarget target);
    void send_to_target(const ServerMessage& message, const ResendTarget& target);
    void send_bytes_to_target(std::span<const std::uint8_t> bytes, const ResendTarget& target);
    bool on_team(PlayerId id, game::Team team) const;
    template <class Wants>
    void send_to_playing(const ServerMessage& message, Wants&& wants);
    template <class Wants>
    void send_bytes_to_playing(std::span<const std::uint8_t> bytes, Wants&& wants);

    quarn::Clock* clock_;
};

// Which side's spawn table a team uses: its own, or the other one's after
// the half-time swap; a spectator uses Red's.
bool spawns_from_red_record(game::Team team, bool sides_swapped);

}  // namespace server
