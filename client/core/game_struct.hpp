#pragma once
// The client's whole state in one object, and the engine plugin through which
// the executor drives it. Its 578 fields stand in game_fields.def in their
// fixed order, grouped by the subsystem that keeps them; that one list
// declares them, prints them, releases them in order, and names the 18 that
// the field tree and reflection carry.
//
// Heavy: include this only from .cpp files.
#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/audio/audio_output.hpp"
#include "client/audio/audio_types.hpp"
#include "client/audio/voice.hpp"
#include "client/bot_brain/bot_navigation.hpp"
#include "client/settings/config.hpp"
#include "client/core/game_state.hpp"
#include "client/core/hash_map.hpp"
#include "client/core/held_input.hpp"
#include "client/core/vec_deque.hpp"
#include "client/core/shader_watcher.hpp"
#include "client/core/slow_frame_report.hpp"
#include "client/settings/game_settings.hpp"
#include "client/hud/hud_types.hpp"
#include "client/hud/raster_font.hpp"
#include "client/hud/ui_widget.hpp"
#include "client/settings/local_stats.hpp"
#include "client/local_tick/local_tick_types.hpp"
#include "client/local_tick/camera_pose.hpp"
#include "client/local_tick/player_controller.hpp"
#include "client/local_tick/scene_rays.hpp"
#include "client/map_load/map_types.hpp"
#include "client/net/input_phase.hpp"
#include "client/net/network_client.hpp"
#include "client/net/session_types.hpp"
#include "client/net/official_servers.hpp"
#include "client/presentation/effects_types.hpp"
#include "client/presentation/remote_players.hpp"
#include "client/presentation/viewmodel.hpp"
#include "client/test_input/test_input_player.hpp"
#include "client/test_input/test_verdict.hpp"
#include "client/ui/crosshair_widgets.hpp"
#include "client/ui/menu_types.hpp"
#include "client/updater/updater.hpp"
#include "engine/core/clock.hpp"
#include "engine/core/os_event.hpp"
#include "engine/core/plugin.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/character_manager.hpp"
#include "game/game_mode.hpp"
#include "game/glass.hpp"
#include "game/player.hpp"
#include "game/player_id.hpp"
#include "game/protocol/messages_client.hpp"
#include "game/protocol/messages_server.hpp"
#include "game/protocol/network_socket.hpp"
#include "game/protocol/snapshot.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/stats_records.hpp"
#include "game/surface_material.hpp"
#include "game/team.hpp"
#include "game/weapon/weapon_def.hpp"
#include "sound/sound_engine.hpp"

namespace quarn {
class Node;
class Scene;
class Collider;
class TextureAsset;
class MaterialAsset;
class ShaderAsset;
class FontAsset;
class SurfaceData;
class Model;
class Window;
}  // namespace quarn
namespace quarn_sound {
class SoundBuffer;
}
namespace stats {
class WallClock;
}
// What the input routing is handed.
namespace quarn {
class UiContext;
class Window;
class Graph;
}  // namespace quarn

namespace client {
class Clipboard;
}

namespace client::game_struct {

// The spellings of the field list.
using U128 = unsigned __int128;
using Tick = std::uint64_t;
using quarn::Instant;
using quarn::PoolHandle;
using quarn::ResourceHandle;
using quarn::Node;
using quarn::Scene;
using quarn::Collider;
using quarn::TextureAsset;
using quarn::MaterialAsset;
using quarn::ShaderAsset;
using quarn::FontAsset;
using quarn::SurfaceData;
using quarn::Model;
using quarn::UiWidget;
using quarn_sound::SoundBuffer;
using quarn_sound::SoundEngine;
namespace messages = game::protocol::messages;
using game::PlayerId;
using game::Team;
using game::GameMode;
using game::GlassRegistry;
using game::SurfaceMaterial;
using game::character::AnimationState;
using game::character::CharacterInstance;
using game::character::CharacterManager;
using game::player::PlayerInput;
using game::protocol::NetworkSocket;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
using messages::BombState;
using messages::CareerCard;
using messages::Hitbox;
using messages::MatchStatLine;
using messages::MoneyReason;
using messages::NetworkDroppedWeapon;
using messages::NetworkPlayer;
using messages::PlayerRanks;
using messages::PlayerSoundType;
using messages::ReportReason;
using messages::ShotRequest;
using messages::SpectatorEconomyEntry;
using messages::WeaponCareer;

// The fixed step (1/192 s) as the clocks count it and as a float.
inline constexpr std::chrono::nanoseconds TICK_NS(5'208'333);
inline constexpr float TICK_SECONDS = 1.0f / 192.0f;
// How long the spectator director stays on the player it turned to.
inline constexpr float DIRECTOR_DWELL_SECONDS = 8.0f;

// The two time sources: every reading of time goes through them, so tests
// run the client on fake clocks. Neither is owned; both outlive the Game.
struct GameServices {
    quarn::Clock* clock;
    stats::WallClock* wall_clock;
    // Ends the process with a status; none is client::exit_process.
    void (*exit)(int status) = nullptr;
    // The audio devices; SDL's when none is given.
    audio::AudioHost* audio_host = nullptr;
    // The system clipboard; SDL's when none is given.
    Clipboard* clipboard = nullptr;

