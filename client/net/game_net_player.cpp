// Damage, deaths and respawns: hit feedback, blood and thump requests, the
// damage markers, the combat log and the kill feed, the local player's
// health, death camera and respawn, and a bot's damage reaction. The local
// respawn reset is the round start's too.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"
#include "game/protocol/names.hpp"

namespace client::game_struct {

namespace {

// Turns the server's damage, death and respawn messages into local state, feed and log entries,
// and requests that other steps draw or play. Deaths and respawns share a tick per player in
// last_life_event_ticks, so a message older than the last life change applied is ignored. A death
// that a snapshot already repaired is marked in repaired_deaths; its message then adds only what
// the snapshot could not know and must not count anything twice. Damage messages have no such
// check and are applied as they come. A local respawn resets the movement state and draws a
// weapon, and the next inventory may finish that draw.
constexpr std::string_view LOG_GAME_NET_PLAYER = "client::game_net_player";
// Turns ticks into the log's seconds: tick 384 is logged as 2.0.
constexpr float COMBAT_LOG_TICK_RATE = 192.0f;
constexpr std::size_t COMBAT_LOG_CAP = 10;
constexpr std::size_t DAMAGE_MARKER_CAP = 6;
constexpr float DAMAGE_MARKER_SECONDS = 1.5f;
// About 15 degrees to either side.
constexpr float DAMAGE_MARKER_MERGE_RAD = 0.26f;
constexpr float KILL_FEED_SECONDS = 10.0f;
constexpr float DEATH_CAM_SECONDS = 1.5f;
// The crouch factor of the eye height, as the movement step spells 0.6.
constexpr float DEATH_CAM_CROUCH_FACTOR = 0.5999999f;
constexpr float BOMB_DEATH_FLASH_SECONDS = 0.9f;
// Flesh impacts and collision thumps are heard at the body's middle.
constexpr float BODY_MIDDLE_M = 0.9f;

using messages::KillFeedMessage;
using messages::KillType;
using messages::ServerMessage;

// Heights above the player's position, which lies at the feet. They are shares of a 1.8 body: the
// head at 0.94 gives 1.692, the stomach at 0.55 gives 0.99.
float blood_height(Hitbox zone) {
    switch (zone) {
        case Hitbox::Head: return 1.692f;
        case Hitbox::Chest: return 1.296f;
        case Hitbox::Stomach: return 0.99f;
        case Hitbox::LeftArm:
        case Hitbox::RightArm: return 1.26f;
        case Hitbox::LeftLeg:
        case Hitbox::RightLeg:
        case Hitbox::UpperLeg: return 0.756f;
        case Hitbox::LowerLeg: return 0.324f;
    }
    // Reached only by a value outside the listed zones, which then bleeds at stomach height.
    return 0.99f;
}

// Spectators and unlisted values get the neutral grey, which also serves callers that do not know
// the team.
quarn::Color team_colour(Team team) {
    switch (team) {
        case Team::Red: return quarn::Color::rgba(220, 80, 80, 255);
        case Team::Blue: return quarn::Color::rgba(100, 150, 255, 255);
        case Team::Spectator: break;
    }
    return quarn::Color::rgba(220, 220, 220, 255);
}

const char* zone_text(Hitbox zone) { return zone == Hitbox::Head ? "HEAD" : "body"; }

// Stays at the maximum, where a plain increment would wrap round to zero.
void saturating_increment(std::uint32_t& counter) {
    if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Newest at the back, oldest dropped from the front once there are more than ten.
void push_combat_event(VecDeque<CombatEvent>& log, CombatEvent event) {
    log.push_back(std::move(event));
    while (log.size() > COMBAT_LOG_CAP) log.pop_front();
}

float yaw_remainder(float a) {
    constexpr float pi = std::numbers::pi_v<float>;
    // The result lies between minus pi and pi, so two directions on either side of the wrap count
    // as close: 3.1 and -3.1 differ by 6.2, which becomes about -0.08.
    return std::remainder(a, 2.0f * pi);
}

// A new marker, or a refresh of one pointing within the merge angle.
void add_damage_marker(std::vector<std::tuple<float, float>>& markers, float yaw) {
    for (auto& [marker_yaw, remaining] : markers) {
        // With a marker at 0.0, a hit from 0.20 moves that marker to 0.20 and restarts its time,
        // while a hit from 0.30 gets a marker of its own. The first marker near enough is taken,
        // even if a later one is nearer.
        if (std::abs(yaw_remainder(yaw - marker_yaw)) <= DAMAGE_MARKER_MERGE_RAD) {
            marker_yaw = yaw;
            remaining = DAMAGE_MARKER_SECONDS;
            return;
        }
    }
    markers.emplace_back(yaw, DAMAGE_MARKER_SECONDS);
    // One was added, so removing one restores the cap. The front is the marker added first; a
    // refreshed marker keeps its old place in the list.
    if (markers.size() > DAMAGE_MARKER_CAP) markers.erase(markers.begin());
}

// The names of one death as the kill feed shows them.
struct DeathNames {
    std::string victim;
    // Empty when the message names no killer, which changes the wording of the bomb and unknown
    // lines.
    std::optional<std::string> killer;
    std::vector<std::string> assists;
    std::optional<std::string> flasher;
    bool team_kill = false;
};

// The feed line by kill kind, built with the shared kill-feed operations.
KillFeedMessage kill_feed_line(const KillType& kind, const DeathNames& n) {
    // handle_player_died colours the ranges that the finished line reports for its names, so names
    // are added through killer_name and victim_name and not as plain text.
    KillFeedMessage line;
    const std::string_view suffix = n.team_kill ? " (Team kill)" : "";
    // The shared opening for weapon, collision and grenade kills: killer, team-kill suffix,
    // assists and flasher.
    const auto head = [&] { messages::push_killer_head(line, n.killer, suffix, n.assists, n.flasher); };
    // The visitor is instantiated for each kill kind and chooses its wording at compile time. The
    // kind is cast to its base so that std::visit is given the variant itself.
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, KillType::Weapon>) {
                head();
                line.text += " [";
                if (k.headshot) line.text += "HS ";
                // The headshot mark is already written, so the name is asked for with the flag
                // off.
                line.text += messages::get_kill_type_weapon_name(KillType::Weapon{k.weapon_id, false});
                line.text += "] ";
                line.victim_name(n.victim);
            } else if constexpr (std::is_same_v<K, KillType::PlayerCollision>) {
                head();
                line.text += " [COLLISION] ";
                line.victim_name(n.victim);
            } else if constexpr (std::is_same_v<K, KillType::Bomb>) {
                // Built without the shared opening, so a bomb line shows no team-kill suffix,
                // assists or flasher even when they are known.
                if (n.killer)
                    line.killer_name(*n.killer);
                else
                    line.text += "BOMB";
                line.text += "'s BOMB killed ";
                line.victim_name(n.victim);
            } else if constexpr (std::is_same_v<K, KillType::Grenade>) {
                head();
                line.text += " [";
                line.text += messages::get_kill_type_weapon_name(k);
                line.text += "] ";
                line.victim_name(n.victim);
            } else if constexpr (std::is_same_v<K, KillType::Unknown>) {
                if (n.killer) {
                    line.killer_name(*n.killer);
                    line.text += " killed ";
                    line.victim_name(n.victim);
                } else {
                    line.victim_name(n.victim);
                    line.text += " died";
                }
            } else {
                // The remaining kinds name the victim alone; a killer, if the message has one, is
                // not shown.
                line.victim_name(n.victim);
                if constexpr (std::is_same_v<K, KillType::FallDamage>) line.text += " fell to their death";
                if constexpr (std::is_same_v<K, KillType::WallCollision>) line.text += " hit a wall too hard";
                if constexpr (std::is_same_v<K, KillType::KillZone>) line.text += " entered a kill zone";
                if constexpr (std::is_same_v<K, KillType::TeamSwitch>) line.text += " switched teams";
                if constexpr (std::is_same_v<K, KillType::Disconnect>) line.text += " disconnected";
            }
        },
        static_cast<const KillType::Base&>(kind));
    return line;
}

}  // namespace

