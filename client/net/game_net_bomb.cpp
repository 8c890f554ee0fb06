// The bomb as the server reports it: its record mirrored (stale ones
// dropped), the local progress bars kept from running backwards, its sounds
// requested, and who carries it or where it lies.
#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "client/core/game_struct.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {
// Applies the server's bomb messages to the client's copy in bomb_state. Regular records pass a
// tick check and replace the copy whole, while plant, defuse and explosion messages edit it
// directly and raise the same tick mark, so a record from before the event cannot undo it. Sounds
// are left as positions or flags in pending fields for another step to play. The pose of a loose
// bomb is kept apart from the record: a throw sets it, a plant or a pick-up clears it.
constexpr std::string_view BOMB = "client::game_net_bomb";
constexpr float kBombTimerSecs = 35.0f;

using messages::ServerMessage;

std::array<float, 3> arr(const glm::vec3& v) { return {v.x, v.y, v.z}; }

// A bar never goes back; a broken local value gives way.
float forward_only(float local, float server) { return std::isnan(local) ? server : std::max(local, server); }

std::string debug_id(const std::optional<PlayerId>& id) {
    return id ? fmt::format("Some({})", game::player_id::debug_string(*id)) : std::string("None");
}
std::string debug_team(const std::optional<Team>& t) {
    return t ? fmt::format("Some({})", game::player::name(*t)) : std::string("None");
}
}  // namespace

void Game::handle_bomb_state_update(game::Tick tick, const BombState& bomb) {
    // Strictly older records go, equal ticks pass. After a plant at tick 500, a record of tick 499
    // is dropped, but one of tick 500 still replaces bomb_state.
    if (tick.value < last_bomb_state_tick) return;
    last_bomb_state_tick = tick.value;
    // Two empty optionals compare equal, so without the first test a bomb nobody plants would
    // count as ours before we have an id.
    const bool local_planter = my_player_id && bomb.planter_id == my_player_id;
    // The start sounds are edges between the stored record and the new one, so both tests must run
    // before bomb_state is overwritten below. Further records naming a planter queue nothing more.
    if (!bomb_state.planter_id && bomb.planter_id) {
        glm::vec3 at = bomb.position;
        if (local_planter) {
            at = player.state.position;
        } else if (const auto it = remote_players.find(*bomb.planter_id); it != remote_players.end()) {
            at = it->second.position;
        }
        pending_bomb_plant_start_sound = arr(at);
    }
    if (!bomb_state.defuser_id && bomb.defuser_id) pending_bomb_defuse_start_sound = arr(bomb.position);
    bomb_state = bomb;
    // With 0.40 shown locally, a server value of 0.35 changes nothing and 0.45 lifts the bar.
    // Nothing here sets it back to zero for a new attempt.
    if (local_planter && !bomb.planted) local_plant_progress = forward_only(local_plant_progress, bomb.plant_progress);
    if (my_player_id && bomb.defuser_id == my_player_id && bomb.planted)
        local_defuse_progress = forward_only(local_defuse_progress, bomb.defuse_progress);
}

void Game::handle_bomb_planted(const ServerMessage::BombPlanted& m) {
    quarn::log::info(BOMB, "Bomb planted by player {} ({}) at ({:.1f}, {:.1f}, {:.1f})", m.planter,
                     game::player::name(m.team), m.position.x, m.position.y, m.position.z);
    // The larger tick is kept, so an event that arrives late cannot lower the mark and let old
    // records in again.
    last_bomb_state_tick = std::max(last_bomb_state_tick, m.tick.value);
    bomb_state.planted = true;
    bomb_state.position = m.position;
    bomb_state.planted_by_team = m.team;
    // A starting value only: the next accepted record brings its own timer along with the rest of
    // the state.
    bomb_state.timer = kBombTimerSecs;
    dropped_bomb_pose.reset();
    bomb_beep_phase = 1.0f;
    bomb_beep_elapsed = 0.0f;
    // A fire button still held from planting must not shoot.
    input.fire = false;
    if (test_player) record_event(*test_player, test_event::BombPlanted{m.position});
    pending_bomb_plant_sound = true;
}

void Game::handle_bomb_defused(const ServerMessage::BombDefused& m) {
    quarn::log::info(BOMB, "Bomb defused by player {}", m.defuser);
    last_bomb_state_tick = std::max(last_bomb_state_tick, m.tick.value);
    // Copied before the reset below, which would otherwise leave the sound with a default position
    // instead of the place where the bomb lay.
    const glm::vec3 at = bomb_state.position;
    bomb_state = BombState{};
    input.fire = false;
    if (test_player) record_event(*test_player, test_event::BombDefused{});
    pending_bomb_defuse_sound = arr(at);
}

void Game::handle_bomb_exploded(const ServerMessage::BombExploded& m) {
    quarn::log::info(BOMB, "Bomb exploded at ({:.1f}, {:.1f}, {:.1f})", m.position.x, m.position.y, m.position.z);
    last_bomb_state_tick = std::max(last_bomb_state_tick, m.tick.value);
    // Clearing the whole record also forgets planter and defuser, so the next round's first
    // planter is again a change that requests the start sound.
    bomb_state = BombState{};
    pending_bomb_explode_sound = arr(m.position);
}

void Game::handle_bomb_carrier_update(std::optional<PlayerId> carrier, std::optional<Team> carrier_team) {
    quarn::log::info(BOMB, "BombCarrierUpdate: carrier={} carrier_team={}, my_team={} my_id={}", debug_id(carrier),
                     debug_team(carrier_team), game::player::name(local_team), debug_id(my_player_id));
    bomb_carrier = carrier;
    bomb_carrier_team = carrier_team;
    // The slot that replaces the bomb must not fire on the same held button.
    const bool holds_bomb = std::ranges::any_of(
        player.weapons.utility, [](const game::weapon::Weapon& w) { return w.type() == WeaponType::Bomb; });
    // The local inventory can still hold the bomb when this message comes, which is what the test
    // relies on. An empty carrier differs from our id too, so a bomb that nobody carries any more
    // also counts as leaving us.
    if (carrier != my_player_id && player.weapons.current_slot == WeaponSlot::Bomb && holds_bomb) {
        input.fire = false;
        fire_release_required = true;
        quarn::log::info(BOMB, "Bomb handoff away from us, fire release required before shooting");
    }
}

void Game::handle_bomb_thrown(const ServerMessage::BombThrown& m) {
    quarn::log::info(BOMB, "Bomb thrown by player {} from ({:.1f}, {:.1f}, {:.1f}) vel ({:.1f}, {:.1f}, {:.1f})",
                     m.thrower, m.origin.x, m.origin.y, m.origin.z, m.velocity.x, m.velocity.y, m.velocity.z);
    // The pose stays at the point of the throw; the velocity is only logged here.
    dropped_bomb_pose = std::tuple{arr(m.origin), std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}};
}

void Game::handle_bomb_picked_up(const ServerMessage::BombPickedUp& m) {
    quarn::log::info(BOMB, "Bomb picked up by player {} at ({:.1f}, {:.1f}, {:.1f})", m.player_id, m.position.x,
                     m.position.y, m.position.z);
    dropped_bomb_pose.reset();
    emit_pickup_sound(m.player_id, glm::vec3(m.position));
}

}  // namespace client::game_struct
