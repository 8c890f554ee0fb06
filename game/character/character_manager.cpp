/*
 * Keeps one rig per player in step with the state given to update_player, and moves rigs between
 * three holders: in play, set aside for an absent player, and spares for anyone of the team. A
 * rig's birth, its state at spawn, lets a used rig return as new; births are recorded only without
 * cosmetics, so otherwise a leaving rig is destroyed. The aim and look passes run over the whole
 * map, after the rigs have been placed. Pose capture and the lag compensation writes share
 * pose_bones, whose order pairs samples with nodes.
 */
#include "game/character/character_manager.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/blending_state_machine.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/graph/subtree.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "game/character/aim_twist.hpp"
#include "game/character/bone_math.hpp"

namespace game::character {
namespace {

constexpr std::string_view LOG_CHARACTER_MANAGER = "game::character";
// The longest time one turn may cover. With kMaxTurnRate it bounds a single call to 16 / 60, about
// 0.267 rad, however long the frame was.
constexpr float kMaxTurnStep = 1.0f / 60.0f;
constexpr float kMaxTurnRate = 16.0f;
constexpr float kCrouchSpeedScale = 0.5405405f;  // 1 / 1.85 m/s
constexpr float kRunSpeedScale = 0.1666667f;     // 1 / 6 m/s
// Off-hand kinds travel as bytes; this one names none.
constexpr std::uint8_t kNoWeapon = 255;

// Both hands get the same byte for no weapon, with different results: the main hand shows the
// knife, the off hand nothing.
std::uint8_t weapon_byte(std::optional<WeaponType> kind) {
    return kind ? static_cast<std::uint8_t>(*kind) : kNoWeapon;
}

void update_attachments(CharacterInstance& rig, quarn::Scene& scene, quarn::ResourceHub& hub,
                        const CharacterUpdate& u) {
    rig.update_weapon(scene, weapon_byte(u.weapon), hub);
    rig.update_offhand_weapon(scene, weapon_byte(u.offhand_weapon), hub);
    // The bomb shows on the back only while it is carried but not held, so it is not seen twice.
    rig.update_back_bomb(scene.graph, u.carries_bomb && u.weapon != WeaponType::Bomb);
}

// Does nothing when the handle is stale or its node is no collider.
void set_capsule_enabled(quarn::Graph& graph, NodeHandle collider, bool enabled) {
    quarn::Node* node = graph.try_get(collider);
    if (node && node->cast<quarn::Collider>()) node->base_mut().set_enabled(enabled);
}

// One node's own state at spawn. The flags are the node's local ones, not those it inherits from
// its parents.
struct NodeBirth {
    NodeHandle node;
    quarn::Transform local;
    bool enabled = true;
    bool visible = true;
};

// One clip's play state at spawn; its tracks are not copied, since a life does not change them.
struct ClipBirth {
    ClipHandle clip;
    float time = 0.0f;
    float speed = 1.0f;
    bool looped = true;
    bool enabled = true;
};

void set_enabled(quarn::Graph& graph, NodeHandle node, bool enabled) {
    if (quarn::Node* n = graph.try_get(node)) n->base_mut().set_enabled(enabled);
}

// Out of play: no collider, no animation, no hit test.
void switch_off(quarn::Graph& graph, const CharacterInstance& rig) {
    // The rig and its collision body are separate subtrees, so both tops are switched off, and the
    // walks then carry the flag to the nodes below at once.
    set_enabled(graph, rig.root, false);
    set_enabled(graph, rig.collider_body, false);
    graph.update_enabled_flag_recursively(rig.root);
    graph.update_enabled_flag_recursively(rig.collider_body);
}

CharacterManager make(quarn::ResourceHub& hub, bool cosmetics) {
    CharacterManager m;
    m.assets = CharacterAssets::load(hub);
    m.cosmetics = cosmetics;
    // Mesh bounds follow cosmetics: spawn turns their tracking off for a headless manager.
    m.mesh_bounds = cosmetics;
    return m;
}

// The globals below bones turned after a whole-rig walk: only their
// subtrees changed, each walked once. One walk up per bone finds whether a
// listed bone above it covers it.
void refresh_turned(quarn::Graph& graph, std::initializer_list<NodeHandle> bones) {
    for (const NodeHandle bone : bones) {
        const quarn::Node* node = graph.try_get(bone);
        if (!node) continue;
        bool covered = false;
        // The search starts at the parent, so a bone does not cover itself. With a neck below
        // spine_002 and a head below the neck, only spine_002 is walked, and its walk reaches the
        // other two.
        for (NodeHandle at = node->base().parent();;) {
            if (std::find(bones.begin(), bones.end(), at) != bones.end()) {
                covered = true;
                break;
            }
            const quarn::Node* up = graph.try_get(at);
            if (!up) break;
            at = up->base().parent();
        }
        if (!covered) graph.update_global_transform_recursively(bone);
    }
}

// A moved rig would have the scene update walk it whole, only for the aim
// twist to read its chain before the aim pass walks the rig again. The
// chain from the root to the upper spine is worked out at the move instead,
// as that walk would, and kept aside: the nodes stay as they are until the
// aim pass's walk.
void place_twist_chain(quarn::Graph& graph, CharacterInstance& rig) {
    // Cleared before the checks, so an early return leaves an empty chain rather than last frame's
    // matrices.
    rig.placed_chain.clear();
    const quarn::Node* root = graph.try_get(rig.root);
    // A root whose global transform is still current has not moved, so there is nothing to work
    // out ahead.
    if (!rig.aim_twist_chain || !root || !root->base().is_global_transform_stale()) return;
    std::array<const quarn::Node*, 32> up;
    std::array<NodeHandle, 32> handles;
    std::size_t n = 0;
    // Gathers nodes upwards, from the upper spine to the root, and gives up past 32 nodes or at a
    // stale handle.
    for (NodeHandle at = rig.aim_twist_chain->spine_003; n < up.size();) {
        const quarn::Node* node = graph.try_get(at);
        if (!node) return;
        handles[n] = at;
        up[n++] = node;
        if (at == rig.root) break;
        at = node->base().parent();
    }
    // Unless the climb ended at the root the chain is not used, and the root stays marked stale so
    // that the scene update still walks the rig.
    if (n == 0 || handles[n - 1] != rig.root) return;
    // Remembered so that a later move of the root can be told from the move this chain was built
    // for.
    rig.placed_root_local = root->base().local_transform().matrix();
    const quarn::Node* above = graph.try_get(root->base().parent());
    glm::mat4 global = above ? above->base().global_transform() : glm::mat4(1.0f);
    // The nodes were gathered bottom up, so counting down multiplies parents first. With pure
    // shifts, a root at x = 5 and a child at x = 1 give entries at 5 and 6.
    for (std::size_t i = n; i-- > 0;) {
        global = global * up[i]->base().local_transform().matrix();
        rig.placed_chain.emplace_back(handles[i], global);
    }
    // The scene update leaves the rig to the aim pass.
    root->base().set_global_transform_stale(false);
}

}  // namespace

// Only what a life changes: the nodes' local state, the machine and the
// clips' play state. Everything else a rig holds stays as spawned.
struct CharacterManager::Birth {
    CharacterInstance record;
    std::vector<NodeBirth> nodes;
    std::optional<quarn::Machine> machine;
    bool auto_apply = true;
    std::vector<ClipBirth> clips;