// The local player is read from the local state and others from their last known record. The
// result is empty for an id that is neither, so callers have to test it.
std::optional<glm::vec3> Game::player_position(PlayerId id) const {
    if (my_player_id && id == *my_player_id) return glm::vec3(player.state.position);
    if (const auto it = remote_players.find(id); it != remote_players.end()) return glm::vec3(it->second.position);
    return std::nullopt;
}

std::optional<Team> Game::player_team(PlayerId id) const {
    if (my_player_id && id == *my_player_id) return local_team;
    if (const auto it = remote_players.find(id); it != remote_players.end()) return it->second.team;
    return std::nullopt;
}

void Game::handle_player_damaged(const ServerMessage::PlayerDamaged& m) {
    const bool is_local = my_player_id && m.victim == *my_player_id;
    // Self damage by the local player sets this and is_local both; the block for hitting someone
    // therefore also asks that the victim is not local.
    const bool attacker_local = my_player_id && m.attacker == *my_player_id;
    const std::optional<glm::vec3> victim_pos = player_position(m.victim);
    const std::optional<glm::vec3> attacker_pos = player_position(m.attacker);
    const bool head = m.hitbox == Hitbox::Head;

    // 1. Blood and the flesh sound; a body blow or self damage has none.
    if (!m.collision && m.victim != m.attacker) {
        // A local victim is left out because the hit sound requested further down covers that
        // case.
        if (!is_local && victim_pos)
            pending_bystander_flesh_impact.emplace_back(*victim_pos + glm::vec3(0.0f, BODY_MIDDLE_M, 0.0f), m.hitbox);
        // This default serves when a position is unknown or the two nearly coincide, where
        // dividing by the length would give a useless or infinite direction.
        glm::vec3 direction(0.0f, 0.0f, 1.0f);
        if (victim_pos && attacker_pos) {
            const glm::vec3 d = *victim_pos - *attacker_pos;
            const float length = glm::length(d);
            if (length > 1e-4f) direction = d / length;
        }
        if (victim_pos)
            pending_blood_vfx.emplace_back(
                glm::vec3(victim_pos->x, victim_pos->y + blood_height(m.hitbox), victim_pos->z), direction, head);
    }

    // 2. The local player hit someone.
    if (attacker_local && !is_local) {
        // A hit requests one of the two sounds: a headshot replaces the plain confirmation.
        if (head)
            pending_headshot_sound = true;
        else
            pending_hit_confirm_sound = true;
        my_damage += m.damage;
        saturating_increment(session_shots_hit);
        if (head) saturating_increment(session_headshots);
        push_combat_event(combat_log,
                          CombatEvent{float(game_tick) / COMBAT_LOG_TICK_RATE, CombatEventType::Hit, resolve_player_name(m.victim),
                                      std::string(player.weapons.current_weapon().def().name), m.damage,
                                      zone_text(m.hitbox)});
        // A hit on a teammate, which the server reduces.
        const std::optional<Team> victim_team = player_team(m.victim);
        // An unknown victim team is not reported, and two spectators do not count as teammates.
        if (test_player && !m.collision && victim_team && *victim_team == local_team && local_team != Team::Spectator)
            record_event(*test_player, test_event::FriendlyFireDamage{m.damage});
    }

    if (!is_local) return;
    // 3. The local player was hit. Health below zero counts as zero, so a
    // bad figure from the server never stops the client.
    const float health = m.health > 0.0f ? m.health : 0.0f;
    player.state.health = game::Hp(health);
    // Collision and self damage return early. They change health and are reported to a test run,
    // but give no hit sound, direction marker, log entry or bot reaction.
    if (m.collision) {
        quarn::log::info(LOG_GAME_NET_PLAYER, "Took {} player collision damage, health: {}", m.damage, health);
        if (test_player) record_event(*test_player, test_event::PlayerCollisionDamage{m.damage});
        return;
    }
    if (m.victim == m.attacker) {
        quarn::log::info(LOG_GAME_NET_PLAYER, "Took {} self damage, health: {}", m.damage, health);
        // Hurt by one's own grenade or by the world is hurt all the same.
        if (test_player) record_event(*test_player, test_event::DamageTaken{m.damage});
        return;
    }
    quarn::log::info(LOG_GAME_NET_PLAYER, "Took {} damage, health: {}", m.damage, health);
    pending_took_hit_sound = m.hitbox;
    // A local head hit requests this on top of the took-hit sound, not in its place.
    if (head) pending_headshot_sound = true;
    // Self damage has returned by now, so an attacker found here is a remote player and
    // attacker_pos is surely set. The bot call below depends on that when it dereferences the
    // position.
    const bool attacker_remote = remote_players.contains(m.attacker);
    if (attacker_remote && attacker_pos) {
        const float dx = attacker_pos->x - player.state.position.x;
        const float dz = attacker_pos->z - player.state.position.z;
        // The angle is a world yaw measured from +Z towards +X: an attacker straight along +X
        // gives about 1.57. One directly above or below has no horizontal direction and adds no
        // marker.
        if (std::abs(dx) > 1e-4f || std::abs(dz) > 1e-4f) add_damage_marker(damage_indicators, std::atan2(dx, dz));
    }
    push_combat_event(combat_log, CombatEvent{float(game_tick) / COMBAT_LOG_TICK_RATE, CombatEventType::Received,
                                              resolve_player_name(m.attacker), std::string(), m.damage,
                                              zone_text(m.hitbox)});
    if (test_player) {
        record_event(*test_player, test_event::DamageTaken{m.damage});
        if (test_player->bot_brain && attacker_remote) bot_react_to_damage(m.attacker, *attacker_pos);
    }
}