    // The monotonic system clock and the system wall clock.
    static GameServices system();
};

#define GAME_UNPAREN(...) __VA_ARGS__

class Game final : public quarn::Plugin {
public:
    static constexpr std::string_view TYPE_NAME = "client::game_struct::Game";

    // Every field at its first value before the inputs are applied. The
    // special members are defined in game_struct.cpp, so that a file which
    // makes or moves a Game does not compile all 586 fields' code itself.
    Game();
    // Field by field in declaration order; the shared fields are shared. A
    // present voice capture or audio output stops the program.
    Game(const Game& other);
    Game& operator=(const Game& other);
    Game(Game&&) noexcept;
    Game& operator=(Game&&) noexcept;
    // Releases the fields in declaration order (the connection long before
    // the sound engine).
    ~Game() override;

    // Builds the client's state from the command line (see game_new.cpp).
    static Game create(ClientConfig config, GameServices services);

    // The fields' names in declaration order.
    static std::span<const std::string_view> field_names();
    // "Game { name: value, ... }" with every field in declaration order.
    std::string debug_string() const;

    // Reflectable and Visitable: the 18 carried fields.
    void describe_fields(quarn::Describer& d) override;
    quarn::VisitResult visit(std::string_view name, quarn::FieldVisitor& v) override;
    // Replaces the whole Game when `value` holds one and hands the previous
    // back; any other value comes back unchanged as the error.
    std::expected<std::any, std::any> set(std::any value);
    std::unique_ptr<Game> try_clone_box() const { return std::make_unique<Game>(*this); }

    // Plugin hooks: init (game_plugin_init.cpp), the graphics-context hook
    // (game_display.cpp) and the fixed-step update (game_misc.cpp).
    quarn::GameResult register_(quarn::RegistrationContext& context) override;
    quarn::GameResult init(std::optional<std::string> scene_path, quarn::PluginContext& context) override;
    quarn::GameResult update(quarn::PluginContext& context) override;
    quarn::GameResult on_graphics_context_initialized(quarn::PluginContext& context) override;
    void plugin_init(quarn::PluginContext& context);
    // After each fixed step: procedural corrections over every rig, then
    // the rigs' poses recorded (client/core/animation_pass.cpp).
    quarn::GameResult post_update(quarn::PluginContext& context) override;
    // Once per drawn frame: colour settings, frame times, shader values,
    // rig and camera interpolation (client/core/before_rendering.cpp), then
    // the remote players (client/core/remote_placement.cpp).
    quarn::GameResult before_rendering(quarn::PluginContext& context) override;
    void place_remote_players(quarn::Instant now, quarn::Graph& graph);

    // Sign-on (game_init.cpp): one step of each sign-on state per update.
    void tick_handshaking(quarn::PluginContext& context);
    void tick_map_loading(quarn::PluginContext& context);
    void tick_joining_game(quarn::PluginContext& context);
    void transition_to_gameplay_state(quarn::ObjectPool<quarn::UiContext>& user_interfaces,
                                      quarn::GraphicsContext& graphics_context);
    // Drops a rejected connection and returns to the server browser.
    void reject_connection(const std::string& reason);
    void handle_handshake_message(game::protocol::messages::ServerMessage& message, quarn::PluginContext& context);
    // A new connection starts its sign-on afresh.
    void forget_signon_state();
    void clear_previous_map(quarn::Scene& scene);