    static std::shared_ptr<const Birth> take(const quarn::Graph& graph, const CharacterInstance& rig) {
        auto birth = std::make_shared<Birth>();
        // A copy of the whole record, so its weights, phase and states go back to their spawn
        // values together with the nodes.
        birth->record = rig;
        std::vector<NodeHandle> handles;
        // Handles come from both subtrees. Nodes attached later are not in this list, so restore
        // does not touch them.
        quarn::append_subtree(graph, rig.root, handles);
        quarn::append_subtree(graph, rig.collider_body, handles);
        birth->nodes.reserve(handles.size());
        for (const NodeHandle h : handles) {
            const quarn::Base& base = graph[h].base();
            birth->nodes.push_back({h, base.local_transform(), base.is_enabled(), base.visibility()});
        }
        // The machine is copied by value: current state, weights and parameters as they stand at
        // spawn.
        if (const quarn::Node* n = graph.try_get(rig.absm))
            if (const auto* absm = n->cast<quarn::AnimationBlendingStateMachine>()) birth->machine = *absm->machine;
        if (const quarn::Node* n = graph.try_get(rig.animation_player))
            if (const auto* player = n->cast<quarn::AnimationPlayer>()) {
                birth->auto_apply = player->auto_apply;
                for (const auto& [h, clip] : player->animations->pairs())
                    birth->clips.push_back(
                        {h, clip.time_position(), clip.speed(), clip.is_looped(), clip.is_enabled()});
            }
        return birth;
    }