void Game::handle_player_died(const ServerMessage::PlayerDied& m) {
    const PlayerId victim = m.victim;
    const std::uint64_t tick = m.tick.value;
    const bool is_local = my_player_id && victim == *my_player_id;

    // 1. Stale or already applied. A death a snapshot repaired first still
    // gets what only the message carries (feed line, log entries); the
    // repair did the rest.
    bool repaired = false;
    if (const auto r = repaired_deaths.find(victim); r != repaired_deaths.end()) {
        // With a repair at tick 900, a death of tick 880 is dropped and the mark stays for the
        // right message. One of tick 900 or later uses the mark up, so it serves a single death.
        if (tick < r->second) return;  // an earlier life's
        repaired_deaths.erase(r);
        repaired = true;
    } else {
        if (const auto it = last_life_event_ticks.find(victim); it != last_life_event_ticks.end() && it->second > tick)
            return;
        // The tick test above lets equal ticks pass, so a repeat of the same local death is caught
        // here by the player being dead already.
        if (is_local && !player.state.is_alive) return;
        if (const auto it = remote_players.find(victim); !is_local && it != remote_players.end() && !it->second.is_alive)
            return;
        // Stored only for a death that was not repaired. handle_player_respawned compares against
        // it, so a respawn from before this death cannot revive the player.
        last_life_event_ticks[victim] = tick;
    }

    // 2-3. Names, largest assist share first, and whether it was a team kill.
    DeathNames names;
    names.victim = resolve_player_name(victim);
    if (m.killer) names.killer = resolve_player_name(*m.killer);
    // Copied because the message is const and the feed wants another order. The stable sort keeps
    // equal shares as sent: 0.2, 0.5, 0.2 puts the 0.5 first and leaves the other two in their
    // order.
    auto assists = m.damage_assists;
    std::ranges::stable_sort(assists, [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [id, share] : assists) names.assists.push_back(resolve_player_name(id));
    if (m.flash_assister) names.flasher = resolve_player_name(*m.flash_assister);
    const std::optional<Team> victim_team = player_team(victim);
    // Not from a conditional with a nullopt arm: g++ 12 then takes the
    // payload for read unset.
    std::optional<Team> killer_team;
    if (m.killer) killer_team = player_team(*m.killer);
    // Suicide is no team kill, and neither is a death where either team is unknown.
    names.team_kill = m.killer && *m.killer != victim && victim_team && killer_team && *victim_team == *killer_team &&
                      *victim_team != Team::Spectator;

    // 4-5. The feed line, its names coloured by team, newest first.
    const KillFeedMessage line = kill_feed_line(m.kill_type, names);
    // The spans added below are ranges within this text, so the text must not change after it is
    // copied here.
    KillFeedEntry entry{line.text, {}, KILL_FEED_SECONDS};
    // Colours taken out of the optionals once: g++ 12 thinks a read inside
    // the loop may find them unset.
    const quarn::Color killer_colour = team_colour(killer_team.value_or(Team::Spectator));
    const quarn::Color victim_colour = team_colour(victim_team.value_or(Team::Spectator));
    // With the team unknown no span is added, and the name keeps whatever colour the feed gives
    // plain text.
    if (killer_team)
        for (const auto& [start, end] : line.killer_ranges) entry.spans.push_back({start, end, killer_colour});
    if (victim_team)
        for (const auto& [start, end] : line.victim_ranges) entry.spans.push_back({start, end, victim_colour});
    kill_feed_entries.insert(kill_feed_entries.begin(), std::move(entry));

    const std::string weapon_text = messages::get_kill_type_weapon_name(m.kill_type);
    const auto* weapon_kill = std::get_if<KillType::Weapon>(&m.kill_type);
    // Only weapon kills carry a headshot flag; for other kinds this is false.
    const bool headshot = weapon_kill && weapon_kill->headshot;
    if (test_player)
        record_event(*test_player,
                     test_event::KillFeed{weapon_text, m.killer.value_or(PlayerId::unknown()), victim, headshot});
    const bool bomb_kill = std::holds_alternative<KillType::Bomb>(m.kill_type);

    // 6. The local player died.
    if (is_local) {
        auto& s = player.state;
        // A repaired death has been through these steps already; repeating them would count it
        // twice in my_deaths.
        if (!repaired) {
            s.is_alive = false;
            saturating_increment(my_deaths);
            is_zoomed = false;
            sniper_unscope_timer.reset();
            pending_zoom_sound = false;
        }
        // Logged after a repair as well, since the killer and the weapon come only with this
        // message.
        push_combat_event(combat_log, CombatEvent{float(game_tick) / COMBAT_LOG_TICK_RATE, CombatEventType::Death,
                                                  names.killer.value_or("world"), weapon_text, 0.0f, std::string()});
        // Outside the repair test for the same reason: the kind of death is known only from here.
        if (bomb_kill) bomb_death_flash_timer = BOMB_DEATH_FLASH_SECONDS;
        if (names.killer)
            quarn::log::info(LOG_GAME_NET_PLAYER, "You were killed by {}", *names.killer);
        else
            quarn::log::info(LOG_GAME_NET_PLAYER, "You died");
        if (test_player && !repaired) {
            record_event(*test_player, test_event::Died{});
            // No killer, or oneself as the killer, counts as a death by the environment.
            if (!m.killer || *m.killer == victim) record_event(*test_player, test_event::EnvironmentalDeath{});
        }
        if (!repaired) {
            // Eye height above the feet: 1.8 - 0.1 = 1.7 when standing, and about 1.8 - 0.6 - 0.1
            // = 1.1 when fully crouched. It is read at the moment of death, so the camera starts
            // where the player was looking from.
            const float eye = 1.8f - DEATH_CAM_CROUCH_FACTOR * s.crouch_progress - 0.1f;
            death_cam_position = glm::vec3(s.position) + glm::vec3(0.0f, eye, 0.0f);
            death_cam_yaw = s.yaw;
            death_cam_pitch = s.pitch;
            death_cam_timer = DEATH_CAM_SECONDS;
            spectator_mode = SpectatorMode::DeathCam;
            // No one is followed while the death camera runs; a leftover id would name a player
            // from earlier spectating.
            spectated_player_id.reset();
        }
    } else if (!repaired) {
        // 7. Anyone else falls as a ragdoll.
        queue_remote_ragdoll(victim, glm::vec3(m.impulse_direction), m.impulse);
    }

    // 8. A body blow kill thumps.
    if (std::holds_alternative<KillType::PlayerCollision>(m.kill_type)) {
        const std::optional<glm::vec3> at = player_position(victim);
        pending_collision_thumps.push_back(at ? *at + glm::vec3(0.0f, BODY_MIDDLE_M, 0.0f) : glm::vec3(0.0f));
    }

    // 9. The local player killed.
    // After a repair the same snapshot already credited the kill from its
    // count and played the confirmation.
    if (my_player_id && m.killer == my_player_id) {
        if (!repaired) {
            saturating_increment(my_kills);
            pending_kill_confirm_sound = true;
        }
        quarn::log::info(LOG_GAME_NET_PLAYER, "Kill! (money update will arrive from server)");
        // Written in either case, because a kill credited from a snapshot's count has no victim
        // name or weapon to log.
        push_combat_event(combat_log, CombatEvent{float(game_tick) / COMBAT_LOG_TICK_RATE, CombatEventType::Kill, names.victim,
                                                  weapon_text, 0.0f, std::string()});
        if (test_player && !repaired) {
            if (headshot)
                record_event(*test_player, test_event::HeadshotKill{victim});
            else
                record_event(*test_player, test_event::GotKill{});
        }
    }

    // 10. The local player assisted.
    if (my_player_id) {
        // Walks the message's own list, not the sorted names, because the player's id and share
        // are needed here.
        for (const auto& [id, share] : m.damage_assists) {
            if (id != *my_player_id) continue;
            if (test_player) record_event(*test_player, test_event::Assist{victim, share});
            quarn::log::info(LOG_GAME_NET_PLAYER, "Damage assist on {} (share {:.2f})", names.victim, share);
        }
        if (m.flash_assister == my_player_id) {
            if (test_player) record_event(*test_player, test_event::FlashAssist{victim});
            quarn::log::info(LOG_GAME_NET_PLAYER, "Flash assist on {}", names.victim);
        }
    }
}

void Game::handle_player_respawned(const ServerMessage::PlayerRespawned& m) {
    const PlayerId id = m.player_id;
    const std::uint64_t tick = m.tick.value;
    // An equal tick passes, so a respawn in the same tick as the death still takes effect.
    if (const auto it = last_life_event_ticks.find(id); it != last_life_event_ticks.end() && it->second > tick) return;
    // A new life makes a waiting repair mark meaningless. Left in place, it would make the next
    // death pass for one already handled.
    repaired_deaths.erase(id);
    if (!my_player_id || id != *my_player_id) {
        // The presentation starts again from the next snapshot.
        interp_tracks.erase(id);
        remote_anim_states.erase(id);
        return;
    }
    // Already alive means the respawn has been applied; a second reset would throw the player back
    // to the spawn point and restore full health.
    if (player.state.is_alive) return;
    // From here on a late death message from the previous life is older than this tick and is
    // dropped.
    last_life_event_ticks[id] = tick;
    local_respawn_reset(glm::vec3(m.position), m.yaw);
    spectator_mode = SpectatorMode::None;
    spectated_player_id.reset();
    if (test_player && test_player->bot_brain) test_player->bot_brain->reset_for_new_life();
    quarn::log::info(LOG_GAME_NET_PLAYER, "Respawned!");
}

// Resets body and weapon choice only. The spectator mode and the life tick are left to the caller,
// as handle_player_respawned shows.
void Game::local_respawn_reset(glm::vec3 position, float yaw) {
    auto& s = player.state;
    s.position = position;
    s.velocity = glm::vec3(0.0f);
    s.health = game::Hp(game::Hp::NEW_PLAYER);
    s.pitch = 0.0f;
    s.crouch_progress = 0.0f;
    s.ground_time = 0.0f;
    // This and the next two timers start at a full second instead of zero, so the new life does
    // not begin as if the player had just jumped or left the ground.
    s.air_jump_press_time = 1.0f;
    s.time_since_grounded = 1.0f;
    s.time_since_last_jump = 1.0f;
    s.air_feet_lift = 0.0f;
    s.is_grounded = false;
    s.is_crouching = false;
    s.was_grounded = false;
    s.jump_press_consumed = false;
    s.is_alive = true;
    // Contacts from the place of death mean nothing at the new position.
    s.wall_contact_normals.clear();
    s.yaw = yaw;
    // The best weapon carried; with only the knife, the next inventory
    // update draws again.
    auto& inv = player.weapons;
    // Primary before pistol before knife: a player who carries a pistol and no primary gets the
    // pistol.
    const WeaponSlot best = inv.primary ? WeaponSlot::Primary : inv.pistol ? WeaponSlot::Pistol : WeaponSlot::Knife;
    // If the best slot is already selected, nothing is drawn and the weapon's cooldown stays as it
    // was.
    if (best != inv.current_slot) {
        inv.previous_slot = inv.current_slot;
        inv.current_slot = best;
        if (auto* drawn = inv.slot_weapon(best)) drawn->switch_cooldown = drawn->def().switch_time;
    }
    // handle_inventory_update reads this flag: it repeats the choice with the weapons that arrive
    // and clears the flag once something better than the knife is there.
    respawn_redraw_pending = best == WeaponSlot::Knife;
    // The old life's predictions would count the teleport as a misprediction.
    reset_local_prediction();
}

}  // namespace client::game_struct