    // The menu frame (client/ui/main_menu/): the per-frame driver, the
    // loading-screen picture, the one widget tree of every menu screen with
    // its shared text, and the career page; the home-menu backdrop
    // (client/menu_scene/).
    void ensure_loading_screen_image(quarn::PluginContext& context);
    void update_menu_state_and_display(quarn::PluginContext& context);
    // An untouched menu looks the same frame after frame: its frames come on
    // request, asked for here when its look has changed since the last one.
    void request_menu_frames(quarn::PluginContext& context, quarn::Window& window);
    void construct_menu_user_interface(quarn::ObjectPool<quarn::UiContext>& user_interfaces);
    void refresh_menu_display_text(quarn::ObjectPool<quarn::UiContext>& user_interfaces,
                                   quarn::GraphicsContext& graphics_context);
    // Each screen's lines, rebuilt on every refresh.
    std::vector<MenuLine> generate_main_menu_lines() const;
    std::vector<MenuLine> generate_settings_menu_lines();
    std::vector<MenuLine> generate_crosshair_editor_lines();
    std::vector<MenuLine> generate_server_browser_lines();
    // The server browser's probe step, run by the refresh in ServerBrowser.
    void probe_listed_servers();
    // Steps the monitor setting through the current and each cached monitor.
    void cycle_monitor_index(std::int32_t delta);
    // The career page's widgets, appended to menu_dashboard.
    void build_career_dashboard(quarn::UiContext& ui, float width, float height, float scale);
    static std::string format_weapon_table(const std::vector<WeaponCareer>& weapons);
    static std::string format_map_cards(const std::vector<MapStat>& maps);
    void build_menu_scene(quarn::PluginContext& context);
    void teardown_menu_scene(quarn::PluginContext& context);
    void game_update(quarn::PluginContext& context);
    void drain_signon_messages(quarn::ObjectPool<quarn::UiContext>& user_interfaces,
                               quarn::GraphicsContext& graphics_context);
    void handle_connect_rejected(const std::string& reason);
    void persist_connect_snapshot(const PlayerRanks& ranks, const CareerCard& career, bool ranked);
    void reassert_kick_vote(PlayerId player, const std::string& client_id);
    void handle_money_update(PlayerId player, std::uint32_t money, std::int32_t delta, MoneyReason reason);
    void handle_inventory_update(PlayerId player, game::Tick tick, const game::weapon::WeaponInventory& inventory,
                                 const std::vector<std::uint8_t>& extra);
    void finish_map_load_for_client(quarn::SceneContainer& scenes, quarn::ResourceHub& resources,
                                    const std::string& path);
    std::pair<std::size_t, std::size_t> reload_shaders();
    void tick_capture_ibl(quarn::PluginContext& context);
    // Writes the scene's last frame as one 256x256 probe face at `path`.
    void capture_window_to_path(quarn::PluginContext& context, const std::string& path);
    void refresh_crosshair_widget(quarn::PluginContext& context);
    void setup_scene_sound(quarn::Scene& scene, quarn::SceneContainer& scenes);
    void start_audio_output(quarn::PluginContext& context);
    // Under the camera, once (client/probes/debug_ibl_ball.cpp).
    void spawn_debug_ibl_ball(quarn::Scene& scene);
    void attach_listener_and_viewmodels(quarn::Scene& scene, quarn::ResourceHub& resources);
    // Update pieces (game_misc.cpp).
    // Voice and audio output (client/audio/game_audio.cpp). The send step
    // runs first in every update; `scene` is the game scene when one exists.
    void voice_send_step(quarn::Scene* scene);
    void release_voice_session(quarn::Scene* scene);
    // Encodes and sends captured frames (frames not of 960 samples are
    // dropped) and keeps the send statistics.
    void send_voice_frames(std::vector<std::vector<std::int16_t>> frames);
    void push_to_talk_edge(bool pressed);
    // A relayed voice frame into its talker's receive stream.
    void handle_voice_frame(PlayerId speaker, const messages::VoiceChannel& channel, std::uint32_t sequence,
                            std::span<const std::uint8_t> data);
    void restart_audio_output();
    audio::AudioHost& audio_host() const;
    void report_slow_step(std::chrono::nanoseconds update_time, std::chrono::nanoseconds gap);
    // Locked, else confined; the cursor hidden; grabbed whatever the result.
    void grab_cursor(quarn::Window& window);
    // What connecting sends: the command line's player and simulation, the
    // client id and the MAC.
    ConnectRequest connect_request() const;

