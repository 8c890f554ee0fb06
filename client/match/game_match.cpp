// The spectator director: whom a dead player or an observer watches, the
// director's step in the local tick, manual cycling and the free-roam switch.
#include <algorithm>
#include <limits>

#include "client/core/game_struct.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

// Builds a sorted list of watchable remote players on demand, from which both the automatic
// director and manual cycling choose. While director_auto is on, the observer's director counts a
// dwell timer down and, once it ends or the target can no longer be watched, moves to the
// candidate with the nearest threat. Both paths write spectator_mode and spectated_player_id, and
// free roam is the observer's fallback when nobody can be watched. Switching to free roam by hand
// turns director_auto off, and switching back turns it on.
constexpr std::string_view LOG_GAME_MATCH = "client::game_match";
constexpr float FREE_ROAM_RAISE = 1.8f;

// Sort key for the candidate list. An id absent from the map, or a team value outside the three
// enumerators, ranks last with 3.
int team_rank(const HashMap<PlayerId, NetworkPlayer>& players, PlayerId id) {
    const auto it = players.find(id);
    if (it == players.end()) return 3;
    switch (it->second.team) {
        case Team::Red: return 0;
        case Team::Blue: return 1;
        case Team::Spectator: return 2;
    }
    return 3;
}

// NaN health fails `> 0`: such a player is never watched.
bool watchable(const NetworkPlayer& p) { return p.is_alive && p.health > 0.0f; }
// NaN health passes `!(<= 0)`: such a player still counts as a threat.
bool threatening(const NetworkPlayer& p) { return p.is_alive && !(p.health <= 0.0f); }

// The smallest squared distance from the player to a living enemy; the
// largest finite float without one.
float threat_distance(const HashMap<PlayerId, NetworkPlayer>& players, PlayerId id) {
    float best = std::numeric_limits<float>::max();
    const auto self = players.find(id);
    if (self == players.end()) return best;
    const NetworkPlayer& c = self->second;
    for (const auto& [other_id, other] : players) {
        // Everybody on another team counts, not only those the viewer may watch. A NaN position
        // gives a NaN square, which fails the comparison below and leaves the best unchanged.
        if (other_id == id || !threatening(other) || other.team == c.team) continue;
        const glm::vec3 d = glm::vec3(other.position) - glm::vec3(c.position);
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        if (squared < best) best = squared;
    }
    return best;
}

}  // namespace

std::vector<PlayerId> Game::director_candidates() const {
    std::vector<PlayerId> out;
    for (const auto& [id, p] : remote_players) {
        if (!watchable(p)) continue;
        // An observer may watch both sides; a player gets only members of the local team.
        if (!observer && p.team != local_team) continue;
        out.push_back(id);
    }
    // The map's iteration order is arbitrary, so the id breaks ties within a team. That gives
    // manual cycling a steady order from one call to the next.
    std::stable_sort(out.begin(), out.end(), [&](PlayerId a, PlayerId b) {
        const int ra = team_rank(remote_players, a);
        const int rb = team_rank(remote_players, b);
        if (ra != rb) return ra < rb;
        return a < b;
    });
    return out;
}

std::optional<PlayerId> Game::director_pick_target(bool exclude_current, PlayerId current) const {
    std::vector<PlayerId> candidates = director_candidates();
    if (candidates.empty()) return std::nullopt;
    if (exclude_current) {
        // Remembered before the erase: if the current target was the sole candidate, it is
        // returned again instead of nothing. Callers therefore get an empty result only when
        // nobody at all is watchable.
        const PlayerId first = candidates.front();
        std::erase(candidates, current);
        if (candidates.empty()) return first;
    }
    // Only a strictly smaller distance replaces the best, so ties go to the earlier candidate in
    // team and id order. With no living enemies all distances are the same maximum and the first
    // candidate wins.
    PlayerId best = candidates.front();
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        // The best's distance is measured again at every comparison.
        if (threat_distance(remote_players, candidates[i]) < threat_distance(remote_players, best))
            best = candidates[i];
    }
    return best;
}

