// Prediction reconciliation: the server's word on an acknowledged tick
// against what this client predicted for it. Small drift is accepted; large
// drift snaps to the server and replays the later ticks; the jump is eased
// out through the render error.
#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "foundation/log/log.hpp"
#include "game/simulate.hpp"

namespace client::game_struct {

namespace {

// Brings the local player back into line with the server. Each call consumes at most one pending
// correction, looks up the prediction for its tick, and either accepts it or rebuilds the player
// state by replaying the stored inputs after it. predicted_states runs from oldest to newest, and
// entries up to the matched one are dropped once answered.
constexpr std::string_view LOG_RECONCILE = "client::game_net";
constexpr float ACCEPT_POSITION = 0.15f;
constexpr float ACCEPT_VELOCITY = 0.5f;
constexpr float MAX_COUNTED_CORRECTION = 5.0f;
constexpr float MAX_SMOOTHED_ERROR = 1.6f;

}  // namespace

void Game::reconcile_prediction(const quarn::Graph* graph) {
    // Taken before any check, so a correction that cannot be used now is dropped rather than tried
    // again later.
    const std::optional<PendingReconcile> pending = std::exchange(pending_reconcile, std::nullopt);
    if (!pending || !graph || pending->acked_tick == 0 || predicted_states.empty()) return;

    std::size_t matched = predicted_states.size();
    for (std::size_t i = 0; i < predicted_states.size(); ++i)
        if (predicted_states[i].client_tick == pending->acked_tick) {
            matched = i;
            break;
        }
    // No prediction is held for that tick, for instance because a later acknowledgement already
    // dropped it.
    if (matched == predicted_states.size()) return;

    const game::PlayerState& predicted = predicted_states[matched].state_after;
    const glm::vec3 predicted_pos = predicted.position;
    const float pos_drift = glm::distance(pending->position, predicted_pos);
    const float vel_drift = glm::length(pending->velocity - glm::vec3(predicted.velocity));
    auto drop_through_matched = [&] {
        for (std::size_t i = 0; i <= matched; ++i) predicted_states.pop_front();
    };

    // Both limits must hold: a drift of 0.1 in position with 0.6 in velocity is still corrected.
    if (pos_drift < ACCEPT_POSITION && vel_drift < ACCEPT_VELOCITY) {
        drop_through_matched();
        return;
    }
    // A server position at y -12 against a predicted 14 is a 26 unit gap and is ignored: the
    // client keeps its own position, but the snap still counts.
    if (pending->position.y < -10.0f && predicted_pos.y - pending->position.y > 25.0f) {
        quarn::log::warn(LOG_RECONCILE,
                         "reconcile: ignoring spawn-fall drift {:.1f}m (server in void at y={:.1f}) at tick {} "
                         "client=({}, {}, {}) server=({}, {}, {})",
                         pos_drift, pending->position.y, pending->acked_tick, predicted_pos.x, predicted_pos.y,
                         predicted_pos.z, pending->position.x, pending->position.y, pending->position.z);
        reconcile_snap_count += 1;
        drop_through_matched();
        return;
    }

    quarn::log::debug(LOG_RECONCILE, "reconcile snap: tick={} pos_drift={:.3f}m vel_drift={:.3f}m/s", pending->acked_tick,
                      pos_drift, vel_drift);
    // A correction made for velocity alone is not counted as a snap.
    if (pos_drift >= ACCEPT_POSITION) reconcile_snap_count += 1;
    // Jumps of 5 or more are left out so that they do not swamp the recorded maximum.
    if (pos_drift < MAX_COUNTED_CORRECTION && pos_drift > reconcile_max_correction_m)
        reconcile_max_correction_m = pos_drift;

    // A copy, so that whatever the server did not send keeps its predicted value, and because
    // clearing the deque below ends the reference. Health and life come from the live player,
    // which is newer than the matched tick.
    game::PlayerState corrected = predicted;
    corrected.position = game::WorldPos(pending->position);
    corrected.velocity = game::WorldVec(pending->velocity);
    corrected.health = player.state.health;
    corrected.is_alive = player.state.is_alive;
    // Read before the state is replaced; the render error below needs it.
    const glm::vec3 old_position = player.state.position;

    std::vector<PredictedTick> later;
    later.reserve(predicted_states.size() - matched - 1);
    for (std::size_t i = matched + 1; i < predicted_states.size(); ++i)
        later.push_back(std::move(predicted_states[i]));
    predicted_states.clear();
    player.state = std::move(corrected);

    for (PredictedTick& entry : later) {
        // The step applies fall damage itself; the live life state stands.
        const game::Hp health = player.state.health;
        const bool alive = player.state.is_alive;
        const float respawn_timer = player.state.respawn_timer;
        (void)game::simulate::execute_player_simulation_tick(player.state, entry.input_used, *graph,
                                                             entry.effective_sensitivity, entry.invert_y,
                                                             entry.weight_mult, std::nullopt, *services.clock);
        player.state.health = health;
        player.state.is_alive = alive;
        player.state.respawn_timer = respawn_timer;
        // The stored result is replaced too, so the next acknowledgement is compared with the
        // corrected path.
        entry.state_after = player.state;
        predicted_states.push_back(std::move(entry));
    }

    // Adds to what is left of earlier jumps: a move from x 10.0 to 9.4 adds 0.6, so position plus
    // error is unchanged at this moment.
    local_render_error += old_position - glm::vec3(player.state.position);
    // Too large an error is not eased out; the player is shown at the new position at once.
    if (glm::length(local_render_error) > MAX_SMOOTHED_ERROR) local_render_error = glm::vec3(0.0f);
    prev_player_position = player.state.position;
}

// Both go together, so that an old acknowledgement is not matched against predictions made after
// the reset.
void Game::reset_local_prediction() {
    predicted_states.clear();
    pending_reconcile.reset();
}

}  // namespace client::game_struct