    // Not one of the fields: neither printed, carried nor released.
    GameServices services = GameServices::system();
    // How much of the slow-step report the terminal shows (game_misc.cpp).
    SlowFrameReport slow_frame_report;

    template <class F>
    void for_each_field(F&& f) {
#define GAME_FIELD(i, name, type, init) f(std::string_view(#name), name);
#define GAME_FIELD_REFLECTED(i, name, type, init, doc) GAME_FIELD(i, name, type, init)
#include "client/core/game_fields.def"
#undef GAME_FIELD
#undef GAME_FIELD_REFLECTED
    }
    template <class F>
    void for_each_field(F&& f) const {
        const_cast<Game*>(this)->for_each_field([&](std::string_view name, const auto& field) { f(name, field); });
    }

    // Window and input events (client/input/game_input.cpp): the plugin hook,
    // and the routing behind it, which a test drives without a window.
    quarn::GameResult on_os_event(const quarn::OsEvent& event, quarn::PluginContext& context) override;
    void route_os_event(const quarn::OsEvent& event, quarn::Window* window, quarn::UiContext* ui);
    // Grab mode none (a refusal ignored), cursor shown, not grabbed.
    void release_cursor(quarn::Window& window);
    // Key binds and held input (client/input/game_input_binds.cpp).
    void dispatch_bound_input_event(std::string_view bind, bool pressed);
    bool try_toggle_debug_overlay(std::string_view bind);
    // Through the connection, when one exists: once, or reliably.
    void send_to_server(const messages::ClientMessage& message);
    void send_reliable_to_server(messages::ClientMessage message);
    // In-game keys and buttons (client/input/game_input_keys.cpp).
    void process_keyboard_input(quarn::KeyCode key, bool pressed, std::optional<char32_t> character);
    void process_mouse_button_input(MouseButton button, bool pressed);
    // The input back at rest: every flag released and the latch cleared.
    void reset_held_input();

    // The developer console (client/console/).
    void console_println(std::string line);
    void execute_console_command(std::string_view line);
    void apply_console_set(std::string_view name, float value);
    std::vector<std::string> console_suggestions(std::string_view input) const;
    void console_suggest_move(std::int32_t delta);
    void console_accept_suggestion();
    void console_push_history(std::string_view line);

    // The menus and the scoreboard the input routes to (client/ui/, client/game_hud/).
    void route_menu_key_input(quarn::KeyCode key, bool pressed);
    void process_text_input_for_fields(quarn::KeyCode key, std::optional<char32_t> character);
    std::optional<MenuAction> menu_action_under_cursor(quarn::UiContext& ui);
    void menu_click_at_cursor(quarn::UiContext& ui);
    void process_main_menu_navigation(quarn::KeyCode key);
    void process_settings_menu_input(quarn::KeyCode key);
    void process_crosshair_editor_input(quarn::KeyCode key);
    void process_server_browser_input(quarn::KeyCode key);
    void apply_keybind(SettingsOption row, std::string_view bind);
    std::optional<PlayerId> scoreboard_hit_test() const;
    // The spectator director (client/match/game_match.cpp).
    std::vector<PlayerId> director_candidates() const;
    std::optional<PlayerId> director_pick_target(bool exclude_current = false, PlayerId current = PlayerId{0}) const;
    void toggle_free_cam_mode();
    void cycle_spectated_player(bool forward);
    void toggle_player_mute(PlayerId player);
    void on_drop_key_edge(bool pressed);
    void on_reload_key_edge(bool pressed);
    void request_load_offhand(WeaponSlot slot);
    bool handle_chord_click(bool primary);
    void toggle_ready_or_short_consent();
    void buy_weapon(WeaponType kind);
    void refund_weapon(WeaponType kind);
    void toggle_kick_vote(PlayerId player);
    void send_player_report(PlayerId player, ReportReason reason);

