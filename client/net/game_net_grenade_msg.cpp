// Remote shots, player sounds, grenades, flashes and glass: each event
// becomes a record on a queue that the presentation or the audio step
// consumes, a server id bound to an own predicted grenade, or something a
// bot hears. Nothing is drawn or played here.
#include <fmt/core.h>

#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

constexpr std::string_view SHOTS = "client::game_net_player";
constexpr std::string_view GRENADES = "client::game_net_grenade_msg";
constexpr std::string_view GLASS = "client::glass";

using messages::ServerMessage;

// Flashbang, smoke, molotov and HE; the bomb and the guns are no grenades.
bool is_grenade_type(std::uint8_t type) {
    return type >= std::uint8_t(WeaponType::Flashbang) && type <= std::uint8_t(WeaponType::HE);
}

std::string_view type_name(std::uint8_t type) { return game::weapon::debug_name(WeaponType(type)); }

// Logged and dropped: the server never sends these.
bool reject_grenade_type(std::string_view message, std::uint8_t type, std::uint32_t id) {
    if (is_grenade_type(type)) return false;
    quarn::log::warn(GRENADES, "{} with grenade type {} (id {}) ignored", message, type, id);
    return true;
}

}  // namespace

void Game::handle_weapon_fired(const ServerMessage::WeaponFired& m) {
    if (my_player_id && m.shooter == *my_player_id) return;
    quarn::log::debug(SHOTS, "Remote player {} fired weapon {}", m.shooter.value, m.weapon_id);
    if (scene.is_some())
        pending_remote_shots.emplace_back(m.shooter, m.weapon_id, m.shot_seed, m.movement_spread, glm::vec3(m.origin),
                                          glm::vec3(m.direction), m.hand);
    if (test_player && test_player->bot_brain)
        bot_recent_sounds.emplace_back(m.shooter, SoundEventKind::Gunshot, glm::vec3(m.origin), game_tick);
}

void Game::handle_player_sound(const ServerMessage::PlayerSound& m) {
    if (my_player_id && m.player_id == *my_player_id) return;
    // Whether the view is someone else's eyes than this player's; with the
    // own eyes (or the death camera, or free roam) it always is.
    const bool not_viewed = spectator_mode != SpectatorMode::FollowPlayer || m.player_id != spectated_player_id;
    const auto it = remote_players.find(m.player_id);
    const std::uint8_t weapon = it != remote_players.end() ? it->second.current_weapon : 0;
    pending_remote_player_sounds.emplace_back(glm::vec3(m.position) + glm::vec3(0.0f, audio::REMOTE_SOUND_HEIGHT, 0.0f),
                                              m.sound, weapon, not_viewed);
    // Only running steps carry far enough for a bot to hear.
    if (m.sound == PlayerSoundType::Footstep && test_player && test_player->bot_brain)
        bot_recent_sounds.emplace_back(m.player_id, SoundEventKind::Footstep, glm::vec3(m.position), game_tick);
}

void Game::handle_grenade_thrown(const ServerMessage::GrenadeThrown& m) {
    if (reject_grenade_type("GrenadeThrown", m.grenade_type, m.grenade_id)) return;
    if (!my_player_id || m.thrower != *my_player_id) {
        quarn::log::debug(GRENADES, "Remote player {} threw grenade type {} (id {})", m.thrower.value,
                          type_name(m.grenade_type), m.grenade_id);
        return;
    }
    // Acknowledgements come in throw order, so the oldest unclaimed
    // prediction of the type is this throw.
    for (Grenade& g : grenades) {
        if (g.id || g.grenade_type != m.grenade_type) continue;
        g.id = m.grenade_id;
        quarn::log::info(GRENADES, "Server acked own throw of {} (id {}, fuse {:.2f}s)", type_name(m.grenade_type),
                         m.grenade_id, m.fuse_remaining);
        return;
    }
    quarn::log::warn(GRENADES, "Own GrenadeThrown for type {} (id {}) had no predicted slot", type_name(m.grenade_type),
                     m.grenade_id);
}

void Game::handle_cooked_grenade_dropped(const ServerMessage::CookedGrenadeDropped& m) {
    if (reject_grenade_type("CookedGrenadeDropped", m.grenade_type, m.grenade_id)) return;
    Grenade g;
    g.physics.position = m.position;
    g.physics.velocity = glm::vec3(0.0f);
    g.physics.fuse_timer = m.fuse_remaining;
    g.grenade_type = m.grenade_type;
    g.id = m.grenade_id;
    grenades.push_back(g);
    quarn::log::info(GRENADES, "Player {} dropped cooking {} (id {}) on death ({:.2f}s fuse)", m.thrower.value,
                     type_name(m.grenade_type), m.grenade_id, m.fuse_remaining);
    if (test_player)
        record_event(*test_player, test_event::CookedGrenadeDroppedOnDeath{m.grenade_type, glm::vec3(m.position)});
}

void Game::handle_grenade_detonated(const ServerMessage::GrenadeDetonated& m) {
    if (reject_grenade_type("GrenadeDetonated", m.grenade_type, m.grenade_id)) return;
    quarn::log::info(GRENADES, "Server: Grenade type {} (id {}) detonated at ({:.1f}, {:.1f}, {:.1f})", m.grenade_type,
                     m.grenade_id, m.position.x, m.position.y, m.position.z);
    pending_server_detonations.emplace_back(m.grenade_id, m.grenade_type,
                                            std::array<float, 3>{m.position.x, m.position.y, m.position.z});
}

void Game::handle_player_flashed(const ServerMessage::PlayerFlashed& m) {
    if (!my_player_id || m.victim != *my_player_id) return;
    // The flash itself arrives with the snapshots; this is only the report.
    quarn::log::info(GRENADES, "FLASHED by server! Intensity: {:.2f}, Duration: {:.1f}s", m.intensity, m.duration);
    if (test_player) record_event(*test_player, test_event::Flashed{m.intensity});
}

void Game::handle_glass_break(const ServerMessage::GlassBreak& m) {
    if (m.pane_id >= glass_registry.panes.size()) {
        quarn::log::warn(GLASS,
                         "GlassBreak for unknown pane_id={} — ignoring (likely message arrived before map load "
                         "completed, or pane id desync between client and server)",
                         m.pane_id);
        return;
    }
    pending_glass_breaks.push_back(PendingGlassBreak{
        m.pane_id, glm::vec2(m.impact_local_xy[0], m.impact_local_xy[1]), glm::vec3(m.impact_velocity), m.seed});
}

}  // namespace client::game_struct
