// Sign-on: Handshaking, LoadingMap and JoiningGame, and the switch to play.
#include "client/core/game_init.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/core/game_display.hpp"
#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/net/log_targets.hpp"
#include "client/net/map_path_check.hpp"
#include "client/net/session_ticks.hpp"
#include "client/util/sha256.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/ui/widget.hpp"
#include "game/protocol/build_id.hpp"
#include "game/protocol/messages.hpp"

namespace client {
namespace game_init {

// Shows the first four bytes as eight hex digits, keeping leading zeros, so 0x0a is printed as 0a.
// It serves log lines and notices; maps are compared by the full digest.
std::string hex_short(const std::array<std::uint8_t, 32>& d) {
    return fmt::format("{:02x}{:02x}{:02x}{:02x}", d[0], d[1], d[2], d[3]);
}

// Returns true the first time a number is seen and false for a repeat, so an event the server
// sends again is applied once. The memory is the last 256 accepted numbers: accepting a 257th
// drops the oldest, and that number would be accepted again if it came back. A repeat does not
// renew its place in the queue.
bool accept_reliable_seq(VecDeque<std::uint32_t>& seen, std::uint32_t seq) {
    for (std::uint32_t s : seen)
        if (s == seq) return false;
    if (seen.size() >= 256) seen.pop_front();
    seen.push_back(seq);
    return true;
}

}  // namespace game_init

namespace game_struct {
namespace {

using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;
using std::chrono::seconds;

constexpr std::string_view MAP_LOAD = "client::game_map_load";
constexpr std::chrono::seconds SIGNON_ANSWER_LIMIT(10);

// The map's picture once it is drawn: it covers the whole window.
bool backdrop_drawn(const Game& g, quarn::UiContext& ui) {
    // While handshaking the picture never counts as drawn, even if its texture is ready, so the
    // opaque panel stays behind the text.
    if (g.loading_screen_image.is_none() || g.game_state == GameState::Handshaking) return false;
    const quarn::Widget* widget = ui.tree().get(g.loading_screen_image);
    const auto* image = widget ? std::get_if<quarn::ImageWidget>(&widget->kind) : nullptr;
    return image && image->texture.is_ok();
}

// The menu text as the sign-on screen, over the loading picture or, until
// that is drawn, over the opaque panel: nothing of the scene behind shows.
void show_screen_text(Game& g, quarn::PluginContext& context, const std::string& text) {
    if (g.menu_text.is_none()) return;
    auto& ui = ui_access::first_user_interface(context.user_interfaces);
    ui_access::set_text(ui, g.menu_text, text);
    ui_access::set_visible(ui, g.menu_text, true);
    if (!g.menu_background.is_none()) ui_access::set_visible(ui, g.menu_background, !backdrop_drawn(g, ui));
}

// What the server said cannot be used: this connection ends, not the game,
// and the player reads why on the home screen.
void end_connection_to_menu(Game& g, const std::string& why) {
    // The caller must return straight after this, since the network object is gone. Pending map
    // state is left alone, so callers that hold a path or a load drop those themselves.
    quarn::log::error(LOG_GAME_INIT, "Connection ended: {}", why);
    g.network.reset();
    g.disconnect_notice = why;
    g.game_state = GameState::MainMenu;
    g.main_menu_selection = MainMenuOption{};
    g.input = PlayerInput{};
}

// Since when the server being joined owes an answer: the last word from it.
// This process's own server owes none while it loads its map (the host
// then joins it), and once it serves the limit runs from when it was seen
// serving.
std::optional<quarn::Instant> signon_silent_since(Game& g, quarn::Instant now) {
    // The network must exist when this is called. An empty result means that the time limit is not
    // running yet.
    const quarn::Instant heard = g.network->last_recv();
    if (!g.hosted_server || g.hosted_server->address != g.config.server_addr) return heard;
    // Until the server thread reports that it is serving, its silence says nothing about its
    // health, so no start time is given.
    if (!g.hosted_server->serving || !g.hosted_server->serving->load(std::memory_order_acquire)) return std::nullopt;
    if (!g.hosted_server_serving_since) g.hosted_server_serving_since = now;
    // The later of the two moments counts. If the last word came at 2 s and the server was first
    // seen serving at 30 s, silence runs from 30 s, and the limit passes after 40 s rather than at
    // once.
    return std::max(heard, *g.hosted_server_serving_since);
}

std::string team_debug(game::Team t) { return std::string(game::player::name(t)); }

template <class T>
std::string optional_debug(const std::optional<T>& v, auto&& show) {
    return v ? fmt::format("Some({})", show(*v)) : std::string("None");
}

}  // namespace

// One step of connecting, run again each tick while the state is Handshaking. It leaves that state
// through an accepted connection, a rejection, a failed connect or the time limit.
void Game::tick_handshaking(quarn::PluginContext& context) {
    ensure_loading_screen_image(context);
    update_menu_state_and_display(context);

    // 2: open the connection.
    if (!network) {
        quarn::log::info(LOG_GAME_NET, "Establishing connection to {}...", config.server_addr);
        auto connected = NetworkClient::connect(connect_request(), *services.clock);
        if (!connected) {
            quarn::log::error(LOG_GAME_NET, "Failed to connect: {}", connected.error().message);
            game_state = GameState::ServerBrowser;
            return;
        }
        network = std::move(*connected);
        // Counts as an announcement, so the repeat below waits its first 250 ms from here.
        last_connect_sent = services.clock->now();
        disconnect_notice.reset();
        // Must follow each new connection. Sequence numbers remembered from an earlier server
        // would make this one's events look like repeats, and an old player id would stop the
        // announcements below.
        forget_signon_state();
        quarn::log::info(LOG_GAME_NET, "Socket connected to server");
    }
    // 3: announce again until the server assigns an id.
    if (!my_player_id && network &&
        (!last_connect_sent || quarn::elapsed_since(*last_connect_sent, services.clock->now()) >= std::chrono::milliseconds(250))) {
        const ConnectRequest r = connect_request();
        network->send(ClientMessage(ClientMessage::Connect{r.player_name, r.preferred_team, r.client_id,
                                                           std::string(game::protocol::build_id()), r.mac, r.observer}));
        last_connect_sent = services.clock->now();
    }
    // 4: the screen. No server has named a map yet, not even a host's own.
    show_screen_text(*this, context,
                     fmt::format("\n\n CONNECTING...\n\n Server: {}\n Player: {}\n\n", config.server_addr,
                                 config.player_name));
    // 5: what the server said.
    if (!network) return;
    // The loop does not stop when an acceptance changes the state, so a MapInfo that arrives in
    // the same batch is still stored for the loading stage.
    for (ServerMessage& received : network->receive_all()) {
        ServerMessage* message = &received;
        if (auto* envelope = std::get_if<ServerMessage::Reliable>(&received)) {
            // The number is checked before the content is looked at, so a repeated envelope has no
            // effect at all.
            if (!game_init::accept_reliable_seq(seen_event_ids, envelope->seq)) continue;
            message = &*envelope->inner;
            // Only one layer is unwrapped. The outer number is already remembered at this point,
            // so the same envelope sent again is dropped by the check above without another
            // warning.
            if (std::holds_alternative<ServerMessage::Reliable>(*message)) {
                quarn::log::warn(LOG_GAME_NET, "Dropped a reliable envelope nested in another");
                continue;
            }
        }
        handle_handshake_message(*message, context);
    }
    // 6: a server that never answers ends the sign-on, judged after what
    // waits in the socket was read. Bots and scripted runs wait for theirs:
    // nobody is there to pick another server, and their own limits (the
    // run's exit time, its controller) end them.
    if (game_state != GameState::Handshaking || !network || my_player_id || config.test_scenario) return;
    const std::optional<quarn::Instant> silent_since = signon_silent_since(*this, services.clock->now());
    // The comparison is strict: at exactly 10 s of silence the client still waits.
    if (silent_since && quarn::elapsed_since(*silent_since, services.clock->now()) > SIGNON_ANSWER_LIMIT) {
        quarn::log::warn(LOG_GAME_NET, "No answer from {} within {}s; back to the server browser", config.server_addr,
                         std::chrono::duration_cast<seconds>(SIGNON_ANSWER_LIMIT).count());
        network.reset();
        disconnect_notice = fmt::format("Could not reach {}", config.server_addr);
        game_state = GameState::ServerBrowser;
        return;
    }
}

// Applies one message that has already been unwrapped. Accept and reject messages steer the
// sign-on; the others store what later stages need, and types not listed here are ignored.
void Game::handle_handshake_message(ServerMessage& message, quarn::PluginContext& /*context*/) {
    if (auto* m = std::get_if<ServerMessage::ConnectAccepted>(&message)) {
        const auto& p = m->spawn_position;
        quarn::log::info(LOG_GAME_NET, "ConnectAccepted! Player ID: {}, Team: {}, Spawn: [{}, {}, {}], Yaw: {:.2f}, Map: {}, Ranked: {}",
                         m->player_id, team_debug(m->team), p.x, p.y, p.z, m->spawn_yaw, m->map, m->ranked);
        // The path is checked before anything else from the message is kept, so a refused path
        // leaves no player id or team behind.
        auto map = map_path_check::checked_map_path(m->map);
        if (!map) {
            quarn::log::error(LOG_GAME_NET, "Connection rejected: {}", map.error());
            reject_connection(map.error());
            return;
        }
        // Having an id ends both the repeated announcements and the time limit in the handshaking
        // tick.
        my_player_id = m->player_id;
        local_team = m->team;
        persist_connect_snapshot(m->ranks, m->career, m->ranked);
        player.state.position = m->spawn_position;
        player.state.yaw = m->spawn_yaw;
        if (test_player) {
            record_event(*test_player, test_event::Connected{});
            record_event(*test_player, test_event::LocalTeamChanged{m->team});
            if (test_player->scenario && !test_player->scenario->name.empty())
                chat_messages.insert(chat_messages.begin(),
                                     {std::string(), fmt::format("\nScenario: {}", test_player->scenario->name), 9999.0f});
        }
        // Only the map built from this very file counts as loaded. It is kept,
        // but still proved: the server holds a player in its loading stage,
        // dropping their input, until their ready message.
        if (map_loaded && current_map_path == *map) {
            quarn::log::info(LOG_GAME_NET, "Map already loaded, proving it to the server: {}", *map);
            pending_map_path = *map;
            // The map is already in the scene, so the loading tick skips its request and polling
            // and goes on to hash the file named by the pending path.
            pending_map_load.reset();
            // No load will run to set this time, so it is set here. The five-second wait for the
            // server's map digest counts from it.
            map_load_completed_at = services.clock->now();
            game_state = GameState::LoadingMap;
            return;
        }
        quarn::log::info(LOG_GAME_NET, "Storing map_path for loading: {}", *map);
        // The loading tick starts a request only when the map is not loaded, no request is pending
        // and a path is set. These lines bring about all three, dropping a request left from an
        // earlier sign-on.
        map_loaded = false;
        pending_map_path = *map;
        pending_map_load.reset();
        game_state = GameState::LoadingMap;
    } else if (auto* m = std::get_if<ServerMessage::CareerWeapons>(&message)) {
        // An empty list does not wipe the weapons already known.
        if (!m->weapons.empty()) my_weapons = m->weapons;
    } else if (auto* m = std::get_if<ServerMessage::MapInfo>(&message)) {
        // Only the first digest is logged, but each later one replaces the stored value.
        if (!server_map_sha256)
            quarn::log::info(LOG_GAME_NET, "MapInfo received during Handshaking (sha256 prefix {})", game_init::hex_short(m->sha256));
        server_map_sha256 = m->sha256;
    } else if (auto* m = std::get_if<ServerMessage::ConnectRejected>(&message)) {
        quarn::log::error(LOG_GAME_NET, "Connection rejected: {}", m->reason);
        reject_connection(m->reason);
    } else if (auto* m = std::get_if<ServerMessage::PlayerJoined>(&message)) {
        quarn::log::info(LOG_GAME_NET, "Player {} ({}) joined (backfill during connect)", m->name, m->player_id);
        if (test_player) record_event(*test_player, test_event::RemotePlayerJoined{m->name, m->player_id.value});
        name_cache[m->player_id] = m->name;
        // A peer without a client id is still named and given its career, but there is nothing to
        // tie a kick vote to.
        if (!m->client_id.empty()) {
            peer_client_ids[m->player_id] = m->client_id;
            reassert_kick_vote(m->player_id, m->client_id);
        }
        peer_careers[m->player_id] = m->career;
    } else if (auto* m = std::get_if<ServerMessage::BombCarrierUpdate>(&message)) {
        const auto id = [](game::PlayerId p) { return game::player_id::debug_string(p); };
        quarn::log::info(LOG_GAME_NET, "BombCarrierUpdate during connect: carrier={} carrier_team={}, my_team={} my_id={}",
                         optional_debug(m->carrier, id), optional_debug(m->carrier_team, team_debug), team_debug(local_team),
                         optional_debug(my_player_id, id));
        // Both values are optional and are taken as they come, so a message without a carrier
        // clears the stored one.
        bomb_carrier = m->carrier;
        bomb_carrier_team = m->carrier_team;
    } else if (auto* m = std::get_if<ServerMessage::MoneyUpdate>(&message)) {
        handle_money_update(m->player_id, m->money, m->delta, m->reason);
    } else if (auto* m = std::get_if<ServerMessage::InventoryUpdate>(&message)) {
        handle_inventory_update(m->player_id, m->tick, m->inventory, m->refundable);
    }
}

// Returns to the server browser, where another server can be picked, unlike failures with the map
// itself, which go to the main menu.
void Game::reject_connection(const std::string& reason) {
    network.reset();
    disconnect_notice = reason;
    game_state = GameState::ServerBrowser;
}

// Clears what belongs to a single connection. The loaded map and its path are deliberately left
// untouched: that is how a rejoin on the same map can skip the load.
void Game::forget_signon_state() {
    my_player_id.reset();
    seen_event_ids.clear();
    client_ready_sent = false;
    client_ready_resend_timer = 0.5f;
    server_map_sha256.reset();
    map_load_started_at.reset();
    map_load_completed_at.reset();
    forget_session_ticks(*this);
}

// Spread over many ticks: the first one requests the map, later ones poll it, and once it is
// loaded the client reads the server's messages, hashes the file and reports ready. Early returns
// keep each step from running before the one it depends on.
void Game::tick_map_loading(quarn::PluginContext& context) {
    ensure_loading_screen_image(context);
    update_menu_state_and_display(context);
    // 2: keep the connection alive while the map loads.
    if (network) network->send(ClientMessage(ClientMessage::InputBatch{}));
    // 3: the screen.
    show_screen_text(*this, context,
                     fmt::format("\n\n LOADING\n\n {}\n\n", pending_map_path.value_or(current_map_path.value_or(""))));
    // 4: start the load, after clearing the previous map away.
    if (!map_loaded && !pending_map_load && pending_map_path) {
        // The name comes from the server, so it is checked before the old map is removed and
        // before any request is made.
        if (!map_path_check::names_loadable_model(*context.resource_manager, *pending_map_path)) {
            // The notice quotes the path, so the path is reset only after it has been built.
            end_connection_to_menu(*this, fmt::format("server named map {:?}: not a model the game can load",
                                                      *pending_map_path));
            pending_map_path.reset();
            return;
        }
        quarn::log::info(MAP_LOAD, "Beginning async map load: {}", *pending_map_path);
        quarn::Scene& s = context.scenes[scene];
        clear_previous_map(s);
        // The result is polled by the step below, from this tick on. Holding it also keeps later
        // ticks from clearing the scene and asking again.
        pending_map_load = context.resource_manager->request<quarn::Model>(*pending_map_path);
        map_load_started_at = services.clock->now();
    }
    // 5: poll it.
    if (!map_loaded) {
        if (!pending_map_load) return;
        if (pending_map_load->is_loading()) {
            // Unlike a load that fails, one that is still running after 90 s stops the program.
            if (map_load_started_at && quarn::elapsed_since(*map_load_started_at, services.clock->now()) > seconds(90))
                quarn::stop(fmt::format(
                    "FATAL: map load '{}' still in progress after 90s — the resource never resolved (dead disk, corrupt "
                    "GLB, or a stalled worker). Aborting rather than hanging on the loading screen.",
                    pending_map_path.value_or("<unknown>")));
            return;
        }
        if (!pending_map_path) quarn::stop("pending_map_path must be set during LoadingMap stage");
        const std::string path = *pending_map_path;
        // The server names the map: one this client cannot load (missing,
        // damaged, another build's) ends this connection, not the program.
        if (pending_map_load->state_kind() != quarn::LoadStateKind::Ok) {
            // The error is fetched before the load that holds it is reset.
            const auto error = pending_map_load->load_error();
            // Dropping both the load and the path lets the next sign-on start a fresh request
            // instead of finding this failed one.
            pending_map_load.reset();
            pending_map_path.reset();
            end_connection_to_menu(*this, fmt::format("map {:?} could not be loaded: {}", path,
                                                      error ? error->text() : std::string("not loaded")));
            return;
        }
        finish_map_load_for_client(context.scenes, *context.resource_manager, path);
        map_load_completed_at = services.clock->now();
    }
    // 6: only now are the server's messages read.
    drain_signon_messages(context.user_interfaces, context.graphics_context);
    // Reading the messages can end the connection or move the sign-on along; the proof below
    // belongs to the loading state alone.
    if (game_state != GameState::LoadingMap) return;
    // 7: prove the map, then say ready.
    if (server_map_sha256 && !client_ready_sent) {
        if (!pending_map_path) quarn::stop("pending_map_path must be set during LoadingMap stage");
        const std::string path = *pending_map_path;
        // Opened as binary because the digest covers the exact bytes; a text stream may translate
        // line endings on some platforms and change the result.
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) {
            end_connection_to_menu(*this,
                                   fmt::format("cannot read local map '{}' for sha echo: {}", path, std::strerror(errno)));
            return;
        }
        // Reads the whole file into memory. The extra parentheses around the first iterator keep
        // this from being parsed as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reaching the end of the file is expected after this read, so only a real read error is
        // tested for.
        if (in.bad()) {
            end_connection_to_menu(*this, fmt::format("cannot read local map '{}' for sha echo: read failed", path));
            return;
        }
        const Sha256Digest d = Sha256::of(bytes);
        // Another version of the map ends this connection only, as a refusal does.
        if (d != *server_map_sha256) {
            const std::string why = fmt::format(
                "server reports map sha256 {} but local '{}' has sha256 {}. Pull the latest data/maps/ contents.",
                game_init::hex_short(*server_map_sha256), path, game_init::hex_short(d));
            quarn::log::error(LOG_GAME_INIT, "Connection ended: {}", why);
            network.reset();
            disconnect_notice = why;
            game_state = GameState::MainMenu;
            main_menu_selection = MainMenuOption{};
            input = PlayerInput{};
            return;
        }
        // The digest sent is the one computed from the local file. It has just been found equal to
        // the server's, which is why the joining tick can resend the server's copy.
        if (network) network->send(ClientMessage(ClientMessage::ClientReady{d}));
        client_ready_sent = true;
        game_state = GameState::JoiningGame;
        quarn::log::info(LOG_GAME_INIT, "ClientReady sent ({}); awaiting BaselineSnapshot", game_init::hex_short(d));
    } else if (!server_map_sha256) {
        // If the load completes at 12 s, a tick at 17 s still waits and the next one after it ends
        // the connection.
        if (map_load_completed_at && quarn::elapsed_since(*map_load_completed_at, services.clock->now()) > seconds(5)) {
            end_connection_to_menu(*this,
                                   "server never sent MapInfo within 5 s of map-load completion — connection up but "
                                   "content fingerprint never arrived. Stale server build or middlebox dropped the "
                                   "packet.");
        }
    }
}

// Nodes are removed first, while the lists still hold their handles, and the lists are emptied
// afterwards. Without the emptying, spawns, zones and markers of the old map would remain
// alongside those of the new one.
void Game::clear_previous_map(quarn::Scene& s) {
    auto& graph = s.graph;
    if (!map_root.is_none() && graph.is_valid_handle(map_root)) {
        quarn::log::info(MAP_LOAD, "Removing previous map subtree before reload.");
        graph.remove_node(map_root);
        map_root = {};
    }
    const auto remove_live = [&](PoolHandle<Node> h) {
        // Removing the map's root may already have taken some of these nodes with it, so each
        // handle is checked again before use.
        if (!h.is_none() && graph.is_valid_handle(h)) graph.remove_node(h);
    };
    for (auto h : map_collision_bodies) remove_live(h);
    for (auto h : bomb_zone_red_indicators) remove_live(h);
    for (auto h : bomb_zone_blue_indicators) remove_live(h);
    for (auto h : spawn_markers) remove_live(h);
    for (const SkyLabel& label : sky_labels) remove_live(label.sprite);
    sky_labels.clear();
    bomb_zone_red_indicators.clear();
    bomb_zone_blue_indicators.clear();
    spawn_markers.clear();
    spawns_red.clear();
    spawns_blue.clear();
    bomb_zone_red_positions.clear();
    bomb_zone_blue_positions.clear();
    surface_colliders.clear();
    wallbang_softness.clear();
    map_collision_bodies.clear();
    flow_fields.clear();
    // Single handles go back to their empty value so that nothing keeps pointing at a removed
    // node.
    map_collision_body = {};
    kill_zone_collider = {};
    bomb_zone_red_collider = {};
    bomb_zone_blue_collider = {};
    invisible_collider = {};
    nav_grid.reset();
}

// Waits for the server's snapshot while repeating the ready message. There is no time limit in
// this function; the wait lasts until something changes the state.
void Game::tick_joining_game(quarn::PluginContext& context) {
    ensure_loading_screen_image(context);
    update_menu_state_and_display(context);
    show_screen_text(*this, context,
                     fmt::format("\n\n LOADING\n\n {}\n\n WAITING FOR SERVER\n\n",
                                 current_map_path.value_or(pending_map_path.value_or(""))));
    client_ready_resend_timer -= context.dt;
    // The timer restarts at 0.5 s rather than carrying the remainder over, so one frame of 2 s
    // causes a single resend, not four. It restarts even when there is nothing to send.
    if (client_ready_resend_timer <= 0.0f) {
        client_ready_resend_timer = 0.5f;
        if (network && server_map_sha256) {
            network->send(ClientMessage(ClientMessage::ClientReady{*server_map_sha256}));
            quarn::log::info(LOG_GAME_INIT, "ClientReady re-sent; still awaiting BaselineSnapshot");
        }
    }
    // Messages are read after the resend, so the ready message may go out once more in the tick
    // that brings the answer.
    drain_signon_messages(context.user_interfaces, context.graphics_context);
}

// The state, the clock and the widgets are switched first; the window comes last because it may
// not exist. Without a window, play has still begun.
void Game::transition_to_gameplay_state(quarn::ObjectPool<quarn::UiContext>& user_interfaces,
                                        quarn::GraphicsContext& graphics_context) {
    game_state = GameState::Playing;
    // On the injected clock the ticks count from this instant, so that a
    // script's first step is the tick one tick after play began however late
    // the next frame comes. The real clock keeps its ticks on the engine's
    // steps: the match update anchors them at its first call.
    if (!last_physics_time && !services.clock->is_real_time()) last_physics_time = services.clock->now();
    auto& ui = ui_access::first_user_interface(user_interfaces);
    // Takes down everything the sign-on and menu screens may have shown. Handles that were not
    // created are skipped.
    for (auto widget : {menu_text, menu_background, menu_title, menu_version, loading_screen_image})
        if (!widget.is_none()) ui_access::set_visible(ui, widget, false);
    auto* graphics = graphics_context.initialized();
    if (!graphics || !graphics->window) return;
    quarn::Window& window = *graphics->window;
    // A resolution override or a background window forces windowed mode whatever the player's
    // setting says.
    const WindowMode mode =
        config.resolution_override || config.background_window ? WindowMode::Windowed : settings.window_mode;
    const std::uint32_t width = config.resolution_override ? config.resolution_override->first : settings.resolution[0];
    const std::uint32_t height = config.resolution_override ? config.resolution_override->second : settings.resolution[1];
    // An empty request stands for windowed mode, so this call also takes a window out of
    // fullscreen.
    window.set_fullscreen(game_display::desired_fullscreen(window, mode, settings.monitor_index, width, height));
    // Background and scripted runs leave the cursor free; only a window someone plays in captures
    // it.
    if (config.background_window || config.test_scenario) return;
    grab_cursor(window);
}

}  // namespace game_struct
}  // namespace client
