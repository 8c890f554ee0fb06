// Where the bomb may be planted and defused, and the plant and defuse
// requests the tick repeats while they hold; the server decides both.
#include <cmath>

#include "client/core/game_struct.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/names.hpp"
#include "game/scene_util.hpp"

namespace client::game_struct {

namespace {

constexpr std::string_view LOG_BOMB_SITE_ACTIONS = "client::game_tick_loop";
using messages::ClientMessage;

// Both tests are needed: the bomb slot can be the current one while no bomb is among the utility
// items.
bool carries_bomb_in_hand(const game::weapon::WeaponInventory& inv) {
    if (inv.current_slot != WeaponSlot::Bomb) return false;
    for (const auto& w : inv.utility)
        if (w.type() == WeaponType::Bomb) return true;
    return false;
}

}  // namespace

bool Game::check_if_in_bomb_zone(const quarn::Graph& graph, glm::vec3 position) const {
    if (local_team == Team::Spectator) return false;
    // Blue with sides not swapped uses the red collider, and Blue after a swap the blue one; the
    // other playing team gets the opposite each time.
    const bool flipped = (local_team == Team::Blue) != sides_swapped;
    const PoolHandle<Node> zone = flipped ? bomb_zone_red_collider : bomb_zone_blue_collider;
    if (!graph.try_get(zone)) return false;
    // The ray starts 1.9 above the position and runs 2.4 down, so it ends 0.5 below it: at y = 10
    // it covers 11.9 to 9.5.
    const game::WorldPos from{position.x, position.y + 1.8f + 0.1f, position.z};
    return game::scene_util::raycast_scene_hits_collider(graph, from, game::WorldVec{0.0f, -1.0f, 0.0f}, 2.4f,
                                                         zone.transmute<Collider>());
}

bool Game::is_in_defuse_position() const {
    if (!bomb_state.planted || bomb_state.planted_by_team == local_team) return false;
    // A plant needs the bomb in hand and a defuse refuses it, so one tick cannot request both.
    if (carries_bomb_in_hand(player.weapons)) return false;
    const float yaw = player.state.yaw;
    if (!std::isfinite(yaw)) quarn::invariant_failed("is_in_defuse_position: non-finite yaw {}", yaw);
    return game::protocol::messages::is_within_defuse_geometry(player.state.position, yaw, bomb_state.position);
}

void Game::run_plant_defuse_requests(const PlayerInput& in, const quarn::Graph* graph) {
    if (!graph) return;
    // The zone's ray is the dear part, and only a plant asks for it.
    if (in.fire && carries_bomb_in_hand(player.weapons) && check_if_in_bomb_zone(*graph, player.state.position)) {
        // The flag limits the log line to once per hold, while `StartPlant` goes out on each tick
        // that qualifies.
        if (!is_planting) {
            is_planting = true;
            quarn::log::info(LOG_BOMB_SITE_ACTIONS, "Started planting bomb");
        }
        send_to_server(ClientMessage::StartPlant{});
    } else if (is_planting && !in.fire) {
        // Reached only when fire is released. Leaving the zone with fire still held sends nothing
        // and keeps the flag set.
        is_planting = false;
        quarn::log::info(LOG_BOMB_SITE_ACTIONS, "Stopped planting bomb (fire released)");
        send_to_server(ClientMessage::CancelPlant{});
    }
    if (in.fire && is_in_defuse_position()) {
        if (!is_defusing) {
            is_defusing = true;
            quarn::log::info(LOG_BOMB_SITE_ACTIONS, "Started defusing bomb");
        }
        send_to_server(ClientMessage::StartDefuse{});
    } else if (is_defusing) {
        // Unlike planting, any failed condition ends a defuse, such as turning away with fire
        // held. Clearing the flag makes the cancel go out once.
        is_defusing = false;
        quarn::log::info(LOG_BOMB_SITE_ACTIONS, "Stopped defusing bomb");
        send_to_server(ClientMessage::CancelDefuse{});
    }
}

}  // namespace client::game_struct
