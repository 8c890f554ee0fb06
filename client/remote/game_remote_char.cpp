// The once-a-frame pass that turns the other players into what the local
// player sees and hears: rigs from the interpolated snapshots, ragdolls of
// the dead, outlines, debug views, nameplates and the wind of fast movers.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "client/remote/player_outline.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "game/scene_util.hpp"

namespace client::game_struct {
namespace {

using game::character::CharacterUpdate;

// `ray` is how far ahead of the hand to look for an obstacle, and `grip` is the weapon's resting
// local Y, from which the pullback is subtracted.
struct Reach {
    float ray;
    float grip;
};

// None for the kinds held without a ray (grenades, the bomb).
std::optional<Reach> weapon_reach(WeaponType kind) {
    switch (kind) {
        case WeaponType::Knife: return Reach{0.1f, 0.0f};
        case WeaponType::Pistol:
        case WeaponType::BigPistol: return Reach{0.3f, 0.15f};
        case WeaponType::SMG: return Reach{0.4f, 0.2f};
        case WeaponType::Shotgun:
        case WeaponType::Rifle: return Reach{0.5f, 0.2f};
        case WeaponType::Sniper: return Reach{0.65f, 0.2f};
        default: return std::nullopt;
    }
}

// The comparison comes before the cast so that an out-of-range byte turns into none rather than an
// unnamed enum value. Bomb serves as the upper end, so a kind numbered after it would be refused
// until this line changes.
std::optional<WeaponType> weapon_kind(std::uint8_t byte) {
    if (byte > std::uint8_t(WeaponType::Bomb)) return std::nullopt;
    return WeaponType(byte);
}

}  // namespace

// Steps run in a fixed order: deaths first, then cleanup of departed players, then the living,
// then animation over whatever rigs remain. All of that needs the character manager; name plates
// and wind loops run without it.
void Game::update_remote_characters(quarn::Scene& scene, float dt, quarn::ResourceHub& resources) {
    quarn::Graph& graph = scene.graph;
    if (character_manager) {
        // 2, 3: round clear and queued deaths; a rig nobody watched takes
        // its pose before it falls.
        for (const auto& pending : pending_ragdolls) {
            const PlayerId victim = std::get<0>(pending);
            if (auto rig = character_manager->characters.find(victim); rig != character_manager->characters.end())
                pose_held_rig(graph, victim, rig->second);
        }
        clear_and_spawn_remote_ragdolls(scene);
        // 4.
        play_collision_thumps(scene, resources);
        // 5: the live set.
        scratch_ids.clear();
        for (const auto& [id, _] : remote_players) scratch_ids.push_back(id);
        character_manager->remove_stale_players(scene, scratch_ids);
        // Live here means still listed in remote_players, not alive. A dead player stays listed,
        // so the ragdoll is kept until the player leaves or something else removes it.
        const auto live = [this](PlayerId id) { return remote_players.contains(id); };
        // 6: departed players; their shells went with their rigs.
        for (auto it = ragdolls.begin(); it != ragdolls.end();) {
            if (live(it->first)) {
                ++it;
                continue;
            }
            // The nodes go before the entry, since the entry holds the handles needed to remove
            // them. Erasing invalidates the iterator, so the loop continues from the one erase
            // returns.
            ragdoll::despawn(graph, it->second);
            it = ragdolls.erase(it);
        }
        std::erase_if(player_outlines, [&](const auto& entry) { return !live(entry.first); });
        // 7.
        update_ragdolls(scene, dt, resources);

        // 8: the per-player loop.
        const bool cylinders = config.debug_cylinder_players;
        const bool gizmos = config.debug_pose_gizmo;
        // Share of the remaining gap the weapon pullback closes this frame: 0.016 s gives 0.32.
        // From 0.05 s on it is capped at 1, because a larger factor would overshoot the target.
        const float alpha = std::min(dt / 0.05f, 1.0f);
        const bool local_red = local_team == Team::Red;
        for (const auto& [id, player] : remote_players) {
            if (!player.is_alive) {
                // Dropping the state means a respawned player does not inherit smoothed motion
                // from before the death. The debug nodes below go as well and are made again on
                // the first living frame.
                remote_anim_states.erase(id);
                if (cylinders)
                    if (auto c = debug_cylinders.find(id); c != debug_cylinders.end()) {
                        effects::remove_if_live(graph, c->second);
                        debug_cylinders.erase(c);
                    }
                if (gizmos)
                    if (auto g = pose_gizmos.find(id); g != pose_gizmos.end()) {
                        for (const auto h : g->second) effects::remove_if_live(graph, h);
                        pose_gizmos.erase(g);
                    }
                continue;
            }
            glm::vec3 position = player.position;
            // The interpolated position is preferred; until a track has rendered one, the latest
            // received position is used.
            if (auto t = interp_tracks.find(id); t != interp_tracks.end() && t->second.rendered)
                position = t->second.rendered->second;
            const glm::quat q = glm::normalize(player.rotation);
            const glm::vec3 forward = q * glm::vec3(0.0f, 0.0f, 1.0f);
            // Pitch is positive when looking down: a forward y of -0.5 gives 30 degrees.
            // update_remote_weapon_pullback rebuilds its direction with the same signs, so the two
            // must change together.
            const float pitch = std::asin(std::clamp(-forward.y, -1.0f, 1.0f));
            const float yaw = std::atan2(forward.x, forward.z);
            // Runs in both display modes and before the smoothed velocity is read below; the
            // subscript there would quietly insert a blank entry for an unknown id.
            const AnimationState state = update_remote_anim_state(id, player, dt);
            if (cylinders) {
                update_debug_cylinder(graph, id, player, position);
            } else {
                CharacterUpdate u;
                u.player_id = id;
                u.position = game::WorldPos(position);
                u.yaw = yaw;
                u.pitch = pitch;
                u.velocity = game::WorldVec(remote_anim_states[id].smoothed_velocity);
                u.dt = dt;
                u.tint_saturation = settings.player_saturation;
                u.tint_brightness = settings.player_brightness;
                u.weapon = weapon_kind(player.current_weapon);
                // The second weapon is passed on only while drawn, whatever kind the byte names.
                u.offhand_weapon = player.offhand_drawn ? weapon_kind(player.offhand_weapon) : std::nullopt;
                u.animation = state;
                u.is_red_team = player.team == Team::Red;
                u.is_crouching = player.is_crouching;
                // The end tick itself is excluded: with an end of 500, tick 499 still shows the
                // reaction and tick 500 does not.
                u.was_damaged = latest_server_tick < player.hit_react_end_tick.value;
                u.carries_bomb = bomb_carrier == id;
                u.presented = !unseen_window;
                character_manager->update_player(scene, resources, u);
                // Comes after the rig update because it works from the weapon type, hand bone and
                // aim stored in the rig.
                if (!unseen_window) update_remote_weapon_pullback(graph, id, alpha);
                // Outline: built on the first alive frame with a rig, then
                // refreshed; a window nobody sees builds it once it is seen.
                const auto rig = character_manager->characters.find(id);
                if (!unseen_window && rig != character_manager->characters.end() && rig->second.root.is_some()) {
                    auto outline = player_outlines.find(id);
                    if (outline == player_outlines.end())
                        if (auto made = player_outline::spawn(graph, rig->second.root)) {
                            outline = player_outlines.emplace(id, std::move(*made)).first;
                            // The shells sit under the rig's meshes: the tint reaches them too.
                            rig->second.shown_tint.reset();
                        }
                    // Still at the end when the spawn gave nothing; no entry is stored then, so
                    // the next seen frame tries again.
                    if (outline != player_outlines.end()) {
                        const bool ally = player_outline::is_ally(player.team == Team::Red, local_red);
                        const bool enabled = ally ? settings.ally_outline_enabled : settings.enemy_outline_enabled;
                        const auto rgb = ally ? settings.ally_outline_color : settings.enemy_outline_color;
                        // Called every seen frame with the current settings, so a changed colour,
                        // thickness or switch takes effect without rebuilding the shells. A
                        // disabled outline keeps its entry.
                        player_outline::refresh(graph, outline->second, enabled,
                                                quarn::Color::rgba(rgb[0], rgb[1], rgb[2], 255),
                                                settings.outline_thickness_3d);
                    }
                }
            }
            if (gizmos) update_pose_gizmo(graph, id, position, q, yaw);
        }

        // 9: per-player state of players gone.
        std::erase_if(remote_anim_states, [&](const auto& e) { return !live(e.first); });
        if (cylinders)
            std::erase_if(debug_cylinders, [&](const auto& e) {
                // The predicate also removes the node, because the handle is lost once the entry
                // is erased.
                if (live(e.first)) return false;
                effects::remove_if_live(graph, e.second);
                return true;
            });
        if (gizmos)
            std::erase_if(pose_gizmos, [&](const auto& e) {
                if (live(e.first)) return false;
                for (const auto h : e.second) effects::remove_if_live(graph, h);
                return true;
            });
        // 10.
        drive_remote_animation(graph, dt);
    }
    // 11, 12. Name plates are only pictures.
    if (!unseen_window) update_nameplates(graph);
    // Sound does not depend on the window being seen, so this stands outside that check.
    update_remote_wind_loops(scene, dt, resources);
}

// Draws a held weapon back when something stands close in front of the hand, so that it pokes less
// far into it. The amount is kept in the rig between frames and eased toward its target.
void Game::update_remote_weapon_pullback(quarn::Graph& graph, PlayerId id, float alpha) {
    const auto found = character_manager->characters.find(id);
    if (found == character_manager->characters.end()) return;
    CharacterInstance& rig = found->second;
    const std::optional<Reach> reach = rig.current_weapon_type ? weapon_reach(*rig.current_weapon_type) : std::nullopt;
    // No ray, no weapon or no hand means nothing to pull; zeroing the stored amount lets the next
    // weapon start from rest.
    if (!reach || rig.weapon.is_none() || rig.hand_bone.is_none()) {
        rig.weapon_pullback = 0.0f;
        return;
    }
    const quarn::Node* hand = graph.try_get(rig.hand_bone);
    if (!hand) {
        rig.weapon_pullback = 0.0f;
        return;
    }
    const glm::vec3 origin = hand->base().global_position();
    // A unit vector from the rig's yaw and pitch: yaw 90 degrees with pitch 0 gives +X. Unit
    // length keeps the hit distance in the same measure as the reach.
    const glm::vec3 direction(std::sin(rig.aim_yaw) * std::cos(rig.aim_pitch), -std::sin(rig.aim_pitch),
                              std::cos(rig.aim_yaw) * std::cos(rig.aim_pitch));
    float target = 0.0f;
    // The target is the part of the ray that lies behind the hit, capped at 70 percent of the
    // reach. For a rifle with reach 0.5, a wall at 0.3 asks for 0.2, and one at 0.05 asks for 0.45
    // but gets 0.35. With no hit it stays 0 and the weapon eases forward again.
    if (const auto hit = game::scene_util::raycast_scene_and_get_hit_details(graph, game::WorldPos(origin),
                                                                             game::WorldVec(direction), reach->ray))
        target = std::min(std::max(0.0f, reach->ray - hit->distance), 0.7f * reach->ray);
    // With a target of 0.2 and alpha 0.32, the first frame moves the pullback from 0 to 0.064, and
    // a rifle's local Y goes from 0.2 to 0.136. At the full 0.35 it is -0.15, so the weapon may
    // pass behind its parent's origin.
    rig.weapon_pullback += (target - rig.weapon_pullback) * alpha;
    effects::write_position(graph, rig.weapon, glm::vec3(0.0f, reach->grip - rig.weapon_pullback, 0.0f));
}

}  // namespace client::game_struct