void Game::run_spectator_director() {
    if (!observer || !director_auto) return;
    // Starts a full dwell on the new target. The lookup serves only the log line; the switch
    // happens either way.
    const auto cut_to = [&](PlayerId target) {
        if (const auto it = remote_players.find(target); it != remote_players.end())
            quarn::log::info(LOG_GAME_MATCH, "[DIRECTOR] cut to {} ({})", it->second.name, game::player::name(it->second.team));
        spectator_mode = SpectatorMode::FollowPlayer;
        spectated_player_id = target;
        director_dwell_timer = DIRECTOR_DWELL_SECONDS;
    };
    switch (spectator_mode) {
        case SpectatorMode::None:
        case SpectatorMode::DeathCam: {
            director_auto = true;
            director_dwell_timer = DIRECTOR_DWELL_SECONDS;
            // Nobody is being followed yet, so nothing is excluded and the id 0 passed here is
            // ignored.
            spectated_player_id = director_pick_target(false, PlayerId{0});
            spectator_mode = spectated_player_id ? SpectatorMode::FollowPlayer : SpectatorMode::FreeRoam;
            return;
        }
        case SpectatorMode::FreeRoam: {
            // Free roam under the automatic director lasts only until a candidate exists, and the
            // first one found is cut to at once.
            if (const auto pick = director_pick_target(false, PlayerId{0})) cut_to(*pick);
            return;
        }
        case SpectatorMode::FollowPlayer: {
            // Counted down before the test below, so the tick that brings the timer to 0 or less
            // already looks for a new target.
            director_dwell_timer -= TICK_SECONDS;
            const std::optional<PlayerId> current = spectated_player_id;
            if (current) {
                const auto it = remote_players.find(*current);
                // The target is kept only while it is still listed, watchable and within its
                // dwell; failing one of these leads to a new pick.
                if (it != remote_players.end() && watchable(it->second) && director_dwell_timer > 0.0f) return;
            }
            const auto pick = director_pick_target(current.has_value(), current.value_or(PlayerId{0}));
            if (!pick) {
                spectator_mode = SpectatorMode::FreeRoam;
                spectated_player_id.reset();
                director_dwell_timer = DIRECTOR_DWELL_SECONDS;
            } else if (current && *pick == *current) {
                // Reached when the current target is the only candidate: it gets another dwell
                // without a cut being logged.
                director_dwell_timer = DIRECTOR_DWELL_SECONDS;
            } else {
                cut_to(*pick);
            }
            return;
        }
    }
}

void Game::cycle_spectated_player(bool forward) {
    const std::vector<PlayerId> candidates = director_candidates();
    if (candidates.empty()) {
        spectated_player_id.reset();
        // Observers and Casual players fall back to the free camera; in other modes a player
        // without teammates to watch returns to the death camera.
        spectator_mode =
            (observer || mode == GameMode::Casual) ? SpectatorMode::FreeRoam : SpectatorMode::DeathCam;
        return;
    }
    // Index 0 is also the answer in either direction when nobody is followed or the followed
    // player has left the list.
    std::size_t next = 0;
    if (spectated_player_id) {
        const auto it = std::find(candidates.begin(), candidates.end(), *spectated_player_id);
        if (it != candidates.end()) {
            const std::size_t i = std::size_t(it - candidates.begin());
            // Wraps at both ends: of three candidates, forward from index 2 gives 3 % 3 = 0, and
            // backward from 0 gives 2. The separate case for 0 is needed because the index is
            // unsigned.
            next = forward ? (i + 1) % candidates.size() : (i == 0 ? candidates.size() - 1 : i - 1);
        }
    }
    spectated_player_id = candidates[next];
    if (const auto it = remote_players.find(candidates[next]); it != remote_players.end())
        quarn::log::info(LOG_GAME_MATCH, "Now spectating: {}", it->second.name);
}

void Game::toggle_free_cam_mode() {
    if (!observer && mode != GameMode::Casual) return;
    // Must read the mode before the switch changes it. Leaving FollowPlayer clears the flag; were
    // it still set, run_spectator_director would cut away from free roam as soon as it found a
    // candidate.
    if (observer) director_auto = spectator_mode != SpectatorMode::FollowPlayer;
    switch (spectator_mode) {
        case SpectatorMode::None:
        case SpectatorMode::DeathCam: return;
        case SpectatorMode::FollowPlayer: {
            // The free camera starts just above the followed player. If that player has no record,
            // the camera keeps its previous position.
            if (spectated_player_id) {
                if (const auto it = remote_players.find(*spectated_player_id); it != remote_players.end())
                    free_cam_position = glm::vec3(it->second.position) + glm::vec3(0.0f, FREE_ROAM_RAISE, 0.0f);
            }
            spectator_mode = SpectatorMode::FreeRoam;
            quarn::log::info(LOG_GAME_MATCH, "Free roam (press SPACE to follow player)");
            return;
        }
        case SpectatorMode::FreeRoam: {
            // Set before cycling, because cycle_spectated_player leaves the mode alone when it
            // finds a target but overwrites it when there are no candidates.
            spectator_mode = SpectatorMode::FollowPlayer;
            cycle_spectated_player(true);
            quarn::log::info(LOG_GAME_MATCH, "Follow player (LMB=next, RMB=prev, SPACE=free roam)");
            return;
        }
    }
}

}  // namespace client::game_struct
