// The movement step of the local player, its prediction record for
// reconciliation, the window of the last 16 input frames sent every tick,
// and the tick clock.
#include "client/core/game_struct.hpp"
#include "client/local_tick/input_window.hpp"
#include "game/simulate.hpp"

namespace client::game_struct {

namespace {

// Moves the local player by one tick, keeps what is needed to repeat that move, and sends the
// recent inputs. The step returned by run_movement_step feeds record_predicted_tick, and both the
// record and the input frame read player.state, so they belong after the movement and before
// game_tick changes. Frames gather in input_backup_ring, from which input_window::send copies a
// whole batch.
constexpr std::size_t HISTORY_CAP = 512;
// At 192 ticks a second this spans about 83 ms. With a send on each tick a frame goes out up to 16
// times, so the loss of a few datagrams loses no input.
constexpr std::size_t WINDOW_CAP = 16;

// A scripted test looks with a fixed sensitivity so runs repeat.
constexpr float SCRIPTED_SENSITIVITY = 0.002f;
// 0.022 degrees per mouse unit, in radians.
constexpr float RADIANS_PER_UNIT = 0.00038397245f;
constexpr float SCOPE_FACTOR = 0.3f;

// Gives nothing when following is selected but no player is chosen, and in modes other than the
// two handled.
std::optional<messages::SpectateTarget> spectate_target(SpectatorMode mode, std::optional<PlayerId> followed,
                                                        glm::vec3 free_cam) {
    if (mode == SpectatorMode::FollowPlayer && followed)
        return messages::SpectateTarget{messages::SpectateTarget::FollowPlayer{*followed}};
    if (mode == SpectatorMode::FreeRoam)
        return messages::SpectateTarget{messages::SpectateTarget::FreeRoam{game::WorldPos(free_cam)}};
    return std::nullopt;
}

}  // namespace

float Game::look_sensitivity(bool with_zoom) const {
    // Radians per mouse unit: a setting of 2 gives about 0.000768, and about 0.00023 when zoomed.
    const float base = config.test_scenario ? SCRIPTED_SENSITIVITY : settings.mouse_sensitivity * RADIANS_PER_UNIT;
    return with_zoom && is_zoomed ? base * SCOPE_FACTOR : base;
}

Game::MovementStep Game::run_movement_step(const PlayerInput& tick_input, const quarn::Graph* graph) {
    MovementStep step;
    // Sensitivity and weight are read once and returned with the step, so the record holds the
    // values this move used even if the zoom or the weapons change later in the tick.
    step.sensitivity = look_sensitivity(true);
    step.weight_mult = player.weapons.weight_speed_multiplier();
    if (graph) {
        step.fall_damage = game::simulate::execute_player_simulation_tick(
            player.state, tick_input, *graph, step.sensitivity, settings.invert_y, step.weight_mult, std::nullopt,
            *services.clock);
    } else {
        // Without a graph there is no scene to collide with, and fall_damage is not set.
        player.state.simulate_movement_tick_with_all_options(tick_input, step.sensitivity, settings.invert_y,
                                                             step.weight_mult);
    }
    return step;
}

// Keeps the newest 512 ticks, about 2.7 s, dropping the oldest first. The state stored is the one
// after the move.
void Game::record_predicted_tick(const PlayerInput& tick_input, const MovementStep& step) {
    while (predicted_states.size() >= HISTORY_CAP) predicted_states.pop_front();
    predicted_states.push_back(PredictedTick{game_tick, player.state, tick_input, step.sensitivity, settings.invert_y,
                                             step.weight_mult});
}

void Game::send_input_window(const PlayerInput& tick_input) {
    messages::InputFrame frame;
    frame.forward = tick_input.forward;
    frame.backward = tick_input.backward;
    frame.left = tick_input.left;
    frame.right = tick_input.right;
    frame.jump = tick_input.jump;
    frame.crouch = tick_input.crouch;
    frame.walk_key = tick_input.walk;
    frame.fire = tick_input.fire;
    // The view travels as absolute angles.
    frame.mouse_dx = 0.0f;
    frame.mouse_dy = 0.0f;
    frame.client_tick = game::Tick{game_tick};
    // These angles already include this tick's mouse movement if the movement step has run, which
    // is why the deltas can stay zero.
    frame.yaw = player.state.yaw;
    frame.pitch = player.state.pitch;
    // Taking the shot empties the pending field, so it lands in a single frame. That frame is
    // still resent with later windows, and its client_tick tells the repeats apart.
    frame.shot = std::exchange(pending_shot, std::nullopt);
    frame.offhand_shot = std::exchange(pending_offhand_shot, std::nullopt);
    frame.current_weapon = static_cast<std::uint8_t>(player.weapons.current_weapon().type());
    frame.offhand_held = offhand_modifier_held;
    while (input_backup_ring.size() >= WINDOW_CAP) input_backup_ring.pop_front();
    input_backup_ring.push_back(std::move(frame));

    if (input_window::sent_every_tick(*this)) input_window::send(*this);
}

void Game::advance_tick_clock() {
    // Advances by the fixed tick length instead of reading a clock, so time not yet simulated
    // carries over to the next tick. An unset clock stays unset.
    if (last_physics_time) *last_physics_time += TICK_NS;
}

}  // namespace client::game_struct

namespace client::input_window {

namespace messages = game::protocol::messages;

bool sent_every_tick(const game_struct::Game& game) { return !game.unseen_window; }

void send(game_struct::Game& game) {
    if (!game.network) return;
    const auto spectate = game_struct::spectate_target(game.spectator_mode, game.spectated_player_id,
                                                       game.free_cam_position);
    // An observer has no input to report, but the empty batch still carries what it is watching.
    if (game.observer) {
        game.network->send(messages::ClientMessage::InputBatch{{}, spectate});
        return;
    }
    if (game.input_backup_ring.empty()) return;
    game.scratch_input_batch.clear();
    // Copied oldest first, not moved, because the ring needs the same frames for the next window.
    game.scratch_input_batch.assign(game.input_backup_ring.begin(), game.input_backup_ring.end());
    // A named message, so that the frame list can be moved back out of it after the send.
    messages::ClientMessage message{messages::ClientMessage::InputBatch{std::move(game.scratch_input_batch), spectate}};
    game.network->send(message);
    // Keep the list's storage for the next tick.
    game.scratch_input_batch = std::move(std::get<messages::ClientMessage::InputBatch>(message).frames);
}

}  // namespace client::input_window
