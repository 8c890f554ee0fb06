// Remote players are shown about four ticks in the past: each keeps a track
// of snapshots ordered by server tick, sampled at a render clock that runs at
// real time and is pulled toward the newest tick heard of.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

// Turns irregular snapshots of remote players into smooth poses. push_remote_snapshot files each
// one into its player's track; once per update advance_render_clock gives a fractional server
// tick, and sample_remote_tracks reads each track at that tick through interp_remote_pose and
// writes the pose into remote_players. The interpolation relies on what the push guarantees: ticks
// in rising order without duplicates.
constexpr std::size_t TRACK_CAP = 64;
constexpr double TICK_RATE = 192.0;
// Four ticks are about 21 ms, so there is usually a later snapshot to blend toward.
constexpr double RENDER_DELAY_TICKS = 4.0;
// In seconds: after a longer stall the clock advances by this much only, and the blend toward the
// target closes the rest.
constexpr double MAX_CLOCK_STEP = 0.1;
constexpr double CLOCK_TIME_CONSTANT = 0.15;
// In seconds: a player moving at 5 units per second is carried on by at most 1.2 units, then
// stands still until a new snapshot comes.
constexpr double MAX_EXTRAPOLATION = 0.24;

double seconds_between(Instant from, Instant to) {
    return to > from ? std::chrono::duration<double>(to - from).count() : 0.0;
}

}  // namespace

void Game::push_remote_snapshot(PlayerId player_id, const PlayerSnapshot& sample) {
    // Snapshots from before the floor tick are refused, so they cannot enter a track again.
    if (sample.server_tick < remote_interp_floor_tick) return;
    auto [it, created] = interp_tracks.try_emplace(player_id);
    std::vector<PlayerSnapshot>& buffer = it->second.buffer;
    if (created) buffer.reserve(TRACK_CAP);
    const auto at = std::lower_bound(buffer.begin(), buffer.end(), sample.server_tick,
                                     [](const PlayerSnapshot& s, std::uint64_t t) { return s.server_tick < t; });
    // A second snapshot for the same tick is dropped; two equal ticks would make the interval in
    // interp_remote_pose zero.
    if (at != buffer.end() && at->server_tick == sample.server_tick) return;
    const auto i = std::size_t(at - buffer.begin());
    if (buffer.size() >= TRACK_CAP) {
        // The track is full and this snapshot is older than everything in it, so it would be the
        // first to go anyway.
        if (i == 0) return;
        buffer.erase(buffer.begin());
        // Erasing the oldest entry invalidates the iterator and moves the rest down by one, so the
        // place is found again from the index: position 64 becomes 63, the new end.
        buffer.insert(buffer.begin() + std::ptrdiff_t(i - 1), sample);
        return;
    }
    buffer.insert(at, sample);
}

// The buffer must not be empty. A time before the first snapshot gives that snapshot unchanged.
PlayerSnapshot Game::interp_remote_pose(std::span<const PlayerSnapshot> buffer, double t) {
    if (buffer.size() == 1 || t <= double(buffer.front().server_tick)) return buffer.front();
    const PlayerSnapshot& last = buffer.back();
    if (t >= double(last.server_tick)) {
        // Past the newest snapshot the position runs on in a straight line at the last velocity,
        // while the rotation is held.
        const float dt = float(std::min((t - double(last.server_tick)) / TICK_RATE, MAX_EXTRAPOLATION));
        PlayerSnapshot out = last;
        out.position = last.position + last.velocity * dt;
        return out;
    }
    for (std::size_t k = 0; k + 1 < buffer.size(); ++k) {
        const PlayerSnapshot& a = buffer[k];
        const PlayerSnapshot& b = buffer[k + 1];
        // The interval is half open, so a time exactly on a snapshot belongs to the pair that
        // starts there.
        if (!(double(a.server_tick) <= t && t < double(b.server_tick))) continue;
        const double ticks = double(b.server_tick - a.server_tick);
        // The velocities are per second, so the curve's tangents need the interval in seconds, not
        // in ticks.
        const float span = float(ticks / TICK_RATE);
        const float s = float((t - double(a.server_tick)) / ticks);
        const float s2 = s * s;
        const float s3 = s2 * s;
        // Cubic Hermite weights: the curve passes through both positions with both velocities.
        // Halfway, the positions weigh 0.5 each and the velocity terms 0.125 and -0.125.
        const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
        const float h10 = s3 - 2.0f * s2 + s;
        const float h01 = 3.0f * s2 - 2.0f * s3;
        const float h11 = s3 - s2;
        PlayerSnapshot out;
        out.position = h00 * a.position + h10 * span * a.velocity + h01 * b.position + h11 * span * b.velocity;
        out.velocity = a.velocity + s * (b.velocity - a.velocity);
        glm::vec4 qa(a.rotation.x, a.rotation.y, a.rotation.z, a.rotation.w);
        glm::vec4 qb(b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w);
        // A quaternion and its negative are the same rotation; flipping one makes the blend take
        // the shorter way round.
        if (glm::dot(qa, qb) < 0.0f) qb = -qb;
        glm::vec4 q = qa + s * (qb - qa);
        const float len = glm::length(q);
        if (len > 1e-6f) q /= len;
        out.rotation = glm::quat(q.w, q.x, q.y, q.z);
        // Intents are not blended but taken from the nearer snapshot.
        const PlayerSnapshot& intents = s < 0.5f ? a : b;
        out.intent_x = intents.intent_x;
        out.intent_z = intents.intent_z;
        out.server_tick = a.server_tick;
        return out;
    }
    return last;
}

