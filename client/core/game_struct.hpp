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

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/audio/audio_output.hpp"
#include "client/audio/audio_types.hpp"
#include "client/audio/voice.hpp"
#include "client/bot_brain/bot_navigation.hpp"
#include "client/config.hpp"
#include "client/core/game_state.hpp"
#include "client/core/hash_map.hpp"
#include "client/core/held_input.hpp"
#include "client/core/vec_deque.hpp"
#include "client/core/shader_watcher.hpp"
#include "client/game_settings.hpp"
#include "client/hud/hud_types.hpp"
#include "client/hud/raster_font.hpp"
#include "client/hud/ui_widget.hpp"
#include "client/local_stats.hpp"
#include "client/local_tick/local_tick_types.hpp"
#include "client/local_tick/player_controller.hpp"
#include "client/map_load/map_types.hpp"
#include "client/net/network_client.hpp"
#include "client/net/session_types.hpp"
#include "client/official_servers.hpp"
#include "client/presentation/effects_types.hpp"
#include "client/presentation/remote_players.hpp"
#include "client/presentation/viewmodel.hpp"
#include "client/test_input/test_input_player.hpp"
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
}  // namespace quarn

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

// The two time sources: every reading of time goes through them, so tests
// run the client on fake clocks. Neither is owned; both outlive the Game.
struct GameServices {
    quarn::Clock* clock;
    stats::WallClock* wall_clock;

    // The monotonic system clock and the system wall clock.
    static GameServices system();
};

#define GAME_UNPAREN(...) __VA_ARGS__

class Game final : public quarn::Plugin {
public:
    static constexpr std::string_view TYPE_NAME = "client::game_struct::Game";

    // Every field at its first value before the inputs are applied.
    Game() = default;
    // Field by field in declaration order; the shared fields are shared. A
    // present voice capture or audio output stops the program.
    Game(const Game& other);
    Game& operator=(const Game& other);
    Game(Game&&) = default;
    Game& operator=(Game&&) = default;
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

    // Not one of the fields: neither printed, carried nor released.
    GameServices services = GameServices::system();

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
    // Grab mode none, cursor shown, not grabbed.
    void release_cursor(quarn::Window& window);
    // Locked, else confined; cursor hidden; grabbed.
    void grab_cursor_on_focus(quarn::Window& window);
    // Key binds and held input (client/input/game_input_binds.cpp).
    void dispatch_bound_input_event(std::string_view bind, bool pressed);
    bool try_toggle_debug_overlay(std::string_view bind);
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

    // Operations of later subsystems the input calls (client/stand_in/).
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
    std::optional<PlayerId> director_pick_target() const;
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
    void send_player_report(PlayerId player, bool cheating);
    // Through the connection, when one exists: once, or reliably.
    void send_to_server(const messages::ClientMessage& message);
    void send_reliable_to_server(messages::ClientMessage message);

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
static_assert(GAME_FIELD_COUNT == 578);

#undef GAME_UNPAREN

}  // namespace client::game_struct

namespace client {
using game_struct::Game;
using game_struct::GameServices;
}  // namespace client