    // The rig's nodes back to this state, enabled as they were spawned.
    void restore(quarn::Graph& graph) const {
        // Must run on the graph the birth was taken from, since nodes are found by handle. Nodes
        // removed since then are skipped.
        for (const NodeBirth& b : nodes) {
            quarn::Node* n = graph.try_get(b.node);
            if (!n) continue;
            quarn::Base& base = n->base_mut();
            base.local_transform_mut() = b.local;
            // Flags are set only where they differ, so an unchanged node gets no needless flag
            // write.
            if (base.visibility() != b.visible) base.set_visibility(b.visible);
            if (base.is_enabled() != b.enabled) base.set_enabled(b.enabled);
        }
        if (quarn::Node* n = graph.try_get(record.absm))
            if (auto* absm = n->cast<quarn::AnimationBlendingStateMachine>(); absm && machine)
                absm->machine.get_mut_silent() = *machine;
        if (quarn::Node* n = graph.try_get(record.animation_player)) {
            if (auto* player = n->cast<quarn::AnimationPlayer>()) {
                player->auto_apply = auto_apply;
                quarn::AnimationContainer& animations = player->animations.get_mut_silent();
                for (const ClipBirth& b : clips) {
                    quarn::AnimationClip* clip = animations.try_get(b.clip);
                    if (!clip) continue;
                    clip->set_time_position(b.time);
                    clip->set_speed(b.speed);
                    clip->set_looped(b.looped);
                    clip->set_enabled(b.enabled);
                }
            }
        }
        // The flags and transforms above were written node by node; these walks bring the
        // inherited values below both tops up to date, undoing what switch_off carried down.
        graph.update_hierarchical_data_recursively(record.root);
        graph.update_hierarchical_data_recursively(record.collider_body);
    }
};

// Turns the body towards the aim by the shorter way round and returns the new yaw in [-pi, pi). At
// dt = 1/60 a gap of 0.5 rad gives a rate of 14 and a step of 0.233; a gap of 0.1 allows a step of
// 0.153, so the body lands on the aim exactly.
float turn_body_yaw(float body_yaw, float aim_yaw, float dt) {
    const float diff = wrap_angle(aim_yaw - body_yaw);
    float rate = std::abs(diff) * 12.0f + 8.0f;
    if (std::isnan(rate)) rate = kMaxTurnRate;
    // NaN is tested by itself because std::min(dt, ...) would return it. A NaN dt counts as a full
    // step.
    const float span = std::isnan(dt) ? kMaxTurnStep : std::min(dt, kMaxTurnStep);
    const float step = span * std::min(rate, kMaxTurnRate);
    // Wrapped again because the sum may pass pi.
    return wrap_angle(body_yaw + std::clamp(diff, -step, step));
}

// The list order decides which sample belongs to which bone. For a root with children A and B,
// where B has a child C, the stack yields B, C, A.
std::vector<NodeHandle> BoneSnapshot::enumerate_descendants(const quarn::Graph& graph, NodeHandle root) {
    std::vector<NodeHandle> out;
    const quarn::Node* r = graph.try_get(root);
    if (!r) return out;
    std::vector<NodeHandle> stack(r->base().children().begin(), r->base().children().end());
    while (!stack.empty()) {
        const NodeHandle h = stack.back();
        stack.pop_back();
        out.push_back(h);
        if (const quarn::Node* node = graph.try_get(h))
            stack.insert(stack.end(), node->base().children().begin(), node->base().children().end());
    }
    return out;
}

CharacterManager CharacterManager::new_headless(quarn::ResourceHub& hub) { return make(hub, false); }
CharacterManager CharacterManager::new_with_cosmetics(quarn::ResourceHub& hub) { return make(hub, true); }

// The first call for a player spawns or revives the rig and returns early; later calls update it
// in place. u.animation is read only by the later calls, which compare it with the state last
// applied.
void CharacterManager::update_player(quarn::Scene& scene, quarn::ResourceHub& hub, const CharacterUpdate& u) {
    quarn::Graph& graph = scene.graph;
    const auto found = characters.find(u.player_id);
    if (found == characters.end()) {
        CharacterInstance rig = spawn_or_revive(scene, u);
        // A revived rig's record says nothing of the colours its nodes hold.
        rig.shown_tint.reset();
        // A new rig faces its yaw at once; only later calls ease the body round.
        rig.aim_yaw = rig.body_yaw = u.yaw;
        rig.update_transform(graph, u.position, u.yaw);
        // A rig set aside while held would otherwise go back where it was.
        if (rig.held_pose) rig.held_pose->placement.reset();
        if (cosmetics) update_attachments(rig, scene, hub, u);
        rig.aim_pitch = u.pitch;
        rig.set_crouching(graph, u.is_crouching);
        // Stored without starting a reaction: a player already marked as damaged on the first call
        // reacts only after the flag has dropped and risen again.
        rig.hit_react_active = u.was_damaged;
        if (cosmetics) rig.update_team_tint(graph, u.position, u.tint_saturation, u.tint_brightness);
        characters.insert_or_assign(u.player_id, std::move(rig));
        return;
    }

    CharacterInstance& rig = found->second;
    rig.aim_yaw = u.yaw;
    // The aim takes the new yaw at once while the body follows at a limited rate, so the two may
    // differ for some frames.
    rig.body_yaw = turn_body_yaw(rig.body_yaw, u.yaw, u.dt);
    if (u.presented) {
        rig.update_transform(graph, u.position, rig.body_yaw);
        // The root has just been put in place, so a placement still waiting from an earlier hold
        // must not move it back when the pose is released.
        if (rig.held_pose) rig.held_pose->placement.reset();
        if (aim_pass_follows) place_twist_chain(graph, rig);
    } else {
        // Nobody sees this rig, so only its collision body moves now; the root waits in the held
        // pose.
        rig.hold_transform(graph, u.position, rig.body_yaw);
    }
    rig.aim_pitch = u.pitch;
    rig.set_crouching(graph, u.is_crouching);

    const float psi = rig.body_yaw;
    const float k = u.is_crouching ? kCrouchSpeedScale : kRunSpeedScale;
    const float vx = u.velocity.x, vz = u.velocity.z;
    // World velocity turned into the body frame and scaled to [-1, 1]. At psi = 0 the body faces
    // +z: running at 3 m/s along +z gives y = 0.5, and along +x gives x = -0.5, which is to the
    // left.
    rig.move_x_local = std::clamp((vz * std::sin(psi) - vx * std::cos(psi)) * k, -1.0f, 1.0f);
    rig.move_y_local = std::clamp((vx * std::sin(psi) + vz * std::cos(psi)) * k, -1.0f, 1.0f);
    // Kept in m/s and unclamped, since the clamped pair no longer tells speeds above its limit
    // apart.
    rig.world_horizontal_speed = std::sqrt(vx * vx + vz * vz);

    // Reacts to the rise of the flag only. Damage reported over several calls in a row starts one
    // reaction.
    if (u.was_damaged && !rig.hit_react_active) {
        const float s = std::sin(u.yaw), c = std::cos(u.yaw);
        const float n = std::sqrt(s * s + c * c);
        // The push points opposite to the facing given by u.yaw. For a finite yaw n is about 1; a
        // NaN fails the test and the last direction stays.
        if (n > 1e-5f) rig.hit_react_state.world_dir = glm::vec3(-s / n, 0.0f, -c / n);
        // Progress lies in [0, 1], so adding 1 and clamping restarts it at 1, even halfway through
        // an earlier reaction.
        rig.hit_react_state.progress = std::clamp(rig.hit_react_state.progress + 1.0f, 0.0f, 1.0f);
        CharacterInstance::rewind_clip(graph, rig.animation_player, rig.hit_chest_clip);
    }
    // Updated after the comparison above, which needs the previous call's value.
    rig.hit_react_active = u.was_damaged;

    if (u.animation != rig.target_animation) {
        // The capsule is touched only on entering or leaving Dead: Walking to Dead disables it,
        // Dead to Idle enables it, Walking to Running leaves it alone. The test reads the old
        // target, so it must come before the assignment.
        if ((u.animation == AnimationState::Dead) != (rig.target_animation == AnimationState::Dead))
            set_capsule_enabled(graph, rig.collider, u.animation != AnimationState::Dead);
        rig.target_animation = u.animation;
        rig.apply_state_to_absm(graph, u.animation);
    }

    // Nothing draws a headless rig, so its shade never matters; it keeps
    // the flat team colour it was spawned with.
    if (cosmetics) {
        // Attachments come before the tint: a newly shown weapon drops the remembered colour, so
        // the tint that follows walks the rig again and reaches the new meshes.
        update_attachments(rig, scene, hub, u);
        if (u.presented) rig.update_team_tint(graph, u.position, u.tint_saturation, u.tint_brightness);
    }
}

// Tries the cheapest source first: the player's own rig set aside, then a spare of the team, then
// a fresh spawn. The caller still has to place the rig and add it to characters.
CharacterInstance CharacterManager::spawn_or_revive(quarn::Scene& scene, const CharacterUpdate& u) {
    quarn::Graph& graph = scene.graph;
    if (const auto kept = set_aside.find(u.player_id); kept != set_aside.end()) {
        CharacterInstance rig = std::move(kept->second);
        set_aside.erase(kept);
        const auto birth = births.find(u.player_id);
        // A rig is built for one team, so a player who has changed sides cannot have the old one
        // back; it is despawned, which may turn it into a spare.
        if (birth != births.end() && rig.is_red_team == u.is_red_team) {
            // The capsule's shape is the one thing of a life outside the
            // recorded state.
            rig.set_crouching(graph, false);
            birth->second->restore(graph);
            // The handles are the same as in the old record; the other fields return to their
            // spawn values, matching the nodes just restored.
            rig = birth->second->record;
            quarn::log::debug(LOG_CHARACTER_MANAGER, "Revived character for player {}", u.player_id.value);
            return rig;
        }
        despawn(u.player_id, std::move(rig), graph);
    }
    if (auto spare = take_spare(graph, u.player_id, u.is_red_team)) return std::move(*spare);
    CharacterInstance rig = spawn(scene, u.position, u.is_red_team);
    // Taken before anything is done to the rig. Setting aside and keeping spares both require this
    // entry.
    if (!cosmetics) births.insert_or_assign(u.player_id, Birth::take(graph, rig));
    quarn::log::info(LOG_CHARACTER_MANAGER, "Spawned character for player {}", u.player_id.value);
    return rig;
}

CharacterInstance CharacterManager::spawn(quarn::Scene& scene, WorldPos position, bool red) const {
    CharacterInstance rig = CharacterInstance::spawn(scene, assets, position, red);
    // Covers the nodes present at spawn.
    if (!mesh_bounds) {
        std::vector<NodeHandle> nodes;
        quarn::append_subtree(scene.graph, rig.root, nodes);
        for (const NodeHandle h : nodes)
            if (auto* mesh = scene.graph[h].cast<quarn::Mesh>()) mesh->set_world_bounds_tracked(false);
    }
    return rig;
}

std::optional<CharacterInstance> CharacterManager::take_spare(quarn::Graph& graph, PlayerId player, bool red) {
    const auto found = std::find_if(spares_.begin(), spares_.end(),
                                    [&](const Spare& s) { return s.rig.is_red_team == red; });
    if (found == spares_.end()) return std::nullopt;
    // Moved out before the erase, which would destroy the entry.
    Spare spare = std::move(*found);
    spares_.erase(found);
    // As a revived rig: a spare left by a player may be crouched.
    spare.rig.set_crouching(graph, false);
    spare.birth->restore(graph);
    // The player now owns the birth, so this rig can again be set aside or become a spare later
    // on.
    births.insert_or_assign(player, spare.birth);
    quarn::log::debug(LOG_CHARACTER_MANAGER, "Took a spare character for player {}", player.value);
    return spare.birth->record;
}

void CharacterManager::prepare_spares(quarn::Scene& scene, std::size_t per_team) {
    // This count also caps how many rigs despawn may keep. With cosmetics it is 0, so none are.
    spares_per_team_ = cosmetics ? 0 : per_team;
    const std::size_t first_new = spares_.size();
    for (const bool red : {true, false}) {
        // Tops each team up without removing a surplus: asked for 2 with 1 red spare in stock, it
        // spawns 1 red and 2 of the other team.
        while (spare_count(red) < spares_per_team_) {
            CharacterInstance rig = spawn(scene, WorldPos{}, red);
            // Taken while the rig is still enabled. A birth taken after switch_off would bring the
            // rig back disabled.
            auto birth = Birth::take(scene.graph, rig);
            spares_.push_back({std::move(rig), std::move(birth)});
        }
    }
    // Nothing was spawned, so the whole scene update below is avoided.
    if (first_new == spares_.size()) return;
    // A node's first scene update costs several times a later one's (its
    // body and bounds are made then): it is paid here, not when the spare is
    // taken.
    scene.update(quarn::GraphUpdateSwitches{});
    // Only the new rigs, and only after the update; the older spares are off already.
    for (std::size_t i = first_new; i < spares_.size(); ++i) switch_off(scene.graph, spares_[i].rig);
}

std::size_t CharacterManager::spare_count(bool red) const {
    return static_cast<std::size_t>(
        std::count_if(spares_.begin(), spares_.end(), [&](const Spare& s) { return s.rig.is_red_team == red; }));
}

// Takes the rig over, either as a spare or to destroy it, and drops the player's birth entry in
// both cases. It leaves characters and set_aside alone, so callers may be iterating over them and
// must erase their own entry.
void CharacterManager::despawn(PlayerId player, CharacterInstance rig, quarn::Graph& graph) {
    const auto birth = births.find(player);
    // Without a birth the rig could not be restored for its next user, so it cannot become a
    // spare.
    if (birth != births.end() && spare_count(rig.is_red_team) < spares_per_team_) {
        switch_off(graph, rig);
        spares_.push_back({std::move(rig), std::move(birth->second)});
        births.erase(birth);
        quarn::log::debug(LOG_CHARACTER_MANAGER, "Kept the character of player {} as a spare", player.value);
        return;
    }
    CharacterInstance::despawn(std::move(rig), graph);
    if (birth != births.end()) births.erase(birth);
    quarn::log::info(LOG_CHARACTER_MANAGER, "Despawned character for player {}", player.value);
}

// Players missing from keep lose their rig whether it is in play or set aside.
void CharacterManager::remove_stale_players(quarn::Scene& scene, std::span<const PlayerId> keep) {
    for (CharacterMap* rigs : {&characters, &set_aside}) {
        for (auto it = rigs->begin(); it != rigs->end();) {
            if (std::find(keep.begin(), keep.end(), it->first) != keep.end()) {
                ++it;
                continue;
            }
            despawn(it->first, std::move(it->second), scene.graph);
            it = rigs->erase(it);
        }
    }
}

// Sorts players into three groups: the living keep their rig in play, those present but not living
// have it switched off and set aside, and the rest lose it.
void CharacterManager::set_aside_stale_players(quarn::Scene& scene, std::span<const PlayerId> living,
                                               std::span<const PlayerId> present) {
    const auto listed = [](std::span<const PlayerId> ids, PlayerId id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    quarn::Graph& graph = scene.graph;
    for (auto it = characters.begin(); it != characters.end();) {
        if (listed(living, it->first)) {
            ++it;
            continue;
        }
        // Without a recorded birth there is no way to revive the rig, so it is despawned even
        // though the player is present.
        if (listed(present, it->first) && births.contains(it->first)) {
            switch_off(graph, it->second);
            set_aside.insert_or_assign(it->first, std::move(it->second));
        } else {
            despawn(it->first, std::move(it->second), graph);
        }
        it = characters.erase(it);
    }
    // Also drops rigs set aside in earlier calls whose player has since left; those added just
    // above are present and stay.
    for (auto it = set_aside.begin(); it != set_aside.end();) {
        if (listed(present, it->first)) {
            ++it;
            continue;
        }
        despawn(it->first, std::move(it->second), graph);
        it = set_aside.erase(it);
    }
}

PoseSample CharacterManager::capture_pose(const quarn::Graph& graph, PlayerId player) {
    auto sample = std::make_shared<std::vector<PoseBoneSample>>();
    if (!capture_pose_into(graph, player, *sample)) return nullptr;
    return sample;
}

bool CharacterManager::capture_pose_into(const quarn::Graph& graph, PlayerId player,
                                         std::vector<PoseBoneSample>& out) {
    const auto found = characters.find(player);
    if (found == characters.end()) return false;
    CharacterInstance& rig = found->second;
    // Listed once and then kept, so samples taken at different times share one bone order.
    if (rig.pose_bones.empty()) rig.pose_bones = BoneSnapshot::enumerate_descendants(graph, rig.root);
    out.resize(rig.pose_bones.size());
    for (std::size_t i = 0; i < rig.pose_bones.size(); ++i) {
        const quarn::Node* node = graph.try_get(rig.pose_bones[i]);
        // A default sample fills the gap of a vanished node, so later bones keep their index.
        if (!node) {
            out[i] = {};
            continue;
        }
        const quarn::Transform& t = node->base().local_transform();
        out[i] = {*t.position(), *t.rotation()};
    }
    return true;
}

// A null sample becomes an empty span: the root and pitch are still set, while the bones keep
// their present pose.
void CharacterManager::set_transform_for_lag_comp(quarn::Scene& scene, PlayerId player, WorldPos position, float yaw,
                                                  float pitch, const PoseSample& sample) {
    set_transform_for_lag_comp(scene, player, position, yaw, pitch,
                               sample ? std::span<const PoseBoneSample>(*sample) : std::span<const PoseBoneSample>());
}

void CharacterManager::set_transform_for_lag_comp(quarn::Scene& scene, PlayerId player, WorldPos position, float yaw,
                                                  float pitch, std::span<const PoseBoneSample> bones) {
    const auto found = characters.find(player);
    if (found == characters.end()) return;
    CharacterInstance& rig = found->second;
    quarn::Graph& graph = scene.graph;
    rig.update_transform(graph, position, yaw);
    rig.aim_pitch = pitch;
    // Samples pair with bones by index. A shorter sample leaves the remaining bones as they are,
    // and a rig not yet captured has no list, so only its root moves.
    const std::size_t n = std::min(bones.size(), rig.pose_bones.size());
    for (std::size_t i = 0; i < n; ++i) {
        // As set_local_position and set_local_rotation, with one look-up:
        // each part that differs is written (and reported) on its own.
        quarn::Node* node = graph.try_get(rig.pose_bones[i]);
        if (!node) continue;
        quarn::Base& base = node->base_mut();
        if (*base.local_transform().position() != bones[i].position)
            base.local_transform_mut().set_position(bones[i].position);
        const glm::quat current = *base.local_transform().rotation();
        if (!(current == bones[i].rotation || current == -bones[i].rotation))
            base.local_transform_mut().set_rotation(bones[i].rotation);
    }
    // A pose changes no flag; a flag changed elsewhere is walked by the
    // scene update its report asks for.
    graph.update_global_transform_recursively(rig.root);
}

// The placed matrices serve this one pass; clearing them keeps the next frame from reading old
// ones.
void CharacterManager::apply_aim_twist_all(CharacterMap& rigs, quarn::Graph& graph) {
    for (auto& [player, rig] : rigs) {
        aim_twist::apply_to_rig(graph, rig);
        rig.placed_chain.clear();
    }
}

void CharacterManager::apply_look_at_all(CharacterMap& rigs, quarn::Graph& graph) {
    for (auto& [player, rig] : rigs) look_at::apply_to_rig(graph, rig);
}

void CharacterManager::apply_aim_and_look(CharacterMap& rigs, quarn::Graph& graph) {
    // Rig by rig: each step reads and writes only its own rig's nodes.
    for (auto& [player, rig] : rigs) {
        aim_twist::apply_to_rig(graph, rig);
        rig.placed_chain.clear();
        // The look-at needs globals that include the twist. This walk also brings the nodes up to
        // date after place_twist_chain cleared the root's stale mark without writing them, so it
        // must not be skipped for rigs the twist left unchanged.
        if (graph.is_valid_handle(rig.root)) graph.update_global_transform_recursively(rig.root);
        // A look-at that turned nothing leaves the walk just done current.
        if (look_at::apply_to_rig(graph, rig))
            refresh_turned(graph, {rig.look_at_chain->spine_002, rig.look_at_chain->neck, rig.look_at_chain->head});
    }
}

}  // namespace game::character