    // The net session (client/net/game_net*.cpp): connecting, the message
    // intake and one handler per server message.
    void initiate_server_connection(std::string_view address);
    void receive_and_process_server_messages();
    // One message, already out of its reliable envelope.
    void dispatch_server_message(messages::ServerMessage&& message);
    void handle_connect_accepted(const messages::ServerMessage::ConnectAccepted& m);
    // Back to map loading for `map`, every per-map table emptied.
    void reset_map_session(std::string map);
    void handle_map_info(const messages::ServerMessage::MapInfo& m);
    void handle_server_tick(game::Tick tick);
    void handle_pong(const messages::ServerMessage::Pong& m);
    void apply_baseline(messages::ServerMessage::BaselineSnapshot& m);
    void handle_match_state(const messages::MatchState& m);
    void handle_round_started(const messages::ServerMessage::RoundStarted& m);
    void handle_round_ended(const messages::ServerMessage::RoundEnded& m);
    void handle_half_time(bool sides_swapped);
    void handle_overtime_started(std::uint32_t wallet);
    void handle_match_ended(const messages::ServerMessage::MatchEnded& m);
    void handle_match_stats(std::vector<MatchStatLine> lines);
    void handle_career_weapons(std::vector<WeaponCareer> weapons);
    void handle_spectator_economy(const std::vector<SpectatorEconomyEntry>& entries);
    void handle_weapon_dropped(const messages::ServerMessage::WeaponDropped& m);
    void handle_weapon_picked_up(const messages::ServerMessage::WeaponPickedUp& m);
    void handle_bomb_state_update(game::Tick tick, const BombState& bomb);
    void handle_bomb_planted(const messages::ServerMessage::BombPlanted& m);
    void handle_bomb_defused(const messages::ServerMessage::BombDefused& m);
    void handle_bomb_exploded(const messages::ServerMessage::BombExploded& m);
    void handle_bomb_carrier_update(std::optional<PlayerId> carrier, std::optional<Team> carrier_team);
    void handle_bomb_thrown(const messages::ServerMessage::BombThrown& m);
    void handle_bomb_picked_up(const messages::ServerMessage::BombPickedUp& m);
    void handle_player_joined(const messages::ServerMessage::PlayerJoined& m);
    void handle_player_left(PlayerId player, messages::LeaveReason reason);
    void handle_report_status(PlayerId target, std::uint8_t mask);
    void handle_kick_vote_tally(PlayerId target, std::uint16_t votes, std::uint16_t needed);
    void handle_chat(const messages::ServerMessage::Chat& m);
    void handle_ban_announce(const messages::ServerMessage::BanAnnounce& m);
    void handle_player_ready(PlayerId player, bool ready);
    void handle_short_start_consent(PlayerId player, bool consent);
    void handle_map_vote_started(std::vector<std::string> maps, std::uint8_t seconds);
    void handle_map_vote_counts(std::vector<std::uint32_t> counts);
    void handle_map_vote_result(const std::string& map);
    // Damage, deaths and respawns; the local respawn reset is also the round
    // start's.
    void handle_player_damaged(const messages::ServerMessage::PlayerDamaged& m);
    void handle_player_died(const messages::ServerMessage::PlayerDied& m);
    void handle_player_respawned(const messages::ServerMessage::PlayerRespawned& m);
    void local_respawn_reset(glm::vec3 position, float yaw);
    // Remote shots, sounds, grenades, flashes and glass.
    void handle_weapon_fired(const messages::ServerMessage::WeaponFired& m);
    void handle_player_sound(const messages::ServerMessage::PlayerSound& m);
    void handle_grenade_thrown(const messages::ServerMessage::GrenadeThrown& m);
    void handle_cooked_grenade_dropped(const messages::ServerMessage::CookedGrenadeDropped& m);
    void handle_grenade_detonated(const messages::ServerMessage::GrenadeDetonated& m);
    void handle_player_flashed(const messages::ServerMessage::PlayerFlashed& m);
    void handle_glass_break(const messages::ServerMessage::GlassBreak& m);
    // Snapshot application (client/match/); voice intake is declared with
    // the audio calls.
    void handle_game_state(std::vector<NetworkPlayer> players, game::Tick tick,
                           std::vector<messages::PosFrame> pos_frames, std::vector<messages::NetworkGrenade> grenades,
                           std::vector<messages::GlassPaneBaseline> glass_panes,
                           std::vector<NetworkDroppedWeapon> dropped_weapons);
    // Plays the pick-up sound for a player, at the position when given.
    void emit_pickup_sound(PlayerId player, std::optional<glm::vec3> position);
    // The per-frame sound step (client/audio/game_sfx.cpp): every pending sound
    // request into sound, the bomb's beep and explosion, the due scheduled
    // sounds and the other players' sounds.
    void update_sfx(quarn::Scene& scene, float dt, quarn::ResourceHub& resources);
    void update_bomb_beep(quarn::Scene& scene, float dt, quarn::ResourceHub& resources);
    void spawn_bomb_explosion(quarn::Scene& scene, quarn::ResourceHub& resources, glm::vec3 position);
    // Effect helpers of the presentation that the explosion uses.
    void spawn_fragment_burst(quarn::Scene& scene, glm::vec3 origin, std::uint32_t count, float range,
                              float duration, quarn::Color colour, glm::vec3 streak_scale);
    void spawn_char_patch_below(quarn::Scene& scene, glm::vec3 position, float radius, quarn::Color colour);
    void spawn_blast_radius_indicator_curved(quarn::Scene& scene, glm::vec3 position, float target_radius,
                                             float duration, glm::vec3 colour, std::string_view node_name,
                                             BlastCurve curve);
    SmokeVolume build_smoke_volume(quarn::Scene& scene, glm::vec3 centre, float radius, quarn::Color first,
                                   quarn::Color second, std::uint32_t count);
    // Player names and the team roster.
    std::string resolve_player_name(PlayerId player) const;
    // The local player's or a known remote player's feet and team; none for
    // anyone else.
    std::optional<glm::vec3> player_position(PlayerId player) const;
    std::optional<Team> player_team(PlayerId player) const;
    std::vector<PlayerId> team_roster_sorted() const;
    std::size_t my_attack_site_index(std::size_t sites) const;

