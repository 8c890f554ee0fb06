/*
 * Moves the remote players' scene nodes once per frame. Game::place_remote_players advances one
 * render clock for all tracks, samples each snapshot buffer at it, and steps the last drawn
 * position towards the sample using track_velocity and step_towards. The result is stored in the
 * track as the next frame's starting point, then handed to the animation state, debug cylinder,
 * character rig and nameplate where the player has them. The buffers must be ordered by
 * server_tick, since the lookups are binary searches.
 */
#include "client/core/remote_placement.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/core/game_struct.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"
#include "game/character/bone_math.hpp"

namespace client::remote_placement {

namespace {

constexpr std::string_view LOG_REMOTE_PLACEMENT = "client::game_render";

}  // namespace

glm::vec3 track_velocity(std::span<const PlayerSnapshot> buffer, double render, double frame_ticks) {
    // Together with the newest-snapshot test below, this leaves the clock strictly between the
    // first and last ticks, so upper_bound returns neither begin nor end, and both `after` and
    // `after - 1` can be read.
    if (buffer.size() < 2 || render <= double(buffer.front().server_tick)) return glm::vec3(0.0f);
    const PlayerSnapshot& newest = buffer.back();
    if (render >= double(newest.server_tick)) {
        // Ticks to seconds: 46 ticks past the newest snapshot is 0.2396 s and keeps its velocity,
        // 47 ticks is 0.2448 s and gives zero.
        const double ahead = (render - double(newest.server_tick)) / TICK_RATE;
        return ahead < MAX_EXTRAPOLATION_S ? newest.velocity : glm::vec3(0.0f);
    }
    // The curve's mean slope over the frame, not its slope at one instant:
    // the server moves a player by all the inputs that arrived at once, so
    // the positions climb in steps that an instant's slope reads as
    // standing still or running backwards.
    if (frame_ticks > 0.0) {
        // The frame's start is held at the oldest snapshot, and the division uses the shortened
        // interval. A frame of 3.2 ticks ending at tick 100 samples 96.8 and 100, and multiplies
        // the difference by 192 / 3.2 = 60.
        const double from = std::max(render - frame_ticks, double(buffer.front().server_tick));
        if (render - from > 1e-9) {
            glm::vec3 v = (game_struct::Game::interp_remote_pose(buffer, render).position -
                           game_struct::Game::interp_remote_pose(buffer, from).position) *
                          float(TICK_RATE / (render - from));
            const auto after = std::upper_bound(buffer.begin(), buffer.end(), render, [](double r, const PlayerSnapshot& s) {
                return r < double(s.server_tick);
            });
            const float wa2 = glm::dot((after - 1)->velocity, (after - 1)->velocity);
            const float wb2 = glm::dot(after->velocity, after->velocity);
            const float v2 = glm::dot(v, v);
            // The mean may not exceed the faster of the two snapshots around the clock: 6 m/s
            // between snapshots of 4 and 5 is scaled by sqrt(25 / 36) to 5, direction kept. Two
            // snapshots at rest give zero.
            if (v2 > wa2 && v2 > wb2 && v2 > 1e-12f) v *= std::sqrt(std::max(wa2, wb2) / v2);
            return v;
        }
    }
    // The pair around `render`: the first snapshot after it, and the one before.
    const auto after = std::upper_bound(buffer.begin(), buffer.end(), render,
                                        [](double r, const PlayerSnapshot& s) { return r < double(s.server_tick); });
    const PlayerSnapshot& a = *(after - 1);
    const PlayerSnapshot& b = *after;
    const double ticks = double(b.server_tick - a.server_tick);
    const float span = float(ticks / TICK_RATE);
    if (span <= 0.000001f) return glm::vec3(0.0f);
    const float u = float((render - double(a.server_tick)) / ticks);
    // Derivatives of the cubic Hermite weights. At u = 0 only h10 is non-zero, which yields
    // a.velocity; at u = 0.5 they are -1.5, -0.25, 1.5 and -0.25. Dividing by span turns the slope
    // per u into one per second.
    const float h00 = 6.0f * u * u - 6.0f * u;
    const float h10 = 3.0f * u * u - 4.0f * u + 1.0f;
    const float h01 = 6.0f * u - 6.0f * u * u;
    const float h11 = 3.0f * u * u - 2.0f * u;
    glm::vec3 v = (h00 * a.position + h10 * span * a.velocity + h01 * b.position + h11 * span * b.velocity) / span;
    const float v2 = glm::dot(v, v);
    const float wa2 = glm::dot(a.velocity, a.velocity);
    const float wb2 = glm::dot(b.velocity, b.velocity);
    if (v2 > wa2 && v2 > wb2 && v2 > 1e-12f) v *= std::sqrt(std::max(wa2, wb2) / v2);
    return v;
}

glm::vec3 step_towards(glm::vec3 drawn, glm::vec3 target, glm::vec3 velocity, float dt) {
    const glm::vec3 err = target - drawn;
    const float len = glm::length(err);
    // An error of 0.5 m adds 2 m/s; from 0.625 m on the cap of 2.5 m/s holds. The length test
    // keeps a zero error from being divided by zero.
    const glm::vec3 correction =
        len > 0.000001f ? err * (std::min(CORRECTION_GAIN * len, CORRECTION_CAP_MPS) / len) : glm::vec3(0.0f);
    glm::vec3 next = drawn + (velocity + correction) * dt;
    // Each axis is clamped by itself, so reaching the target on x does not stop y or z. From 0
    // towards 0.01, a step of 0.03 ends at 0.01. An axis already on its target passes neither test
    // and keeps its step.
    for (int axis = 0; axis < 3; ++axis) {
        const float before = target[axis] - drawn[axis];
        const float after = target[axis] - next[axis];
        if ((before > 0.0f && after < 0.0f) || (before < 0.0f && after > 0.0f)) next[axis] = target[axis];
    }
    return next;
}

glm::vec3 smooth_velocity(glm::vec3 smoothed, glm::vec3 previous_position, glm::vec3 position, float dt,
                          float time_constant) {
    // Written as a negated comparison so that a NaN dt also leaves the value as it was.
    if (!(dt > 0.000001f)) return smoothed;
    // The exponential makes the blend depend on elapsed time, not on the number of frames: 1/60 s
    // with the 0.12 s constant gives k of about 0.13.
    const float k = 1.0f - std::exp(-dt / time_constant);
    return smoothed + ((position - previous_position) / dt - smoothed) * k;
}

}  // namespace client::remote_placement

