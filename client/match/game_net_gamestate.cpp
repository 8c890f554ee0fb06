// One per-tick snapshot applied to the client: remote tracks and records,
// the local player's authoritative state for reconciliation, repairs of lost
// event messages, the server's grenades, dropped weapons and bomb, and the
// arrival jitter. Out-of-order snapshots only add what cannot go stale.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"
#include "game/time_units.hpp"

namespace client::game_struct {

namespace {

// Merges a snapshot in steps guarded by different ticks: world state and departures need one at
// least as new as the latest, each player's record needs one newer than that player's last, and
// glass and position tracks accept any. Differences between the stored and received state stand
// for lost events, and the code queues the matching effects itself. The local player goes through
// apply_local_snapshot, which repairs life, health and score and leaves a PendingReconcile; the
// others are kept in remote_players. Life changes on both paths pass through note_life_change
// before the repair.
constexpr std::string_view LOG_GAME_NET_GAMESTATE = "client::game_net_gamestate";
constexpr std::chrono::seconds JITTER_PEAK_HOLD(2);
constexpr float DEATH_CAM_HOLD_SECONDS = 1.5f;
// The crouch factor of the eye height, as the movement step spells 0.6.
constexpr float DEATH_CAM_CROUCH_DROP = -0.5999999f;
constexpr std::uint8_t BOMB_TYPE = 11;

// The vertical-axis angle of a body orientation, in [-pi/2, pi/2].
float heading_of(glm::quat rotation) {
    const glm::quat q = glm::normalize(rotation);
    // For a pure turn about Y, m is minus the sine of the angle: 30 degrees gives m = -0.5 and a
    // result of pi/6. The two tests below keep rounding from pushing asin outside its domain,
    // where it would return NaN.
    const float m = 2.0f * (q.x * q.z - q.y * q.w);
    if (m <= -1.0f) return std::numbers::pi_v<float> / 2.0f;
    if (m >= 1.0f) return -std::numbers::pi_v<float> / 2.0f;
    return -std::asin(m);
}

}  // namespace

void Game::handle_game_state(std::vector<NetworkPlayer> players, game::Tick tick,
                             std::vector<messages::PosFrame> pos_frames, std::vector<messages::NetworkGrenade> grenades_in,
                             std::vector<messages::GlassPaneBaseline> glass,
                             std::vector<NetworkDroppedWeapon> dropped_weapons) {
    const std::uint64_t t = tick.value;
    // Kept from before this snapshot raises latest_server_tick, so the later tests compare against
    // earlier arrivals. A snapshot with an equal tick still passes them.
    const std::uint64_t latest = latest_server_tick;

    // 1. Glass, from every snapshot.
    for (const auto& entry : glass) {
        // The id comes from the message, so one beyond the registry is skipped rather than used as
        // an index.
        if (entry.pane_id >= glass_registry.panes.size()) continue;
        auto& pane = glass_registry.panes[entry.pane_id];
        if (pane.alive && entry.shattered) {
            // Cleared together with queueing the break, so later snapshots that repeat the
            // shattered state do not queue it again.
            pane.alive = false;
            pending_glass_breaks.push_back(PendingGlassBreak{entry.pane_id, glm::vec2(0.0f), glm::vec3(0.0f),
                                                             std::uint32_t(entry.pane_id)});
            quarn::log::debug(LOG_GAME_NET_GAMESTATE,
                              "Snapshot-driven glass shatter recovery: pane {} (queued synthetic event — reliable "
                              "copy lost or racing)",
                              entry.pane_id);
        } else if (!pane.alive && !entry.shattered) {
            // The server reports the pane whole, so it is restored silently with no event queued.
            pane.alive = true;
        }
    }

    // 2. The latest state: weapons on the ground, grenades, the dropped bomb.
    if (t >= latest) {
        latest_dropped_weapons = std::move(dropped_weapons);
        // Starts empty and is assigned after the loop even if still empty, so a snapshot without a
        // dropped bomb clears the old pose.
        std::optional<std::tuple<std::array<float, 3>, std::array<float, 4>>> bomb_pose;
        for (const auto& g : grenades_in) {
            const glm::quat rotation = glm::normalize(g.rotation);
            auto known = std::find_if(grenades.begin(), grenades.end(),
                                      [&](const Grenade& e) { return e.id == g.id; });
            if (known != grenades.end()) {
                known->physics.position = g.position;
                known->physics.velocity = g.velocity;
                known->rotation = rotation;
                // Any difference in the count queues one bounce at the current position, so a jump
                // from 2 to 5 still gives a single bounce.
                if (known->last_seen_bounce_count != g.impact_count) {
                    pending_grenade_bounces.push_back(g.position);
                    known->last_seen_bounce_count = g.impact_count;
                }
            } else if (g.grenade_type >= 7 && g.grenade_type <= 10) {
                // A grenade of the same type that has no id yet takes over the server's id and
                // state. Without this match the same throw would be added a second time. Copying
                // the impact count keeps bounces that already happened from being queued on the
                // next snapshot.
                auto own = std::find_if(grenades.begin(), grenades.end(), [&](const Grenade& e) {
                    return !e.id && e.grenade_type == g.grenade_type;
                });
                if (own != grenades.end()) {
                    own->id = g.id;
                    own->physics.position = g.position;
                    own->physics.velocity = g.velocity;
                    own->rotation = rotation;
                    own->last_seen_bounce_count = g.impact_count;
                } else {
                    Grenade added;
                    added.physics.position = g.position;
                    added.physics.velocity = g.velocity;
                    added.physics.fuse_timer = 0.0f;
                    added.grenade_type = g.grenade_type;
                    added.id = g.id;
                    added.rotation = rotation;
                    added.last_seen_bounce_count = g.impact_count;
                    grenades.push_back(std::move(added));
                }
            } else if (g.grenade_type == BOMB_TYPE) {
                // The bomb is never added to the grenade list here; only its pose is kept, with
                // the quaternion stored as x, y, z, w.
                bomb_pose = std::tuple(std::array{g.position.x, g.position.y, g.position.z},
                                       std::array{rotation.x, rotation.y, rotation.z, rotation.w});
            }
        }
        dropped_bomb_pose = bomb_pose;
    }

    // 3. Every position frame feeds the tracks.
    for (const auto& frame : pos_frames)
        for (const auto& e : frame.poses)
            push_remote_snapshot(e.player_id, PlayerSnapshot{e.position, e.rotation, e.velocity, e.intent_x,
                                                             e.intent_z, frame.tick.value});

    // 4-5. The newest tick, the arrival jitter.
    latest_server_tick = std::max(latest, t);
    // Jitter is measured on arrival times, and only ticks newer than the last measured one count,
    // so duplicates and late snapshots do not disturb it.
    const Instant now = services.clock->now();
    if (!last_snapshot_recv) {
        last_snapshot_recv = std::tuple(now, t);
    } else if (const auto [t0_instant, t0] = *last_snapshot_recv; t > t0) {
        const double e = now > t0_instant ? std::chrono::duration<double>(now - t0_instant).count() : 0.0;
        // How far the real gap between arrivals lies from the gap the tick numbers imply, early or
        // late alike.
        const double d = std::abs(e - double(t - t0) / double(game::time_units::TICKS_PER_SECOND));
        // Rises fast and falls slowly. From 4 ms, a deviation of 12 ms moves the estimate halfway,
        // to 8 ms; a following deviation of 0 lowers it by only 1/128, to about 7.94 ms.
        const double k = d > snapshot_jitter_secs ? 0.5 : 1.0 / 128.0;
        snapshot_jitter_secs += (d - snapshot_jitter_secs) * k;
        last_snapshot_recv = std::tuple(now, t);
        // A larger deviation replaces the peak at once and restarts its hold. Once the hold has
        // run out, the next sample replaces it even if smaller.
        if (!snapshot_jitter_peak_deadline || now >= *snapshot_jitter_peak_deadline ||
            d > snapshot_jitter_peak_secs) {
            snapshot_jitter_peak_secs = d;
            snapshot_jitter_peak_deadline = now + JITTER_PEAK_HOLD;
        }
    }

    // 6-9. Each player.
    scratch_ids.clear();
    // Collected up front because the loop below moves records out of the list; the departure step
    // needs the complete set of ids.
    for (const auto& p : players) scratch_ids.push_back(p.id);
    for (NetworkPlayer& p : players) {
        if (!p.name.empty()) name_cache[p.id] = p.name;
        if (my_player_id && p.id == *my_player_id) {
            // The local player is never stored in remote_players, and a snapshot no newer than the
            // last applied one is dropped, so old state cannot undo newer state.
            if (t > my_last_snapshot_tick) apply_local_snapshot(p, t);
            continue;
        }
        // Pushed before the tick test below, so a late snapshot still adds its sample to the track
        // although it may not change the record.
        push_remote_snapshot(p.id, PlayerSnapshot{p.position, p.rotation, p.velocity, p.intent_x, p.intent_z, t});
        const auto last = remote_player_last_tick.find(p.id);
        if (last != remote_player_last_tick.end() && t <= last->second) continue;
        const auto stored = remote_players.find(p.id);
        // A player without a record counts as dead. A first sighting alive is therefore a life
        // change, while a first sighting dead triggers neither a life change nor a ragdoll.
        const bool was_alive = stored != remote_players.end() && stored->second.is_alive;
        const bool alive = p.is_alive;
        if (was_alive != alive) note_life_change(p.id, alive, t);
        remote_player_last_tick[p.id] = t;
        // These copies are taken first because the record is moved into the map below, while the
        // ragdoll code still needs them.
        const PlayerId id = p.id;
        const glm::vec3 position = p.position;
        const glm::vec3 velocity = p.velocity;
        remote_players.insert_or_assign(id, std::move(p));
        if (was_alive && !alive) {
            glm::vec3 direction(0.0f);
            float strength = 0.0f;
            if (player.state.is_alive) {
                const glm::vec3 away = position - glm::vec3(player.state.position);
                // The thresholds keep normalize away from near-zero vectors. A living local player
                // pushes the body away from themselves if more than 0.1 units apart; with the
                // local player dead, the body follows its own motion if faster than 0.5. In other
                // cases the strength stays 0.
                if (glm::dot(away, away) > 0.01f) {
                    direction = glm::normalize(away);
                    strength = 15.0f;
                }
            } else if (glm::dot(velocity, velocity) > 0.25f) {
                direction = glm::normalize(velocity);
                strength = 7.5f;
            }
            quarn::log::warn(LOG_GAME_NET_GAMESTATE,
                             "Recovered missed PlayerDied for remote {} via GameState (synthesized ragdoll, impulse={})",
                             id.value, strength);
            // Must follow the insert above, as it reads position, rotation and velocity from the
            // stored record.
            queue_remote_ragdoll(id, direction, strength);
        }
        if (alive && !was_alive) {
            // A new life starts with no track or animation state, so nothing carries over from
            // where the player died.
            interp_tracks.erase(id);
            remote_anim_states.erase(id);
        }
    }

    // 10. Departures.
    if (t >= latest) {
        // Ids are gathered first because erasing from the map while iterating over it would
        // invalidate the iterator.
        std::vector<PlayerId> gone;
        for (const auto& [id, _] : remote_players)
            if (std::find(scratch_ids.begin(), scratch_ids.end(), id) == scratch_ids.end()) gone.push_back(id);
        for (const PlayerId id : gone) {
            // Resolved before the record is erased, since both the log line and the test event
            // need the name.
            const std::string name = resolve_player_name(id);
            quarn::log::warn(LOG_GAME_NET_GAMESTATE, "Reconciled stale remote player {} ({}) from snapshot tick {} (missed PlayerLeft)",
                             id.value, name, t);
            if (test_player) record_event(*test_player, test_event::RemotePlayerLeft{name, id.value});
            remote_players.erase(id);
            // Set rather than erased: a snapshot with this or an earlier tick then fails the
            // per-player test above and cannot bring the departed player back.
            remote_player_last_tick[id] = t;
            peer_client_ids.erase(id);
            peer_ready.erase(id);
            peer_short_consent.erase(id);
            peer_money.erase(id);
        }
    }
}

void Game::apply_local_snapshot(const NetworkPlayer& p, std::uint64_t t) {
    my_last_snapshot_tick = t;
    if (my_kd_authority_initialized) {
        // The comparison keeps the unsigned subtraction from wrapping when the server's count is
        // lower. With 3 stored and 5 received, n is 2: one sound is flagged, but two test events
        // are recorded.
        const std::uint32_t n = p.kills > my_kills ? p.kills - my_kills : 0;
        if (n > 0) {
            quarn::log::warn(LOG_GAME_NET_GAMESTATE, "Recovered {} missed PlayerDied (killer side) via GameState.kills", n);
            pending_kill_confirm_sound = true;
            if (test_player)
                for (std::uint32_t i = 0; i < n; ++i) record_event(*test_player, test_event::GotKill{});
        }
    }
    // The first snapshot only sets the baseline, so kills scored before it are not reported as
    // missed ones.
    my_kd_authority_initialized = true;
    my_kills = p.kills;
    my_deaths = p.deaths;
    my_assists = p.assists;
    my_flash_assists = p.flash_assists;
    my_team_flashes = p.team_flashes;
    my_enemies_flashed = p.enemies_flashed;
    my_score = p.score;

    if (p.team != local_team) {
        quarn::log::info(LOG_GAME_NET_GAMESTATE, "Local team snapped from snapshot: {} -> {}", game::player::name(local_team),
                         game::player::name(p.team));
        local_team = p.team;
        if (test_player) record_event(*test_player, test_event::LocalTeamChanged{p.team});
    }
    local_flash_peak = p.flash_peak;
    local_flash_duration_remaining = p.flash_duration_remaining;
    local_tinnitus_level = p.tinnitus_level;

    game::PlayerState& s = player.state;
    // An observer's life state is left alone. For others the change is noted first, then the
    // matching repair brings the local state into line.
    if (!observer && p.is_alive != s.is_alive) {
        note_life_change(p.id, p.is_alive, t);
        if (p.is_alive)
            repair_missed_local_respawn(p);
        else
            repair_missed_local_death();
    }

    // Only ever lowered; a negative figure from the wire counts as 0.
    const float server_health = p.health < 0.0f ? 0.0f : p.health;
    // The margin of 0.5 tolerates small differences: a local 80 stays against 79.6 from the
    // server, but drops to 79 if the server says 79.
    if (p.is_alive && s.is_alive && s.health.get() > server_health + 0.5f) {
        quarn::log::warn(LOG_GAME_NET_GAMESTATE, "Recovered missed PlayerDamaged via GameState.health ({:.1f} → {:.1f})",
                         s.health.get(), server_health);
        s.health = game::Hp(server_health);
    }
    // Replaces an entry still waiting, so reconciliation sees only the newest state and the client
    // tick the server had acknowledged by then.
    pending_reconcile = PendingReconcile{p.acked_client_tick.value, p.position, p.velocity};
    // An injected clock fixes every instant, so there is no race to watch; a
    // bot nobody watches sends several ticks at once, so most server ticks
    // find none of its input by design.
    if (services.clock && services.clock->is_real_time() && !unseen_window)
        (void)input_phase.observe(t, p.acked_client_tick.value, p.is_alive && s.is_alive && !observer);
}

// A death seen first in a snapshot is remembered with the tick its life
// began, so that its late message still writes the feed line once.
void Game::note_life_change(PlayerId id, bool alive, std::uint64_t tick) {
    if (alive) {
        repaired_deaths.erase(id);
    } else {
        // Read before the last line overwrites it. If a life was noted at tick 400 and the death
        // is seen at 900, 400 is stored as the start of that life and 900 becomes the latest
        // change. A life never noted counts as starting at 0.
        const auto life = last_life_event_ticks.find(id);
        repaired_deaths[id] = life != last_life_event_ticks.end() ? life->second : 0;
    }
    last_life_event_ticks[id] = tick;
}

void Game::repair_missed_local_respawn(const NetworkPlayer& p) {
    // The same reset as a received respawn; it also drops the old life's
    // predictions.
    local_respawn_reset(p.position, heading_of(p.rotation));
    // Leaves the death camera or a followed teammate, as the player now sees through their own
    // eyes again.
    spectator_mode = SpectatorMode::None;
    spectated_player_id.reset();
    quarn::log::warn(LOG_GAME_NET_GAMESTATE, "Recovered missed PlayerRespawned via GameState (packet loss)");
}

void Game::repair_missed_local_death() {
    game::PlayerState& s = player.state;
    s.is_alive = false;
    // Zoom, its timer and its queued sound end with the life, so none of them carries on under the
    // death camera.
    is_zoomed = false;
    sniper_unscope_timer.reset();
    pending_zoom_sound = false;
    // Eye height above the feet position: 1.7 standing and about 1.1 fully crouched, with partial
    // crouch in between. The camera starts where the player was looking from.
    const float eye = s.crouch_progress * DEATH_CAM_CROUCH_DROP + 1.8f - 0.1f;
    death_cam_position = glm::vec3(s.position) + glm::vec3(0.0f, eye, 0.0f);
    death_cam_yaw = s.yaw;
    death_cam_pitch = s.pitch;
    death_cam_timer = DEATH_CAM_HOLD_SECONDS;
    spectator_mode = SpectatorMode::DeathCam;
    spectated_player_id.reset();
    if (test_player) record_event(*test_player, test_event::Died{});
    quarn::log::warn(LOG_GAME_NET_GAMESTATE, "Recovered missed PlayerDied via GameState (packet loss)");
}

void Game::queue_remote_ragdoll(PlayerId victim, glm::vec3 direction, float strength) {
    auto it = remote_players.find(victim);
    // A victim without a record has no pose to start from, so no ragdoll is queued.
    if (it == remote_players.end()) return;
    NetworkPlayer& record = it->second;
    const float heading = heading_of(record.rotation);
    // Marking the record dead here means a later snapshot that also reports the death sees no
    // change and queues no second ragdoll.
    record.is_alive = false;
    pending_ragdolls.emplace_back(victim, glm::vec3(record.position), heading, direction, strength,
                                  glm::vec3(record.velocity));
}

}  // namespace client::game_struct