    // The match step (client/match/game_tick.cpp), its phases, and the calls
    // it makes into the HUD, the tick and the bots.
    void run_netdiag_phase();
    void run_crosshair_phase(quarn::PluginContext& context);
    // True when the connection timed out (the match was left).
    bool run_timeout_phase(quarn::PluginContext& context);
    void run_hud_sync_phase(quarn::PluginContext& context);
    void run_pre_physics_phase(quarn::PluginContext& context, const quarn::Graph* graph);
    // `step_due`: the instant the engine's step that runs this was due.
    void run_physics_phase(const quarn::Graph* graph, Instant step_due);
    // Moves the ticks away from the server's tick instants when the input
    // watch asks for it (the real clock only).
    void move_ticks_if_owed(quarn::PluginContext& context);
    void run_test_phase();
    void create_hud(quarn::PluginContext& context);
    void update_audio_and_vfx(quarn::PluginContext& context);
    // The presentation step's last three steps (client/presentation/
    // dev_panels.cpp): frame statistics and the ping heartbeat, the
    // renderer's statistics, the developer overlay's visibility and text.
    void update_frame_statistics(float dt);
    void copy_renderer_statistics(quarn::PluginContext& context);
    void update_debug_overlay(quarn::PluginContext& context);
    // A one-line bar graph of the last `width` samples.
    static std::string sparkline(const VecDeque<float>& samples, std::size_t width);
    // The per-frame audio pass (client/audio/game_reverb.cpp) and the spatial
    // audio probe step (client/audio/spatial_audio_probe.cpp).
    void update_reverb_and_audio_bus(quarn::Scene& scene, float dt, quarn::UiContext& ui,
                                     quarn::ResourceHub& resources);
    void update_voice_hud(quarn::UiContext& ui);
    // The player the audio listens through: none in free roam.
    std::optional<PlayerId> audio_listener_player() const;
    void run_spatial_audio_probe(quarn::Scene& scene, float dt, quarn::ResourceHub& resources);
    // Calls of the presentation step into the sky labels, the detonations
    // and the remote characters.
    void update_sky_labels(quarn::Scene& scene);
    // Foliage materials' sway time, the client clock.
    void set_foliage_sway_time();
    void handle_server_grenade_detonations(quarn::Scene& scene, quarn::ResourceHub& resources);
    void update_remote_characters(quarn::Scene& scene, float dt, quarn::ResourceHub& resources);
    // The remote characters' pass, step by step (client/remote/).
    void clear_and_spawn_remote_ragdolls(quarn::Scene& scene);
    void play_collision_thumps(quarn::Scene& scene, quarn::ResourceHub& resources);
    void update_ragdolls(quarn::Scene& scene, float dt, quarn::ResourceHub& resources);
    void update_remote_weapon_pullback(quarn::Graph& graph, PlayerId id, float alpha);
    void update_debug_cylinder(quarn::Graph& graph, PlayerId id, const NetworkPlayer& player, glm::vec3 position);
    void update_pose_gizmo(quarn::Graph& graph, PlayerId id, glm::vec3 position, glm::quat rotation, float yaw);
    AnimationState update_remote_anim_state(PlayerId id, const NetworkPlayer& player, float dt);
    void drive_remote_animation(quarn::Graph& graph, float dt);
    // A rig held in an unseen window posed as a step would leave it, for a
    // frame asked of the window or a ragdoll about to take it over; still held.
    void pose_held_rig(quarn::Graph& graph, PlayerId id, CharacterInstance& rig);
    void update_nameplates(quarn::Graph& graph);
    void update_remote_wind_loops(quarn::Scene& scene, float dt, quarn::ResourceHub& resources);
    void update_hud_content(quarn::PluginContext& context);
    void capture_screenshot(quarn::PluginContext& context, std::optional<std::string> label);
    TestVerdict check_test_assertions();
    // The scripted run's verdict line on standard output.
    void print_test_verdict(const TestVerdict& verdict) const;
    // Says goodbye to the server and ends the process (or the test's exit port).
    void end_test_process(int status);
    // A scripted run whose connection ended is judged at once and ends.
    bool end_scripted_run_if_connection_lost();
    // The status a timed exit ends the process with.
    int exit_after_status();