namespace client::game_struct {

void Game::place_remote_players(quarn::Instant now, quarn::Graph& graph) {
    using namespace remote_placement;
    // Without a clock value no track is touched, and the nodes stay where they were.
    const std::optional<double> clock = advance_render_clock_at(now);
    if (!clock) return;
    const double render = *clock;
    for (auto& [pid, track] : interp_tracks) {
        if (track.buffer.empty()) continue;
        const PlayerSnapshot sample = interp_remote_pose(track.buffer, render);
        const glm::vec3 target = sample.position;
        glm::vec3 drawn = target;
        float dt = 0.0f;
        float speed = 0.0f;
        // A track not drawn before starts right on its sample, with dt and speed zero; later
        // frames approach theirs from the previous drawn position.
        if (track.rendered) {
            const auto [then, previous] = *track.rendered;
            // An instant not later than the last one counts as no time, and a long pause counts as
            // at most 0.1 s: after 0.5 s the player advances by a 0.1 s step.
            const double since = now > then ? std::chrono::duration<double>(now - then).count() : 0.0;
            dt = float(std::min(since, MAX_FRAME_STEP_S));
            const glm::vec3 velocity = track_velocity(track.buffer, render, double(dt) * TICK_RATE);
            drawn = step_towards(previous, target, velocity, dt);
            speed = dt > 0.000001f ? glm::length(drawn - previous) / dt : 0.0f;
        }
        track.rendered = std::pair(now, drawn);

        if (auto anim = remote_anim_states.find(pid); anim != remote_anim_states.end()) {
            RemoteAnimState& state = anim->second;
            // The first drawn position only seeds the state, as a velocity needs two.
            if (state.has_prev_position)
                state.smoothed_velocity = smooth_velocity(state.smoothed_velocity, state.prev_render_position, drawn, dt);
            state.prev_render_position = drawn;
            state.has_prev_position = true;
        }
        if (speed > SPIKE_SPEED_MPS) {
            const glm::vec3 residual = target - drawn;
            quarn::log::info(LOG_REMOTE_PLACEMENT,
                             "[RDRSPIKE] pid={} step_mps={:.2f} render_tick={:.2f} overshoot_ticks={:.2f} "
                             "target_residual=({:.4f},{:.4f},{:.4f})",
                             pid.value, speed, render, render - double(track.buffer.back().server_tick), residual.x,
                             residual.y, residual.z);
        }
        if (auto body = debug_cylinders.find(pid); body != debug_cylinders.end())
            game::character::set_local_position(graph, body->second, drawn);
        if (character_manager)
            if (auto rig = character_manager->characters.find(pid); rig != character_manager->characters.end()) {
                const game::character::CharacterInstance& r = rig->second;
                if (graph.is_valid_handle(r.root)) {
                    game::character::set_local_position(graph, r.root, drawn);
                    // A rotation about Y, with w given first: a body_yaw of pi/2 gives (0.707, 0,
                    // 0.707, 0).
                    const float half = r.body_yaw * 0.5f;
                    game::character::set_local_rotation(graph, r.root,
                                                        glm::quat(std::cos(half), 0.0f, std::sin(half), 0.0f));
                }
            }
        if (auto plate = nameplate_sprites.find(pid); plate != nameplate_sprites.end())
            game::character::set_local_position(graph, plate->second,
                                                glm::vec3(drawn.x, drawn.y + NAMEPLATE_HEIGHT, drawn.z));
        // Logs the sampled target, not the smoothed position the nodes received.
        if (config.net_sim_trace)
            quarn::log::info(LOG_REMOTE_PLACEMENT, "[RDR] pid={} render_tick={:.2f} pose_tick={} pos=({:.4f},{:.4f},{:.4f})",
                             pid.value, render, sample.server_tick, target.x, target.y, target.z);
    }
}

}  // namespace client::game_struct