std::optional<double> Game::advance_render_clock() { return advance_render_clock_at(services.clock->now()); }

std::optional<double> Game::advance_render_clock_at(Instant now) {
    if (!last_snapshot_recv) return std::nullopt;
    const auto [recv_instant, recv_tick] = *last_snapshot_recv;
    // With tick 1000 received 10 ms ago, the target is 1000 + 1.92 - 4 = 997.92.
    const double target = double(recv_tick) + seconds_between(recv_instant, now) * TICK_RATE - RENDER_DELAY_TICKS;
    double clock = target;
    if (smoothed_render_clock) {
        const auto [prev_instant, prev_clock] = *smoothed_render_clock;
        const double dt = std::min(seconds_between(prev_instant, now), MAX_CLOCK_STEP);
        const double advanced = prev_clock + dt * TICK_RATE;
        // The share of the gap closed depends on the time passed, not on the number of updates:
        // about 10.5 percent for a dt of 1/60.
        const double alpha = 1.0 - std::exp(dt / -CLOCK_TIME_CONSTANT);
        clock = advanced + alpha * (target - advanced);
    }
    smoothed_render_clock = std::tuple(now, clock);
    return clock;
}

void Game::sample_remote_tracks(double render_tick) {
    last_interp_instant = services.clock->now();
    for (auto& [id, track] : interp_tracks) {
        if (track.buffer.empty() || remote_players.empty()) continue;
        auto record = remote_players.find(id);
        if (record == remote_players.end()) continue;
        const PlayerSnapshot sample = interp_remote_pose(track.buffer, render_tick);
        NetworkPlayer& p = record->second;
        p.rotation = sample.rotation;
        p.position = game::WorldPos(sample.position);
        p.velocity = game::WorldVec(sample.velocity);
        p.intent_x = sample.intent_x;
        p.intent_z = sample.intent_z;
        if (config.net_sim_trace)
            quarn::log::info("client::game_net", "[INTERP] pid={} render_tick={:.2f} pose_tick={} pos=({:.3f},{:.3f},{:.3f})",
                             id.value, render_tick, sample.server_tick, sample.position.x, sample.position.y,
                             sample.position.z);
        // Seeded only once, from the first sampled pose, so later samples do not reset a running
        // animation.
        if (!remote_anim_states.contains(id)) {
            // A player first seen in the air starts airborne, not landing.
            RemoteAnimState fresh;
            fresh.smoothed_velocity = sample.velocity;
            fresh.smoothed_grounded = p.is_grounded;
            fresh.last_state = p.is_alive ? AnimationState::Idle : AnimationState::Dead;
            remote_anim_states.emplace(id, fresh);
        }
    }
    scratch_ids.clear();
    for (const auto& [id, _] : remote_players) scratch_ids.push_back(id);
    // Tracks of players who are no longer in remote_players are dropped here, after the loop, so
    // that the map does not change while it is walked.
    std::erase_if(interp_tracks, [&](const auto& entry) {
        return std::find(scratch_ids.begin(), scratch_ids.end(), entry.first) == scratch_ids.end();
    });
    // Kept from going negative: a first snapshot at tick 2 puts the clock near -2.
    last_remote_render_tick = std::max(render_tick, 0.0);
}

}  // namespace client::game_struct