    // The 192 Hz local tick (client/local_tick/): its steps in order; a
    // graph is present while a map is loaded.
    void run_single_physics_tick(const quarn::Graph* graph);
    PlayerInput produce_tick_input(const quarn::Graph* graph);
    PlayerInput human_tick_input();
    PlayerInput scripted_tick_input();
    void run_scripted_frame_commands(const test_input::InputFrame& frame);
    void apply_plant_defuse_freeze(PlayerInput& input, const quarn::Graph* graph);
    void apply_tick_key_edges(const PlayerInput& input);
    void apply_slot_selection(const PlayerInput& input);
    void apply_buy_inputs(const PlayerInput& input);
    void apply_zoom_input(const PlayerInput& input);
    // Radians per mouse unit; the scope's factor only when asked.
    float look_sensitivity(bool with_zoom) const;
    struct MovementStep {
        float fall_damage = 0.0f;
        float sensitivity = 0.0f;
        float weight_mult = 1.0f;
    };
    MovementStep run_movement_step(const PlayerInput& input, const quarn::Graph* graph);
    void record_predicted_tick(const PlayerInput& input, const MovementStep& step);
    void send_input_window(const PlayerInput& input);
    void advance_tick_clock();
    void apply_wall_impact();
    void log_tick_debug_line(const PlayerInput& input) const;
    void apply_landing_and_kill_zone(float fall_damage, const quarn::Graph& graph);
    void update_free_roam_camera(const PlayerInput& input);
    CameraPose alive_camera_pose(float alpha) const;
    // The tick's steps (bots, actions, fire, reloads), named where it calls them.
    void build_navigation_once(const quarn::Graph* graph);
    void update_bot_goal();
    PlayerInput bot_tick_input(const quarn::Graph* graph);
    // A bot hurt by a known remote player: danger spot, flinch, kill-confirm
    // cancel.
    void bot_react_to_damage(PlayerId attacker, glm::vec3 attacker_position);
    void run_grenade_and_bomb_actions(const PlayerInput& input, const quarn::Graph* graph);
    void run_fire_steps(const PlayerInput& input, const quarn::Graph* graph);
    void run_spectator_director();
    void run_reload_steps();
    void run_plant_defuse_requests(const PlayerInput& input, const quarn::Graph* graph);
    void report_tick_to_harness();
    // On the injected clock: the state of this client once a simulated second.
    void dump_state_each_second();

    // Combat of the local tick (client/local_tick/): hand actions, the
    // client's scene rays, the fire gate, reloads, grenades and the bomb.
    void dual_toss_and_reload(std::uint8_t keep_hand);
    // Asks for a ground gun (mode as the request carries it).
    void request_pickup(std::uint32_t drop_id, std::uint8_t mode);
    void update_pickup_target();
    // Stops the program for a collider in neither material table.
    std::optional<SurfaceMaterial> collider_material(PoolHandle<Collider> collider) const;
    std::optional<MaterialHit> perform_scene_raycast_with_material(const quarn::Graph& graph, glm::vec3 origin,
                                                                   glm::vec3 direction, float max_distance) const;
    MaterialWallbangWalk perform_scene_raycast_walking_wallbangs(const quarn::Graph& graph, glm::vec3 origin,
                                                                 glm::vec3 direction, float max_distance,
                                                                 float penetration) const;
    // The same with a softness table already in the cast's form.
    MaterialWallbangWalk walk_wallbangs_with(const quarn::Graph& graph, const game::scene_util::SoftnessMap& softness,
                                             glm::vec3 origin, glm::vec3 direction, float max_distance,
                                             float penetration) const;
    // Logs the floor under each marker, for the navigation grid's box.
    void probe_bomb_zone_markers(const quarn::Graph& graph, std::string_view label, std::span<const glm::vec3> markers,
                                 glm::vec3 box_min, glm::vec3 box_max) const;
    void attempt_weapon_fire(const quarn::Graph* graph, std::uint8_t hand);
    void queue_reload_sequence(WeaponType kind);
    void run_main_hand_cook(const PlayerInput& input);
    void run_offhand_cook(const PlayerInput& input);
    void execute_grenade_throw(WeaponType kind, glm::vec3 origin, glm::vec3 direction, float strength, float fuse,
                               std::uint8_t hand);
    void execute_bomb_throw();
    bool check_if_in_bomb_zone(const quarn::Graph& graph, glm::vec3 position) const;
    bool is_in_defuse_position() const;

    // Prediction (client/match/reconcile.cpp).
    void reconcile_prediction(const quarn::Graph* graph);
    // A local respawn: the history of the old life must not correct the new.
    void reset_local_prediction();

    // Snapshots and remote tracks (client/match/; handle_game_state above).
    void apply_local_snapshot(const NetworkPlayer& p, std::uint64_t tick);
    void repair_missed_local_respawn(const NetworkPlayer& p);
    void repair_missed_local_death();
    void note_life_change(PlayerId id, bool alive, std::uint64_t tick);
    void queue_remote_ragdoll(PlayerId victim, glm::vec3 direction, float strength);
    void push_remote_snapshot(PlayerId player, const PlayerSnapshot& sample);
    static PlayerSnapshot interp_remote_pose(std::span<const PlayerSnapshot> buffer, double render_tick);
    // None before the first snapshot after a reset.
    std::optional<double> advance_render_clock();
    std::optional<double> advance_render_clock_at(Instant now);
    void sample_remote_tracks(double render_tick);

#define GAME_FIELD(i, name, type, init) GAME_UNPAREN type name{GAME_UNPAREN init};
#define GAME_FIELD_REFLECTED(i, name, type, init, doc) GAME_FIELD(i, name, type, init)
#include "client/core/game_fields.def"
#undef GAME_FIELD
#undef GAME_FIELD_REFLECTED
};

inline constexpr std::size_t GAME_FIELD_COUNT = 0
#define GAME_FIELD(i, name, type, init) +1
#define GAME_FIELD_REFLECTED(i, name, type, init, doc) +1
#include "client/core/game_fields.def"
#undef GAME_FIELD
#undef GAME_FIELD_REFLECTED
    ;
static_assert(GAME_FIELD_COUNT == 590);

#undef GAME_UNPAREN

}  // namespace client::game_struct

namespace client::game_struct {
// The master volume into the root limiter's drive (× 1.5).
void apply_primary_gain(quarn::Scene& scene, float master_volume);
}  // namespace client::game_struct

namespace client {
using game_struct::Game;
using game_struct::GameServices;
}  // namespace client
